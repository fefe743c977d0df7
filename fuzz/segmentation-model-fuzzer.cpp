// The segmentation runtime over arbitrary model bytes: load, check, build the XNNPACK subgraphs
// and run what it accepts. Nothing may crash or read outside the buffer.

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/media/background-remover/segmentation/model-runtime.h"
#include "common/media/background-remover/segmentation/transpose-conv-bias.h"

namespace {
class SilentReporter : public tflite::ErrorReporter {
 public:
  using tflite::ErrorReporter::Report;
  int Report(const char*, va_list) override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);  // the format expects aligned buffers
  SilentReporter reporter;
  auto model = tflite::FlatBufferModel::BuildFromBuffer(bytes.data(), bytes.size(), &reporter);
  if (!model) return 0;
  tflite::ops::builtin::BuiltinOpResolver resolver;
  resolver.AddCustom("Convolution2DTransposeBias", RegisterConvolution2DTransposeBias(), 1);
  std::unique_ptr<tflite::Interpreter> interpreter;
  tflite::InterpreterBuilder(*model, resolver)(&interpreter);
  if (!interpreter || interpreter->AllocateTensors() != tflite::kTfLiteOk) return 0;
  for (const int input : interpreter->inputs()) {
    tflite::TfLiteTensor* tensor = interpreter->tensor(input);
    std::memset(tensor->data, 0, tensor->ElementCount() * sizeof(float));
  }
  interpreter->Invoke();
  return 0;
}
