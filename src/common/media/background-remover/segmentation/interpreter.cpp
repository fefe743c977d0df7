/*
 * Checks a model graph and runs it as a chain of stages: runs of built-in operators compiled into
 * XNNPACK runtimes, and custom operators called through their own kernels. AllocateTensors must
 * succeed before Invoke; it checks the graph, has each operator prepared and lets BuildStages
 * create the runtimes and buffers. Tensors that cross a stage border, enter or leave the graph, or
 * pass through a custom operator get a buffer, and stages hand data over through these. The
 * runtimes share one thread pool, which has to outlive them.
 */
#include <pthreadpool.h>
#include <xnnpack.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

#include "common/media/background-remover/segmentation/model-runtime.h"

namespace tflite {
namespace {

// 2^26 elements, which is 256 MiB of float32.
constexpr std::size_t kMaxTensorElements = std::size_t{1} << 26;
// Infinite bounds tell XNNPACK not to clamp an operator's output.
constexpr float kNoMin = -std::numeric_limits<float>::infinity();
constexpr float kNoMax = std::numeric_limits<float>::infinity();

bool InitializeXnnpack() {
  // The static runs the initialization once per process, also with several threads, and remembers
  // a failure. The constructor ignores the result; AllocateTensors asks again and reports it.
  static const bool initialized = xnn_initialize(nullptr) == xnn_status_success;
  return initialized;
}

std::string OperatorName(const GraphOperator& op) {
  return op.code == BuiltinOperator_CUSTOM ? op.custom_name : EnumNameBuiltinOperator(op.code);
}

// Output size of a window over `in` (TensorFlow's SAME and VALID); 0 when the window does not fit.
int WindowOutput(int in, int kernel, int stride, int dilation, bool same) {
  // The extent is the input span a dilated kernel covers. For input 256, kernel 3, stride 2 and
  // dilation 1, SAME gives (256 + 1) / 2 = 128 and VALID gives (256 - 3) / 2 + 1 = 127.
  const int64_t extent = int64_t{kernel - 1} * dilation + 1;
  if (same) return static_cast<int>((int64_t{in} + stride - 1) / stride);
  return in < extent ? 0 : static_cast<int>((in - extent) / stride + 1);
}

bool IsFloat(const TfLiteTensor* tensor) { return tensor != nullptr && tensor->type == kTfLiteFloat32; }

bool IsConstantFloat(const TfLiteTensor* tensor, int rank) {
  return IsFloat(tensor) && tensor->is_constant && static_cast<int>(tensor->dims.size()) == rank;
}

// Returns the tensor itself if its values can be read while preparing, otherwise null, so callers
// can test the count and the type in one go.
const TfLiteTensor* ConstantInts(const TfLiteTensor* tensor, std::size_t count) {
  if (tensor == nullptr || tensor->type != kTfLiteInt32 || !tensor->is_constant || tensor->int_data == nullptr ||
      tensor->ElementCount() != count) {
    return nullptr;
  }
  return tensor;
}

}  // namespace

// One step of Invoke. A custom stage holds a single operator and keeps `runtime` null; otherwise
// the runtime is freed by ReleaseStages, not by this struct.
struct Interpreter::Stage {
  bool custom = false;
  std::vector<int> ops;  // indices into operators_
  xnn_runtime_t runtime = nullptr;
};

Interpreter::Interpreter(ErrorReporter* reporter) : reporter_(reporter) { InitializeXnnpack(); }

Interpreter::~Interpreter() {
  // Runtimes go first, because they were created with the thread pool that is destroyed next.
  ReleaseStages();
  if (threadpool_) pthreadpool_destroy(threadpool_);
}

TfLiteTensor* Interpreter::tensor(int index) {
  return index >= 0 && index < static_cast<int>(tensors_.size()) ? &tensors_[index] : nullptr;
}

void Interpreter::ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  reporter_->Report(format, args);
  va_end(args);
}

// Changes only the shape; buffers and runtimes follow at the next AllocateTensors. An empty `dims`
// is a scalar with one element.
TfLiteStatus Interpreter::ResizeTensor(TfLiteTensor* tensor, std::vector<int> dims) {
  std::size_t count = 1;
  for (const int dim : dims) {
    // Checking after each factor keeps the product from overflowing: it is at most 2^26 before it
    // is multiplied by an int. Negative sizes count as 0 here and are refused by the next line.
    count *= static_cast<std::size_t>(std::max(dim, 0));
    if (dim < 1 || count > kMaxTensorElements) {
      ReportError("ResizeTensor: unsupported shape.");
      return kTfLiteError;
    }
  }
  if (tensor->is_constant) {
    ReportError("ResizeTensor: the tensor is a constant.");
    return kTfLiteError;
  }
  tensor->dims = std::move(dims);
  return kTfLiteOk;
}

void Interpreter::SetNumThreads(int threads) {
  threads = std::max(threads, 1);
  if (threads == threads_) return;
  threads_ = threads;
  // A runtime is bound to its thread pool on creation, so existing ones have to be rebuilt. That
  // also replaces the buffers: fetch tensor data pointers again and write the inputs anew.
  if (allocated_) AllocateTensors();
}

void Interpreter::ReleaseStages() {
  for (auto& stage : stages_) {
    // The runtimes hold pointers into the arena, so they are deleted before it is cleared. Data
    // pointers taken from boundary tensors end here as well.
    if (stage->runtime) xnn_delete_runtime(stage->runtime);
  }
  stages_.clear();
  arena_.clear();
}

TfLiteStatus Interpreter::AllocateTensors() {
  ReleaseStages();
  // Stays false on every early return below, so Invoke refuses to run after a failed attempt.
  allocated_ = false;
  if (!InitializeXnnpack()) {
    ReportError("Failed to initialize XNNPACK.");
    return kTfLiteError;
  }
  // Marks the tensors that have a value by the time the current operator runs. One walk in list
  // order thus proves that operators are sorted and that each tensor has a single writer, which
  // BuildStages relies on when it records one producer per tensor.
  std::vector<char> defined(tensors_.size(), 0);
  for (const int input : inputs_) {
    if (!IsFloat(&tensors_[input]) || tensors_[input].is_constant) {
      ReportError("Input tensor %d is not a float32 variable.", input);
      return kTfLiteError;
    }
    defined[input] = 1;
  }
  for (auto& op : operators_) {
    const std::string name = OperatorName(op);
    for (const int input : op.node.inputs) {
      // A negative index stands for an optional input that was left out.
      if (input >= 0 && !tensors_[input].is_constant && !defined[input]) {
        ReportError("Node number %d (%s) reads tensor %d before any node writes it.\n", op.index, name.c_str(), input);
        return kTfLiteError;
      }
    }
    for (const int output : op.node.outputs) {
      if (tensors_[output].is_constant || defined[output]) {
        ReportError("Node number %d (%s) writes tensor %d a second time.\n", op.index, name.c_str(), output);
        return kTfLiteError;
      }
    }
    // A custom operator prepares itself and gets the interpreter for that; a built-in one is only
    // checked against what DefineNode can express.
    const TfLiteStatus status =
        op.code == BuiltinOperator_CUSTOM ? op.registration->prepare(this, &op.node) : PrepareBuiltin(op);
    if (status != kTfLiteOk) {
      ReportError("Node number %d (%s) failed to prepare.\n", op.index, name.c_str());
      return kTfLiteError;
    }
    for (const int output : op.node.outputs) defined[output] = 1;
  }
  for (const int output : outputs_) {
    // A graph input listed as an output also passes, since it was marked as defined above.
    if (!defined[output] || !IsFloat(&tensors_[output])) {
      ReportError("Output tensor %d is not a float32 tensor that a node writes.", output);
      return kTfLiteError;
    }
  }
  if (BuildStages() != kTfLiteOk) {
    // A failure may leave some stages with a runtime and others without; none are kept.
    ReleaseStages();
    return kTfLiteError;
  }
  allocated_ = true;
  return kTfLiteOk;
}

// Changes no tensor. Each case derives the output shape from the inputs, and the end compares it
// with the shape the output tensor already has. What passes here can be mapped by DefineNode
// without further checks, so a new operator needs a case in both.
TfLiteStatus Interpreter::PrepareBuiltin(const GraphOperator& op) {
  const std::string name = OperatorName(op);
  auto refuse = [&](const char* reason) {
    ReportError("%s: %s.", name.c_str(), reason);
    return kTfLiteError;
  };
  auto input = [&](std::size_t i) -> const TfLiteTensor* {
    return i < op.node.inputs.size() && op.node.inputs[i] >= 0 ? &tensors_[op.node.inputs[i]] : nullptr;
  };
  const std::size_t inputs = op.node.inputs.size();
  if (op.node.outputs.size() != 1) return refuse("one output expected");
  const TfLiteTensor* output = &tensors_[op.node.outputs[0]];
  if (!IsFloat(output)) return refuse("only float32 tensors are supported");
  // DefineNode passes infinite bounds to XNNPACK, so a fused activation would be lost without
  // notice.
  if (op.activation != 0) return refuse("fused activations are not supported");
  const TfLiteTensor* in = input(0);
  if (!IsFloat(in)) return refuse("only float32 tensors are supported");
  std::vector<int> expected;

  switch (op.code) {
    case BuiltinOperator_CONV_2D:
    case BuiltinOperator_DEPTHWISE_CONV_2D: {
      const bool depthwise = op.code == BuiltinOperator_DEPTHWISE_CONV_2D;
      if (inputs != 2 && inputs != 3) return refuse("two or three inputs expected");
      const TfLiteTensor* weights = input(1);
      const TfLiteTensor* bias = input(2);
      if (in->dims.size() != 4 || !IsConstantFloat(weights, 4)) {
        return refuse("a 4-D input and constant 4-D float32 weights expected");
      }
      if (op.stride_w < 1 || op.stride_h < 1 || op.dilation_w < 1 || op.dilation_h < 1) {
        return refuse("strides and dilations must be positive");
      }
      const int channels = in->dims[3];
      // Convolution weights are laid out as outputs, height, width, inputs; depthwise ones as 1,
      // height, width, outputs. The index is therefore 0 or 3.
      const int outputs = weights->dims[3 * depthwise];
      // Depthwise outputs must be a whole multiple of the input channels: 16 channels with 32
      // outputs give a depth multiplier of 2.
      if (depthwise ? (weights->dims[0] != 1 || outputs % channels != 0) : weights->dims[3] != channels) {
        return refuse("the weights do not match the input channels");
      }
      if (bias && !(IsConstantFloat(bias, 1) && bias->dims[0] == (depthwise ? weights->dims[3] : outputs))) {
        return refuse("the bias does not match the weights");
      }
      const int out_h = WindowOutput(in->dims[1], weights->dims[1], op.stride_h, op.dilation_h, op.padding_same);
      const int out_w = WindowOutput(in->dims[2], weights->dims[2], op.stride_w, op.dilation_w, op.padding_same);
      expected = {in->dims[0], out_h, out_w, depthwise ? weights->dims[3] : weights->dims[0]};
      break;
    }
    case BuiltinOperator_ADD:
    case BuiltinOperator_MUL: {
      const TfLiteTensor* other = input(1);
      if (inputs != 2 || !IsFloat(other)) return refuse("two float32 inputs expected");
      if (in->dims.size() > 4 || other->dims.size() > 4) return refuse("at most 4 dimensions are supported");
      // Numpy broadcasting: dimensions are matched from the last; 1 stretches.
      const std::size_t rank = std::max(in->dims.size(), other->dims.size());
      expected.assign(rank, 1);
      // `i` counts from the last dimension, and a missing leading one acts as 1. Shapes {1, 64,
      // 64, 16} and {16} give {1, 64, 64, 16}.
      for (std::size_t i = 0; i < rank; ++i) {
        const int a = i < in->dims.size() ? in->dims[in->dims.size() - 1 - i] : 1;
        const int b = i < other->dims.size() ? other->dims[other->dims.size() - 1 - i] : 1;
        if (a != b && a != 1 && b != 1) return refuse("the input shapes do not broadcast");
        expected[rank - 1 - i] = std::max(a, b);
      }
      break;
    }
    case BuiltinOperator_RELU:
    case BuiltinOperator_HARD_SWISH:
    case BuiltinOperator_LOGISTIC:
      if (inputs != 1) return refuse("one input expected");
      expected = in->dims;
      break;
    case BuiltinOperator_AVERAGE_POOL_2D: {
      if (inputs != 1 || in->dims.size() != 4) return refuse("one 4-D input expected");
      // The window has to cover the input and also have just one position, as DefineNode maps this
      // to global pooling. A 7 x 7 filter on a 7 x 7 input at stride 1 passes with VALID, but
      // gives 7 x 7 positions with SAME and is refused.
      const bool global = op.filter_h == in->dims[1] && op.filter_w == in->dims[2] && op.stride_h >= 1 &&
                          op.stride_w >= 1 &&
                          WindowOutput(in->dims[1], op.filter_h, op.stride_h, 1, op.padding_same) == 1 &&
                          WindowOutput(in->dims[2], op.filter_w, op.stride_w, 1, op.padding_same) == 1;
      if (!global) return refuse("only pooling over the whole input is supported");
      expected = {in->dims[0], 1, 1, in->dims[3]};
      break;
    }
    case BuiltinOperator_MEAN: {
      const TfLiteTensor* axes = ConstantInts(input(1), 2);
      if (inputs != 2 || in->dims.size() != 4 || axes == nullptr) {
        return refuse("a 4-D input and two constant axes expected");
      }
      // Negative axes count from the end, so -3 and -2 become 1 and 2, height and width. Their
      // order does not matter.
      int a = axes->int_data[0] < 0 ? axes->int_data[0] + 4 : axes->int_data[0];
      int b = axes->int_data[1] < 0 ? axes->int_data[1] + 4 : axes->int_data[1];
      if (std::min(a, b) != 1 || std::max(a, b) != 2 || !op.keep_dims) {
        return refuse("only the mean over axes 1 and 2 with kept dimensions is supported");
      }
      expected = {in->dims[0], 1, 1, in->dims[3]};
      break;
    }
    case BuiltinOperator_RESIZE_BILINEAR: {
      const TfLiteTensor* size = ConstantInts(input(1), 2);
      if (inputs != 2 || in->dims.size() != 4 || size == nullptr) {
        return refuse("a 4-D input and a constant size expected");
      }
      if (!op.half_pixel_centers || op.align_corners) return refuse("only half-pixel centres are supported");
      // The constant holds the height first, then the width.
      expected = {in->dims[0], size->int_data[0], size->int_data[1], in->dims[3]};
      break;
    }
    default:
      return refuse("not supported");
  }
  if (output->dims != expected) return refuse("the output's shape does not match its inputs");
  return kTfLiteOk;
}

namespace {

// Adds one operator to the subgraph. `ids` must already hold the XNNPACK ids of the operator's
// tensors, and PrepareBuiltin must have accepted the operator: indices and shapes are used
// unchecked.
bool DefineNode(xnn_subgraph_t subgraph, const GraphOperator& op, const std::vector<uint32_t>& ids,
                const std::vector<TfLiteTensor>& tensors, std::vector<std::vector<float>>& owned) {
  const auto& in = op.node.inputs;
  const uint32_t input = ids[in[0]];
  const uint32_t output = ids[op.node.outputs[0]];
  const TfLiteTensor& x = tensors[in[0]];
  // Explicit paddings are passed as 0 below; with this flag XNNPACK works out the SAME padding
  // from the input size.
  const uint32_t same = op.padding_same ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0;
  auto bias_id = [&](std::size_t count, uint32_t* id) {
    if (in.size() > 2 && in[2] >= 0) {
      *id = ids[in[2]];
      return true;
    }
    // XNNPACK's convolution wants a bias: zeros stand for an absent one.
    auto& zeros = owned.emplace_back(count, 0.0f);
    // XNNPACK refers to static data instead of copying it when a value is defined, so the zeros
    // live in `owned`, beyond this call. When `owned` grows, its inner vectors are moved and their
    // data stays at the same address.
    const std::size_t dims[1] = {count};
    return xnn_define_tensor_value(subgraph, xnn_datatype_fp32, 1, dims, zeros.data(), XNN_INVALID_VALUE_ID, 0,
                                   id) == xnn_status_success;
  };
  xnn_status status = xnn_status_success;
  switch (op.code) {
    case BuiltinOperator_CONV_2D: {
      const TfLiteTensor& w = tensors[in[1]];
      uint32_t bias = 0;
      if (!bias_id(w.dims[0], &bias)) return false;
      // One group, with input channels from the last weight dimension and output channels from the
      // first.
      status = xnn_define_convolution_2d(subgraph, 0, 0, 0, 0, w.dims[1], w.dims[2], op.stride_h, op.stride_w,
                                         op.dilation_h, op.dilation_w, 1, w.dims[3], w.dims[0], kNoMin, kNoMax,
                                         input, ids[in[1]], bias, output, same);
      break;
    }
    case BuiltinOperator_DEPTHWISE_CONV_2D: {
      const TfLiteTensor& w = tensors[in[1]];
      uint32_t bias = 0;
      if (!bias_id(w.dims[3], &bias)) return false;
      status = xnn_define_depthwise_convolution_2d(
          subgraph, 0, 0, 0, 0, w.dims[1], w.dims[2], op.stride_h, op.stride_w, op.dilation_h, op.dilation_w,
          w.dims[3] / x.dims[3], x.dims[3], kNoMin, kNoMax, input, ids[in[1]], bias, output, same);
      break;
    }
    case BuiltinOperator_ADD:
      status = xnn_define_add2(subgraph, kNoMin, kNoMax, input, ids[in[1]], output, 0);
      break;
    case BuiltinOperator_MUL:
      status = xnn_define_multiply2(subgraph, kNoMin, kNoMax, input, ids[in[1]], output, 0);
      break;
    case BuiltinOperator_RELU:
      // A clamp with only a lower bound of 0 is a ReLU.
      status = xnn_define_clamp(subgraph, 0.0f, kNoMax, input, output, 0);
      break;
    case BuiltinOperator_HARD_SWISH:
      status = xnn_define_hardswish(subgraph, input, output, 0);
      break;
    case BuiltinOperator_LOGISTIC:
      status = xnn_define_sigmoid(subgraph, input, output, 0);
      break;
    case BuiltinOperator_AVERAGE_POOL_2D:
    case BuiltinOperator_MEAN:
      // Both operators arrive here only as a mean over full height and width, so they share one
      // node.
      status = xnn_define_global_average_pooling_2d(subgraph, kNoMin, kNoMax, input, output, 0);
      break;
    case BuiltinOperator_RESIZE_BILINEAR: {
      const TfLiteTensor& out = tensors[op.node.outputs[0]];
      // No flag: half-pixel centres.
      status = xnn_define_static_resize_bilinear_2d(subgraph, out.dims[1], out.dims[2], input, output, 0);
      break;
    }
    default:
      return false;
  }
  return status == xnn_status_success;
}

}  // namespace

// Works in four steps: split the operators into stages, find the tensors that need a buffer, give
// them one, and compile each built-in stage. Expects the order and single-writer checks of
// AllocateTensors, which also cleans up after a failure.
TfLiteStatus Interpreter::BuildStages() {
  // Runs of built-in operators become one XNNPACK subgraph each; a custom operator is a stage
  // of its own between them.
  std::vector<int> stage_of(operators_.size());
  for (std::size_t i = 0; i < operators_.size(); ++i) {
    const bool custom = operators_[i].code == BuiltinOperator_CUSTOM;
    // Conv, relu, custom, add become three stages: {0, 1}, {2} and {3}. Testing the last stage as
    // well keeps `add` from joining the custom one.
    if (stages_.empty() || custom || stages_.back()->custom) {
      stages_.push_back(std::make_unique<Stage>());
      stages_.back()->custom = custom;
    }
    stages_.back()->ops.push_back(static_cast<int>(i));
    stage_of[i] = static_cast<int>(stages_.size()) - 1;
  }
  const int tensor_count = static_cast<int>(tensors_.size());
  // Stays -1 for constants and graph inputs, which no stage writes.
  std::vector<int> producer(tensor_count, -1);
  std::vector<char> boundary(tensor_count, 0);
  for (std::size_t i = 0; i < operators_.size(); ++i) {
    for (const int output : operators_[i].node.outputs) producer[output] = stage_of[i];
  }
  for (const int t : inputs_) boundary[t] = 1;
  for (const int t : outputs_) boundary[t] = 1;
  for (std::size_t i = 0; i < operators_.size(); ++i) {
    const bool custom = operators_[i].code == BuiltinOperator_CUSTOM;
    for (const int t : operators_[i].node.inputs) {
      // Read by a custom kernel or by a stage other than the writer's, the tensor has to exist
      // outside XNNPACK. Constants already have data of their own.
      if (t >= 0 && !tensors_[t].is_constant && (custom || producer[t] != stage_of[i])) boundary[t] = 1;
    }
    // A custom kernel writes through the tensor's data, read or not.
    if (custom) {
      for (const int t : operators_[i].node.outputs) boundary[t] = 1;
    }
  }
  for (int t = 0; t < tensor_count; ++t) {
    if (!boundary[t]) continue;
    // The models' own tensors sit wherever XNNPACK puts them; these are the ones handed over.
    auto& buffer = arena_.emplace_back(tensors_[t].ElementCount());
    tensors_[t].data = buffer.data();
  }
  if (threads_ > 1 && threadpool_ == nullptr) threadpool_ = pthreadpool_create(threads_);
  // One thread needs no pool: XNNPACK then runs on the calling thread. Destroying the pool is
  // possible here because AllocateTensors has deleted the runtimes that used it.
  if (threads_ == 1 && threadpool_ != nullptr) {
    pthreadpool_destroy(threadpool_);
    threadpool_ = nullptr;
  }

  for (std::size_t s = 0; s < stages_.size(); ++s) {
    Stage& stage = *stages_[s];
    if (stage.custom) continue;
    xnn_subgraph_t subgraph = nullptr;
    // Reserving an external id for each tensor lets the tensor's index serve as its id.
    if (xnn_create_subgraph(tensor_count, 0, &subgraph) != xnn_status_success) {
      ReportError("Failed to create an XNNPACK subgraph.");
      return kTfLiteError;
    }
    // Maps tensor indices to value ids of this subgraph only; the invalid id means not defined
    // yet.
    std::vector<uint32_t> ids(tensor_count, XNN_INVALID_VALUE_ID);
    std::vector<xnn_external_value> externals;
    bool ok = true;
    auto define = [&](int t) {
      // Absent inputs and tensors seen before are skipped. So are int32 ones, such as the axes of
      // a mean or the size of a resize: PrepareBuiltin has already checked them, and XNNPACK gets
      // no value for them.
      if (t < 0 || ids[t] != XNN_INVALID_VALUE_ID || tensors_[t].type != kTfLiteFloat32) return;
      const TfLiteTensor& tensor = tensors_[t];
      std::vector<std::size_t> dims(tensor.dims.begin(), tensor.dims.end());
      uint32_t flags = 0;
      uint32_t external_id = XNN_INVALID_VALUE_ID;
      if (boundary[t]) {
        external_id = static_cast<uint32_t>(t);
        // A tensor written by this stage is its output, even if the stage reads it too. Any other
        // boundary tensor was filled earlier, by the caller or a previous stage.
        flags = producer[t] == static_cast<int>(s) ? XNN_VALUE_FLAG_EXTERNAL_OUTPUT : XNN_VALUE_FLAG_EXTERNAL_INPUT;
        externals.push_back({external_id, tensor.data});
      }
      ok = ok && xnn_define_tensor_value(subgraph, xnn_datatype_fp32, dims.size(), dims.data(),
                                         tensor.is_constant ? tensor.data : nullptr, external_id, flags,
                                         &ids[t]) == xnn_status_success;
    };
    for (const int i : stage.ops) {
      const GraphOperator& op = operators_[i];
      // The operator's tensors need their ids before DefineNode looks them up.
      for (const int t : op.node.inputs) define(t);
      for (const int t : op.node.outputs) define(t);
      if (ok && !DefineNode(subgraph, op, ids, tensors_, owned_data_)) {
        ReportError("Node number %d (%s) could not be defined for XNNPACK.", op.index, OperatorName(op).c_str());
        ok = false;
      }
      if (!ok) break;
    }
    ok = ok && xnn_create_runtime_v2(subgraph, threadpool_, 0, &stage.runtime) == xnn_status_success;
    // The runtime does not need the subgraph once it is created, so it is deleted on success and
    // failure alike.
    xnn_delete_subgraph(subgraph);
    // Binds the boundary buffers once for all later runs. Callers therefore write inputs to and
    // read outputs from the tensors' `data` and must not point it elsewhere.
    ok = ok && xnn_setup_runtime(stage.runtime, externals.size(), externals.data()) == xnn_status_success;
    if (!ok) {
      ReportError("Failed to build the XNNPACK runtime.");
      return kTfLiteError;
    }
  }
  return kTfLiteOk;
}

// Runs the stages in operator order on the calling thread, each reading what earlier ones left in
// the boundary buffers. The first failure ends the run, and outputs may then be partly written.
TfLiteStatus Interpreter::Invoke() {
  if (!allocated_) {
    ReportError("Invoke called on model that is not ready.");
    return kTfLiteError;
  }
  for (auto& stage : stages_) {
    // For a built-in stage the error names its first operator, though another one of the run may
    // have failed.
    GraphOperator& first = operators_[stage->ops.front()];
    const TfLiteStatus status = stage->custom ? first.registration->invoke(this, &first.node)
                                : xnn_invoke_runtime(stage->runtime) == xnn_status_success ? kTfLiteOk
                                                                                            : kTfLiteError;
    if (status != kTfLiteOk) {
      ReportError("Node number %d (%s) failed to invoke.\n", first.index, OperatorName(first).c_str());
      return kTfLiteError;
    }
  }
  return kTfLiteOk;
}

}  // namespace tflite
