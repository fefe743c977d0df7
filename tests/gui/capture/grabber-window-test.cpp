// Sharing a window managed by a real window manager: visible, covered, minimised, closed.
#include <gtest/gtest.h>

#include <QImage>

#include "grab-fixture.h"
#include "gui/capture/grabber.h"
#include "gui/capture/x11-capture-engine.h"
#include "support/wait-for.h"

namespace capturetest {
namespace {

class WindowShareTest : public GrabFixture {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(StartDisplay(800, 600, true));
    service_.Start("Velnor_Service_CP", false, false, true);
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

  // Pixels of the client area that differ from its pattern, in a frame that starts at the
  // description's (left, top): the window's outer rectangle inset by one pixel.
  int ClientMismatches(const GrabReply& reply, int frameLeft, int frameTop) {
    int wrong = 0;
    for (int y = 0; y < shared_.options().height; ++y) {
      for (int x = 0; x < shared_.options().width; ++x) {
        const int fx = clientX_ + x - frameLeft;
        const int fy = clientY_ + y - frameTop;
        if (fx < 0 || fy < 0 || fx >= reply.width || fy >= reply.height) continue;
        if (core_.Pixel(reply.width, fx, fy) != PatternColour(5, x, y)) ++wrong;
      }
    }
    return wrong;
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

TEST_F(WindowShareTest, VisibleAndCoveredWindowFramesShowTheWindow) {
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
  EXPECT_EQ(ClientMismatches(reply, d.left, d.top), 0);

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
  reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  ProcessEvents();
  d = LastMetrics();
  EXPECT_TRUE(d.is_covered);
  EXPECT_EQ(ClientMismatches(reply, d.left, d.top), 0);
}

TEST_F(WindowShareTest, OwnWindowsOfTheSameProcessDoNotCoverIt) {
  TestWindow::Options sibling;
  sibling.x = clientX_ + 100;
  sibling.y = clientY_ + 100;
  sibling.width = 120;
  sibling.height = 80;
  sibling.overrideRedirect = false;
  sibling.pid = 4242;  // the shared window's process
  TestWindow own;
  ASSERT_TRUE(own.Create(sibling));
  EXPECT_FALSE(IsWindowOccluded(shared_.Id()));
  sibling.pid = 99;
  TestWindow other;
  ASSERT_TRUE(other.Create(sibling));
  EXPECT_TRUE(IsWindowOccluded(shared_.Id()));
}

TEST_F(WindowShareTest, MinimisedWindowGivesThePlaceholderUntilRestored) {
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

TEST_F(WindowShareTest, ClosedWindowFallsBackToNothing) {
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

TEST_F(WindowShareTest, ExcludedManagedWindowIsAbsentWithItsFrame) {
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
  const GrabReply reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  ProcessEvents();
  const SharableResourceDescription d = LastMetrics();
  EXPECT_FALSE(d.is_covered);
  EXPECT_EQ(ClientMismatches(reply, d.left, d.top), 0);
}

}  // namespace
}  // namespace capturetest
