/*
 * Turns an I420 frame into a person mask with one of two models, each kept in a slot with its
 * interpreter and scratch buffers. Init has to succeed first: it loads both models, checks their
 * tensor shapes and sizes the buffers from them. Segment then picks the slot by aspect ratio,
 * scales the frame to the model's size, converts it to RGB floats, runs the interpreter and copies
 * the output out. The scratch buffers are reused by each call, so calls on one object must not
 * overlap.
 */
#include "common/media/background-remover/segmentation/tflite-person-segmenter.h"

#include <cmath>

#include "common/foundation/log-message.h"
#include "common/media/background-remover/segmentation/transpose-conv-bias.h"
#include "libyuv/convert_argb.h"
#include "libyuv/scale.h"

namespace {
constexpr int kSquare = 0;
constexpr int kLandscape = 1;
}  // namespace

std::unique_ptr<PersonSegmenter> CreateTflitePersonSegmenter(EmbeddedModel square, EmbeddedModel landscape) {
  auto segmenter = std::make_unique<TflitePersonSegmenter>();
  if (!segmenter->Init(square, landscape)) {
    LogMessage(kLogError).Stream() << "PersonSegmenter: no segmentation available";
    return nullptr;
  }
  return segmenter;
}

bool TflitePersonSegmenter::Init() { return Init(SquareSegmentationModel(), LandscapeSegmentationModel()); }

bool TflitePersonSegmenter::Init(EmbeddedModel square, EmbeddedModel landscape) {
  // The square model goes first; if it fails, the landscape one is not tried and its slot stays
  // empty.
  return InitSlot(slots_[kSquare], square.data, square.size) &&
         InitSlot(slots_[kLandscape], landscape.data, landscape.size);
}

bool TflitePersonSegmenter::InitSlot(ModelSlot& slot, const char* bytes, std::size_t size) {
  // The model is kept in the slot because it and its bytes must outlive the interpreter built from
  // it.
  slot.model = tflite::FlatBufferModel::BuildFromBuffer(bytes, size, tflite::DefaultErrorReporter());
  if (!slot.model) return false;
  tflite::ops::builtin::BuiltinOpResolver resolver;
  resolver.AddCustom("Convolution2DTransposeBias", RegisterConvolution2DTransposeBias(), 1);
  // The returned status can be dropped: a failed build leaves the interpreter empty, which the
  // next line tests.
  tflite::InterpreterBuilder(*slot.model, resolver)(&slot.interpreter);
  if (!slot.interpreter || slot.interpreter->AllocateTensors() != tflite::kTfLiteOk) {
    // An empty interpreter marks the slot as unusable, and Segment refuses such a slot.
    slot.interpreter.reset();
    return false;
  }
  slot.interpreter->SetNumThreads(1);
  slot.interpreter->SetAllowFp16PrecisionForFp32(true);

  auto& interpreter = *slot.interpreter;
  const tflite::TfLiteTensor* input = interpreter.inputs().empty() ? nullptr : interpreter.tensor(interpreter.inputs()[0]);
  const tflite::TfLiteTensor* output =
      interpreter.outputs().empty() ? nullptr : interpreter.tensor(interpreter.outputs()[0]);
  // Segment relies on this layout: it writes height x width x 3 floats and reads back height x
  // width, using the input's size for both. A model of another shape would make it run past a
  // tensor.
  const bool expected = input && output && input->type == tflite::kTfLiteFloat32 &&
                        output->type == tflite::kTfLiteFloat32 && input->dims.size() == 4 &&
                        output->dims.size() == 4 && input->dims[3] == 3 && output->dims[3] == 1 &&
                        input->dims[1] == output->dims[1] && input->dims[2] == output->dims[2];
  if (!expected) {
    LogMessage(kLogError).Stream() << "TflitePersonSegmenter: unexpected model tensors";
    slot.interpreter.reset();
    return false;
  }
  slot.input_height = input->dims[1];
  slot.input_width = input->dims[2];
  const std::size_t w = slot.input_width;
  const std::size_t h = slot.input_height;
  // One Y plane followed by U and V, whose sides round up for odd sizes. For 256x144 that is 36864
  // + 2 * 128 * 72 = 55296 bytes.
  slot.i420.assign(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2), 0);
  slot.rgb.assign(w * h * 3, 0);
  return true;
}

bool TflitePersonSegmenter::UsesLandscapeModel(int32_t width, int32_t height) {
  // Logarithms make the distance one of ratios, so the models' shapes 1 and 1.78 meet at 4:3. A
  // 1280x720 frame has distance 0 to landscape and goes there; 480x640 gives -0.29, which is 0.86
  // from landscape but 0.29 from square.
  const double r = std::log(static_cast<double>(width) / height);
  return std::abs(r - std::log(256.0 / 144.0)) < std::abs(r - std::log(256.0 / 256.0));
}

bool TflitePersonSegmenter::Segment(const uint8_t* y, int32_t stride_y, const uint8_t* u, int32_t stride_u,
                                    const uint8_t* v, int32_t stride_v, int32_t width, int32_t height,
                                    std::vector<float>* mask, int32_t* mask_width, int32_t* mask_height) {
  // Also protects the division and the logarithm in UsesLandscapeModel.
  if (width <= 0 || height <= 0) return false;
  ModelSlot& slot = slots_[UsesLandscapeModel(width, height) ? kLandscape : kSquare];
  if (!slot.interpreter) return false;
  const int w = slot.input_width;
  const int h = slot.input_height;
  const int chroma_w = (w + 1) / 2;
  uint8_t* scaled_y = slot.i420.data();
  uint8_t* scaled_u = scaled_y + std::size_t(w) * h;
  uint8_t* scaled_v = scaled_u + std::size_t(chroma_w) * ((h + 1) / 2);
  // The whole frame is stretched to the model's size without cropping or bars, so mask points map
  // back to the frame by plain scaling on each axis.
  if (libyuv::I420Scale(y, stride_y, u, stride_u, v, stride_v, width, height, scaled_y, w, scaled_u, chroma_w,
                        scaled_v, chroma_w, w, h, libyuv::kFilterBox) != 0) {
    return false;
  }
  // RAW in libyuv is R, G, B in memory order, while its RGB24 is B, G, R; swapping the two would
  // exchange red and blue.
  libyuv::I420ToRAW(scaled_y, w, scaled_u, chroma_w, scaled_v, chroma_w, slot.rgb.data(), w * 3, w, h);
  float* input = slot.interpreter->typed_input_tensor<float>(0);
  // Bytes 0..255 become 0..1, for example 51 becomes 0.2.
  for (std::size_t i = 0; i < slot.rgb.size(); ++i) input[i] = slot.rgb[i] / 255.0f;
  if (slot.interpreter->Invoke() != tflite::kTfLiteOk) return false;
  const float* output = slot.interpreter->typed_output_tensor<float>(0);
  // Written only after the last step that can fail, so a failed call leaves the mask untouched. It
  // is a copy because the next Invoke reuses the output tensor.
  mask->assign(output, output + std::size_t(w) * h);
  *mask_width = w;
  *mask_height = h;
  return true;
}
