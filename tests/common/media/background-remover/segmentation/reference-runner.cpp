/*
 * Computes a graph's output with nested loops, as a yardstick for the real runtime. RunReference
 * walks the interpreter's operators in order, fetches their inputs, hands them to the matching
 * kernel and files the result under the output's tensor index for later operators. The interpreter
 * supplies constants, shapes and options. An operator must therefore come after those that write
 * its inputs.
 */
#include "reference-runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

using tflite::GraphOperator;
using tflite::TfLiteTensor;
using Dims = std::vector<int>;

// Dense tensor in [batch, height, width, channel] order, the channel running fastest. at() needs
// four dimensions and does no bounds check.
struct Values {
  Dims dims;
  std::vector<float> data;
  float at(int n, int y, int x, int c) const {
    return data[((static_cast<size_t>(n) * dims[1] + y) * dims[2] + x) * dims[3] + c];
  }
};

// Half of the total padding, rounded down, so an odd cell falls after the image: 4 in, 2 out,
// kernel 3, stride 2 needs (2 - 1) x 2 + 3 - 4 = 1 cell, of which 0 go before.
int SamePadBefore(int in, int out, int kernel, int stride) {
  return std::max((out - 1) * stride + kernel - in, 0) / 2;
}

Values Convolution(const GraphOperator& op, const Values& in, const TfLiteTensor& w, const float* bias,
                   const Dims& out_dims, bool depthwise) {
  Values out{out_dims, std::vector<float>(static_cast<size_t>(out_dims[0]) * out_dims[1] * out_dims[2] * out_dims[3])};
  const int kh = w.dims[1], kw = w.dims[2];
  const int pad_y = op.padding_same ? SamePadBefore(in.dims[1], out_dims[1], kh, op.stride_h) : 0;
  const int pad_x = op.padding_same ? SamePadBefore(in.dims[2], out_dims[2], kw, op.stride_w) : 0;
  const int in_c = in.dims[3];
  // Output channels made from one input channel; oc / multiplier below finds that input channel.
  const int multiplier = depthwise ? out_dims[3] / in_c : 1;
  size_t index = 0;
  for (int n = 0; n < out_dims[0]; ++n)
    for (int oy = 0; oy < out_dims[1]; ++oy)
      for (int ox = 0; ox < out_dims[2]; ++ox)
        for (int oc = 0; oc < out_dims[3]; ++oc) {
          // Summing in double keeps the rounding of long float sums small in the reference.
          double sum = bias ? bias[oc] : 0.0;
          for (int ky = 0; ky < kh; ++ky)
            for (int kx = 0; kx < kw; ++kx) {
              const int iy = oy * op.stride_h - pad_y + ky;
              const int ix = ox * op.stride_w - pad_x + kx;
              // Padding counts as zero, so positions outside the input add nothing.
              if (iy < 0 || ix < 0 || iy >= in.dims[1] || ix >= in.dims[2]) continue;
              if (depthwise) {
                sum += double{in.at(n, iy, ix, oc / multiplier)} * w.data[(ky * kw + kx) * out_dims[3] + oc];
              } else {
                // Ordinary weights are laid out [output, height, width, input], depthwise ones [1,
                // height, width, output].
                for (int ic = 0; ic < in_c; ++ic)
                  sum += double{in.at(n, iy, ix, ic)} * w.data[((oc * kh + ky) * kw + kx) * in_c + ic];
              }
            }
          out.data[index++] = static_cast<float>(sum);
        }
  return out;
}

// Shapes of up to four dimensions are lined up at the right by leading ones, so {3} acts as {1, 1,
// 1, 3}.
Values Broadcast(const Values& a, const Values& b, const Dims& out_dims, bool multiply) {
  auto padded = [](const Dims& dims) {
    Dims result(4 - dims.size(), 1);
    result.insert(result.end(), dims.begin(), dims.end());
    return result;
  };
  const Dims da = padded(a.dims), db = padded(b.dims), dout = padded(out_dims);
  Values out{out_dims, {}};
  for (int i0 = 0; i0 < dout[0]; ++i0)
    for (int i1 = 0; i1 < dout[1]; ++i1)
      for (int i2 = 0; i2 < dout[2]; ++i2)
        for (int i3 = 0; i3 < dout[3]; ++i3) {
          // A dimension of 1 stays at index 0 and so repeats: with {1, 1, 1, 3}, position (0, 1,
          // 0, 2) reads element 2.
          auto offset = [&](const Dims& d) {
            return ((static_cast<size_t>(d[0] == 1 ? 0 : i0) * d[1] + (d[1] == 1 ? 0 : i1)) * d[2] +
                    (d[2] == 1 ? 0 : i2)) * d[3] + (d[3] == 1 ? 0 : i3);
          };
          const float x = a.data[offset(da)], y = b.data[offset(db)];
          out.data.push_back(multiply ? x * y : x + y);
        }
  return out;
}

// Averages over the whole height and width whatever window or axes the operator names, so it fits
// operators that cover the full input.
Values GlobalMean(const Values& in) {
  Values out{{in.dims[0], 1, 1, in.dims[3]}, {}};
  for (int n = 0; n < in.dims[0]; ++n)
    for (int c = 0; c < in.dims[3]; ++c) {
      double sum = 0;
      for (int y = 0; y < in.dims[1]; ++y)
        for (int x = 0; x < in.dims[2]; ++x) sum += in.at(n, y, x, c);
      out.data.push_back(static_cast<float>(sum / (in.dims[1] * in.dims[2])));
    }
  return out;
}

// Half-pixel centres: source = (destination + 0.5) x scale - 0.5, neighbours clamped.
Values ResizeHalfPixel(const Values& in, const Dims& out_dims) {
  Values out{out_dims, {}};
  const double sy = double(in.dims[1]) / out_dims[1], sx = double(in.dims[2]) / out_dims[2];
  for (int n = 0; n < out_dims[0]; ++n)
    for (int oy = 0; oy < out_dims[1]; ++oy)
      for (int ox = 0; ox < out_dims[2]; ++ox)
        for (int c = 0; c < out_dims[3]; ++c) {
          // Clamping at zero before the cast makes truncation equal to rounding down: for 2 -> 4
          // the first position, -0.25, becomes 0.
          const double fy = std::max(0.0, (oy + 0.5) * sy - 0.5), fx = std::max(0.0, (ox + 0.5) * sx - 0.5);
          const int y0 = std::min(int(fy), in.dims[1] - 1), x0 = std::min(int(fx), in.dims[2] - 1);
          // At the far edge both neighbours are the last pixel, so the fraction no longer matters.
          const int y1 = std::min(y0 + 1, in.dims[1] - 1), x1 = std::min(x0 + 1, in.dims[2] - 1);
          const double ly = fy - y0, lx = fx - x0;
          const double top = in.at(n, y0, x0, c) * (1 - lx) + in.at(n, y0, x1, c) * lx;
          const double bottom = in.at(n, y1, x0, c) * (1 - lx) + in.at(n, y1, x1, c) * lx;
          out.data.push_back(static_cast<float>(top * (1 - ly) + bottom * ly));
        }
  return out;
}

Values TransposeConvolution(const GraphOperator& op, const Values& in, const TfLiteTensor& w, const float* bias,
                            const Dims& out_dims) {
  // The custom options are read as three int32: padding kind, stride across, stride down. memcpy
  // copes with bytes of any alignment.
  int32_t options[3];
  std::memcpy(options, op.node.custom_initial_data, sizeof options);
  const int stride_w = options[1], stride_h = options[2];
  const int kh = w.dims[1], kw = w.dims[2];
  // Padding kind 1 trims the start: 2 rows in, stride 2, kernel 3 leaves max(0, 3 - 1 - 1) = 1,
  // halved to 0.
  const int pad_y = options[0] == 1 ? std::max(0, kh - (in.dims[1] - 1) % stride_h - 1) / 2 : 0;
  const int pad_x = options[0] == 1 ? std::max(0, kw - (in.dims[2] - 1) % stride_w - 1) / 2 : 0;
  Values out{out_dims, {}};
  for (int n = 0; n < out_dims[0]; ++n)
    for (int oy = 0; oy < out_dims[1]; ++oy)
      for (int ox = 0; ox < out_dims[2]; ++ox)
        for (int oc = 0; oc < out_dims[3]; ++oc) {
          // Gather form: the input pixels whose window covers this output pixel.
          double sum = bias[oc];
          for (int ky = 0; ky < kh; ++ky)
            for (int kx = 0; kx < kw; ++kx) {
              // Input row iy reaches output row iy x stride + ky - pad, solved here for iy: with
              // stride 2 and no padding, output row 3 and kernel row 1 give ty = 2, input row 1. A
              // remainder means no input pixel lands there.
              const int ty = oy + pad_y - ky, tx = ox + pad_x - kx;
              if (ty < 0 || tx < 0 || ty % stride_h || tx % stride_w) continue;
              const int iy = ty / stride_h, ix = tx / stride_w;
              if (iy >= in.dims[1] || ix >= in.dims[2]) continue;
              for (int ic = 0; ic < in.dims[3]; ++ic)
                sum += double{in.at(n, iy, ix, ic)} * w.data[((oc * kh + ky) * kw + kx) * in.dims[3] + ic];
            }
          out.data.push_back(static_cast<float>(sum));
        }
  return out;
}

}  // namespace

std::vector<float> RunReference(tflite::Interpreter& interpreter, const std::vector<float>& input) {
  std::map<int, Values> values;
  // Results computed here win over the interpreter's tensors, which serve the constants. The
  // caller gets a copy and may change it.
  auto get = [&](int index) -> Values {
    const auto found = values.find(index);
    if (found != values.end()) return found->second;
    const TfLiteTensor* tensor = interpreter.tensor(index);
    return {tensor->dims, std::vector<float>(tensor->data, tensor->data + tensor->ElementCount())};
  };
  // The first input comes from the argument, not the interpreter's buffer; its length must match
  // the tensor's shape.
  values[interpreter.inputs()[0]] = {interpreter.tensor(interpreter.inputs()[0])->dims, input};
  for (const GraphOperator& op : interpreter.operators()) {
    const auto& in = op.node.inputs;
    const Dims out_dims = interpreter.tensor(op.node.outputs[0])->dims;
    // A missing third input or a negative index means no bias.
    const float* bias = in.size() > 2 && in[2] >= 0 ? interpreter.tensor(in[2])->data : nullptr;
    Values result;
    Values x = get(in[0]);
    switch (op.code) {
      case tflite::BuiltinOperator_CONV_2D:
      case tflite::BuiltinOperator_DEPTHWISE_CONV_2D:
        result = Convolution(op, x, *interpreter.tensor(in[1]), bias, out_dims,
                             op.code == tflite::BuiltinOperator_DEPTHWISE_CONV_2D);
        break;
      case tflite::BuiltinOperator_ADD:
      case tflite::BuiltinOperator_MUL:
        result = Broadcast(x, get(in[1]), out_dims, op.code == tflite::BuiltinOperator_MUL);
        break;
      case tflite::BuiltinOperator_RELU:
      case tflite::BuiltinOperator_HARD_SWISH:
      case tflite::BuiltinOperator_LOGISTIC:
        result = x;
        for (float& v : result.data) {
          if (op.code == tflite::BuiltinOperator_RELU) v = std::max(v, 0.0f);
          if (op.code == tflite::BuiltinOperator_HARD_SWISH) v = v * std::clamp(v + 3.0f, 0.0f, 6.0f) / 6.0f;
          if (op.code == tflite::BuiltinOperator_LOGISTIC) v = 1.0f / (1.0f + std::exp(-v));
        }
        break;
      case tflite::BuiltinOperator_AVERAGE_POOL_2D:
      case tflite::BuiltinOperator_MEAN:
        result = GlobalMean(x);
        break;
      case tflite::BuiltinOperator_RESIZE_BILINEAR:
        result = ResizeHalfPixel(x, out_dims);
        break;
      // Custom operators are not told apart by name: they are all run as the transpose
      // convolution.
      case tflite::BuiltinOperator_CUSTOM:
        result = TransposeConvolution(op, x, *interpreter.tensor(in[1]), bias, out_dims);
        break;
      // An unknown operator ends the whole run, since later operators could lack their input.
      default:
        return {};
    }
    values[op.node.outputs[0]] = std::move(result);
  }
  return get(interpreter.outputs()[0]).data;
}
