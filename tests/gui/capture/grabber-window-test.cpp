// Sharing a window managed by a real window manager: visible, covered, minimised, closed.
#include <optional>

#include <gtest/gtest.h>

#include <QImage>

#include "common/foundation/pipe-names.h"
#include "support/grab-fixture.h"
#include "gui/capture/grabber.h"
#include "gui/capture/x11-capture-engine.h"
#include "support/wait-for.h"

namespace capturetest {
namespace {

class WindowShareTest : public BackendGrabFixture {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(StartDisplay(800, 600, true));
    service_.Serve({.verbose = true});
    TestWindow::Options options;
    options.x = 120;
    options.y = 90;
    options.width = 320;
    options.height = 240;
    options.seed = 5;
    options.overrideRedirect = false;
    options.pid = 4242;
    ASSERT_TRUE(shared_.Create(options));
    ASSERT_TRUE(shared_.RootPosition(&clientX_, &clientY_));
  }

  // The client area's pattern, in a frame that starts at the description's (left, top): the
  // window's outer rectangle inset by one pixel.
  QRect ClientInFrame(const SharableResourceDescription& d) const {
    return QRect(clientX_ - d.left, clientY_ - d.top, shared_.options().width,
                 shared_.options().height);
  }
  FrameCheck CheckClient(const FrameView& frame, const SharableResourceDescription& d) {
    const QRect client = ClientInFrame(d);
    return CheckFrame(frame, client, [&](int x, int y) {
      return std::optional<uint32_t>(PatternColour(5, x - client.left(), y - client.top()));
    });
  }

  // Grabs until the client area shows its pattern: the window manager may still be redrawing
  // its frames when a test window has just appeared. Every frame on the way is searched for
  // the colour `foreign` (a window that must never show) in the client area; *foreignSeen
  // counts its pixels.
  ::testing::AssertionResult GrabUntilClientShown(uint32_t foreign = 0x1000000,
                                                  int* foreignSeen = nullptr) {
    return GrabUntilMatch([&](const FrameView& frame) {
      ProcessEvents();
      const SharableResourceDescription d = LastMetrics();
      if (foreignSeen) *foreignSeen += CountColour(frame, ClientInFrame(d), foreign);
      return CheckClient(frame, d);
    });
  }

  SharableResourceDescription LastMetrics() {
    const auto metrics = owner_.Metrics();
    return metrics.empty() ? SharableResourceDescription{} : metrics.back();
  }

  void ProcessEvents() { QCoreApplication::processEvents(); }

  ServicePipeStandIn service_;
  FakeOwner owner_;
  TestWindow shared_;
  int clientX_ = 0, clientY_ = 0;
};

TEST_P(WindowShareTest, VisibleAndCoveredWindowFramesShowTheWindow) {
  ASSERT_TRUE(StartManager(GrabMode::kWindow, shared_.Id(), &owner_));
  manager_->SetDrawCursor(false);
  GrabReply reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  ProcessEvents();
  SharableResourceDescription d = LastMetrics();
  EXPECT_EQ(d.kind, ResourceKind::kWindow);
  EXPECT_EQ(d.handle, static_cast<int64_t>(shared_.Id()));
  EXPECT_TRUE(d.is_placed);
  EXPECT_FALSE(d.is_covered);
  // The outer rectangle includes the frame; the description is it inset by one pixel.
  EXPECT_EQ(d.left, d.window_left + 1);
  EXPECT_LE(d.left, clientX_);
  EXPECT_LE(d.top, clientY_);
  EXPECT_EQ(reply.width, d.width + (d.width & 1));
  EXPECT_TRUE(GrabUntilClientShown());

  // Another application's window over half of it: the frame still shows the whole window.
  TestWindow::Options cover;
  cover.x = clientX_ + 150;
  cover.y = clientY_ + 40;
  cover.width = 300;
  cover.height = 150;
  cover.solid = 0x0000FF00;
  cover.overrideRedirect = false;
  cover.pid = 777;
  TestWindow covering;
  ASSERT_TRUE(covering.Create(cover));
  ASSERT_TRUE(testsupport::WaitFor([&] { return StackedAbove(covering.Id(), shared_.Id()); }));
  int greenSeen = 0;
  EXPECT_TRUE(GrabUntilClientShown(0x0000FF00, &greenSeen));
  EXPECT_EQ(greenSeen, 0);
  EXPECT_TRUE(LastMetrics().is_covered);
}

TEST_P(WindowShareTest, OwnWindowsOfTheSameProcessDoNotCoverIt) {
  TestWindow::Options sibling;
  sibling.x = clientX_ + 100;
  sibling.y = clientY_ + 100;
  sibling.width = 120;
  sibling.height = 80;
  sibling.overrideRedirect = false;
  sibling.pid = 4242;  // the shared window's process
  TestWindow own;
  ASSERT_TRUE(own.Create(sibling));
  ASSERT_TRUE(testsupport::WaitFor([&] { return StackedAbove(own.Id(), shared_.Id()); }));
  EXPECT_FALSE(IsWindowOccluded(shared_.Id()));
  sibling.pid = 99;
  TestWindow other;
  ASSERT_TRUE(other.Create(sibling));
  ASSERT_TRUE(testsupport::WaitFor([&] { return StackedAbove(other.Id(), shared_.Id()); }));
  EXPECT_TRUE(IsWindowOccluded(shared_.Id()));
}

TEST_P(WindowShareTest, MinimisedWindowGivesThePlaceholderUntilRestored) {
  ASSERT_TRUE(StartManager(GrabMode::kWindow, shared_.Id(), &owner_));
  ASSERT_EQ(core_.Grab().ok, 1);
  shared_.Minimise();
  for (int i = 0; i < 2; ++i) {
    const GrabReply reply = core_.Grab();
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.ok, 1);
    EXPECT_EQ(reply.fourcc, kFourccArgb);
    EXPECT_EQ(reply.width, 1280);
    EXPECT_EQ(reply.height, 720);
    EXPECT_EQ(reply.sourceUnavailable, 1);
    EXPECT_EQ(reply.nothingShared, 0);
  }
  // The frame is the placeholder picture, byte for byte.
  const QImage placeholder =
      QImage(":/control/no_source_available").convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(placeholder.width(), 1280);
  EXPECT_EQ(std::memcmp(core_.Frame(), placeholder.constBits(), 1280 * 720 * 4), 0);
  EXPECT_EQ(manager_->GetGrabMode(), GrabMode::kWindow);

  shared_.Restore();
  const GrabReply reply = core_.Grab();
  EXPECT_EQ(reply.ok, 1);
  EXPECT_EQ(reply.sourceUnavailable, 0);
  ASSERT_TRUE(testsupport::WaitFor([&] {
    ProcessEvents();
    return owner_.Unavailable().size() >= 2;
  }));
  // Once true while minimised, once false after.
  EXPECT_EQ(owner_.Unavailable(), (std::vector<bool>{true, false}));
}

TEST_P(WindowShareTest, ClosedWindowFallsBackToNothing) {
  ASSERT_TRUE(StartManager(GrabMode::kWindow, shared_.Id(), &owner_));
  ASSERT_EQ(core_.Grab().ok, 1);
  shared_.Destroy();
  const GrabReply failed = core_.Grab();
  ASSERT_TRUE(failed.received);
  EXPECT_EQ(failed.ok, 0);
  EXPECT_EQ(manager_->GetGrabMode(), GrabMode::kNone);
  ASSERT_TRUE(testsupport::WaitFor([&] {
    ProcessEvents();
    return owner_.fallbacks.load() == 1;
  }));
  const std::vector<Json::Value> infos = service_.RestartInfos();
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(infos.back()["grab_mode"].asString(), "None");
  // From then on the core hears that nothing is shared.
  const GrabReply nothing = core_.Grab();
  EXPECT_EQ(nothing.ok, 1);
  EXPECT_EQ(nothing.nothingShared, 1);
}

TEST_P(WindowShareTest, ExcludedManagedWindowIsAbsentWithItsFrame) {
  TestWindow::Options hidden;
  hidden.x = clientX_ + 60;
  hidden.y = clientY_ + 50;
  hidden.width = 150;
  hidden.height = 100;
  hidden.solid = 0x00FF00FF;
  hidden.overrideRedirect = false;
  hidden.excluded = true;
  hidden.pid = 4242;  // ours: it does not count as covering the shared window
  TestWindow excluded;
  ASSERT_TRUE(excluded.Create(hidden));
  ASSERT_TRUE(StartManager(GrabMode::kWindow, shared_.Id(), &owner_));
  manager_->SetDrawCursor(false);
  int magentaSeen = 0;
  EXPECT_TRUE(GrabUntilClientShown(0x00FF00FF, &magentaSeen));
  // Never shown, not even while the window manager was still at work.
  EXPECT_EQ(magentaSeen, 0);
  EXPECT_FALSE(LastMetrics().is_covered);
}

VELNOR_FOR_EACH_BACKEND(WindowShareTest);

}  // namespace
}  // namespace capturetest
