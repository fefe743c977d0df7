// Each operator of the runtime on small hand-computed tensors, run through the model path
// (format, folding, XNNPACK subgraphs, custom stages), and the models it refuses with its texts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "test-model.h"

namespace {

using namespace tflite;
using Floats = std::vector<float>;

// IEEE half-precision bit patterns: an exponent field equal to the bias of 15 with an empty
// fraction is 1.0, and one step more in the exponent is 2.0.
constexpr uint16_t kHalfOne = 0x3C00;
constexpr uint16_t kHalfTwo = 0x4000;

Floats Range(int from, int to) {
  Floats values;
  for (int i = from; i <= to; ++i) values.push_back(static_cast<float>(i));
  return values;
}

// A graph with its input and the output it must give, both flat with the channel running fastest.
// build is a function, so the model is made inside the test.
struct OpCase {
  const char* name;
  std::function<std::vector<char>()> build;
  Floats input;
  Floats expected;
};

// One operator whose output has its input's shape. The refusal cases also use it as a source of
// well-formed bytes to damage.
std::vector<char> Unary(int code, std::vector<int> shape) {
  TestModel m;
  const int in = m.AddFloats(shape), out = m.AddFloats(shape);
  m.AddOperator(code, {in}, {out});
  return m.Finish({in}, {out});
}

const float kP[4] = {0.0f, 0.25f, 0.75f, 1.0f};  // half-pixel positions of a 2 -> 4 resize

// The resize case feeds {0, 1, 2, 3}, which is x + 2y at the four pixels. Bilinear interpolation
// reproduces such a plane exactly, so the same formula at the clamped positions gives the expected
// values.
Floats ResizeExpected() {
  Floats values;
  for (const float y : kP)
    for (const float x : kP) values.push_back(x + 2 * y);
  return values;
}

// A tensor added with values is a constant of the model; one added without is fed by the caller or
// written by an operator. A writer has to be added before its readers.
const OpCase kCases[] = {
    {"CONV_2D 3x3 stride 2 SAME: the padding falls after (bottom, right), weights as float16",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 4, 4, 1});
       const int half = m.AddFloat16({1, 3, 3, 1}, std::vector<uint16_t>(9, kHalfOne));
       const int weights = m.AddFloats({1, 3, 3, 1});
       const int bias = m.AddFloats({1}, {0.0f});
       const int out = m.AddFloats({1, 2, 2, 1});
       // weights holds no values of its own; this operator supplies them from the float16 constant
       // and must precede the convolution.
       m.AddOperator(BuiltinOperator_DEQUANTIZE, {half}, {weights});
       TestOptions options;
       options.stride = 2;
       // The first window sums 1+2+3+5+6+7+9+10+11 = 54, while the second has its last column in
       // the padding and sums 3+4+7+8+11+12 = 45.
       m.AddOperator(BuiltinOperator_CONV_2D, {in, weights, bias}, {out}, options);
       return m.Finish({in}, {out});
     },
     Range(1, 16),
     {54, 45, 72, 54}},
    {"CONV_2D 1x1 VALID, two channels in and out, with bias",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 1, 2, 2});
       // The output channel comes first in the weights: filter 0 is (1, 2), filter 1 is (-1, 3).
       // The pixel (1, 2) gives 1 + 4 + 0.5 = 5.5 and -1 + 6 - 0.5 = 4.5.
       const int weights = m.AddFloats({2, 1, 1, 2}, {1, 2, -1, 3});
       const int bias = m.AddFloats({2}, {0.5f, -0.5f});
       const int out = m.AddFloats({1, 1, 2, 2});
       TestOptions options;
       options.padding = tflite_format::Padding_VALID;
       m.AddOperator(BuiltinOperator_CONV_2D, {in, weights, bias}, {out}, options);
       return m.Finish({in}, {out});
     },
     {1, 2, 3, 4},
     {5.5f, 4.5f, 11.5f, 8.5f}},
    {"DEPTHWISE_CONV_2D 3x3 stride 2 SAME, two channels, float16 weights 1 and 2",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 4, 4, 2});
       std::vector<uint16_t> bits;
       // The channel runs fastest in the weights too, so all nine cells are 1 for channel 0 and 2
       // for channel 1.
       for (int i = 0; i < 9; ++i) bits.insert(bits.end(), {kHalfOne, kHalfTwo});
       const int half = m.AddFloat16({1, 3, 3, 2}, bits);
       const int weights = m.AddFloats({1, 3, 3, 2});
       const int bias = m.AddFloats({2}, {0.0f, 0.5f});
       const int out = m.AddFloats({1, 2, 2, 2});
       m.AddOperator(BuiltinOperator_DEQUANTIZE, {half}, {weights});
       TestOptions options;
       options.stride = 2;
       m.AddOperator(BuiltinOperator_DEPTHWISE_CONV_2D, {in, weights, bias}, {out}, options);
       return m.Finish({in}, {out});
     },
     [] {
       Floats values;
       // Channel 1 is all ones, which makes its output count the covered cells: 9 x 2 + 0.5 = 18.5
       // in the full window, 4 x 2 + 0.5 = 8.5 in the last one.
       for (int i = 1; i <= 16; ++i) values.insert(values.end(), {float(i), 1.0f});
       return values;
     }(),
     {54, 18.5f, 45, 12.5f, 72, 12.5f, 54, 8.5f}},
    {"DEPTHWISE_CONV_2D 5x5 stride 1 SAME: every window holds the whole 3x3 input",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 3, 3, 1});
       // SAME needs (3 - 1) + 5 - 3 = 4 cells of padding, two on each side, so even the window
       // around the first pixel ends on the input's last row and column.
       const int weights = m.AddFloats({1, 5, 5, 1}, Floats(25, 1.0f));
       const int bias = m.AddFloats({1}, {0.0f});
       const int out = m.AddFloats({1, 3, 3, 1});
       m.AddOperator(BuiltinOperator_DEPTHWISE_CONV_2D, {in, weights, bias}, {out});
       return m.Finish({in}, {out});
     },
     Floats(9, 1.0f),
     Floats(9, 9.0f)},
    {"ADD of a per-channel constant (broadcast)",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 2, 1, 3});
       const int other = m.AddFloats({1, 1, 1, 3}, {10, 20, 30});
       const int out = m.AddFloats({1, 2, 1, 3});
       m.AddOperator(BuiltinOperator_ADD, {in, other}, {out});
       return m.Finish({in}, {out});
     },
     Range(1, 6),
     {11, 22, 33, 14, 25, 36}},
    {"MUL by a per-channel mean (channel broadcast, as the models' attention)",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 2, 1, 3});
       const int axes = m.AddInts({2}, {1, 2});
       const int mean = m.AddFloats({1, 1, 1, 3});
       const int out = m.AddFloats({1, 2, 1, 3});
       // The channel means are (1 + 4) / 2 = 2.5, 3.5 and 4.5. Both operators read in, so its
       // values must outlive the first.
       m.AddOperator(BuiltinOperator_MEAN, {in, axes}, {mean});
       m.AddOperator(BuiltinOperator_MUL, {in, mean}, {out});
       return m.Finish({in}, {out});
     },
     Range(1, 6),
     {2.5f, 7, 13.5f, 10, 17.5f, 27}},
    {"HARD_SWISH", [] { return Unary(BuiltinOperator_HARD_SWISH, {1, 1, 1, 7}); }, {-4, -3, -1, 0, 1, 3, 4},
     {0, 0, -1.0f / 3, 0, 2.0f / 3, 3, 4}},
    {"RELU", [] { return Unary(BuiltinOperator_RELU, {1, 1, 1, 5}); }, {-2, -0.5f, 0, 0.5f, 2}, {0, 0, 0, 0.5f, 2}},
    {"LOGISTIC", [] { return Unary(BuiltinOperator_LOGISTIC, {1, 1, 1, 3}); }, {-1, 0, 1},
     {0.26894142f, 0.5f, 0.73105858f}},
    {"AVERAGE_POOL_2D over the whole input",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 2, 2, 2});
       const int out = m.AddFloats({1, 1, 1, 2});
       TestOptions options;
       options.padding = tflite_format::Padding_VALID;
       options.stride = 2;
       // The filter has to equal the 2x2 input, since the runtime refuses smaller windows. Channel
       // 0 averages (1 + 2 + 3 + 4) / 4 = 2.5.
       options.filter = 2;
       m.AddOperator(BuiltinOperator_AVERAGE_POOL_2D, {in}, {out}, options);
       return m.Finish({in}, {out});
     },
     {1, 10, 2, 20, 3, 30, 4, 40},
     {2.5f, 25}},
    {"MEAN over axes 1 and 2, dimensions kept",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 2, 2, 2});
       const int axes = m.AddInts({2}, {1, 2});
       const int out = m.AddFloats({1, 1, 1, 2});
       m.AddOperator(BuiltinOperator_MEAN, {in, axes}, {out});
       return m.Finish({in}, {out});
     },
     {1, 10, 2, 20, 3, 30, 4, 40},
     {2.5f, 25}},
    {"RESIZE_BILINEAR x2 with half-pixel centres",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 2, 2, 1});
       const int size = m.AddInts({2}, {4, 4});
       const int out = m.AddFloats({1, 4, 4, 1});
       m.AddOperator(BuiltinOperator_RESIZE_BILINEAR, {in, size}, {out});
       return m.Finish({in}, {out});
     },
     {0, 1, 2, 3},
     ResizeExpected()},
    {"RELU, then the custom transpose convolution, then LOGISTIC: three stages",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 2, 2, 1});
       const int relu = m.AddFloats({1, 2, 2, 1});
       // Each input pixel stamps this 3x3 kernel, scaled, at steps of 2. Output (2, 2) is reached
       // by all four: 1x1 + 2x3 + 3x2 + 4x1 = 17, which the bias turns into 12.5; cells that
       // gather nothing stay at -4.5.
       const int weights = m.AddFloats({1, 3, 3, 1}, {1, 0, 2, 0, 1, 0, 3, 0, 1});
       const int bias = m.AddFloats({1}, {-4.5f});
       const int logit = m.AddFloats({1, 4, 4, 1});
       const int out = m.AddFloats({1, 4, 4, 1});
       m.AddOperator(BuiltinOperator_RELU, {in}, {relu});
       // The option bytes are three little-endian int32: padding 1, stride 2, stride 2. With
       // built-in operators on both sides, values have to pass into the custom stage and out
       // again.
       m.AddCustom("Convolution2DTransposeBias", {relu, weights, bias}, {logit}, {1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0});
       m.AddOperator(BuiltinOperator_LOGISTIC, {logit}, {out});
       return m.Finish({in}, {out});
     },
     {1, 2, 3, 4},
     [] {
       // The hand-worked transpose convolution of the operator's own tests, bias -4.5.
       const Floats logits = {-3.5f, -4.5f, -0.5f, -4.5f, -4.5f, -3.5f, -4.5f, -2.5f,
                              1.5f,  -4.5f, 12.5f, -4.5f, -4.5f, -1.5f, -4.5f, -0.5f};
       Floats values;
       for (const float x : logits) values.push_back(1.0f / (1.0f + std::exp(-x)));
       return values;
     }()},
    {"a custom operator whose output nobody reads still has somewhere to write",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 1, 2, 1});
       const int weights = m.AddFloats({1, 2, 2, 1}, {1, 1, 1, 1});
       const int bias = m.AddFloats({1}, {0.0f});
       // Neither a graph output nor an input of another operator, yet the custom operator still
       // writes its 2x4 values.
       const int unread = m.AddFloats({1, 2, 4, 1});
       const int out = m.AddFloats({1, 1, 2, 1});
       m.AddCustom("Convolution2DTransposeBias", {in, weights, bias}, {unread}, {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0});
       m.AddOperator(BuiltinOperator_RELU, {in}, {out});
       return m.Finish({in}, {out});
     },
     {-1, 2},
     {0, 2}},
};

TEST(SegmentationRuntime, RunsEachOperatorAsComputedByHand) {
  for (const OpCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Declared before loaded so that it is destroyed after it, as LoadModel is given its address.
    CapturingReporter reporter;
    auto loaded = LoadModel(c.build(), &reporter);
    ASSERT_TRUE(loaded->interpreter) << reporter.All();
    ASSERT_EQ(loaded->status, kTfLiteOk) << reporter.All();
    Interpreter& interpreter = *loaded->interpreter;
    // The memcpy below checks no bounds, so the sizes must agree first.
    ASSERT_EQ(interpreter.tensor(interpreter.inputs()[0])->ElementCount(), c.input.size());
    std::memcpy(interpreter.typed_input_tensor<float>(0), c.input.data(), c.input.size() * sizeof(float));
    ASSERT_EQ(interpreter.Invoke(), kTfLiteOk) << reporter.All();
    ASSERT_EQ(interpreter.tensor(interpreter.outputs()[0])->ElementCount(), c.expected.size());
    // The pointer is used again after the second Invoke, so the output must stay in the same
    // place.
    const float* output = interpreter.typed_output_tensor<float>(0);
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(output[i], c.expected[i], 1e-5) << "at " << i;
    // A second run over new input gives the same as a fresh one: nothing is left over.
    ASSERT_EQ(interpreter.Invoke(), kTfLiteOk);
    // The input is not written again between the runs, so the first run must also leave it intact.
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(output[i], c.expected[i], 1e-5) << "at " << i;
    EXPECT_TRUE(reporter.reports.empty()) << reporter.All();
  }
}

// A model that must be refused and the complete list of reports, in order and to the letter, line
// ends included.
struct RefusalCase {
  const char* name;
  std::function<std::vector<char>()> build;
  std::vector<std::string> reports;
};

// Both inputs are graph inputs of the same shape, which leaves the operator, its options or the
// output's shape as the reason to refuse.
std::vector<char> OneOperator(int code, TestOptions options = {}, std::vector<int> out_shape = {1, 4, 4, 1}) {
  TestModel m;
  const int in = m.AddFloats({1, 4, 4, 1});
  const int other = m.AddFloats({1, 4, 4, 1});
  const int out = m.AddFloats(out_shape);
  m.AddOperator(code, {in, other}, {out}, options);
  return m.Finish({in, other}, {out});
}

// An operator that refuses its node leaves two reports, its own reason and then the node's number
// and name; the other refusals in the table leave one.
const RefusalCase kRefusals[] = {
    {"an operator the runtime does not know",
     [] { return OneOperator(25); },
     {"Didn't find op for builtin opcode '25' version '1'. An older version of this builtin might be supported. "
      "Are you using an old TFLite binary with a newer model?\n"}},
    {"a custom operator nobody registered",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 1, 1, 1}), out = m.AddFloats({1, 1, 1, 1});
       m.AddCustom("Shuffle", {in}, {out}, {});
       return m.Finish({in}, {out});
     },
     {"Encountered unresolved custom op: Shuffle.\nSee instructions: https://www.tensorflow.org/lite/guide/ops_custom \n"}},
    {"a fused activation",
     [] {
       TestOptions options;
       options.activation = 1;
       return OneOperator(BuiltinOperator_ADD, options);
     },
     {"ADD: fused activations are not supported.", "Node number 0 (ADD) failed to prepare.\n"}},
    {"an output shape that does not follow from the inputs",
     [] { return OneOperator(BuiltinOperator_MUL, {}, {1, 4, 4, 2}); },
     {"MUL: the output's shape does not match its inputs.", "Node number 0 (MUL) failed to prepare.\n"}},
    {"resizing without half-pixel centres",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 2, 2, 1}), size = m.AddInts({2}, {4, 4}), out = m.AddFloats({1, 4, 4, 1});
       TestOptions options;
       // The shapes are those of the accepted x2 case, so this flag causes the refusal.
       options.half_pixel_centers = false;
       m.AddOperator(BuiltinOperator_RESIZE_BILINEAR, {in, size}, {out}, options);
       return m.Finish({in}, {out});
     },
     {"RESIZE_BILINEAR: only half-pixel centres are supported.",
      "Node number 0 (RESIZE_BILINEAR) failed to prepare.\n"}},
    {"a mean over other axes",
     [] {
       TestModel m;
       // The output shape is right for a mean over axes 1 and 3, so the refusal comes from the
       // axes themselves.
       const int in = m.AddFloats({1, 2, 2, 3}), axes = m.AddInts({2}, {1, 3}), out = m.AddFloats({1, 1, 2, 1});
       m.AddOperator(BuiltinOperator_MEAN, {in, axes}, {out});
       return m.Finish({in}, {out});
     },
     {"MEAN: only the mean over axes 1 and 2 with kept dimensions is supported.",
      "Node number 0 (MEAN) failed to prepare.\n"}},
    {"pooling over a window smaller than the input",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 4, 4, 1}), out = m.AddFloats({1, 2, 2, 1});
       TestOptions options;
       options.padding = tflite_format::Padding_VALID;
       options.stride = 2;
       // A 2x2 window at stride 2 does give 2x2 from 4x4, so the shapes agree and the refusal
       // rests on the window's size.
       options.filter = 2;
       m.AddOperator(BuiltinOperator_AVERAGE_POOL_2D, {in}, {out}, options);
       return m.Finish({in}, {out});
     },
     {"AVERAGE_POOL_2D: only pooling over the whole input is supported.",
      "Node number 0 (AVERAGE_POOL_2D) failed to prepare.\n"}},
    {"an int32 input",
     [] {
       TestModel m;
       // int32 is a known type, as the axes constants show, but a graph input has to be float32.
       const int in = m.AddTensor({1, 2}, tflite_format::TensorType_INT32), out = m.AddFloats({1, 2});
       m.AddOperator(BuiltinOperator_RELU, {in}, {out});
       return m.Finish({in}, {out});
     },
     {"Input tensor 0 is not a float32 variable."}},
    {"a tensor of 64-bit integers",
     [] {
       TestModel m;
       // INT64 fails as a type, before its use as an input matters; the 4 in the report is its
       // number in the schema.
       const int in = m.AddTensor({1, 2}, tflite_format::TensorType_INT64), out = m.AddFloats({1, 2});
       m.AddOperator(BuiltinOperator_RELU, {in}, {out});
       return m.Finish({in}, {out});
     },
     {"Unsupported data type 4 in tensor\n"}},
    {"DEQUANTIZE of a variable",
     [] {
       TestModel m;
       const int in = m.AddTensor({1, 2}, tflite_format::TensorType_FLOAT16), out = m.AddFloats({1, 2});
       m.AddOperator(BuiltinOperator_DEQUANTIZE, {in}, {out});
       return m.Finish({in}, {out});
     },
     {"DEQUANTIZE is supported only from a float16 constant to float32 (node number 0).\n"}},
    {"a tensor read before any operator writes it",
     [] {
       TestModel m;
       // loose is neither a graph input nor an operator's output. Tensors are numbered from 0 in
       // the order added, hence tensor 1 in the report.
       const int in = m.AddFloats({1, 2}), loose = m.AddFloats({1, 2}), out = m.AddFloats({1, 2});
       m.AddOperator(BuiltinOperator_ADD, {in, loose}, {out});
       return m.Finish({in}, {out});
     },
     {"Node number 0 (ADD) reads tensor 1 before any node writes it.\n"}},
    {"a tensor index beyond the graph",
     [] {
       TestModel m;
       const int in = m.AddFloats({1, 2}), out = m.AddFloats({1, 2});
       // The graph holds tensors 0 and 1; this names 6.
       m.AddOperator(BuiltinOperator_RELU, {in}, {out + 5});
       return m.Finish({in}, {out});
     },
     {"Operator 0 names tensors the model does not hold.\n"}},
    {"another identifier",
     [] {
       std::vector<char> bytes = Unary(BuiltinOperator_RELU, {1, 2});
       // A FlatBuffers file keeps its identifier in bytes 4 to 7, after the root offset.
       std::memcpy(bytes.data() + 4, "TFL2", 4);
       return bytes;
     },
     {"Model provided has model identifier 'TFL2', should be 'TFL3'\n"}},
    {"a cut-off buffer",
     [] {
       std::vector<char> bytes = Unary(BuiltinOperator_RELU, {1, 2});
       // The leading bytes, identifier included, survive the cut, so the expected report is about
       // the structure.
       bytes.resize(bytes.size() / 2);
       return bytes;
     },
     {"The model is not a valid Flatbuffer buffer"}},
};

TEST(SegmentationRuntime, RefusesWhatItCannotRunWithItsReport) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    CapturingReporter reporter;
    auto loaded = LoadModel(c.build(), &reporter);
    EXPECT_NE(loaded->status, kTfLiteOk);
    // Compared before Invoke, which adds a report of its own.
    EXPECT_EQ(reporter.reports, c.reports);
    // A refusal may come before there is an interpreter. Where one exists, it must also decline to
    // run and say so.
    if (loaded->interpreter) {
      EXPECT_EQ(loaded->interpreter->Invoke(), kTfLiteError);
      EXPECT_EQ(reporter.reports.back(), "Invoke called on model that is not ready.");
    }
  }
}

}  // namespace
