/*
 * Checks the camera's background effect by looking at the luma that reaches the sinks, with a fake
 * camera and a fake person segmenter behind the real capturer. The fixture installs both fakes as
 * factories and removes them after each test. LumaSink keeps the newest picture, Row cuts a line
 * out of it, and the predicates judge that line: the top row stands for the background, the middle
 * row for the person. The tests cover two sources on one camera, the choice strings, a missing
 * segmenter, and blur chosen ahead of the start.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "api/make_ref_counted.h"
#include "common/media/background-remover/fake-person-segmenter.h"
#include "common/media/video/capture-module-factory.h"
#include "common/media/video/fake-capture-module.h"
#include "common/media/video/webcam-capturer-singleton.h"
#include "common/media/video/webcam-video-capturer.h"
#include "libyuv/convert.h"
#include "renderer-fake.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::Dirs;
using testsupport::LogCapture;
using testsupport::WaitFor;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTopRow = 2;               // background at every column
constexpr int kMiddleRow = kHeight / 2;  // crosses the person

// Keeps the luma of the newest frame.
class LumaSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void OnFrame(const webrtc::VideoFrame& frame) override {
    const auto image = frame.video_frame_buffer()->ToI420();
    std::lock_guard<std::mutex> lock(mutex_);
    width_ = image->width();
    height_ = image->height();
    // Packed without the stride's padding, so that Row can find row n at n * 640.
    luma_.resize(size_t(width_) * height_);
    for (int y = 0; y < height_; ++y) {
      std::copy_n(image->DataY() + y * image->StrideY(), width_, luma_.data() + size_t(y) * width_);
    }
    // Counted once the luma is stored, so a test that sees the count can look at a frame at least
    // that new.
    ++frames;
  }
  // Whether the newest frame is of the camera's size and `accept` holds for it.
  template <typename Accept>
  bool Newest(Accept&& accept) {
    // The lock is held while `accept` runs, so it sees one whole frame. Before the first frame the
    // size is 0 x 0 and the answer is false.
    std::lock_guard<std::mutex> lock(mutex_);
    if (width_ != kWidth || height_ != kHeight) return false;
    return accept(luma_);
  }
  std::atomic<int> frames{0};

 private:
  std::mutex mutex_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> luma_;
};

std::vector<uint8_t> Row(const std::vector<uint8_t>& luma, int row) {
  return {luma.begin() + row * kWidth, luma.begin() + (row + 1) * kWidth};
}

// The camera's own picture in a row: black with one bar at 235.
bool PlainRow(const std::vector<uint8_t>& row) {
  // 1 + 639 makes up all 640 columns, so any third value fails the row.
  return std::count(row.begin(), row.end(), 235) == 1 &&
         std::count(row.begin(), row.end(), 0) == kWidth - 1;
}

// The person (well inside the fake segmenter's ellipse) as the camera gave it.
bool PersonUnchanged(const std::vector<uint8_t>& luma) {
  const std::vector<uint8_t> row = Row(luma, kMiddleRow);
  for (int x = 0; x < kWidth; ++x) {
    // Blurring would mix black and bar into values such as 60, so a person column holding anything
    // but 0 or 235 has been changed.
    if (FakePersonSegmenter::InsideEllipse(x, kMiddleRow, kWidth, kHeight, 0.8f) && row[x] != 0 &&
        row[x] != 235) {
      return false;
    }
  }
  return true;
}

// An untouched row fails on its peak of 235. A bar spread to, say, 20, 40, 60, 40, 20 passes with
// a peak of 60 and five columns above 2.
bool Blurred(const std::vector<uint8_t>& luma) {
  const std::vector<uint8_t> row = Row(luma, kTopRow);
  const uint8_t peak = *std::max_element(row.begin(), row.end());
  // The bar is spread out: lower, and wider than one column.
  return peak > 2 && peak < 150 &&
         std::count_if(row.begin(), row.end(), [](uint8_t v) { return v > 2; }) > 3 &&
         PersonUnchanged(luma);
}

class WebcamBackground : public testing::Test {
 protected:
  // Both factories are set beyond this fixture's own lifetime, so TearDown takes them away again;
  // otherwise the next test would inherit the fakes.
  void SetUp() override {
    CaptureModuleFactory::SetCurrent(
        MakeFakeCaptureModuleFactory({{{"cam-1", "Front camera"}, {"cam-2", "Desk camera"}}, {}}));
    PersonSegmenter::SetFactory([] { return std::make_unique<FakePersonSegmenter>(); });
  }
  void TearDown() override {
    PersonSegmenter::SetFactory(nullptr);
    CaptureModuleFactory::SetCurrent(nullptr);
  }

  // Writes to the same path at each call, so a second picture replaces the first one.
  std::string SolidPicture(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 64 * 48; ++i) rgb.insert(rgb.end(), {r, g, b});
    const std::string path = Dirs().root + "/solid.png";
    EXPECT_NE(stbi_write_png(path.c_str(), 64, 48, 3, rgb.data(), 64 * 3), 0);
    return path;
  }
};

TEST_F(WebcamBackground, TwoSourcesOnOneCameraShareItsBackground) {
  testsupport::ChildProcess renderer;
  const std::string fakeDir = Dirs().root + "/renderer";
  ASSERT_TRUE(videotest::StartRendererFake(&renderer, fakeDir));
  auto a = rtc::make_ref_counted<WebcamVideoCapturer>();
  auto b = rtc::make_ref_counted<WebcamVideoCapturer>();
  ASSERT_TRUE(a->InitCaptureDevice("cam-1", false, 1));
  ASSERT_TRUE(b->InitCaptureDevice("cam-1", true, 0));
  LumaSink sinkA, sinkB;
  a->AddOrUpdateSink(&sinkA, {});
  b->AddOrUpdateSink(&sinkB, {});
  ASSERT_TRUE(a->StartCapture());
  ASSERT_TRUE(b->StartCapture());
  // Plain frames are awaited first, so that the blur seen later must come from SetBackground.
  ASSERT_TRUE(WaitFor([&] {
    return sinkB.Newest([](const std::vector<uint8_t>& l) { return PlainRow(Row(l, kTopRow)); });
  }));

  // One source chooses blur: both see the camera's one effect.
  EXPECT_TRUE(a->SetBackground("blur"));
  EXPECT_TRUE(WebcamCapturerSingleton::BackgroundActive("cam-1"));
  EXPECT_TRUE(WaitFor([&] { return sinkB.Newest(Blurred); }));
  EXPECT_TRUE(WaitFor([&] { return sinkA.Newest(Blurred); }));

  // A picture: the background takes its colour, the person stays.
  uint8_t yuv[6];
  // A 2 x 2 block in R, G, B order gives 4 Y bytes, 1 U and 1 V, hence yuv[6]. Its luma is what
  // the background must show; the check below allows 1 either way for rounding.
  const uint8_t rgb[12] = {30, 60, 220, 30, 60, 220, 30, 60, 220, 30, 60, 220};
  libyuv::RAWToI420(rgb, 6, yuv, 2, yuv + 4, 1, yuv + 5, 1, 2, 2);
  const int blueLuma = yuv[0];
  EXPECT_TRUE(b->SetBackground(SolidPicture(30, 60, 220)));
  EXPECT_TRUE(WaitFor([&] {
    return sinkA.Newest([&](const std::vector<uint8_t>& luma) {
      const std::vector<uint8_t> row = Row(luma, kTopRow);
      return std::all_of(row.begin(), row.end(),
                         [&](uint8_t v) { return std::abs(v - blueLuma) <= 1; }) &&
             PersonUnchanged(luma);
    });
  }));

  // Cleared: the camera's own frames again.
  EXPECT_TRUE(a->SetBackground("none"));
  EXPECT_FALSE(WebcamCapturerSingleton::BackgroundActive("cam-1"));
  EXPECT_TRUE(WaitFor([&] {
    return sinkB.Newest([](const std::vector<uint8_t>& l) {
      return PlainRow(Row(l, kTopRow)) && PlainRow(Row(l, kMiddleRow));
    });
  }));

  // A smaller sink gets the effect too, scaled.
  LumaSink small;
  rtc::VideoSinkWants wants;
  // 76,800 pixels, a quarter of the camera's 307,200. Newest turns down any size but 640 x 480, so
  // the test goes by the count of frames here.
  wants.max_pixel_count = 320 * 240;
  EXPECT_TRUE(a->SetBackground("blur"));
  a->AddOrUpdateSink(&small, wants);
  EXPECT_TRUE(WaitFor([&] { return small.frames >= 2; }));
  a->RemoveSink(&small);

  a->DeinitCaptureDevice();
  b->DeinitCaptureDevice();
  EXPECT_FALSE(WebcamCapturerSingleton::Has("cam-1"));
}

// The camera is not started in this test: a choice takes effect, and can be queried, without
// frames.
TEST_F(WebcamBackground, ChoicesTurnTheEffectOnAndOff) {
  ASSERT_TRUE(WebcamCapturerSingleton::Acquire("cam-2"));
  const std::string missing = Dirs().root + "/missing.png";
  struct Case {
    std::string choice;
    bool active;
    bool refused;  // logs the capturer's error line
  };
  // The order matters, as the effect carries over from case to case. The missing picture follows
  // an active blur, so `false` there shows that a refused picture also ends the effect before it.
  const Case cases[] = {
      {"blur", true, false},
      {"", false, false},
      {"blur", true, false},
      {"none", false, false},
      {":/webcam_backgrounds/dusk_1_full", true, false},
      {"/home/ada/none-of-these/beach.png", false, false},  // "none" anywhere: off
      {Dirs().root + "/blurry-missing.png", true, false},   // "blur" anywhere: blur
      {missing, false, true},
      {SolidPicture(10, 200, 10), true, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // True even for the refused picture: that failure shows in the log and in BackgroundActive,
    // not in the result.
    EXPECT_TRUE(WebcamCapturerSingleton::SetBackground("cam-2", c.choice));
    EXPECT_EQ(WebcamCapturerSingleton::BackgroundActive("cam-2"), c.active) << c.choice;
    EXPECT_EQ(log.Count("WebcamVideoCapturerWindows::SetBackground : SetBackgroundImage failed",
                        kLogError),
              c.refused ? 1 : 0)
        << c.choice;
  }
  WebcamCapturerSingleton::Release("cam-2");
}

TEST_F(WebcamBackground, WithoutSegmentationFramesPassAsTheyCame) {
  // A build or machine without the models: the factory gives nothing.
  PersonSegmenter::SetFactory([] { return std::unique_ptr<PersonSegmenter>(); });
  LumaSink sink;
  ASSERT_TRUE(WebcamCapturerSingleton::Acquire("cam-1"));
  EXPECT_TRUE(WebcamCapturerSingleton::AddSink("cam-1", &sink, {}));
  ASSERT_TRUE(WebcamCapturerSingleton::Start("cam-1"));
  LogCapture log;
  for (const char* choice : {"blur", ":/webcam_backgrounds/beach_1_full"}) {
    EXPECT_TRUE(WebcamCapturerSingleton::SetBackground("cam-1", choice));
    EXPECT_FALSE(WebcamCapturerSingleton::BackgroundActive("cam-1"));
  }
  // Two choices, two lines: the second try reports the failure again.
  EXPECT_EQ(log.Count("PersonSegmenter: no segmentation available", kLogError), 2);
  EXPECT_EQ(
      log.Count("WebcamVideoCapturerWindows::SetBackground : SetBackgroundImage failed", kLogError),
      2);
  // Taken after both choices, so the three frames waited for come later than the refusals.
  const int before = sink.frames;
  EXPECT_TRUE(WaitFor([&] { return sink.frames >= before + 3; }));
  EXPECT_TRUE(sink.Newest([](const std::vector<uint8_t>& l) {
    return PlainRow(Row(l, kTopRow)) && PlainRow(Row(l, kMiddleRow));
  }));
  EXPECT_TRUE(WebcamCapturerSingleton::RemoveSink("cam-1", &sink));
  WebcamCapturerSingleton::Release("cam-1");
}

// Blur chosen before the camera starts, as a call does: not one frame leaves unblurred, the
// first one included.
TEST_F(WebcamBackground, BlurChosenBeforeTheStartCoversTheFirstFrame) {
  // Judges each frame as it is delivered, where polling Newest from the test could miss one.
  // OnFrame and Newest take LumaSink's lock one after the other, not nested, as std::mutex
  // requires.
  class EverySink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
   public:
    void OnFrame(const webrtc::VideoFrame& frame) override {
      luma_.OnFrame(frame);
      if (!luma_.Newest(Blurred)) ++unblurred;
      // Raised after the verdict, so ten counted frames are ten judged ones.
      ++frames;
    }
    std::atomic<int> frames{0};
    std::atomic<int> unblurred{0};

   private:
    LumaSink luma_;
  } sink;
  ASSERT_TRUE(WebcamCapturerSingleton::Acquire("cam-1"));
  EXPECT_TRUE(WebcamCapturerSingleton::AddSink("cam-1", &sink, {}));
  // Sink and blur are both in place before Start, so the first frame meets them.
  EXPECT_TRUE(WebcamCapturerSingleton::SetBackground("cam-1", "blur"));
  ASSERT_TRUE(WebcamCapturerSingleton::Start("cam-1"));
  EXPECT_TRUE(WaitFor([&] { return sink.frames >= 10; }));
  EXPECT_TRUE(WebcamCapturerSingleton::RemoveSink("cam-1", &sink));
  WebcamCapturerSingleton::Release("cam-1");
  EXPECT_EQ(sink.unblurred, 0) << "of " << sink.frames;
}

}  // namespace
