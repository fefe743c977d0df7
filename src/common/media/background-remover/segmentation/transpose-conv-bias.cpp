/*
 * Implements a custom transpose convolution with bias for the model runtime. Prepare checks the
 * node's tensors and options and sizes the output; Eval runs after it, reads the same operands and
 * options again, and passes shapes and raw floats to the kernel. Both derive the padding from one
 * helper, so the size chosen in Prepare matches the positions used in Eval. The kernel trusts its
 * shapes, which makes a successful Prepare a precondition.
 */
#include "common/media/background-remover/segmentation/transpose-conv-bias.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kPaddingSame = 1;
// Three 4-byte words: padding, stride width, stride height.
constexpr int kOptionsSize = 12;

TransposeConvBiasParams ReadParams(const tflite::TfLiteNode* node) {
  // Read byte-wise: the options need not be aligned in the model.
  const auto* bytes = static_cast<const uint8_t*>(node->custom_initial_data);
  // Assembles the word from its lowest byte up, whatever the processor's byte order: 02 00 00 00
  // gives 2. Each byte is widened to unsigned first, since shifting a promoted int by 24 could
  // reach the sign bit.
  auto word = [bytes](int offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
  };
  TransposeConvBiasParams params;
  params.padding = word(0);
  // A word with the top bit set turns negative here, and GetParams then refuses it together with
  // zero.
  params.stride_width = static_cast<int32_t>(word(4));
  params.stride_height = static_cast<int32_t>(word(8));
  return params;
}

// The options, checked: read in place, a shorter blob would be read past its end, and the
// padding arithmetic divides by the stride.
tflite::TfLiteStatus GetParams(tflite::TfLiteContext* context, const tflite::TfLiteNode* node,
                               TransposeConvBiasParams* checked) {
  TF_LITE_ENSURE(context, node->custom_initial_data_size >= kOptionsSize);
  const TransposeConvBiasParams params = ReadParams(node);
  TF_LITE_ENSURE(context, params.stride_width >= 1);
  TF_LITE_ENSURE(context, params.stride_height >= 1);
  *checked = params;
  return tflite::kTfLiteOk;
}

struct Operands {
  const tflite::TfLiteTensor* input = nullptr;
  const tflite::TfLiteTensor* weights = nullptr;
  const tflite::TfLiteTensor* bias = nullptr;
  tflite::TfLiteTensor* output = nullptr;
};

// The node's input, weights, bias and output, each there.
tflite::TfLiteStatus GetOperands(tflite::TfLiteContext* context, tflite::TfLiteNode* node,
                                 Operands* operands) {
  // The model's input order is 0 input, 1 weights, 2 bias.
  const tflite::TfLiteTensor* weights = tflite::GetInput(context, node, 1);
  TF_LITE_ENSURE(context, weights != nullptr);
  const tflite::TfLiteTensor* bias = tflite::GetInput(context, node, 2);
  TF_LITE_ENSURE(context, bias != nullptr);
  const tflite::TfLiteTensor* input = tflite::GetInput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr);
  tflite::TfLiteTensor* output = tflite::GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, output != nullptr);
  *operands = {input, weights, bias, output};
  return tflite::kTfLiteOk;
}

// How many rows or columns SAME padding cuts from the full output along one axis. For input 128,
// kernel 3, stride 2: 3 - (127 % 2) - 1 = 1. A kernel smaller than the stride can give a negative
// number, as kernel 1 does here with -1, hence the floor at 0. The stride must be at least 1.
int TotalPadding(bool same, int in_size, int kernel, int stride) {
  if (!same) return 0;
  return std::max(0, kernel - ((in_size - 1) % stride) - 1);
}

}  // namespace

const tflite::TfLiteRegistration* RegisterConvolution2DTransposeBias() {
  // Static, because the resolver keeps the pointer and not a copy. The leading nulls mean that no
  // per-node state is set up or freed, which is why Eval reads the options anew.
  static const tflite::TfLiteRegistration registration = {
      nullptr, nullptr, TransposeConvBiasPrepare, TransposeConvBiasEval};
  return &registration;
}

tflite::TfLiteStatus TransposeConvBiasPrepare(tflite::TfLiteContext* context, tflite::TfLiteNode* node) {
  // The counts come first because GetOperands asks for inputs 0 to 2 and output 0.
  TF_LITE_ENSURE_EQ(context, ::tflite::NumInputs(node), 3);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumOutputs(node), 1);

  Operands operands;
  TF_LITE_ENSURE_STATUS(GetOperands(context, node, &operands));
  const auto [input, weights, bias, output] = operands;

  TF_LITE_ENSURE_EQ(context, ::tflite::NumDimensions(input), 4);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumDimensions(weights), 4);
  TF_LITE_ENSURE_EQ(context, ::tflite::NumDimensions(bias), 1);

  // Dimension 0 of the weights is the output channel, and each output channel has one bias value.
  TF_LITE_ENSURE_EQ(context, ::tflite::SizeOfDimension(weights, 0), ::tflite::SizeOfDimension(bias, 0));

  using tflite::kTfLiteFloat32;
  const tflite::TfLiteType data_type = input->type;
  TF_LITE_ENSURE(context, data_type == kTfLiteFloat32);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, data_type);
  TF_LITE_ENSURE_TYPES_EQ(context, weights->type, data_type);
  TF_LITE_ENSURE_TYPES_EQ(context, bias->type, data_type);

  // Dimension 3 is the input channel in both tensors.
  TF_LITE_ENSURE_EQ(context, ::tflite::SizeOfDimension(input, 3), ::tflite::SizeOfDimension(weights, 3));

  TransposeConvBiasParams params;
  TF_LITE_ENSURE_STATUS(GetParams(context, node, &params));

  const bool same = params.padding == kPaddingSame;
  const int in_h = input->dims[1];
  const int in_w = input->dims[2];
  const int k_h = weights->dims[1];
  const int k_w = weights->dims[2];
  const int total_pad_h = TotalPadding(same, in_h, k_h, params.stride_height);
  const int total_pad_w = TotalPadding(same, in_w, k_w, params.stride_width);
  // The full reach of the kernels less the padding: 72 rows with kernel 2 and stride 2 give 2 * 71
  // + 2 - 0 = 144. The product is taken in 64 bits because the stride comes from the model and
  // could overflow an int.
  const int64_t out_h = int64_t{params.stride_height} * (in_h - 1) + k_h - total_pad_h;
  const int64_t out_w = int64_t{params.stride_width} * (in_w - 1) + k_w - total_pad_w;
  // Checked before the casts to int below, which would otherwise cut a large size down to a wrong
  // one.
  TF_LITE_ENSURE(context, out_h >= 1 && out_h <= INT32_MAX && out_w >= 1 && out_w <= INT32_MAX);
  // The batch count follows the input, and the channel count follows the number of filters.
  return context->ResizeTensor(output, {input->dims[0], static_cast<int>(out_h), static_cast<int>(out_w),
                                        weights->dims[0]});
}

tflite::TfLiteStatus TransposeConvBiasEval(tflite::TfLiteContext* context, tflite::TfLiteNode* node) {
  Operands operands;
  TF_LITE_ENSURE_STATUS(GetOperands(context, node, &operands));
  const auto [input, weights, bias, output] = operands;

  TransposeConvBiasParams params;
  TF_LITE_ENSURE_STATUS(GetParams(context, node, &params));

  const bool same = params.padding == kPaddingSame;
  // Half of the padding, rounded down, is cut at the top and left; an odd remainder falls to the
  // bottom and right. A total of 1 thus gives an offset of 0 and drops one row at the bottom.
  const int pad_h = TotalPadding(same, input->dims[1], weights->dims[1], params.stride_height) / 2;
  const int pad_w = TotalPadding(same, input->dims[2], weights->dims[2], params.stride_width) / 2;

  // The kernel reads the data as floats, so another type must not get past this point.
  if (input->type != tflite::kTfLiteFloat32) {
    context->ReportError("Type %d, not currently supported.", static_cast<int>(input->type));
    return tflite::kTfLiteError;
  }
  TransposeConvBiasKernel(params, pad_w, pad_h, input->dims, input->data, weights->dims, weights->data,
                          bias->data, output->dims, output->data);
  return tflite::kTfLiteOk;
}

void TransposeConvBiasKernel(const TransposeConvBiasParams& params, int pad_width, int pad_height,
                             const std::vector<int>& input_shape, const float* input,
                             const std::vector<int>& weights_shape, const float* weights,
                             const float* bias, const std::vector<int>& output_shape, float* output) {
  const int batches = std::min(input_shape[0], output_shape[0]);
  const int in_h = input_shape[1];
  const int in_w = input_shape[2];
  const int in_c = std::min(input_shape[3], weights_shape[3]);
  const int k_h = weights_shape[1];
  const int k_w = weights_shape[2];
  const int out_h = output_shape[1];
  const int out_w = output_shape[2];
  const int out_c = std::min(weights_shape[0], output_shape[3]);
  const int stride_h = params.stride_height;
  const int stride_w = params.stride_width;
  // Strides of the full tensors, which may hold more channels than the agreed count.
  const int64_t in_row = int64_t{in_w} * input_shape[3];
  const int64_t out_row = int64_t{out_w} * output_shape[3];
  const int64_t w_row = int64_t{k_w} * weights_shape[3];
  // Distance between the filters of two neighbouring output channels, since the output channel is
  // the outermost dimension of the weights. Weights of shape 1x2x2x16 have rows of 32 values and
  // filters of 64.
  const int64_t w_filter = k_h * w_row;

  for (int b = 0; b < batches; ++b) {
    float* out_batch = output + b * out_h * out_row;
    const float* in_batch = input + b * in_h * in_row;
    for (int y = 0; y < out_h; ++y) {
      for (int x = 0; x < out_w; ++x) {
        // Assigned, not added, which also wipes the previous run's result. It has to cover the
        // whole batch before the accumulation below starts.
        for (int c = 0; c < out_c; ++c) out_batch[y * out_row + x * output_shape[3] + c] = bias[c];
      }
    }
    for (int in_y = 0; in_y < in_h; ++in_y) {
      for (int in_x = 0; in_x < in_w; ++in_x) {
        for (int in_ch = 0; in_ch < in_c; ++in_ch) {
          const float value = in_batch[in_y * in_row + in_x * input_shape[3] + in_ch];
          for (int k_y = 0; k_y < k_h; ++k_y) {
            // Negative for kernel rows that fall into the top padding: with a padding of 1, input
            // row 0 and kernel row 0 land on row -1.
            const int out_y = in_y * stride_h - pad_height + k_y;
            for (int k_x = 0; k_x < k_w; ++k_x) {
              const int out_x = in_x * stride_w - pad_width + k_x;
              // Contributions in the padding are dropped, not moved to the edge. With 128 input
              // rows, kernel 3, stride 2 and SAME padding, the last input row reaches 127 * 2 + 2
              // = 256, just past the output's last row 255. Without this test the write would
              // leave the image or land in a neighbouring row.
              if (out_x < 0 || out_x >= out_w || out_y < 0 || out_y >= out_h) continue;
              float* out_pixel = out_batch + out_y * out_row + out_x * output_shape[3];
              // Points at the weight for output channel 0; the loop below reaches the other
              // channels by stepping a whole filter at a time.
              const float* w = weights + k_y * w_row + k_x * weights_shape[3] + in_ch;
              for (int out_ch = 0; out_ch < out_c; ++out_ch) {
                out_pixel[out_ch] += value * w[out_ch * w_filter];
              }
            }
          }
        }
      }
    }
  }
}
