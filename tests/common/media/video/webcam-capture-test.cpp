/*
 * Exercises WebcamCapturerSingleton directly, by device guid and with fake cameras, without a
 * capturer object on top. A test acquires a guid, adds sinks, starts and stops, and releases once
 * for each successful Acquire; the checks show that holds and starts are counted separately for a
 * shared camera. The remaining tests cover scaling to a sink's wants, failures and their log
 * lines, the limit on holders, and the device list.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "common/media/video/capture-module-factory.h"
#include "common/media/video/fake-capture-module.h"
#include "common/media/video/webcam-capturer-singleton.h"
#include "support/log-capture.h"
#include "support/wait-for.h"

namespace {

using testsupport::LogCapture;

// Atomic because frames may arrive on another thread than the test's. The width is set before the
// count, so a test that has seen a frame counted also reads a real width.
struct CountingSink : rtc::VideoSinkInterface<webrtc::VideoFrame> {
  void OnFrame(const webrtc::VideoFrame& frame) override {
    width = frame.width();
    ++frames;
  }
  std::atomic<int> frames{0};
  std::atomic<int> width{0};
};

class WebcamCapture : public testing::Test {
 protected:
  void SetUp() override {
    // The first list holds cameras that work, the second one that cannot start.
    CaptureModuleFactory::SetCurrent(MakeFakeCaptureModuleFactory(
        {{{"cam-1", "Front camera"}, {"cam-2", "Desk camera"}}, {{"cam-broken", "Broken"}}}));
  }
  void TearDown() override { CaptureModuleFactory::SetCurrent(nullptr); }
};

TEST_F(WebcamCapture, TwoHoldersShareOneRunningCamera) {
  CountingSink sink;
  ASSERT_TRUE(WebcamCapturerSingleton::Acquire("cam-1"));
  ASSERT_TRUE(WebcamCapturerSingleton::Acquire("cam-1"));
  EXPECT_TRUE(WebcamCapturerSingleton::AddSink("cam-1", &sink, {}));
  ASSERT_TRUE(WebcamCapturerSingleton::Start("cam-1"));
  // Starts are counted like holders: two starts here and one Stop below leave one open when the
  // releases come.
  ASSERT_TRUE(WebcamCapturerSingleton::Start("cam-1"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return sink.frames >= 3; }));
  EXPECT_EQ(sink.width, 640);
  // One stop leaves the camera running for the other source.
  EXPECT_TRUE(WebcamCapturerSingleton::Stop("cam-1"));
  EXPECT_TRUE(WebcamCapturerSingleton::IsCapturing("cam-1"));
  const int before = sink.frames;
  EXPECT_TRUE(testsupport::WaitFor([&] { return sink.frames > before; }));
  // The last holder's release ends a capture that still runs.
  WebcamCapturerSingleton::Release("cam-1");
  EXPECT_TRUE(WebcamCapturerSingleton::Has("cam-1"));
  WebcamCapturerSingleton::Release("cam-1");
  EXPECT_FALSE(WebcamCapturerSingleton::Has("cam-1"));
  EXPECT_FALSE(WebcamCapturerSingleton::IsCapturing("cam-1"));
}

TEST_F(WebcamCapture, SinkWantsScaleTheFrames) {
  CountingSink small;
  ASSERT_TRUE(WebcamCapturerSingleton::Acquire("cam-2"));
  rtc::VideoSinkWants wants;
  // Half of 640 x 480 in each direction is 320 x 240, exactly 76,800 pixels, hence the width limit
  // of 320 below.
  wants.max_pixel_count = 320 * 240;
  EXPECT_TRUE(WebcamCapturerSingleton::AddSink("cam-2", &small, wants));
  ASSERT_TRUE(WebcamCapturerSingleton::Start("cam-2"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return small.frames >= 2; }));
  EXPECT_LE(small.width, 320);
  EXPECT_TRUE(WebcamCapturerSingleton::RemoveSink("cam-2", &small));
  EXPECT_TRUE(WebcamCapturerSingleton::Stop("cam-2"));
  WebcamCapturerSingleton::Release("cam-2");
}

TEST_F(WebcamCapture, FailuresAndUnknownGuids) {
  LogCapture log;
  ASSERT_TRUE(WebcamCapturerSingleton::Acquire("cam-broken"));
  EXPECT_FALSE(WebcamCapturerSingleton::Start("cam-broken"));
  EXPECT_TRUE(log.Has("WebcamVideoCapturerWindows: capture not started", kLogError));
  EXPECT_TRUE(log.Has("WebcamCapturerSingleton: capture of cam-broken not started", kLogError));
  // A failed start does not end the hold, so Release is still due.
  EXPECT_TRUE(WebcamCapturerSingleton::Has("cam-broken"));
  WebcamCapturerSingleton::Release("cam-broken");
  // A guid that names no camera is accepted until it must open.
  ASSERT_TRUE(WebcamCapturerSingleton::Acquire("no-such-camera"));
  EXPECT_FALSE(WebcamCapturerSingleton::Start("no-such-camera"));
  EXPECT_TRUE(log.Has("WebcamVideoCapturerWindows: cannot open no-such-camera", kLogError));
  WebcamCapturerSingleton::Release("no-such-camera");

  CountingSink sink;
  // `line` is the method name as the log spells it. Release is judged by its log line alone, so
  // its lambda returns false to fit the loop.
  struct Case {
    std::function<bool()> call;
    std::string line;
  };
  const Case cases[] = {
      {[] { return WebcamCapturerSingleton::Start("ghost"); }, "Start"},
      {[] { return WebcamCapturerSingleton::Stop("ghost"); }, "Stop"},
      {[&] { return WebcamCapturerSingleton::AddSink("ghost", &sink, {}); }, "AddSink"},
      {[&] { return WebcamCapturerSingleton::RemoveSink("ghost", &sink); }, "RemoveSink"},
      {[] { return WebcamCapturerSingleton::SetBackground("ghost", "blur"); }, "SetBackground"},
      {[] { WebcamCapturerSingleton::Release("ghost"); return false; }, "Release"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call()) << c.line;
    EXPECT_TRUE(log.Has("WebcamCapturerSingleton::" + c.line +
                            " called on unknown device guid: ghost",
                        kLogError));
  }
  EXPECT_FALSE(WebcamCapturerSingleton::Has("ghost"));
}

TEST_F(WebcamCapture, HoldersStopAt255) {
  LogCapture log;
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(WebcamCapturerSingleton::Acquire("cam-1"));
  // The refused call adds no holder, so 255 releases below are enough to let the camera go.
  EXPECT_FALSE(WebcamCapturerSingleton::Acquire("cam-1"));
  EXPECT_TRUE(log.HasContaining("has 255 holders already"));
  // Stop without a start does nothing.
  EXPECT_TRUE(WebcamCapturerSingleton::Stop("cam-1"));
  for (int i = 0; i < 255; ++i) WebcamCapturerSingleton::Release("cam-1");
  EXPECT_FALSE(WebcamCapturerSingleton::Has("cam-1"));
}

TEST_F(WebcamCapture, ListDevices) {
  const Json::Value devices = WebcamCapturerSingleton::ListDevices();
  // cam-broken is listed too: failing to start does not hide a camera.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0]["device_guid"].asString(), "cam-1");
  EXPECT_EQ(devices[0]["device_name"].asString(), "Front camera");
  EXPECT_EQ(devices[0].getMemberNames().size(), 2u);
  CaptureModuleFactory::SetCurrent(MakeFakeCaptureModuleFactory({}));
  const Json::Value none = WebcamCapturerSingleton::ListDevices();
  // With no camera the list is a null value, not an empty array; jsoncpp reports size 0 for both.
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(none.size(), 0u);
}

}  // namespace
