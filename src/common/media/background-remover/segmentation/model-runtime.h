#pragma once

// A small runtime for TensorFlow Lite models of float operators: the model is read in place
// through the format's flatbuffers schema, float16 constants are expanded at load, and the
// built-in operators run as XNNPACK subgraphs; custom operators run their own kernels between
// them. The classes keep TensorFlow Lite's names and report texts.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/media/background-remover/segmentation/kernel-api.h"

namespace tflite_format {
struct Model;
}
struct pthreadpool;

namespace tflite {

class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual int Report(const char* format, va_list args) = 0;
  int Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Writes each report as an error line of the process log.
ErrorReporter* DefaultErrorReporter();

// The built-in operator codes of the format that the runtime knows.
enum BuiltinOperator : int {
  BuiltinOperator_ADD = 0,
  BuiltinOperator_AVERAGE_POOL_2D = 1,
  BuiltinOperator_CONV_2D = 3,
  BuiltinOperator_DEPTHWISE_CONV_2D = 4,
  BuiltinOperator_DEQUANTIZE = 6,
  BuiltinOperator_LOGISTIC = 14,
  BuiltinOperator_MUL = 18,
  BuiltinOperator_RELU = 19,
  BuiltinOperator_RESIZE_BILINEAR = 23,
  BuiltinOperator_CUSTOM = 32,
  BuiltinOperator_MEAN = 40,
  BuiltinOperator_HARD_SWISH = 117,
};
// The format's name of a built-in operator code ("CONV_2D"), or the number as text.
std::string EnumNameBuiltinOperator(int code);

class FlatBufferModel {
 public:
  // Over `buffer` in place: the bytes must outlive the model and every interpreter made from it.
  // Null (with a report) when the buffer is empty, not a valid flat buffer or not "TFL3".
  static std::unique_ptr<FlatBufferModel> BuildFromBuffer(const char* buffer, std::size_t size,
                                                          ErrorReporter* reporter = DefaultErrorReporter());
  const tflite_format::Model* GetModel() const { return model_; }
  ErrorReporter* error_reporter() const { return reporter_; }

 private:
  FlatBufferModel(const tflite_format::Model* model, ErrorReporter* reporter)
      : model_(model), reporter_(reporter) {}
  const tflite_format::Model* model_;
  ErrorReporter* reporter_;
};

class OpResolver {
 public:
  virtual ~OpResolver() = default;
  // Whether the runtime runs this built-in operator at this version.
  virtual bool FindOp(int builtin_code, int version) const = 0;
  virtual const TfLiteRegistration* FindOp(const std::string& custom_name, int version) const = 0;
};

namespace ops::builtin {

// The built-in operators the runtime maps onto XNNPACK, plus the custom ones added to it.
class BuiltinOpResolver : public OpResolver {
 public:
  bool FindOp(int builtin_code, int version) const override;
  const TfLiteRegistration* FindOp(const std::string& custom_name, int version) const override;
  void AddCustom(const std::string& name, const TfLiteRegistration* registration, int version = 1);

 private:
  std::map<std::pair<std::string, int>, const TfLiteRegistration*> custom_;
};

}  // namespace ops::builtin

// One operator of the loaded graph with its options.
struct GraphOperator {
  int code = 0;
  std::string custom_name;
  int index = 0;  // position in the model, for reports
  TfLiteNode node;
  const TfLiteRegistration* registration = nullptr;  // custom operators
  bool padding_same = true;
  int stride_w = 1;
  int stride_h = 1;
  int dilation_w = 1;
  int dilation_h = 1;
  int depth_multiplier = 1;
  int filter_w = 0;
  int filter_h = 0;
  int activation = 0;
  bool align_corners = false;
  bool half_pixel_centers = false;
  bool keep_dims = false;
};

class Interpreter : private TfLiteContext {
 public:
  ~Interpreter() override;

  // Checks every operator, sizes the tensors and builds the XNNPACK subgraphs: the place where
  // a model that the runtime cannot run is refused.
  TfLiteStatus AllocateTensors();
  TfLiteStatus Invoke();
  // Takes effect at once; the subgraphs are built anew when they exist.
  void SetNumThreads(int threads);
  // XNNPACK has no half-precision float path on this processor: recorded only.
  void SetAllowFp16PrecisionForFp32(bool allow) { allow_fp16_ = allow; }

  const std::vector<int>& inputs() const { return inputs_; }
  const std::vector<int>& outputs() const { return outputs_; }
  std::size_t tensors_size() const { return tensors_.size(); }
  TfLiteTensor* tensor(int index) override;
  const std::vector<GraphOperator>& operators() const { return operators_; }
  template <typename T>
  T* typed_input_tensor(int index) {
    return reinterpret_cast<T*>(tensor(inputs_.at(index))->data);
  }
  template <typename T>
  T* typed_output_tensor(int index) {
    return reinterpret_cast<T*>(tensor(outputs_.at(index))->data);
  }

 private:
  friend class InterpreterBuilder;
  struct Stage;

  explicit Interpreter(ErrorReporter* reporter);
  void ReportError(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  TfLiteStatus ResizeTensor(TfLiteTensor* tensor, std::vector<int> dims) override;
  TfLiteStatus PrepareBuiltin(const GraphOperator& op);
  TfLiteStatus BuildStages();
  void ReleaseStages();

  ErrorReporter* reporter_;
  std::vector<TfLiteTensor> tensors_;
  std::vector<std::vector<float>> owned_data_;  // folded constants, zero biases
  std::vector<std::vector<float>> arena_;        // tensors that cross a stage or leave the graph
  std::vector<GraphOperator> operators_;
  std::vector<int> inputs_;
  std::vector<int> outputs_;
  std::vector<std::unique_ptr<Stage>> stages_;
  int threads_ = 1;
  pthreadpool* threadpool_ = nullptr;  // none for one thread: XNNPACK then runs on the caller's
  bool allow_fp16_ = false;
  bool allocated_ = false;
};

class InterpreterBuilder {
 public:
  InterpreterBuilder(const FlatBufferModel& model, const OpResolver& resolver);
  // Fills `interpreter`, or leaves it empty and reports why.
  TfLiteStatus operator()(std::unique_ptr<Interpreter>* interpreter);

 private:
  // The steps of one build, in the order their reports can come; each reports why it fails.
  TfLiteStatus ReadTensors(Interpreter& interpreter) const;
  TfLiteStatus ReadTensor(int index, Interpreter& interpreter) const;
  static void LoadConstant(const uint8_t* bytes, int64_t count, TfLiteTensor& tensor,
                           Interpreter& interpreter);
  TfLiteStatus ReadGraphEnds(Interpreter& interpreter) const;
  TfLiteStatus ReadOperators(Interpreter& interpreter) const;
  TfLiteStatus ReadOperator(int index, const Interpreter& interpreter, GraphOperator& op) const;
  TfLiteStatus FoldDequantize(const GraphOperator& op, Interpreter& interpreter) const;

  const FlatBufferModel& model_;
  const OpResolver& resolver_;
};

}  // namespace tflite
