// The host's screen registered by the core stand-in reaches the main view through the 40 ms
// pull; the view's buffer is kept until a larger frame comes.

#include <gtest/gtest.h>

#include <cstring>

#include "common/foundation/shared-memory.h"
#include "common/media/video/native-frame-buffer.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-renderer.h"
#include "support/core-standin.h"
#include "support/log-capture.h"
#include "support/shown-notification.h"
#include "gui/toolkit/notification-widget.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/widget-app.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CoreControl;
using testsupport::Parse;

class PresenterScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the viewer is a window";
    testsupport::App();
    ScreenShareSource::SetReplyDeadline(std::chrono::seconds(2));
    ScreenShareRenderer::SetPassWait(std::chrono::seconds(2));
    ASSERT_TRUE(core_.Start());
    viewer_ = std::make_unique<ClientApplication>();
    ASSERT_TRUE(viewer_->Initialize());
  }
  void TearDown() override {
    viewer_.reset();
    core_.Stop();
    ScreenShareSource::SetReplyDeadline(ScreenShareSource::kReplyDeadline);
    ScreenShareRenderer::SetPassWait(ScreenShareRenderer::kPassWait);
  }
  static void Control(const std::string& json) {
    const Json::Value answer = CoreControl(Parse(json));
    ASSERT_EQ(answer["status"], "ok") << answer.toStyledString();
  }
  // A larger frame than the segment holds comes in a new segment: a new generation.
  void Frame(int width, int height, int generation) {
    Control(R"({"type":"screen_frame","id":1,"width":)" + std::to_string(width) +
            R"(,"height":)" + std::to_string(height) + R"(,"generation":)" +
            std::to_string(generation) + "}");
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] {
          const NativeClientWidget::FrameSize size = viewer_->ViewForTesting()->LastFrameSize();
          return size.width == static_cast<uint32_t>(width) &&
                 size.height == static_cast<uint32_t>(height);
        },
        30s))
        << width << "x" << height;
  }
  testsupport::CoreStandin core_;
  std::unique_ptr<ClientApplication> viewer_;
};

TEST_F(PresenterScreensTest, TheMainViewsBufferGrowsOnlyForALargerFrame) {
  Control(R"({"type":"screen_register","id":1,"session_token":"0","share_id":"",
              "display_name":"Ann"})");
  Frame(1920, 1080, 1);
  const NativeFrameBuffer* first = viewer_->MainBufferForTesting();
  ASSERT_NE(first, nullptr);
  Frame(1280, 720, 1);
  EXPECT_EQ(viewer_->MainBufferForTesting(), first);
  Frame(2560, 1440, 2);
  const NativeFrameBuffer* larger = viewer_->MainBufferForTesting();
  EXPECT_NE(larger, first);
  EXPECT_EQ(larger->MaxWidth(), 2560);
  EXPECT_EQ(larger->MaxHeight(), 1440);
}

// The main view's buffer follows the host's screen: a still screen keeps its stamp (the view
// leaves its picture alone), a change anywhere, however small, is taken whole. The test writes
// into the core's segment itself, as the core does, between the pulls.
TEST_F(PresenterScreensTest, TheMainViewsBufferTakesEveryChangeAndOnlyAChangeMovesItsStamp) {
  Control(R"({"type":"screen_register","id":1,"session_token":"0","share_id":"",
              "display_name":"Ann"})");
  constexpr int kWidth = 333, kHeight = 200;  // rows of no whole number of 32 bytes
  const Json::Value frame = CoreControl(Parse(
      R"({"type":"screen_frame","id":1,"width":333,"height":200,"color":[10,20,30,255]})"));
  ASSERT_EQ(frame["status"], "ok");
  SharedMemory segment;
  ASSERT_TRUE(segment.Init(frame["segment"].asString(), kWidth * kHeight * 4, false, true));
  auto* core = static_cast<uint8_t*>(segment.Map());
  ASSERT_NE(core, nullptr);
  const size_t bytes = size_t{kWidth} * kHeight * 4;
  const auto requests = [] {
    return CoreControl(Parse(R"({"type":"screen_requests","id":1})"))["requests"].asUInt();
  };
  const auto same = [&] {
    const NativeFrameBuffer* buffer = viewer_->MainBufferForTesting();
    return buffer && buffer->width() == kWidth && buffer->height() == kHeight &&
           std::memcmp(buffer->Format().pixels, core, bytes) == 0;
  };
  // The stamp after the buffer matches the core's frame and a few more pulls were answered.
  const auto settledStamp = [&] {
    EXPECT_TRUE(testsupport::ProcessEventsUntil(same, 30s));
    const int32_t stamp = viewer_->MainBufferForTesting()->FrameStamp();
    const unsigned asked = requests();
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return requests() >= asked + 3; }, 30s));
    EXPECT_TRUE(same());
    return stamp;
  };
  const int32_t first = settledStamp();
  EXPECT_EQ(viewer_->MainBufferForTesting()->FrameStamp(), first) << "a still screen";
  struct Change {
    const char* what;
    size_t at, length;
  };
  const Change changes[] = {
      {"a band of rows", size_t{kWidth} * 4 * 50, size_t{kWidth} * 4 * 10},
      {"the first byte", 0, 1},
      {"the last byte of the last row", bytes - 1, 1},
      {"one pixel in the middle of a row", size_t{kWidth} * 4 * 120 + 4 * 166, 4},
      {"two rows far apart, one byte each", size_t{kWidth} * 4 * 3 + 7, 1},
  };
  int32_t stamp = first;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    for (size_t i = 0; i < change.length; ++i) core[change.at + i] ^= 0x5a;
    if (std::string(change.what).find("two rows") == 0) core[bytes - 4 * kWidth + 9] ^= 0x5a;
    const int32_t now = settledStamp();
    EXPECT_NE(now, stamp);
    EXPECT_EQ(viewer_->MainBufferForTesting()->FrameStamp(), now) << "still again";
    stamp = now;
  }
  segment.Release();
}

// A further screen is announced once, when the session is old enough and its window has a title;
// one that goes and comes back is announced again.
TEST_F(PresenterScreensTest, AFurtherScreenIsAnnouncedWithItsTitle) {
  testsupport::LogCapture log;
  // The notices need a main window; kept for the process, as the manager keeps its pointer.
  static QWidget* const mainWindow = new QWidget();
  NotificationManager::Instance()->Init(mainWindow);
  viewer_->InSessionStarted();
  viewer_->AdvanceClockForTesting(10000);
  const std::string announced = "ClientApplication: p1 also shares p1/p1-screen-2";
  const auto share = [&](int generation) {
    Control(R"({"type":"screen_register","id":2,"session_token":"p1","share_id":"p1-screen-2",
                "display_name":"Bob"})");
    Control(R"({"type":"screen_frame","id":2,"width":320,"height":200,"generation":)" +
            std::to_string(generation) + "}");
  };
  share(1);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return log.Has(announced); }, 30s));
  EXPECT_NE(testsupport::ShownNotification().find("is sharing this as well"), std::string::npos)
      << testsupport::ShownNotification();
  Control(R"({"type":"screen_unregister","id":2})");
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return log.HasContaining("share of p1/p1-screen-2 is gone"); }, 30s));
  EXPECT_EQ(log.Count(announced), 1) << "announced once while it was shared";
  if (NotificationWidget* card = NotificationManager::Instance()->CurrentNotification()) {
    card->close();
  }
  share(2);
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return log.Count(announced) == 2; }, 30s));
}

// A presenter whose screen comes as frames is announced by the name the core gives the screen,
// only when the session is old enough: one who came in its first 10 s never is.
TEST_F(PresenterScreensTest, APresentersScreenIsAnnouncedAfterTheFirstTenSeconds) {
  testsupport::LogCapture log;
  static QWidget* const mainWindow = new QWidget();
  NotificationManager::Instance()->Init(mainWindow);
  const auto present = [&](int id, const std::string& token, const std::string& name) {
    Control(R"({"type":"screen_register","id":)" + std::to_string(id) +
            R"(,"session_token":")" + token + R"(","share_id":"","display_name":")" + name +
            R"("})");
    Control(R"({"type":"screen_frame","id":)" + std::to_string(id) +
            R"(,"width":320,"height":200,"generation":1})");
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return log.HasContaining("showing the share of " + token); }, 30s))
        << token;
  };
  viewer_->InSessionStarted();
  present(1, "p1", "Bob");
  // Later refreshes do not announce him either.
  viewer_->AdvanceClockForTesting(10000);
  present(2, "p2", "Carol");
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return log.Has("ClientApplication: p2 started sharing"); }, 30s));
  EXPECT_EQ(testsupport::ShownNotification(), "Carol's screen | Carol is sharing their screen");
  EXPECT_FALSE(log.Has("ClientApplication: p1 started sharing"));
  EXPECT_EQ(log.Count("ClientApplication: p2 started sharing"), 1);
  if (NotificationWidget* card = NotificationManager::Instance()->CurrentNotification()) {
    card->close();
  }
}

}  // namespace
