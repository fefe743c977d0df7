// The two carried models on the runtime: loading, agreement with the plain-loop reference,
// the choice of model by aspect ratio and the mask sizes, and models that are refused.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "common/media/background-remover/segmentation/embedded-models.h"
#include "common/media/background-remover/segmentation/tflite-person-segmenter.h"
#include "reference-runner.h"
#include "support/log-capture.h"
#include "test-model.h"

namespace {

// The permissions of the mapping that holds `address`, as /proc/self/maps gives them ("r--p").
std::string MappingPermissions(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // The address is turned into an integer because the bounds parsed from the maps file are plain
  // hexadecimal numbers.
  const auto where = reinterpret_cast<uintptr_t>(address);
  while (std::getline(maps, line)) {
    unsigned long begin = 0, end = 0;
    char permissions[5] = {};
    // Lines that do not give all three fields are skipped. The end of a range is exclusive, and
    // "%4s" leaves the fifth byte of the buffer for the terminator.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) == 3 && where >= begin && where < end) {
      return permissions;
    }
  }
  // No mapping holds the address. The caller's substr(0, 2) of an empty string is still valid, so
  // the comparison there fails instead of throwing.
  return {};
}

// Makes a writable copy that a LoadedModel can own or a test can damage; the embedded bytes
// themselves stay untouched.
std::vector<char> Bytes(EmbeddedModel model) { return std::vector<char>(model.data, model.data + model.size); }

// What each embedded model must look like once loaded. The dimensions are batch, height, width,
// channels, so the landscape input {1, 144, 256, 3} is 256 wide and 144 high.
struct CarriedModel {
  const char* name;
  EmbeddedModel (*bytes)();
  std::size_t size;
  std::vector<int> input;
  std::vector<int> output;
};

const CarriedModel kCarried[] = {
    {"square", SquareSegmentationModel, 249024, {1, 256, 256, 3}, {1, 256, 256, 1}},
    {"landscape", LandscapeSegmentationModel, 249792, {1, 144, 256, 3}, {1, 144, 256, 1}},
};

TEST(SegmentationModels, AreEmbeddedAndRunAsTheReferenceDoes) {
  for (const CarriedModel& carried : kCarried) {
    SCOPED_TRACE(carried.name);
    const EmbeddedModel embedded = carried.bytes();
    // This has to stop the test first: a build without the models would leave nothing to read at
    // data + 4 below.
    ASSERT_EQ(embedded.size, carried.size) << "the build has no segmentation models: run scripts/install-deps";
    // A FlatBuffer begins with a four-byte root offset, and the four-character file identifier
    // follows it.
    EXPECT_EQ(std::string(embedded.data + 4, 4), "TFL3");
    // In the program's read-only data, aligned as the format's buffers ask.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(embedded.data) % 16, 0u);
    // Only "r-" is compared, meaning readable and not writable. The execute and sharing letters
    // may differ between builds.
    EXPECT_EQ(MappingPermissions(embedded.data).substr(0, 2), "r-");
    CapturingReporter reporter;
    auto loaded = LoadModel(Bytes(embedded), &reporter);
    ASSERT_TRUE(loaded->interpreter) << reporter.All();
    ASSERT_EQ(loaded->status, tflite::kTfLiteOk) << reporter.All();
    auto& interpreter = *loaded->interpreter;
    EXPECT_EQ(interpreter.tensor(interpreter.inputs()[0])->dims, carried.input);
    EXPECT_EQ(interpreter.tensor(interpreter.outputs()[0])->dims, carried.output);
    // 246 operators less the 110 folded DEQUANTIZEs.
    EXPECT_EQ(interpreter.operators().size(), 136u);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> pixel(0.0f, 1.0f);
    // The second round feeds new pixels to the same interpreter, so anything the first Invoke left
    // behind in its tensors would show up as a difference from the reference.
    for (int round = 0; round < 2; ++round) {
      std::vector<float> input(interpreter.tensor(interpreter.inputs()[0])->ElementCount());
      for (float& value : input) value = pixel(random);
      std::copy(input.begin(), input.end(), interpreter.typed_input_tensor<float>(0));
      ASSERT_EQ(interpreter.Invoke(), tflite::kTfLiteOk) << reporter.All();
      const std::vector<float> expected = RunReference(interpreter, input);
      // Three channels go in and one comes out: 256 * 256 * 3 = 196608 input values give 65536
      // mask values for the square model, 110592 give 36864 for the landscape one.
      ASSERT_EQ(expected.size(), input.size() / 3);
      const float* output = interpreter.typed_output_tensor<float>(0);
      float max_difference = 0;
      // Both start at the far end of the range, so the outputs pull them apart; a constant mask
      // within 0..1 would leave them equal and fail the last check.
      float low = 1, high = 0;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        max_difference = std::max(max_difference, std::abs(output[i] - expected[i]));
        low = std::min(low, output[i]);
        high = std::max(high, output[i]);
      }
      EXPECT_LE(max_difference, 1e-4f);
      EXPECT_GE(low, 0.0f);
      EXPECT_LE(high, 1.0f);
      EXPECT_LT(low, high);  // a mask, not a constant
    }
  }
}

// The mask size belongs to the chosen model and not to the frame: 1920x1080 and 2x1 both expect
// 256x144.
struct FrameCase {
  int width, height;
  bool landscape;
  int mask_width, mask_height;
};

TEST(TflitePersonSegmenter, ChoosesTheModelByAspectRatioAndGivesItsMaskSize) {
  testsupport::LogCapture log;
  std::unique_ptr<PersonSegmenter> segmenter = PersonSegmenter::Create();
  ASSERT_TRUE(segmenter) << "the build has no segmentation models: run scripts/install-deps";
  EXPECT_FALSE(log.Has("PersonSegmenter: no segmentation available"));
  // The closest ratios on either side of the choice are 640x480 (1.33, square) and 1280x800 (1.6,
  // landscape). The order switches between the models in both directions on one segmenter, so a
  // call must not depend on the model used before it.
  const FrameCase cases[] = {
      {640, 480, false, 256, 256},  {480, 640, false, 256, 256}, {1280, 720, true, 256, 144},
      {1920, 1080, true, 256, 144}, {320, 240, false, 256, 256}, {1280, 800, true, 256, 144},
      {256, 256, false, 256, 256},  {2, 1, true, 256, 144},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(TflitePersonSegmenter::UsesLandscapeModel(c.width, c.height), c.landscape);
    // Chroma planes have half the size, rounded up. For the 2x1 frame this gives 1x1, where plain
    // halving would give a plane with no rows.
    const int chroma_w = (c.width + 1) / 2, chroma_h = (c.height + 1) / 2;
    std::vector<uint8_t> y(c.width * c.height), u(chroma_w * chroma_h, 128), v(chroma_w * chroma_h, 128);
    // A bright disc on a dark ground.
    for (int row = 0; row < c.height; ++row)
      for (int col = 0; col < c.width; ++col) {
        // The offsets are fractions of the frame's own width and height, so the disc stretches
        // with the frame. The limit 0.06 is a radius of about 0.245, or some 157 pixels across a
        // width of 640.
        const double dx = (col - c.width / 2.0) / c.width, dy = (row - c.height / 2.0) / c.height;
        y[row * c.width + col] = dx * dx + dy * dy < 0.06 ? 200 : 40;
      }
    // The stale value and the later exact size check show that Segment replaces what the vector
    // held and does not append to it.
    std::vector<float> mask = {42.0f};
    int32_t mask_width = 0, mask_height = 0;
    ASSERT_TRUE(segmenter->Segment(y.data(), c.width, u.data(), chroma_w, v.data(), chroma_w, c.width, c.height,
                                   &mask, &mask_width, &mask_height));
    EXPECT_EQ(mask_width, c.mask_width);
    EXPECT_EQ(mask_height, c.mask_height);
    ASSERT_EQ(mask.size(), std::size_t(c.mask_width) * c.mask_height);
    // Both comparisons are false for a NaN, so this form rejects one as well.
    for (const float value : mask) ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << value;
  }
}

// A file that cannot be opened yields an empty vector, which the caller has to check for.
std::vector<char> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

TEST(TflitePersonSegmenter, RefusesAModelWithATwoChannelOutput) {
  const std::vector<char> two_channel = ReadFile(TWO_CHANNEL_MODEL);
  ASSERT_FALSE(two_channel.empty());
  // The model itself runs: only its tensors are wrong for segmentation.
  CapturingReporter reporter;
  // LoadModel takes its bytes by value, so two_channel remains intact for the calls further down.
  auto loaded = LoadModel(two_channel, &reporter);
  ASSERT_EQ(loaded->status, tflite::kTfLiteOk) << reporter.All();
  EXPECT_EQ(loaded->interpreter->tensor(loaded->interpreter->outputs()[0])->dims, (std::vector<int>{1, 4, 4, 2}));

  testsupport::LogCapture log;
  TflitePersonSegmenter segmenter;
  TflitePersonSegmenter::ModelSlot slot;
  EXPECT_FALSE(segmenter.InitSlot(slot, two_channel.data(), two_channel.size()));
  // A refused model must not leave a usable interpreter in the slot.
  EXPECT_FALSE(slot.interpreter);
  EXPECT_TRUE(log.Has("TflitePersonSegmenter: unexpected model tensors", kLogError));

  log.Clear();
  // The bad model takes the square place beside the carried landscape model, so one bad model is
  // enough to get no segmenter. The exact list demands the specific reason first, then the general
  // message, each once.
  EXPECT_FALSE(CreateTflitePersonSegmenter({two_channel.data(), two_channel.size()}, LandscapeSegmentationModel()));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"TflitePersonSegmenter: unexpected model tensors",
                                                   "PersonSegmenter: no segmentation available"}));
}

TEST(TflitePersonSegmenter, MakesNoSegmenterWhenTheLandscapeModelFails) {
  // Establishes that the square model is the real one, so that the refusals below come from the
  // landscape model alone.
  const EmbeddedModel square = SquareSegmentationModel();
  ASSERT_EQ(square.size, 249024u) << "the build has no segmentation models: run scripts/install-deps";
  std::vector<char> broken = Bytes(LandscapeSegmentationModel());
  // Guards the write to broken[4] in a build whose model is empty.
  ASSERT_GT(broken.size(), 8u);
  broken[4] = 'X';  // the file identifier "TFL3"
  testsupport::LogCapture log;
  EXPECT_FALSE(CreateTflitePersonSegmenter(square, {broken.data(), broken.size()}));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Model provided has model identifier 'XFL3', should be 'TFL3'",
                                                   "PersonSegmenter: no segmentation available"}));
  log.Clear();
  // An empty model is reported with its own text, not as a wrong identifier.
  EXPECT_FALSE(CreateTflitePersonSegmenter(square, {}));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"The model allocation is null/empty",
                                                   "PersonSegmenter: no segmentation available"}));
}

}  // namespace
