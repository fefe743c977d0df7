// Frames written into the segment match what the screen shows, pixel for pixel.
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <QPoint>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "common/platform/x11/x11-connection.h"
#include "common/foundation/pipe-names.h"
#include "support/grab-fixture.h"
#include "gui/capture/grabber.h"
#include "gui/capture/x11-capture-engine.h"
#include "gui/capture/x11-image-reader.h"

namespace capturetest {
namespace {

// What the private screen shows at (x, y): a pattern window on a black root.
struct FrameScene {
  TestWindow::Options window;
  uint32_t At(int x, int y) const {
    if (x >= window.x && x < window.x + window.width && y >= window.y &&
        y < window.y + window.height) {
      return PatternColour(window.seed, x - window.x, y - window.y);
    }
    return 0;
  }
  // The scene as a frame that starts at its (left, top) shows it.
  ExpectedPixel From(int left, int top) const {
    return
        [this, left, top](int x, int y) { return std::optional<uint32_t>(At(left + x, top + y)); };
  }
};

class FramesTest : public BackendGrabFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDisplay(640, 480));
    scene_.window = TestWindow::Options{};
    scene_.window.x = 50;
    scene_.window.y = 40;
    scene_.window.width = 300;
    scene_.window.height = 200;
    scene_.window.seed = 3;
    ASSERT_TRUE(window_.Create(scene_.window));
  }
  FrameScene scene_;
  TestWindow window_;
};

TEST_P(FramesTest, ScreenFrameMatchesTheScreen) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  const GrabReply reply = core_.Grab();
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.code, 1);
  EXPECT_EQ(reply.ok, 1);
  EXPECT_EQ(reply.fourcc, kFourccArgb);
  EXPECT_EQ(reply.width, 640);
  EXPECT_EQ(reply.height, 480);
  EXPECT_EQ(reply.nothingShared, 0);
  EXPECT_EQ(reply.sourceUnavailable, 0);
  EXPECT_TRUE(FrameMatches(Frame(reply), QRect(0, 0, 640, 480), scene_.From(0, 0)));
  EXPECT_EQ(manager_->GetGrabType(), GetParam());

  const SizeReply size = core_.Size();
  ASSERT_TRUE(size.received);
  EXPECT_EQ(size.code, 3);
  EXPECT_EQ(size.ok, 1);
  EXPECT_EQ(size.width, 640);
  EXPECT_EQ(size.height, 480);
}

TEST_P(FramesTest, AreaFrameHasEvenSidesAndMatchesTheScreen) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  // Inclusive edges: 301 x 201 desktop pixels, delivered as 302 x 202.
  manager_->ShareScreenArea(0, 100, 60, 401, 261);
  const GrabReply reply = core_.Grab();
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.ok, 1);
  EXPECT_EQ(reply.width, 302);
  EXPECT_EQ(reply.height, 202);
  EXPECT_TRUE(FrameMatches(Frame(reply), QRect(0, 0, 301, 201), scene_.From(100, 60)));
  const SizeReply size = core_.Size();
  EXPECT_EQ(size.width, 301);
  EXPECT_EQ(size.height, 201);
}

TEST_P(FramesTest, AreaAtTheScreenEdgeReadsOnlyWhatExists) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  // 639 x 479 from the origin: the even frame reaches one pixel past the screen.
  manager_->ShareScreenArea(0, 1, 1, 640, 480);
  const GrabReply reply = core_.Grab();
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.ok, 1);
  EXPECT_EQ(reply.width, 640);
  EXPECT_EQ(reply.height, 480);
  EXPECT_TRUE(FrameMatches(Frame(reply), QRect(0, 0, 639, 479), scene_.From(1, 1)));
}

// Every way pixels can travel gives the same frame.
TEST_P(FramesTest, EveryTransportGivesTheSameFrame) {
  for (X11Transport transport :
       {X11Transport::kAuto, X11Transport::kScratchCopy, X11Transport::kPlainGetImage}) {
    SCOPED_TRACE(static_cast<int>(transport));
    X11CaptureEngine::SetTransport(transport);
    CoreStandIn core;
    ASSERT_TRUE(core.CreateSegment());
    GrabManager manager;
    ASSERT_TRUE(manager.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment));
    manager.SetDrawCursor(false);
    manager.Start(kGrabberPipe, {.unlocked = true, .verbose = true});
    ASSERT_TRUE(core.Connect());
    manager.ShareScreenArea(0, 20, 30, 420, 330);
    const GrabReply reply = core.Grab();
    EXPECT_EQ(reply.ok, 1);
    EXPECT_TRUE(FrameMatches(FrameOf(core, reply), QRect(0, 0, 400, 300), scene_.From(20, 30)));
    manager.Stop();
    manager.ReleaseGrabber();
  }
  X11CaptureEngine::SetTransport(X11Transport::kAuto);
}

TEST_P(FramesTest, CursorIsDrawnAtThePointer) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  WarpPointer(200, 150);
  // The cursor as the server has it, to draw the expected frame.
  std::shared_ptr<X11Connection> x = X11Connection::Open();
  ASSERT_TRUE(x);
  XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor(
      xcb_xfixes_get_cursor_image_reply(x->Get(), xcb_xfixes_get_cursor_image(x->Get()), nullptr));
  ASSERT_TRUE(cursor);
  ASSERT_EQ(cursor->x, 200);
  ASSERT_EQ(cursor->y, 150);
  const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());

  const GrabReply reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  // The cursor's picture blended over the scene (premultiplied alpha).
  const QRect area(200 - cursor->xhot, 150 - cursor->yhot, cursor->width, cursor->height);
  int drawn = 0;
  for (int i = 0; i < cursor->width * cursor->height; ++i) drawn += (image[i] >> 24) != 0;
  const ExpectedPixel blended = [&](int x, int y) {
    const uint32_t source = image[(y - area.top()) * cursor->width + (x - area.left())];
    const uint32_t a = source >> 24;
    const uint32_t under = scene_.At(x, y);
    if (a == 0) return std::optional<uint32_t>(under);
    uint32_t expected = 0;
    for (int k = 0; k < 3; ++k) {
      const uint32_t s = (source >> (8 * k)) & 0xFF;
      const uint32_t d = (under >> (8 * k)) & 0xFF;
      expected |= (a == 255 ? s : s + (d * (255 - a) + 127) / 255) << (8 * k);
    }
    return std::optional<uint32_t>(expected);
  };
  EXPECT_GT(drawn, 0);
  EXPECT_TRUE(FrameMatches(Frame(reply), area, blended));
  // Away from the cursor the frame is the screen.
  EXPECT_TRUE(FrameMatches(Frame(reply), QRect(0, 0, 640, 100), scene_.From(0, 0)));

  // Without the cursor the same place shows the screen.
  manager_->SetDrawCursor(false);
  const GrabReply plain = core_.Grab();
  ASSERT_EQ(plain.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(plain), QRect(0, 0, 640, 480), scene_.From(0, 0)));
}

// A frame after the pointer moved shows nothing of the cursor where it was before: a back-end
// that keeps the previous frame's pixels must not keep the cursor drawn into them.
TEST_P(FramesTest, MovedCursorLeavesNoTrace) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  std::shared_ptr<X11Connection> x = X11Connection::Open();
  ASSERT_TRUE(x);
  const std::vector<QPoint> places = {{200, 150}, {420, 300}, {60, 60}, {60, 60}};
  for (const QPoint& place : places) {
    SCOPED_TRACE(testing::Message() << place.x() << "," << place.y());
    WarpPointer(place.x(), place.y());
    XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor(xcb_xfixes_get_cursor_image_reply(
        x->Get(), xcb_xfixes_get_cursor_image(x->Get()), nullptr));
    ASSERT_TRUE(cursor);
    ASSERT_EQ(cursor->x, place.x());
    const QRect area(place.x() - cursor->xhot, place.y() - cursor->yhot, cursor->width,
                     cursor->height);
    const GrabReply reply = core_.Grab();
    ASSERT_EQ(reply.ok, 1);
    // Everything but the cursor's own rectangle is the scene.
    EXPECT_TRUE(FrameMatches(Frame(reply), QRect(0, 0, 640, 480), [&](int px, int py) {
      return area.contains(px, py) ? std::nullopt : std::optional<uint32_t>(scene_.At(px, py));
    }));
  }
}

TEST_P(FramesTest, ExcludedWindowIsAbsentAndWhatLiesBeneathIsShown) {
  // Half over the pattern window, half over the bare root.
  TestWindow::Options hidden;
  hidden.x = 250;
  hidden.y = 100;
  hidden.width = 200;
  hidden.height = 120;
  hidden.solid = 0x00FF00FF;
  hidden.excluded = true;
  TestWindow excluded;
  ASSERT_TRUE(excluded.Create(hidden));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  const GrabReply reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(reply), QRect(0, 0, 640, 480), scene_.From(0, 0)));

  // An area that lies wholly under it shows the pattern and the root.
  manager_->ShareScreenArea(0, 260, 110, 420, 200);
  const GrabReply area = core_.Grab();
  ASSERT_EQ(area.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(area), QRect(0, 0, 160, 90), scene_.From(260, 110)));
}

TEST_P(FramesTest, TwoConnectionsAtOnceGetWholeFrames) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  // The second connection plays another reader of the same core.
  CoreStandIn second;
  ASSERT_TRUE(second.Connect());
  std::atomic<int> bad{0};
  auto hammer = [&](CoreStandIn& core) {
    for (int i = 0; i < 15; ++i) {
      const GrabReply reply = core.Grab();
      if (!reply.received || reply.ok != 1 || reply.width != 640 || reply.height != 480) ++bad;
    }
  };
  std::thread other([&] { hammer(second); });
  hammer(core_);
  other.join();
  EXPECT_EQ(bad.load(), 0);
  // The segment holds a whole, correct frame afterwards.
  EXPECT_TRUE(
      FrameMatches(FrameView{core_.Frame(), 640, 480}, QRect(0, 0, 640, 480), scene_.From(0, 0)));
}

VELNOR_FOR_EACH_BACKEND(FramesTest);

}  // namespace
}  // namespace capturetest
