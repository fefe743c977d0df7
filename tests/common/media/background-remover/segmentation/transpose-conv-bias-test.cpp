// "Convolution2DTransposeBias": output shapes, hand-computed outputs and the refusals with their
// report texts.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/media/background-remover/segmentation/transpose-conv-bias.h"

namespace {

using tflite::TfLiteTensor;
using Dims = std::vector<int>;

// Lets Prepare and Eval be called directly, without an interpreter. Tensors are found by their
// position in the vector, and reports are formatted and kept for comparison.
class TestContext : public tflite::TfLiteContext {
 public:
  // An index out of range gives null; the "no weights" case relies on this with index -1. The
  // pointers go into the vector, so no tensor may be added while one is in use.
  TfLiteTensor* tensor(int index) override {
    return index >= 0 && index < static_cast<int>(tensors.size()) ? &tensors[index] : nullptr;
  }
  void ReportError(const char* format, ...) override {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    reports.emplace_back(text);
  }
  // Records the dimensions only. Storage for the output comes later, from OperatorSetup::Eval.
  tflite::TfLiteStatus ResizeTensor(TfLiteTensor* tensor, std::vector<int> dims) override {
    tensor->dims = std::move(dims);
    return tflite::kTfLiteOk;
  }
  std::vector<TfLiteTensor> tensors;
  std::vector<std::string> reports;
};

// Writes three 32-bit words, lowest byte first, 12 bytes in all. Options(1, 2, 2) gives 1 0 0 0, 2
// 0 0 0, 2 0 0 0, and a stride of -1 becomes four bytes of 255.
std::vector<uint8_t> Options(uint32_t padding, int32_t stride_width, int32_t stride_height) {
  std::vector<uint8_t> bytes;
  for (const uint32_t word : {padding, static_cast<uint32_t>(stride_width), static_cast<uint32_t>(stride_height)}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(word >> shift));
  }
  return bytes;
}

// One operator over tensors 0 input, 1 weights, 2 bias, 3 output, with storage for their values.
struct OperatorSetup {
  OperatorSetup(Dims input, Dims weights, Dims bias, std::vector<uint8_t> options)
      : options(std::move(options)) {
    // The output gets empty dimensions, so whatever it has later was set by Prepare.
    for (const Dims& dims : {input, weights, bias, Dims{}}) {
      TfLiteTensor tensor;
      tensor.type = tflite::kTfLiteFloat32;
      tensor.dims = dims;
      context.tensors.push_back(tensor);
    }
    node.inputs = {0, 1, 2};
    node.outputs = {3};
    // "this->" matters here: the parameter of the same name has been moved from. The node points
    // into the member's storage, so a test that replaces the options must set this pointer again.
    node.custom_initial_data = this->options.data();
    node.custom_initial_data_size = static_cast<int>(this->options.size());
  }
  // The tensor only points at its values, so they are kept in storage. Inputs, weights and bias
  // must be filled before Eval; Prepare succeeds without them, as the shape test shows.
  void Fill(int tensor, std::vector<float> values) {
    storage[tensor] = std::move(values);
    context.tensors[tensor].data = storage[tensor].data();
  }
  tflite::TfLiteStatus Prepare() { return TransposeConvBiasPrepare(&context, &node); }
  // Needs a successful Prepare, which sizes the output. The values start at -99, so an element
  // that Eval does not write stands out. The pointer is taken after assign, which may move the
  // storage.
  tflite::TfLiteStatus Eval() {
    storage[3].assign(context.tensors[3].ElementCount(), -99.0f);
    context.tensors[3].data = storage[3].data();
    return TransposeConvBiasEval(&context, &node);
  }
  const std::vector<float>& Output() const { return storage[3]; }

  std::vector<uint8_t> options;
  TestContext context;
  tflite::TfLiteNode node;
  std::vector<float> storage[4];
};

// Input is batch, height, width, channels. Weights are output channels, height, width, input
// channels, so the output's last dimension comes from the first one of the weights.
struct ShapeCase {
  const char* name;
  Dims input, weights;
  uint32_t padding;
  int stride_width, stride_height;
  Dims output;
};

TEST(TransposeConvBias, PrepareSizesTheOutput) {
  // Without padding a side is (input - 1) * stride + kernel. In "strides differ" the height is 2 *
  // 1 + 3 = 5 and the width 3 * 3 + 2 = 11. Padding 1 takes the total padding off: "kernel 3,
  // stride 2, width 5" has 4 * 2 + 3 = 11, less 2, which is 9.
  const ShapeCase cases[] = {
      {"square model", {1, 128, 128, 16}, {1, 2, 2, 16}, 1, 2, 2, {1, 256, 256, 1}},
      {"landscape model", {1, 72, 128, 16}, {1, 2, 2, 16}, 1, 2, 2, {1, 144, 256, 1}},
      {"kernel 3, stride 2, width 5", {1, 5, 5, 1}, {1, 3, 3, 1}, 1, 2, 2, {1, 9, 9, 1}},
      {"no padding", {1, 4, 4, 1}, {1, 2, 2, 1}, 2, 2, 2, {1, 8, 8, 1}},
      {"padding 0 is no padding", {1, 4, 4, 1}, {1, 3, 3, 1}, 0, 2, 2, {1, 9, 9, 1}},
      {"strides differ", {2, 3, 4, 2}, {5, 3, 2, 2}, 2, 3, 1, {2, 5, 11, 5}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One bias value per output channel, and no tensor data, since only shapes matter here.
    OperatorSetup setup(c.input, c.weights, {c.weights[0]}, Options(c.padding, c.stride_width, c.stride_height));
    ASSERT_EQ(setup.Prepare(), tflite::kTfLiteOk);
    EXPECT_EQ(setup.context.tensors[3].dims, c.output);
    EXPECT_TRUE(setup.context.reports.empty());
  }
}

TEST(TransposeConvBias, ComputesHandWorkedOutputs) {
  {
    SCOPED_TRACE("2x2 input, kernel 3, stride 2, SAME: total padding 1, pad 0, the last row and column cut");
    // Each input value adds a scaled copy of the kernel, two cells apart, so 3-wide copies
    // overlap. The cell at row 2, column 2 gets all four: 1 * 1 + 2 * 3 + 3 * 2 + 4 * 1 = 17, and
    // the bias makes it 17.5. The full extent of 5 is cut to 4.
    OperatorSetup setup({1, 2, 2, 1}, {1, 3, 3, 1}, {1}, Options(1, 2, 2));
    setup.Fill(0, {1, 2, 3, 4});
    setup.Fill(1, {1, 0, 2, 0, 1, 0, 3, 0, 1});
    setup.Fill(2, {0.5f});
    ASSERT_EQ(setup.Prepare(), tflite::kTfLiteOk);
    ASSERT_EQ(setup.context.tensors[3].dims, (Dims{1, 4, 4, 1}));
    ASSERT_EQ(setup.Eval(), tflite::kTfLiteOk);
    EXPECT_EQ(setup.Output(), (std::vector<float>{1.5f, 0.5f, 4.5f, 0.5f,  //
                                                  0.5f, 1.5f, 0.5f, 2.5f,  //
                                                  6.5f, 0.5f, 17.5f, 0.5f,  //
                                                  0.5f, 3.5f, 0.5f, 4.5f}));
  }
  {
    SCOPED_TRACE("kernel 2, stride 2, no padding, two channels in: a dot product per output pixel");
    // The stride equals the kernel size, so the copies do not overlap. The first input pixel (1,
    // 2) meets the last weight pair (2, -1) as 2 - 2 = 0, which leaves only the bias 0.25 at row
    // 1, column 1.
    OperatorSetup setup({1, 1, 2, 2}, {1, 2, 2, 2}, {1}, Options(2, 2, 2));
    setup.Fill(0, {1, 2, 3, 4});
    setup.Fill(1, {1, 0, 0, 1, 1, 1, 2, -1});
    setup.Fill(2, {0.25f});
    ASSERT_EQ(setup.Prepare(), tflite::kTfLiteOk);
    ASSERT_EQ(setup.context.tensors[3].dims, (Dims{1, 2, 4, 1}));
    ASSERT_EQ(setup.Eval(), tflite::kTfLiteOk);
    EXPECT_EQ(setup.Output(), (std::vector<float>{1.25f, 2.25f, 3.25f, 4.25f, 3.25f, 0.25f, 7.25f, 2.25f}));
  }
  {
    SCOPED_TRACE("kernel 3, stride 2, width 5: pad 1 shifts the output by one");
    // Only the width has a stride of 2. Input 0 starts at column 0 * 2 - 1 = -1 and input 4 at 4 *
    // 2 - 1 = 7.
    OperatorSetup setup({1, 1, 5, 1}, {1, 1, 3, 1}, {1}, Options(1, 2, 1));
    setup.Fill(0, {1, 0, 0, 0, 2});
    setup.Fill(1, {1, 10, 100});
    setup.Fill(2, {0.0f});
    ASSERT_EQ(setup.Prepare(), tflite::kTfLiteOk);
    ASSERT_EQ(setup.context.tensors[3].dims, (Dims{1, 1, 9, 1}));
    ASSERT_EQ(setup.Eval(), tflite::kTfLiteOk);
    // Input 0 reaches columns -1..1, input 4 columns 7..9: the first and last taps fall outside.
    EXPECT_EQ(setup.Output(), (std::vector<float>{10, 100, 0, 0, 0, 0, 0, 2, 20}));
  }
}

struct Refusal {
  const char* name;
  void (*change)(OperatorSetup&);
  const char* text;  // after "<file>:<line> "
};

// Each case changes one thing in a valid setup shaped like the square model, and expects an error
// with exactly one report, so checking must stop at the first failure.
TEST(TransposeConvBias, RefusesWithTheEnsureTexts) {
  // Cases that replace the options also set the node's pointer again, because the assignment may
  // move the bytes. "options too short" keeps the 12 bytes and only states a size of 8.
  const Refusal refusals[] = {
      {"two inputs", [](OperatorSetup& s) { s.node.inputs = {0, 1}; }, "::tflite::NumInputs(node) != 3 (2 != 3)"},
      {"two outputs", [](OperatorSetup& s) { s.node.outputs = {3, 3}; }, "::tflite::NumOutputs(node) != 1 (2 != 1)"},
      {"no weights", [](OperatorSetup& s) { s.node.inputs = {0, -1, 2}; }, "weights != nullptr was not true."},
      {"3-D input", [](OperatorSetup& s) { s.context.tensors[0].dims = {128, 128, 16}; },
       "::tflite::NumDimensions(input) != 4 (3 != 4)"},
      {"bias of 2 for 1 output channel", [](OperatorSetup& s) { s.context.tensors[2].dims = {2}; },
       "::tflite::SizeOfDimension(weights, 0) != ::tflite::SizeOfDimension(bias, 0) (1 != 2)"},
      {"int32 input", [](OperatorSetup& s) { s.context.tensors[0].type = tflite::kTfLiteInt32; },
       "data_type == kTfLiteFloat32 was not true."},
      {"float16 bias", [](OperatorSetup& s) { s.context.tensors[2].type = tflite::kTfLiteFloat16; },
       "bias->type != data_type (1 != 0)"},
      {"channels differ", [](OperatorSetup& s) { s.context.tensors[1].dims = {1, 2, 2, 8}; },
       "::tflite::SizeOfDimension(input, 3) != ::tflite::SizeOfDimension(weights, 3) (16 != 8)"},
      {"stride width 0", [](OperatorSetup& s) { s.options = Options(1, 0, 2); s.node.custom_initial_data = s.options.data(); },
       "params.stride_width >= 1 was not true."},
      {"stride height -1",
       [](OperatorSetup& s) { s.options = Options(1, 2, -1); s.node.custom_initial_data = s.options.data(); },
       "params.stride_height >= 1 was not true."},
      {"options too short", [](OperatorSetup& s) { s.node.custom_initial_data_size = 8; },
       "node->custom_initial_data_size >= kOptionsSize was not true."},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    OperatorSetup setup({1, 128, 128, 16}, {1, 2, 2, 16}, {1}, Options(1, 2, 2));
    refusal.change(setup);
    EXPECT_EQ(setup.Prepare(), tflite::kTfLiteError);
    ASSERT_EQ(setup.context.reports.size(), 1u);
    const std::string& report = setup.context.reports[0];
    const std::string expected = std::string(" ") + refusal.text;
    // The search allows any directory before the file name, which depends on how the build names
    // its sources. This text is 24 characters long, the offset used below to reach the line
    // number.
    const std::size_t place = report.find("transpose-conv-bias.cpp:");
    EXPECT_NE(place, std::string::npos) << report;
    // The length is compared first, since the subtraction in the second half would wrap around for
    // a shorter report.
    EXPECT_TRUE(report.size() > expected.size() &&
                report.compare(report.size() - expected.size(), expected.size(), expected) == 0)
        << report;
    // Between the file and the text only the line number.
    const std::string line = report.substr(place + 24, report.size() - expected.size() - place - 24);
    EXPECT_TRUE(!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) << report;
    // A refusal must come before the output is resized.
    EXPECT_TRUE(setup.context.tensors[3].dims.empty());
  }
}

TEST(TransposeConvBias, EvalRefusesAnInputThatIsNotFloat) {
  // A 1x1 input with kernel 2 and stride 2 spans 2 cells, less a total padding of 1, so the output
  // is a single value.
  OperatorSetup setup({1, 1, 1, 1}, {1, 2, 2, 1}, {1}, Options(1, 2, 2));
  setup.Fill(0, {1});
  setup.Fill(1, {1, 1, 1, 1});
  setup.Fill(2, {0});
  ASSERT_EQ(setup.Prepare(), tflite::kTfLiteOk);
  // Changed only after Prepare, which would itself refuse this type, so that Eval's own check is
  // reached. The 2 in the report is the number of kTfLiteInt32.
  setup.context.tensors[0].type = tflite::kTfLiteInt32;
  EXPECT_EQ(setup.Eval(), tflite::kTfLiteError);
  EXPECT_EQ(setup.context.reports, (std::vector<std::string>{"Type 2, not currently supported."}));
  // The single value is still the -99 set beforehand: Eval refused before writing any output.
  EXPECT_EQ(setup.Output(), std::vector<float>(1, -99.0f));
}

TEST(TransposeConvBias, IsRegisteredWithPrepareAndEvalOnly) {
  const tflite::TfLiteRegistration* registration = RegisterConvolution2DTransposeBias();
  ASSERT_NE(registration, nullptr);
  // Repeated calls must return the same object, so a resolver can hold the pointer without owning
  // it.
  EXPECT_EQ(registration, RegisterConvolution2DTransposeBias());
  // With neither init nor free there is no per-node state to create or release; the options are
  // read from the node's custom_initial_data.
  EXPECT_EQ(registration->init, nullptr);
  EXPECT_EQ(registration->free, nullptr);
  EXPECT_EQ(registration->prepare, &TransposeConvBiasPrepare);
  EXPECT_EQ(registration->invoke, &TransposeConvBiasEval);
}

}  // namespace
