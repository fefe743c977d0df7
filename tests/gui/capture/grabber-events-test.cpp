// What a frame needs besides its pixels (the monitors, the cursor, the window stack, the desktop
// scale) is kept from X events; these tests change each on the server and check that frames follow.
#include <optional>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "common/platform/x11/x11-connection.h"
#include "support/grab-fixture.h"
#include "gui/capture/grabber.h"
#include "support/wait-for.h"

namespace capturetest {
namespace {

// A pattern window on the black root, and what the screen shows.
struct Scene {
  std::vector<TestWindow::Options> windows;  // bottom to top
  uint32_t At(int x, int y) const {
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
      if (x >= w->x && x < w->x + w->width && y >= w->y && y < w->y + w->height) {
        return w->solid != 0xFFFFFFFF ? w->solid & 0xFFFFFF
                                      : PatternColour(w->seed, x - w->x, y - w->y);
      }
    }
    return 0;
  }
  ExpectedPixel From(int left, int top) const {
    return [this, left, top](int x, int y) {
      return std::optional<uint32_t>(At(left + x, top + y));
    };
  }
};

TestWindow::Options Pattern(int x, int y, int width, int height, uint32_t seed) {
  TestWindow::Options o;
  o.x = x;
  o.y = y;
  o.width = width;
  o.height = height;
  o.seed = seed;
  return o;
}

class EventsTest : public BackendGrabFixture {
 protected:
  // Grabs until the frame has the size asked, for at most 20 s.
  GrabReply GrabUntilSize(int width, int height) {
    GrabReply reply;
    testsupport::WaitFor(
        [&] {
          reply = core_.Grab();
          return reply.ok == 1 && reply.width == width && reply.height == height;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(20));
    return reply;
  }
};

// Two monitors set with xrandr while a screen is shared: the share becomes the primary
// monitor's half, and sharing the second screen shows the other half.
TEST_P(EventsTest, MonitorLayoutChangeReachesTheFrames) {
  ASSERT_TRUE(StartDisplay(640, 480));
  Scene scene;
  scene.windows = {Pattern(200, 100, 240, 200, 4)};
  TestWindow window;
  ASSERT_TRUE(window.Create(scene.windows[0]));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  const GrabReply whole = core_.Grab();
  ASSERT_EQ(whole.ok, 1);
  ASSERT_EQ(whole.width, 640);

  ASSERT_EQ(display_.Status("xrandr --setmonitor '*LEFT' 320/80x480/120+0+0 screen"), 0);
  ASSERT_EQ(display_.Status("xrandr --setmonitor RIGHT 320/80x480/120+320+0 none"), 0);
  const GrabReply left = GrabUntilSize(320, 480);
  ASSERT_EQ(left.ok, 1);
  ASSERT_EQ(left.width, 320);
  EXPECT_TRUE(FrameMatches(Frame(left), QRect(0, 0, 320, 480), scene.From(0, 0)));

  // The second monitor in the server's order, whatever its number: the one that is not at 0.
  DesktopGeometry geometry;
  ASSERT_TRUE(ReadDesktopGeometry(&geometry));
  ASSERT_EQ(geometry.screens.size(), 2u);
  const int64_t right = geometry.screens[0].left == 0 ? 1 : 0;
  manager_->ShareScreen(right);
  const GrabReply other = core_.Grab();
  ASSERT_EQ(other.ok, 1);
  ASSERT_EQ(other.width, 320);
  EXPECT_TRUE(FrameMatches(Frame(other), QRect(0, 0, 320, 480), scene.From(320, 0)));

  // Back to one monitor: the whole screen again.
  ASSERT_EQ(display_.Status("xrandr --delmonitor RIGHT"), 0);
  ASSERT_EQ(display_.Status("xrandr --delmonitor LEFT"), 0);
  const GrabReply again = GrabUntilSize(640, 480);
  ASSERT_EQ(again.width, 640);
  EXPECT_TRUE(FrameMatches(Frame(again), QRect(0, 0, 640, 480), scene.From(0, 0)));
}

// The cursor as the server shows it now, blended over `scene` around the pointer at (x, y).
struct ServerCursor {
  XcbReply<xcb_xfixes_get_cursor_image_reply_t> image;
  QRect Area() const {
    return QRect(image->x - image->xhot, image->y - image->yhot, image->width, image->height);
  }
  ExpectedPixel Over(const Scene& scene) const {
    const QRect area = Area();
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    const int width = image->width;
    return [&scene, area, pixels, width](int x, int y) {
      const uint32_t source = pixels[(y - area.top()) * width + (x - area.left())];
      const uint32_t a = source >> 24;
      const uint32_t under = scene.At(x, y);
      if (a == 0) return std::optional<uint32_t>(under);
      uint32_t expected = 0;
      for (int k = 0; k < 3; ++k) {
        const uint32_t s = (source >> (8 * k)) & 0xFF;
        const uint32_t d = (under >> (8 * k)) & 0xFF;
        expected |= (a == 255 ? s : s + (d * (255 - a) + 127) / 255) << (8 * k);
      }
      return std::optional<uint32_t>(expected);
    };
  }
};

ServerCursor ReadServerCursor(X11Connection& x) {
  return ServerCursor{XcbReply<xcb_xfixes_get_cursor_image_reply_t>(
      xcb_xfixes_get_cursor_image_reply(x.Get(), xcb_xfixes_get_cursor_image(x.Get()), nullptr))};
}

// The root's cursor set to a glyph of the standard cursor font.
void SetRootCursor(X11Connection& x, uint16_t glyph) {
  xcb_connection_t* c = x.Get();
  const xcb_font_t font = xcb_generate_id(c);
  xcb_open_font(c, font, 6, "cursor");
  const xcb_cursor_t cursor = xcb_generate_id(c);
  xcb_create_glyph_cursor(c, cursor, font, font, glyph, static_cast<uint16_t>(glyph + 1), 0, 0, 0,
                          0xFFFF, 0xFFFF, 0xFFFF);
  xcb_change_window_attributes(c, x.Root(), XCB_CW_CURSOR, &cursor);
  xcb_free_cursor(c, cursor);
  xcb_close_font(c, font);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// A new cursor shape and a moved pointer show in the very next frame: the shape's notice and
// the image travel in order on one connection.
TEST_P(EventsTest, CursorShapeAndPositionFollowTheServer) {
  ASSERT_TRUE(StartDisplay(640, 480));
  Scene scene;
  scene.windows = {Pattern(50, 40, 300, 200, 3)};
  TestWindow window;
  ASSERT_TRUE(window.Create(scene.windows[0]));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  std::shared_ptr<X11Connection> x = X11Connection::Open();
  ASSERT_TRUE(x && x->Extensions().xfixes);

  struct Step {
    uint16_t glyph;  // of the cursor font; 0 keeps the shape
    int x, y;
  };
  // left_ptr, watch, then the same watch elsewhere, then xterm (an I-beam).
  const std::vector<Step> steps = {{68, 200, 150}, {150, 200, 150}, {0, 420, 300}, {152, 100, 60}};
  std::vector<uint32_t> previous;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "glyph " << step.glyph << " at " << step.x << "," << step.y);
    if (step.glyph != 0) SetRootCursor(*x, step.glyph);
    WarpPointer(step.x, step.y);
    const ServerCursor cursor = ReadServerCursor(*x);
    ASSERT_TRUE(cursor.image);
    ASSERT_EQ(cursor.image->x, step.x);
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor.image.get());
    std::vector<uint32_t> shape(pixels, pixels + cursor.image->width * cursor.image->height);
    if (step.glyph != 0) {
      ASSERT_NE(shape, previous) << "the server kept the old shape";
    }
    previous = shape;

    const GrabReply reply = core_.Grab();
    ASSERT_EQ(reply.ok, 1);
    EXPECT_TRUE(FrameMatches(Frame(reply), cursor.Area(), cursor.Over(scene)));
  }
}

// An excluded window over two others: moved, restacked, marked and unmarked, each frame shows
// exactly what the other windows show there.
TEST_P(EventsTest, ExcludedWindowsFollowMovesRestackingAndMarks) {
  ASSERT_TRUE(StartDisplay(640, 480));
  Scene scene;
  scene.windows = {Pattern(40, 40, 300, 200, 3), Pattern(200, 120, 300, 220, 7)};
  TestWindow lower, upper;
  ASSERT_TRUE(lower.Create(scene.windows[0]));
  ASSERT_TRUE(upper.Create(scene.windows[1]));
  TestWindow::Options hiddenOptions;
  hiddenOptions.x = 400;
  hiddenOptions.y = 360;
  hiddenOptions.width = 200;
  hiddenOptions.height = 100;
  hiddenOptions.solid = 0x00FF00FF;
  hiddenOptions.excluded = true;
  TestWindow hidden;
  ASSERT_TRUE(hidden.Create(hiddenOptions));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  const QRect whole(0, 0, 640, 480);

  const GrabReply first = core_.Grab();
  ASSERT_EQ(first.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(first), whole, scene.From(0, 0)));

  // Over the place where both pattern windows meet.
  hidden.Move(150, 100);
  const GrabReply moved = core_.Grab();
  ASSERT_EQ(moved.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(moved), whole, scene.From(0, 0)));

  // The lower window raised (still under the excluded one): it shows where they overlap.
  lower.Raise();
  hidden.Raise();
  std::swap(scene.windows[0], scene.windows[1]);
  const GrabReply restacked = core_.Grab();
  ASSERT_EQ(restacked.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(restacked), whole, scene.From(0, 0)));

  // Unmarked, it shows; marked again, it is gone.
  hidden.SetExcluded(false);
  Scene withHidden = scene;
  withHidden.windows.push_back(hidden.options());
  const GrabReply shown = core_.Grab();
  ASSERT_EQ(shown.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(shown), whole, withHidden.From(0, 0)));
  hidden.SetExcluded(true);
  const GrabReply gone = core_.Grab();
  ASSERT_EQ(gone.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(gone), whole, scene.From(0, 0)));

  // A new excluded window appears between two frames.
  TestWindow::Options lateOptions = hiddenOptions;
  lateOptions.x = 20;
  lateOptions.y = 300;
  TestWindow late;
  ASSERT_TRUE(late.Create(lateOptions));
  const GrabReply appeared = core_.Grab();
  ASSERT_EQ(appeared.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(appeared), whole, scene.From(0, 0)));
}

// A new desktop scale (the root's RESOURCE_MANAGER, as xrdb sets it) reaches the frames of a
// running share: its notice makes the scale read again.
TEST_P(EventsTest, DesktopScaleChangeReachesTheFrames) {
  ASSERT_TRUE(StartDisplay(640, 480));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  const GrabReply whole = core_.Grab();
  ASSERT_EQ(whole.ok, 1);
  ASSERT_EQ(whole.width, 640);

  SetXftDpi(192);
  const GrabReply halved = GrabUntilSize(320, 240);
  EXPECT_EQ(halved.ok, 1);
  EXPECT_EQ(halved.width, 320);
  EXPECT_EQ(halved.height, 240);
  SetXftDpi(96);
  const GrabReply again = GrabUntilSize(640, 480);
  EXPECT_EQ(again.ok, 1);
  EXPECT_EQ(again.width, 640);
  EXPECT_EQ(again.height, 480);
}

VELNOR_FOR_EACH_BACKEND(EventsTest);

}  // namespace
}  // namespace capturetest
