/*
 * Builds small models in memory and loads them into an interpreter for the tests. The Add methods
 * only record tensors and operators, and operators refer to tensors by the index that the tensor
 * methods return. Finish then serialises everything recorded into one FlatBuffer and returns its
 * bytes, which LoadModel can take to build the model, create the interpreter and allocate its
 * tensors. LoadModel hands back a result even on failure, so a test looks at its interpreter and
 * status and reads the reasons from the CapturingReporter.
 */
#include "test-model.h"

#include <cstdio>
#include <cstring>

#include "common/media/background-remover/segmentation/transpose-conv-bias.h"

using namespace tflite_format;

// The entry starts without data, and Finish treats that as a tensor whose values are only known at
// run time.
int TestModel::AddTensor(std::vector<int> shape, TensorType type) {
  tensors_.push_back({std::move(shape), type, {}});
  return static_cast<int>(tensors_.size()) - 1;
}

// With no values the data stays empty and the tensor is a variable. Otherwise the caller must pass
// as many values as the shape holds: {1, 2, 2, 1} takes four, stored as 16 bytes.
int TestModel::AddFloats(std::vector<int> shape, std::vector<float> values) {
  const int index = AddTensor(std::move(shape), TensorType_FLOAT32);
  tensors_[index].data.resize(values.size() * 4);
  std::memcpy(tensors_[index].data.data(), values.data(), values.size() * 4);
  return index;
}

// Takes raw half-precision bit patterns, for example 0x3C00 for 1.0, and copies them without
// conversion.
int TestModel::AddFloat16(std::vector<int> shape, std::vector<uint16_t> bits) {
  const int index = AddTensor(std::move(shape), TensorType_FLOAT16);
  tensors_[index].data.resize(bits.size() * 2);
  std::memcpy(tensors_[index].data.data(), bits.data(), bits.size() * 2);
  return index;
}

int TestModel::AddInts(std::vector<int> shape, std::vector<int32_t> values) {
  const int index = AddTensor(std::move(shape), TensorType_INT32);
  tensors_[index].data.resize(values.size() * 4);
  std::memcpy(tensors_[index].data.data(), values.data(), values.size() * 4);
  return index;
}

void TestModel::AddOperator(int code, std::vector<int> inputs, std::vector<int> outputs, Options options) {
  operators_.push_back({code, {}, std::move(inputs), std::move(outputs), options, {}});
}

// A custom operator is found by its name, and its options are opaque bytes, so the built-in
// Options stay at their defaults.
void TestModel::AddCustom(const std::string& name, std::vector<int> inputs, std::vector<int> outputs,
                          std::vector<uint8_t> options) {
  operators_.push_back({tflite::BuiltinOperator_CUSTOM, name, std::move(inputs), std::move(outputs), {},
                        std::move(options)});
}

// A FlatBuffer is written from the leaves up: each string, vector and table must be complete
// before the table that refers to it is started. Hence buffers, tensors, codes, operators, graph
// and model, in that order.
std::vector<char> TestModel::Finish(std::vector<int> inputs, std::vector<int> outputs) {
  flatbuffers::FlatBufferBuilder builder;
  // Buffer 0 is the empty one by the format's convention, and tensors without data point to it.
  // Real data therefore starts at index 1.
  std::vector<flatbuffers::Offset<Buffer>> buffers = {CreateBuffer(builder)};
  std::vector<flatbuffers::Offset<Tensor>> tensors;
  for (const auto& tensor : tensors_) {
    uint32_t buffer = 0;
    if (!tensor.data.empty()) {
      // Must come directly before the vector is created, since it pads the builder so that the
      // data lands on a 16-byte boundary.
      builder.ForceVectorAlignment(tensor.data.size(), 1, 16);
      buffers.push_back(CreateBuffer(builder, builder.CreateVector(tensor.data)));
      buffer = static_cast<uint32_t>(buffers.size()) - 1;
    }
    tensors.push_back(CreateTensor(builder, builder.CreateVector(tensor.shape), tensor.type, buffer));
  }
  std::vector<flatbuffers::Offset<OperatorCode>> codes;
  std::vector<flatbuffers::Offset<tflite_format::Operator>> operators;
  for (const auto& op : operators_) {
    // Each operator gets its own code entry, even when codes repeat, so the index of the newest
    // entry is the right one below. The old field is a signed byte: a code of 130 is written there
    // as 127, and the last argument carries the full value.
    codes.push_back(CreateOperatorCode(builder, static_cast<int8_t>(std::min(op.code, 127)),
                                       op.custom.empty() ? 0 : builder.CreateString(op.custom), 1, op.code));
    const Options& o = op.options;
    const auto activation = static_cast<ActivationFunctionType>(o.activation);
    // Codes without a case below keep NONE and a null offset, so they are written without an
    // options table.
    BuiltinOptions type = BuiltinOptions_NONE;
    flatbuffers::Offset<void> options;
    switch (op.code) {
      case tflite::BuiltinOperator_CONV_2D:
        type = BuiltinOptions_Conv2DOptions;
        options = CreateConv2DOptions(builder, o.padding, o.stride, o.stride, activation).Union();
        break;
      case tflite::BuiltinOperator_DEPTHWISE_CONV_2D:
        type = BuiltinOptions_DepthwiseConv2DOptions;
        // The literal 1 is the depth multiplier.
        options = CreateDepthwiseConv2DOptions(builder, o.padding, o.stride, o.stride, 1, activation).Union();
        break;
      case tflite::BuiltinOperator_AVERAGE_POOL_2D:
        type = BuiltinOptions_Pool2DOptions;
        // The filter size defaults to 0, so a pooling operator needs it set in its Options.
        options = CreatePool2DOptions(builder, o.padding, o.stride, o.stride, o.filter, o.filter, activation).Union();
        break;
      case tflite::BuiltinOperator_ADD:
        type = BuiltinOptions_AddOptions;
        options = CreateAddOptions(builder, activation).Union();
        break;
      case tflite::BuiltinOperator_MUL:
        type = BuiltinOptions_MulOptions;
        options = CreateMulOptions(builder, activation).Union();
        break;
      case tflite::BuiltinOperator_RESIZE_BILINEAR:
        type = BuiltinOptions_ResizeBilinearOptions;
        // The literal false is align_corners.
        options = CreateResizeBilinearOptions(builder, false, o.half_pixel_centers).Union();
        break;
      case tflite::BuiltinOperator_MEAN:
        type = BuiltinOptions_ReducerOptions;
        options = CreateReducerOptions(builder, o.keep_dims).Union();
        break;
      default:
        break;
    }
    operators.push_back(CreateOperator(
        builder, static_cast<uint32_t>(codes.size()) - 1, builder.CreateVector(op.inputs),
        builder.CreateVector(op.outputs), type, options,
        op.custom_options.empty() ? 0 : builder.CreateVector(op.custom_options)));
  }
  const auto graph = CreateSubGraph(builder, builder.CreateVector(tensors), builder.CreateVector(inputs),
                                    builder.CreateVector(outputs), builder.CreateVector(operators));
  std::vector<flatbuffers::Offset<SubGraph>> graphs = {graph};
  // The 3 is the schema version that goes with the "TFL3" identifier, which FinishModelBuffer
  // adds.
  const auto model = CreateModel(builder, 3, builder.CreateVector(codes), builder.CreateVector(graphs), 0,
                                 builder.CreateVector(buffers));
  FinishModelBuffer(builder, model);
  // The builder frees its memory on return, so the result has to be a copy.
  return std::vector<char>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// A text over 1023 characters is cut in the stored report, while the returned length is that of
// the full text.
int CapturingReporter::Report(const char* format, va_list args) {
  char text[1024];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  reports.emplace_back(text);
  return length;
}

std::string CapturingReporter::All() const {
  std::string all;
  for (const auto& report : reports) all += report + "\n";
  return all;
}

// The bytes move into the result before the model is built on them, so the pointer passed on stays
// valid for as long as the LoadedModel lives.
std::unique_ptr<LoadedModel> LoadModel(std::vector<char> bytes, CapturingReporter* reporter) {
  auto loaded = std::make_unique<LoadedModel>();
  loaded->bytes = std::move(bytes);
  loaded->model = tflite::FlatBufferModel::BuildFromBuffer(loaded->bytes.data(), loaded->bytes.size(), reporter);
  // Leaves the interpreter null and the status at its initial kTfLiteError.
  if (!loaded->model) return loaded;
  tflite::ops::builtin::BuiltinOpResolver resolver;
  // The name and version must equal those in the model's operator code, or the operator is not
  // found.
  resolver.AddCustom("Convolution2DTransposeBias", RegisterConvolution2DTransposeBias(), 1);
  tflite::InterpreterBuilder(*loaded->model, resolver)(&loaded->interpreter);
  if (loaded->interpreter) loaded->status = loaded->interpreter->AllocateTensors();
  return loaded;
}
