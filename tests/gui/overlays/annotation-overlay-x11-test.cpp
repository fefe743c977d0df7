#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <vector>

#include "common/platform/x11/x11-connection.h"
#include "gui/overlays/annotation-overlay-linux.h"
#include "gui/overlays/annotation-widget.h"
#include "overlays-test-support.h"
#include "support/capture-test-support.h"
#include "support/child-process.h"
#include "support/grab-fixture.h"
#include "support/process-events.h"
#include "support/wait-for.h"

namespace {

constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kRed = 0xFF0000;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using testsupport::RootImage;

// Within rounding of `colour` (antialiased pixels keep their colour up to a few steps).
bool Near(uint32_t pixel, uint32_t colour) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF);
    const int b = static_cast<int>((colour >> shift) & 0xFF);
    if (std::abs(a - b) > 8) return false;
  }
  return true;
}

int BoundingRectangles(WId window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  XcbReply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
      x->Get(),
      xcb_shape_get_rectangles(x->Get(), static_cast<xcb_window_t>(window),
                               XCB_SHAPE_SK_BOUNDING),
      nullptr));
  return shape ? shape->rectangles_len : -1;
}

// A stroke across the overlay at y, from x0 to x1 in desktop pixels.
void Stroke(AnnotationOverlay& overlay, const QString& token, int y, int x0, int x1) {
  for (int x = x0; x <= x1; x += 5) overlay.Draw(token, x, y);
  for (int i = 0; i < 8; ++i) overlay.Draw(token, x1, y);  // the smoothing catches up
  overlay.StopDrawing(token);
}

std::unique_ptr<AnnotationOverlayLinux> ShownOverlay(const QRect& rect) {
  auto overlay = std::make_unique<AnnotationOverlayLinux>();
  SharableResourceDescription resource;
  resource.left = rect.x();
  resource.top = rect.y();
  resource.width = rect.width();
  resource.height = rect.height();
  overlay->UpdateGeometry(DesktopGeometry(), resource);
  overlay->FadeAwayDrawings(false);
  overlay->ShowOnCurrentResource();
  return overlay;
}

class AnnotationOverlayX11Test : public overlaystest::DisplayTest,
                                 public ::testing::WithParamInterface<bool> {};

// A click over the overlay reaches the window beneath; while the overlay has taken the pointer
// it does not; released, clicks reach it again (the last click proves the grabbed one was
// handled before it).
TEST_F(AnnotationOverlayX11Test, ClicksPassThroughUntilThePointerIsTaken) {
  ASSERT_TRUE(StartDisplay({.monitors = {QRect(0, 0, 640, 480)}, .windowManager = false}));
  const std::string output = ::testing::TempDir() + "/xev-" + std::to_string(getpid());
  testsupport::ChildProcess xev;
  testsupport::SpawnOptions options = display_.ChildOptions();
  options.stdoutPath = output;
  ASSERT_TRUE(xev.Start("/usr/bin/xev", {"-geometry", "400x300+0+0", "-event", "button"},
                        options));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return display_.Status("xdotool search --name 'Event Tester' >/dev/null") == 0; }));
  auto overlay = ShownOverlay(QRect(20, 20, 300, 200));
  overlay->AddWidget("0", Qt::red);
  Stroke(*overlay, "0", 100, 40, 200);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return overlay->isVisible(); }));

  display_.Run("xdotool mousemove 100 100 click 1");
  ASSERT_TRUE(testsupport::WaitFor([&] { return ReadAll(output).find("button 1,") != std::string::npos; }));

  overlay->GrabInput(true);
  ASSERT_TRUE(overlay->InputGrabbed());
  display_.Run("xdotool mousemove 110 100 click 2");
  overlay->GrabInput(false);
  display_.Run("xdotool mousemove 120 100 click 3");
  ASSERT_TRUE(testsupport::WaitFor([&] { return ReadAll(output).find("button 3,") != std::string::npos; }));
  EXPECT_EQ(ReadAll(output).find("button 2,"), std::string::npos);

  // The input shape stayed empty throughout.
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  XcbReply<xcb_shape_get_rectangles_reply_t> input(xcb_shape_get_rectangles_reply(
      x->Get(),
      xcb_shape_get_rectangles(x->Get(), static_cast<xcb_window_t>(overlay->winId()),
                               XCB_SHAPE_SK_INPUT),
      nullptr));
  ASSERT_TRUE(input);
  EXPECT_EQ(input->rectangles_len, 0);
}

// A window the window manager maps after the overlay shows, on top of everything it manages,
// does not cover the participants' strokes.
TEST_F(AnnotationOverlayX11Test, AWindowMappedLaterDoesNotCoverTheStrokes) {
  ASSERT_TRUE(StartDisplay({.monitors = {QRect(0, 0, 640, 480)}}));
  auto overlay = ShownOverlay(QRect(0, 0, 640, 480));
  overlay->AddWidget("a", QColor(kRed));
  Stroke(*overlay, "a", 200, 100, 300);
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return Near(RootImage().pixel(200, 200) & 0xFFFFFF, kRed); }));
  capturetest::TestWindow later;
  ASSERT_TRUE(later.Create({.x = 50, .y = 50, .width = 400, .height = 300, .overrideRedirect = false,
                            .solid = kGreen}));
  // The window is on screen beside the stroke, and the stroke shows over it.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return Near(RootImage().pixel(200, 300) & 0xFFFFFF, kGreen); }));
  EXPECT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return Near(RootImage().pixel(200, 200) & 0xFFFFFF, kRed); }));
  testsupport::SaveScreenshot(RootImage(), "annotation-overlay-over-a-later-window");
}

// A window of another client mapped or raised after the overlay is shown goes beneath it: the
// strokes stay on the screen.
TEST_F(AnnotationOverlayX11Test, StaysAboveWindowsMappedLater) {
  ASSERT_TRUE(StartDisplay({.monitors = {QRect(0, 0, 640, 480)}}));
  auto overlay = ShownOverlay(QRect(0, 0, 640, 480));
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return overlay->isVisible() && capturetest::OnTopOfStack(overlay->winId()); }));
  capturetest::TestWindow managed;
  ASSERT_TRUE(managed.Create({.x = 50, .y = 50, .width = 200, .height = 150,
                              .overrideRedirect = false}));
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return capturetest::OnTopOfStack(overlay->winId()); }));
  capturetest::TestWindow unmanaged;
  ASSERT_TRUE(unmanaged.Create({.x = 100, .y = 100, .width = 200, .height = 150, .seed = 2}));
  unmanaged.Raise();
  EXPECT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return capturetest::OnTopOfStack(overlay->winId()); }));
}

// What xprop reads on the overlay's window: full opacity, and the capture mark while the
// viewers draw the strokes themselves.
TEST_F(AnnotationOverlayX11Test, XpropShowsOpacityAndExclusion) {
  ASSERT_TRUE(StartDisplay({.windowManager = false}));
  auto overlay = ShownOverlay(QRect(0, 0, 300, 200));
  const std::string id = std::to_string(overlay->winId());
  const std::string properties = " _NET_WM_WINDOW_OPACITY _VELNOR_EXCLUDE_FROM_CAPTURE";
  overlay->SetExcludedFromCapture(true);
  EXPECT_EQ(display_.Run("xprop -id " + id + properties),
            "_NET_WM_WINDOW_OPACITY(CARDINAL) = 4294967295\n"
            "_VELNOR_EXCLUDE_FROM_CAPTURE(CARDINAL) = 1\n");
  overlay->SetExcludedFromCapture(false);
  EXPECT_EQ(display_.Run("xprop -id " + id + properties),
            "_NET_WM_WINDOW_OPACITY(CARDINAL) = 4294967295\n"
            "_VELNOR_EXCLUDE_FROM_CAPTURE:  not found.\n");
}

// The root shows the stroke in its colour and the desktop (not black) around it, with and
// without a compositor.
TEST_P(AnnotationOverlayX11Test, RootShowsTheDesktopBeneathTheStrokes) {
  const bool compositor = GetParam();
  ASSERT_TRUE(StartDisplay(
      {.monitors = {QRect(0, 0, 640, 480)}, .windowManager = false, .compositor = compositor}));
  capturetest::TestWindow desktop;
  ASSERT_TRUE(desktop.Create({.x = 0, .y = 0, .width = 640, .height = 480, .solid = kGreen}));
  auto overlay = ShownOverlay(QRect(40, 40, 560, 400));
  EXPECT_EQ(overlay->ShapedToPaint(), !compositor);
  overlay->AddWidget("a", QColor(kRed));
  overlay->AddWidget("b", QColor(0, 0, 255));
  overlay->AddWidget("c", QColor(255, 160, 0));
  Stroke(*overlay, "a", 120, 100, 500);
  Stroke(*overlay, "b", 300, 100, 500);
  // A wave, and the eraser cutting the red stroke: the hole shows the desktop again.
  for (int x = 100; x <= 500; x += 4)
    overlay->Draw("c", x, 380 + static_cast<int>(30 * std::sin((x - 100) / 40.0)));
  overlay->StopDrawing("c");
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return (RootImage().pixel(250, 120) & 0xFFFFFF) == kRed; }));
  overlay->Erase("a", 250, 100);
  overlay->Erase("a", 250, 140);
  overlay->StopDrawing("a");
  QImage root;
  const bool shown = testsupport::ProcessEventsUntil([&] {
    root = RootImage();
    return (root.pixel(250, 120) & 0xFFFFFF) == kGreen &&
           (root.pixel(300, 120) & 0xFFFFFF) == kRed &&
           (root.pixel(300, 300) & 0xFFFFFF) == 0x0000FF &&
           (root.pixel(300, 200) & 0xFFFFFF) == kGreen && (root.pixel(50, 50) & 0xFFFFFF) == kGreen;
  });
  testsupport::SaveScreenshot(root, compositor ? "annotation-strokes-with-compositor"
                                               : "annotation-strokes-without-compositor");
  ASSERT_TRUE(shown) << "stroke " << std::hex << root.pixel(300, 120) << " beneath "
                     << root.pixel(300, 200) << " corner " << root.pixel(50, 50);
  // No pixel of the overlay shows black; without a compositor nothing blends, so every pixel
  // is the desktop's or a stroke's own colour (to rounding).
  int black = 0, blended = 0;
  for (int y = 40; y < 440; ++y) {
    for (int x = 40; x < 600; ++x) {
      const uint32_t pixel = root.pixel(x, y) & 0xFFFFFF;
      if (pixel == 0) ++black;
      if (!Near(pixel, kGreen) && !Near(pixel, kRed) && !Near(pixel, 0x0000FF) &&
          !Near(pixel, 0xFFA000))
        ++blended;
    }
  }
  EXPECT_EQ(black, 0);
  if (!compositor) {
    EXPECT_EQ(blended, 0);
  }
  if (!compositor) {
    EXPECT_GT(BoundingRectangles(overlay->winId()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Compositor, AnnotationOverlayX11Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "xcompmgr" : "none"; });

// Stopped after the pause, then wiped: without a compositor the window then shows no pixel.
TEST_F(AnnotationOverlayX11Test, FadeThenWipeLeavesNothingShown) {
  ASSERT_TRUE(StartDisplay({.monitors = {QRect(0, 0, 640, 480)}, .windowManager = false}));
  AnnotationWidget::SetTimeScaleForTesting(0.5);  // 1 s pause, 50 ms steps
  capturetest::TestWindow desktop;
  ASSERT_TRUE(desktop.Create({.x = 0, .y = 0, .width = 640, .height = 480, .solid = kGreen}));
  auto overlay = ShownOverlay(QRect(0, 0, 640, 480));
  overlay->FadeAwayDrawings(true);
  overlay->AddWidget("a", QColor(kRed));
  std::vector<std::string> order;
  QObject::connect(overlay.get(), &AnnotationOverlay::DrawStoppedSignal,
                   [&] { order.push_back("stopped"); });
  for (int x = 100; x <= 300; x += 5) overlay->Draw("a", x, 100);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
    if (order.empty() && BoundingRectangles(overlay->winId()) > 0) order.push_back("shown");
    if (order.size() == 2 && BoundingRectangles(overlay->winId()) == 0 &&
        (RootImage().pixel(200, 100) & 0xFFFFFF) == kGreen)
      order.push_back("wiped");
    return order.size() == 3;
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"shown", "stopped", "wiped"}));
  AnnotationWidget::SetTimeScaleForTesting(1);
}

// The window's bounding shape as the server has it.
std::vector<QRect> BoundingShape(WId window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  XcbReply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
      x->Get(),
      xcb_shape_get_rectangles(x->Get(), static_cast<xcb_window_t>(window),
                               XCB_SHAPE_SK_BOUNDING),
      nullptr));
  std::vector<QRect> rects;
  if (!shape) return rects;
  const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(shape.get());
  for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++i)
    rects.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
  return rects;
}

// Without a compositor, among many participants who never draw: only the one who draws gets
// a canvas, the window shows its stroke and nothing else (its shape lies within the stroke,
// the desktop around it), and once the stroke has faded the canvas is gone and nothing shows.
TEST_F(AnnotationOverlayX11Test, AmongManyOnlyTheDrawerHoldsACanvasCutToItsStroke) {
  ASSERT_TRUE(StartDisplay({.monitors = {QRect(0, 0, 640, 480)}, .windowManager = false}));
  AnnotationWidget::SetTimeScaleForTesting(0.5);  // 1 s pause, 50 ms steps
  capturetest::TestWindow desktop;
  ASSERT_TRUE(desktop.Create({.x = 0, .y = 0, .width = 640, .height = 480, .solid = kGreen}));
  auto overlay = ShownOverlay(QRect(0, 0, 640, 480));
  ASSERT_TRUE(overlay->ShapedToPaint());
  overlay->FadeAwayDrawings(true);
  for (int i = 0; i < 40; ++i)
    overlay->AddWidget(QString("p%1").arg(i), i == 7 ? QColor(kRed) : QColor(0, 0, 255));
  EXPECT_TRUE(overlay->Canvases().empty());
  EXPECT_TRUE(overlay->findChildren<AnnotationWidget*>().empty());
  Stroke(*overlay, "p7", 200, 100, 500);
  EXPECT_EQ(overlay->Canvases().size(), 1u);
  QPointer<AnnotationWidget> canvas = overlay->Canvas("p7");
  ASSERT_FALSE(canvas.isNull());
  QImage root;
  const bool shown = testsupport::ProcessEventsUntil([&] {
    root = RootImage();
    return (root.pixel(300, 200) & 0xFFFFFF) == kRed && BoundingRectangles(overlay->winId()) > 0;
  });
  testsupport::SaveScreenshot(root, "annotation-one-drawer-among-many-without-compositor");
  ASSERT_TRUE(shown) << std::hex << root.pixel(300, 200);
  const QRect stroke(90, 190, 420, 20);  // the pen's 6 pixels, smoothed, around y 200
  for (const QRect& r : BoundingShape(overlay->winId()))
    EXPECT_TRUE(stroke.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  int black = 0, blended = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint32_t pixel = root.pixel(x, y) & 0xFFFFFF;
      if (pixel == 0) ++black;
      if (!Near(pixel, kGreen) && !Near(pixel, kRed)) ++blended;
    }
  }
  EXPECT_EQ(black, 0);
  EXPECT_EQ(blended, 0);
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return canvas.isNull() && BoundingRectangles(overlay->winId()) == 0 &&
           (RootImage().pixel(300, 200) & 0xFFFFFF) == kGreen;
  }));
  EXPECT_EQ(overlay->Canvas("p7"), nullptr);
  AnnotationWidget::SetTimeScaleForTesting(1);
}

// The shared screen's frames carry the strokes while they are kept in it, and none of their
// colour while the viewers draw them.
class AnnotationOverlayCaptureTest : public capturetest::GrabFixture {};

TEST_F(AnnotationOverlayCaptureTest, FramesHaveTheStrokesUnlessExcluded) {
  ASSERT_TRUE(StartDisplay(640, 480));
  overlaystest::App();
  capturetest::TestWindow desktop;
  ASSERT_TRUE(desktop.Create({.x = 0, .y = 0, .width = 640, .height = 480, .solid = kGreen}));
  auto overlay = ShownOverlay(QRect(0, 0, 640, 480));
  overlay->AddWidget("a", QColor(kRed));
  Stroke(*overlay, "a", 200, 100, 500);
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return (RootImage().pixel(300, 200) & 0xFFFFFF) == kRed; }));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  const QRect stroke(150, 199, 300, 3);
  EXPECT_TRUE(GrabUntilMatch([&](const capturetest::FrameView& frame) {
    return capturetest::CheckFrame(frame, stroke, capturetest::Solid(kRed));
  }));

  overlay->SetExcludedFromCapture(true);
  const QRect around(80, 180, 440, 40);
  EXPECT_TRUE(GrabUntilMatch([&](const capturetest::FrameView& frame) {
    return capturetest::CheckFrame(frame, around, capturetest::Solid(kGreen));
  }));
  // Still drawn on the local screen.
  EXPECT_EQ(RootImage().pixel(300, 200) & 0xFFFFFF, kRed);
}

}  // namespace
