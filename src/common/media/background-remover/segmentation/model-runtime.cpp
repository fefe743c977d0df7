/*
 * Turns the bytes of a TensorFlow Lite model into an Interpreter's tensors and operator list.
 * FlatBufferModel first checks the bytes; InterpreterBuilder then reads the tensors, the graph's
 * inputs and outputs, and the operators, in that order, because the later steps check their
 * indices against the tensors and use the loaded constants. Float16 weights are expanded during
 * the build, so their DEQUANTIZE operators do not enter the list. Failures go to the model's
 * ErrorReporter and yield no interpreter. Weights and custom options may be used in place, so the
 * model buffer has to outlive the interpreter.
 */
#include "common/media/background-remover/segmentation/model-runtime.h"

#include <xnnpack.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "common/foundation/log-message.h"
#include "tflite-model_generated.h"

namespace tflite {
namespace {

constexpr uint32_t kSchemaVersion = 3;
// Larger tensors are refused: no model of this runtime comes near, and sizes stay in range.
constexpr int64_t kMaxTensorElements = int64_t{1} << 26;

// Sends reports to the log as error lines.
class LogErrorReporter : public ErrorReporter {
 public:
  int Report(const char* format, va_list args) override {
    char text[1024];
    // Text beyond 1023 characters is cut off, while the returned length is that of the full
    // message, as vsnprintf defines it.
    const int length = std::vsnprintf(text, sizeof text, format, args);
    // Several report texts end in a newline; stripping it here keeps the log entry to its text
    // alone.
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    LogMessage(kLogError).Stream() << line;
    return length;
  }
};

}  // namespace

// Packs the variable arguments and forwards them to the va_list overload, which subclasses
// override, so a reporter has to implement just that one.
int ErrorReporter::Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = Report(format, args);
  va_end(args);
  return result;
}

// The reporter is built on the first call and shared by all callers, who must not delete the
// returned pointer.
ErrorReporter* DefaultErrorReporter() {
  static LogErrorReporter reporter;
  return &reporter;
}

// Names a builtin code for error texts. A code outside the list comes back as its decimal number,
// so a report still identifies the operator.
std::string EnumNameBuiltinOperator(int code) {
  switch (code) {
    case BuiltinOperator_ADD: return "ADD";
    case BuiltinOperator_AVERAGE_POOL_2D: return "AVERAGE_POOL_2D";
    case BuiltinOperator_CONV_2D: return "CONV_2D";
    case BuiltinOperator_DEPTHWISE_CONV_2D: return "DEPTHWISE_CONV_2D";
    case BuiltinOperator_DEQUANTIZE: return "DEQUANTIZE";
    case BuiltinOperator_LOGISTIC: return "LOGISTIC";
    case BuiltinOperator_MUL: return "MUL";
    case BuiltinOperator_RELU: return "RELU";
    case BuiltinOperator_RESIZE_BILINEAR: return "RESIZE_BILINEAR";
    case BuiltinOperator_CUSTOM: return "CUSTOM";
    case BuiltinOperator_MEAN: return "MEAN";
    case BuiltinOperator_HARD_SWISH: return "HARD_SWISH";
    default: return std::to_string(code);
  }
}

// Checks the buffer and wraps it without copying: the model points into the given bytes, so the
// caller has to keep them alive and unchanged. Returns null after reporting when a check fails.
// The reporter is used unchecked and must not be null.
std::unique_ptr<FlatBufferModel> FlatBufferModel::BuildFromBuffer(const char* buffer, std::size_t size,
                                                                  ErrorReporter* reporter) {
  if (buffer == nullptr || size == 0) {
    reporter->Report("The model allocation is null/empty");
    return nullptr;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  // The identifier first, as TensorFlow Lite checks it; then the whole structure, so that
  // nothing read later points outside the buffer.
  if (size >= 8 && !tflite_format::ModelBufferHasIdentifier(bytes)) {
    // The identifier occupies bytes 4 to 7, after the root offset, which is why the check needs at
    // least 8 bytes. It has no terminating zero, hence the four single characters in the report.
    const char* id = buffer + 4;
    reporter->Report("Model provided has model identifier '%c%c%c%c', should be '%s'\n", id[0], id[1], id[2],
                     id[3], tflite_format::ModelIdentifier());
    return nullptr;
  }
  flatbuffers::Verifier verifier(bytes, size);
  // Buffers under 8 bytes skipped the identifier check above and are refused here.
  if (size < 8 || !tflite_format::VerifyModelBuffer(verifier)) {
    reporter->Report("The model is not a valid Flatbuffer buffer");
    return nullptr;
  }
  return std::unique_ptr<FlatBufferModel>(new FlatBufferModel(tflite_format::GetModel(bytes), reporter));
}

namespace ops::builtin {

// Accepts versions 1 to 4 of the listed operators. CUSTOM is not among them, since custom
// operators are looked up by name in the other overload.
bool BuiltinOpResolver::FindOp(int builtin_code, int version) const {
  if (version < 1) return false;
  switch (builtin_code) {
    case BuiltinOperator_ADD:
    case BuiltinOperator_AVERAGE_POOL_2D:
    case BuiltinOperator_CONV_2D:
    case BuiltinOperator_DEPTHWISE_CONV_2D:
    case BuiltinOperator_DEQUANTIZE:
    case BuiltinOperator_LOGISTIC:
    case BuiltinOperator_MUL:
    case BuiltinOperator_RELU:
    case BuiltinOperator_RESIZE_BILINEAR:
    case BuiltinOperator_MEAN:
    case BuiltinOperator_HARD_SWISH:
      // Later versions add integer types and options; AllocateTensors refuses what it cannot run.
      return version <= 4;
    default:
      return false;
  }
}

// Name and version must both match exactly; an operator registered as version 1 is not found for
// version 2.
const TfLiteRegistration* BuiltinOpResolver::FindOp(const std::string& custom_name, int version) const {
  const auto found = custom_.find({custom_name, version});
  return found == custom_.end() ? nullptr : found->second;
}

// Keeps the pointer, not a copy, so the registration must outlive the resolver and the
// interpreters built with it. Adding the same name and version again replaces the earlier entry.
void BuiltinOpResolver::AddCustom(const std::string& name, const TfLiteRegistration* registration, int version) {
  custom_[{name, version}] = registration;
}

}  // namespace ops::builtin

InterpreterBuilder::InterpreterBuilder(const FlatBufferModel& model, const OpResolver& resolver)
    : model_(model), resolver_(resolver) {}

namespace {

// Copies the builtin options into the flat fields of GraphOperator. Each accessor returns null
// unless the operator carries that kind of options, so at most one branch runs; an operator with
// none of these kinds keeps the field defaults.
void ReadOptions(const tflite_format::Operator* source, GraphOperator& op) {
  using namespace tflite_format;
  // What the convolutions and the pooling share: the padding, the strides, the activation.
  const auto readWindow = [&op](const auto* options) {
    op.padding_same = options->padding() == Padding_SAME;
    op.stride_w = options->stride_w();
    op.stride_h = options->stride_h();
    op.activation = options->fused_activation_function();
  };
  if (const auto* conv = source->builtin_options_as_Conv2DOptions()) {
    readWindow(conv);
    op.dilation_w = conv->dilation_w_factor();
    op.dilation_h = conv->dilation_h_factor();
  } else if (const auto* depthwise = source->builtin_options_as_DepthwiseConv2DOptions()) {
    readWindow(depthwise);
    op.depth_multiplier = depthwise->depth_multiplier();
    op.dilation_w = depthwise->dilation_w_factor();
    op.dilation_h = depthwise->dilation_h_factor();
  } else if (const auto* pool = source->builtin_options_as_Pool2DOptions()) {
    readWindow(pool);
    op.filter_w = pool->filter_width();
    op.filter_h = pool->filter_height();
  } else if (const auto* add = source->builtin_options_as_AddOptions()) {
    op.activation = add->fused_activation_function();
  } else if (const auto* mul = source->builtin_options_as_MulOptions()) {
    op.activation = mul->fused_activation_function();
  } else if (const auto* resize = source->builtin_options_as_ResizeBilinearOptions()) {
    op.align_corners = resize->align_corners();
    op.half_pixel_centers = resize->half_pixel_centers();
  } else if (const auto* reducer = source->builtin_options_as_ReducerOptions()) {
    op.keep_dims = reducer->keep_dims();
  }
}

// Tensor indices of the graph or of an operator; false when one names no tensor of the model
// (-1, no tensor, is allowed where the index is optional).
bool ReadIndices(const flatbuffers::Vector<int32_t>* indices, std::size_t tensor_count,
                 bool optional, std::vector<int>& out) {
  // A missing vector counts as an empty list, which is valid.
  if (indices == nullptr) return true;
  for (const int index : *indices) {
    const bool valid =
        (index >= 0 && static_cast<std::size_t>(index) < tensor_count) || (optional && index == -1);
    // With 5 tensors, index 4 passes, 5 fails, and -1 passes only if optional. Indices before the
    // bad one stay in the output, so callers have to abandon the build on false.
    if (!valid) return false;
    out.push_back(index);
  }
  return true;
}

}  // namespace

// Builds into a local interpreter and hands it over only once all the steps succeed. The result is
// cleared first, so after an error the caller holds null and not an earlier interpreter.
TfLiteStatus InterpreterBuilder::operator()(std::unique_ptr<Interpreter>* result) {
  result->reset();
  ErrorReporter* reporter = model_.error_reporter();
  const tflite_format::Model* model = model_.GetModel();
  if (model->version() != kSchemaVersion) {
    reporter->Report("Model provided is schema version %u not equal to supported version %u.\n",
                     model->version(), kSchemaVersion);
    return kTfLiteError;
  }
  // The read steps below take subgraph 0 without checking again and rely on this test.
  if (model->subgraphs() == nullptr || model->subgraphs()->size() != 1) {
    reporter->Report("Only 1 subgraph is currently supported.\n");
    return kTfLiteError;
  }
  std::unique_ptr<Interpreter> interpreter(new Interpreter(reporter));
  // The order matters: index checks need the final tensor count, and folding a DEQUANTIZE needs
  // its float16 constant already loaded. The || stops at the first failure, and the half-filled
  // interpreter is destroyed on return.
  if (ReadTensors(*interpreter) != kTfLiteOk || ReadGraphEnds(*interpreter) != kTfLiteOk ||
      ReadOperators(*interpreter) != kTfLiteOk) {
    return kTfLiteError;
  }
  *result = std::move(interpreter);
  return kTfLiteOk;
}

TfLiteStatus InterpreterBuilder::ReadTensors(Interpreter& interpreter) const {
  const tflite_format::SubGraph* graph = model_.GetModel()->subgraphs()->Get(0);
  const int tensor_count = graph->tensors() ? static_cast<int>(graph->tensors()->size()) : 0;
  // Sized once, before filling, so that the tensor indices stored in the model can be used
  // directly as positions in this vector.
  interpreter.tensors_.resize(tensor_count);
  for (int i = 0; i < tensor_count; ++i) {
    if (ReadTensor(i, interpreter) != kTfLiteOk) return kTfLiteError;
  }
  return kTfLiteOk;
}

// Fills in one tensor's type, shape and, if the model stores data for it, its constant contents. A
// tensor without data stays non-constant with null pointers at this stage.
TfLiteStatus InterpreterBuilder::ReadTensor(int index, Interpreter& interpreter) const {
  using namespace tflite_format;
  ErrorReporter* reporter = model_.error_reporter();
  const Tensor* source = model_.GetModel()->subgraphs()->Get(0)->tensors()->Get(index);
  TfLiteTensor& tensor = interpreter.tensors_[index];
  switch (source->type()) {
    case TensorType_FLOAT32: tensor.type = kTfLiteFloat32; break;
    case TensorType_FLOAT16: tensor.type = kTfLiteFloat16; break;
    case TensorType_INT32: tensor.type = kTfLiteInt32; break;
    default:
      reporter->Report("Unsupported data type %d in tensor\n", static_cast<int>(source->type()));
      return kTfLiteError;
  }
  int64_t count = 1;
  // No shape means a scalar: dims stay empty and the count stays 1, in agreement with
  // ElementCount.
  if (source->shape()) {
    for (const int dim : *source->shape()) {
      // The product cannot overflow: the count so far is at most 2^26 and a dimension is below
      // 2^31, so the result stays under 2^57 in 64 bits before it is tested.
      count *= dim;
      // Zero and negative dimensions are refused too, so dynamic sizes written as -1 do not load.
      if (dim < 1 || count > kMaxTensorElements) {
        reporter->Report("Tensor %d has an unsupported shape.\n", index);
        return kTfLiteError;
      }
      tensor.dims.push_back(dim);
    }
  }
  const auto* buffers = model_.GetModel()->buffers();
  const Buffer* buffer =
      buffers && source->buffer() < buffers->size() ? buffers->Get(source->buffer()) : nullptr;
  // Index 0 is the format's conventional empty buffer, so it may be missing; any other index must
  // exist.
  if (buffer == nullptr && source->buffer() != 0) {
    reporter->Report("Tensor %d names a buffer the model does not hold.\n", index);
    return kTfLiteError;
  }
  if (buffer == nullptr || buffer->data() == nullptr || buffer->data()->size() == 0) {
    return kTfLiteOk;  // no data: a tensor the graph computes
  }
  // Float32 and int32 take 4 bytes, float16 takes 2.
  const std::size_t element_size = tensor.type == kTfLiteFloat16 ? 2 : 4;
  // The stored size must match the shape exactly, because LoadConstant copies by count alone.
  // Shape {2, 3} needs 24 bytes as float32 and 12 as float16.
  if (buffer->data()->size() != static_cast<std::size_t>(count) * element_size) {
    reporter->Report("Tensor %d buffer size mismatch %zu != %zu\n", index,
                     static_cast<std::size_t>(buffer->data()->size()),
                     static_cast<std::size_t>(count) * element_size);
    return kTfLiteError;
  }
  LoadConstant(buffer->data()->data(), count, tensor, interpreter);
  return kTfLiteOk;
}

// Points the tensor at its constant data, either inside the model buffer or in a copy held by the
// interpreter's owned_data_. The caller has already matched the byte size to the count.
void InterpreterBuilder::LoadConstant(const uint8_t* bytes, int64_t count, TfLiteTensor& tensor,
                                      Interpreter& interpreter) {
  tensor.is_constant = true;
  if (tensor.type == kTfLiteFloat32) {
    // In place when aligned; XNNPACK packs the weights anyway.
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(float) == 0) {
      // The cast is needed because the one data pointer serves constants and computed tensors
      // alike. Nothing may write through it when is_constant is set, as that would change the
      // model's bytes.
      tensor.data = const_cast<float*>(reinterpret_cast<const float*>(bytes));
    } else {
      // Reading floats through a misaligned pointer is undefined behaviour, so the bytes are
      // copied into aligned storage.
      auto& copy = interpreter.owned_data_.emplace_back(count);
      std::memcpy(copy.data(), bytes, count * sizeof(float));
      tensor.data = copy.data();
    }
  } else if (tensor.type == kTfLiteInt32) {
    // Float storage is reused for int32, which has the same size. The bytes are copied unchanged
    // and are to be read through int_data; data stays null for these tensors.
    auto& copy = interpreter.owned_data_.emplace_back(count);
    std::memcpy(copy.data(), bytes, count * sizeof(int32_t));
    tensor.int_data = reinterpret_cast<const int32_t*>(copy.data());
  } else {
    tensor.int_data = nullptr;
    // Float16 bits are kept aside until a DEQUANTIZE folds them.
    auto& copy = interpreter.owned_data_.emplace_back((count + 1) / 2);
    // Two float16 values share one float slot, rounded up: 5 values take 10 bytes and get 3 slots,
    // or 12 bytes. The tensor's data then points at raw half-precision bits, which must not be
    // read as floats.
    std::memcpy(copy.data(), bytes, count * 2);
    tensor.data = copy.data();
  }
}

TfLiteStatus InterpreterBuilder::ReadGraphEnds(Interpreter& interpreter) const {
  const tflite_format::SubGraph* graph = model_.GetModel()->subgraphs()->Get(0);
  // Optional is false here: a graph input or output of -1 is an error, unlike an operator input.
  if (!ReadIndices(graph->inputs(), interpreter.tensors_.size(), false, interpreter.inputs_) ||
      !ReadIndices(graph->outputs(), interpreter.tensors_.size(), false, interpreter.outputs_)) {
    model_.error_reporter()->Report(
        "The graph's inputs or outputs name tensors it does not hold.\n");
    return kTfLiteError;
  }
  return kTfLiteOk;
}

// Reads the operators in model order, which is kept in operators_. A graph without operators
// succeeds with an empty list.
TfLiteStatus InterpreterBuilder::ReadOperators(Interpreter& interpreter) const {
  const tflite_format::SubGraph* graph = model_.GetModel()->subgraphs()->Get(0);
  const int op_count = graph->operators() ? static_cast<int>(graph->operators()->size()) : 0;
  for (int i = 0; i < op_count; ++i) {
    GraphOperator op;
    if (ReadOperator(i, interpreter, op) != kTfLiteOk) return kTfLiteError;
    // Folded at once, so that operators read after it find its output already a float32 constant.
    // It is not added to the list, so positions in operators_ can differ from the model's
    // numbering; op.index keeps the latter for reports.
    if (op.code == BuiltinOperator_DEQUANTIZE) {
      if (FoldDequantize(op, interpreter) != kTfLiteOk) return kTfLiteError;
      continue;
    }
    interpreter.operators_.push_back(std::move(op));
  }
  return kTfLiteOk;
}

// Resolves the operator's code, tensors, implementation and options into op without changing the
// interpreter. On failure op may be partly filled and has to be dropped.
TfLiteStatus InterpreterBuilder::ReadOperator(int index, const Interpreter& interpreter,
                                              GraphOperator& op) const {
  using namespace tflite_format;
  ErrorReporter* reporter = model_.error_reporter();
  const auto* codes = model_.GetModel()->operator_codes();
  const Operator* source = model_.GetModel()->subgraphs()->Get(0)->operators()->Get(index);
  if (codes == nullptr || source->opcode_index() >= codes->size()) {
    reporter->Report("Operator %d names an operator code the model does not hold.\n", index);
    return kTfLiteError;
  }
  const OperatorCode* code = codes->Get(source->opcode_index());
  op.index = index;
  // The schema has an old 8-bit code field and a newer wider one. Older files leave the new field
  // at 0, and codes too large for the old field put a placeholder there, so the larger value is
  // the real code: 117 and 0 give 117.
  op.code = std::max<int>(code->deprecated_builtin_code(), code->builtin_code());
  // Inputs may be -1 for an absent optional one; outputs must name a real tensor.
  if (!ReadIndices(source->inputs(), interpreter.tensors_.size(), true, op.node.inputs) ||
      !ReadIndices(source->outputs(), interpreter.tensors_.size(), false, op.node.outputs)) {
    reporter->Report("Operator %d names tensors the model does not hold.\n", index);
    return kTfLiteError;
  }
  if (op.code == BuiltinOperator_CUSTOM) {
    op.custom_name = code->custom_code() ? code->custom_code()->str() : std::string();
    op.registration = resolver_.FindOp(op.custom_name, code->version());
    if (op.registration == nullptr) {
      reporter->Report(
          "Encountered unresolved custom op: %s.\nSee instructions: "
          "https://www.tensorflow.org/lite/guide/ops_custom \n",
          op.custom_name.c_str());
      return kTfLiteError;
    }
    if (source->custom_options()) {
      // Points into the model buffer without copying, so a custom operator can read its options
      // only while that buffer lives.
      op.node.custom_initial_data = source->custom_options()->data();
      op.node.custom_initial_data_size = static_cast<int>(source->custom_options()->size());
    }
  } else if (!resolver_.FindOp(op.code, code->version())) {
    reporter->Report(
        "Didn't find op for builtin opcode '%s' version '%d'. An older version of this builtin "
        "might be "
        "supported. Are you using an old TFLite binary with a newer model?\n",
        EnumNameBuiltinOperator(op.code).c_str(), code->version());
    return kTfLiteError;
  }
  ReadOptions(source, op);
  return kTfLiteOk;
}

// Constant weights stored as float16 become float32 constants here, once.
TfLiteStatus InterpreterBuilder::FoldDequantize(const GraphOperator& op,
                                                Interpreter& interpreter) const {
  ErrorReporter* reporter = model_.error_reporter();
  const int i = op.index;
  // Exactly one input and one output are required, and the input may not be the absent marker -1,
  // since both are used as tensor indices next.
  if (op.node.inputs.size() != 1 || op.node.outputs.size() != 1 || op.node.inputs[0] < 0) {
    reporter->Report("Node number %d (DEQUANTIZE) failed to prepare.\n", i);
    return kTfLiteError;
  }
  TfLiteTensor& from = interpreter.tensors_[op.node.inputs[0]];
  TfLiteTensor& to = interpreter.tensors_[op.node.outputs[0]];
  // Requiring an output that is not yet constant also refuses a second DEQUANTIZE into the same
  // tensor. Equal dims let one element count serve both sides.
  if (from.type != kTfLiteFloat16 || !from.is_constant || to.type != kTfLiteFloat32 ||
      to.is_constant || to.dims != from.dims) {
    reporter->Report(
        "DEQUANTIZE is supported only from a float16 constant to float32 (node number %d).\n", i);
    return kTfLiteError;
  }
  const std::size_t count = from.ElementCount();
  // The interpreter owns the expanded weights, as the output tensor keeps just a raw pointer to
  // them.
  auto& folded = interpreter.owned_data_.emplace_back(count);
  xnn_operator_t convert = nullptr;
  // One channel with strides of 1 and a batch of count converts the tensor as a flat run of
  // values, whatever its shape. The && chain stops at the first failing step; creation fails if
  // XNNPACK has not been initialized.
  bool converted = xnn_create_convert_nc_f16_f32(1, 1, 1, 0, &convert) == xnn_status_success &&
                   xnn_setup_convert_nc_f16_f32(convert, count, from.data, folded.data(),
                                                nullptr) == xnn_status_success &&
                   xnn_run_operator(convert, nullptr) == xnn_status_success;
  // Runs on success and failure alike, so an operator that was created but failed in setup or run
  // is still released. The pointer stays null if creation failed.
  if (convert) xnn_delete_operator(convert);
  if (!converted) {
    reporter->Report("Node number %d (DEQUANTIZE) failed to prepare.\n", i);
    return kTfLiteError;
  }
  // Set only after the conversion succeeded. From here on the output looks like a float32 weight
  // loaded from the model.
  to.is_constant = true;
  to.data = folded.data();
  return kTfLiteOk;
}

}  // namespace tflite
