#pragma once

// Small models in the TensorFlow Lite format, written with the flatc-generated builder, and a
// reporter that keeps what the runtime reports.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/media/background-remover/segmentation/model-runtime.h"
#include "tflite-model_generated.h"

struct TestOptions {
  tflite_format::Padding padding = tflite_format::Padding_SAME;
  int stride = 1;
  int filter = 0;
  int activation = 0;
  bool half_pixel_centers = true;
  bool keep_dims = true;
};

class TestModel {
 public:
  int AddFloats(std::vector<int> shape, std::vector<float> values = {});  // empty: a variable
  int AddFloat16(std::vector<int> shape, std::vector<uint16_t> bits);
  int AddInts(std::vector<int> shape, std::vector<int32_t> values);
  int AddTensor(std::vector<int> shape, tflite_format::TensorType type);

  using Options = TestOptions;
  void AddOperator(int code, std::vector<int> inputs, std::vector<int> outputs, Options options = {});
  void AddCustom(const std::string& name, std::vector<int> inputs, std::vector<int> outputs,
                 std::vector<uint8_t> options);

  std::vector<char> Finish(std::vector<int> inputs, std::vector<int> outputs);

 private:
  struct TensorEntry {
    std::vector<int> shape;
    tflite_format::TensorType type;
    std::vector<uint8_t> data;
  };
  struct OperatorEntry {
    int code;
    std::string custom;
    std::vector<int> inputs, outputs;
    Options options;
    std::vector<uint8_t> custom_options;
  };
  std::vector<TensorEntry> tensors_;
  std::vector<OperatorEntry> operators_;
};

class CapturingReporter : public tflite::ErrorReporter {
 public:
  using tflite::ErrorReporter::Report;
  int Report(const char* format, va_list args) override;
  std::vector<std::string> reports;
  std::string All() const;
};

// A model with its interpreter, built and allocated; `status` is AllocateTensors' (or an error
// when the builder failed).
struct LoadedModel {
  std::vector<char> bytes;
  std::unique_ptr<tflite::FlatBufferModel> model;
  std::unique_ptr<tflite::Interpreter> interpreter;
  tflite::TfLiteStatus status = tflite::kTfLiteError;
};
std::unique_ptr<LoadedModel> LoadModel(std::vector<char> bytes, CapturingReporter* reporter);
