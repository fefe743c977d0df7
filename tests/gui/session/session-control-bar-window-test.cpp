// The floating window of a session bar on a display of two monitors: its marks, the top of the
// stacking order without the focus, placement and drags, a monitor going away, the rounded
// corners with and without a compositor, and a shared window beneath it.

#include <memory>
#include <string>

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>

#include <json/value.h>
#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "gui/capture/grabber.h"
#include "gui/overlays/global-overlay-linux.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/session-control-bar.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/labels.h"
#include "session-bar-test-support.h"
#include "support/capture-test-support.h"
#include "support/log-capture.h"
#include "support/process-events.h"

namespace {

using testsupport::ProcessEventsUntil;

constexpr uint32_t kBeneath = 0x00C02030;  // the solid window under the bar

using capturetest::OnTopOfStack;

uint32_t ActiveWindow() {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  const auto active =
      ReadProperty32(*x, x->Root(), x->Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
  return active && !active->empty() ? active->front() : 0;
}

// The global position of the last mouse move the bar received.
class MoveSeen : public QObject {
 public:
  explicit MoveSeen(QWidget* bar) { bar->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) {
      last = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    }
    return false;
  }
  QPoint last;
};

class BarWindowTest : public bartest::BarDisplayTest {
 protected:
  bool Make(bool compositor = false) {
    if (!StartDisplay(compositor)) return false;
    MakeWindow();
    return true;
  }

  void MakeWindow() {
    window_.reset();
    window_ = std::make_unique<SessionControlBarWindow>();
    bar_ = new bartest::ThemedBar();
    bar_->TitleLabel()->SetText("Weekly review");
    share_ = new QWidget();
    share_->setFixedSize(120, 28);
    bar_->ShareLayout()->addWidget(share_);
    bar_->SetMicrophoneDevices({{"m1", "Mic A"}}, "m1");
    window_->SetBar(bar_);
  }

  // Top centre of the primary monitor for the window's width now.
  QPoint TopCentre() const {
    return QPoint(kLeftMonitorCentre - window_->width() / 2, 0);
  }

  bool ShownAt(const QPoint& at) {
    return ProcessEventsUntil([&] {
      return window_->isVisible() && window_->pos() == at && OnTopOfStack(window_->winId());
    });
  }

  std::string Xprop(const std::string& property) {
    return display_.Run("xprop -id " + std::to_string(window_->winId()) + " " + property);
  }

  // xdotool on a point of the bar's own background (the leading margin), in root pixels.
  QPoint Background() const { return window_->mapToGlobal(QPoint(6, bar_->height() / 2)); }

  static constexpr int kLeftMonitorCentre = 959;  // QRect(0, 0, 1920, 1080).center().x()
  std::unique_ptr<SessionControlBarWindow> window_;
  SessionControlBar* bar_ = nullptr;
  QWidget* share_ = nullptr;
};

// Marked for the grabbers always, excluded from capture as the setting asks (a window of each),
// unmanaged, shown
// on top without taking the focus from the active window, and back on top after another window
// is activated.
TEST_F(BarWindowTest, MarkedOnTopWithoutTheFocus) {
  ASSERT_TRUE(Make());
  struct Case {
    Json::Value setting;
    std::string exclusion;
  };
  const Case cases[] = {{Json::Value(), "_VELNOR_EXCLUDE_FROM_CAPTURE(CARDINAL) = 1"},
                        {Json::Value(false), "_VELNOR_EXCLUDE_FROM_CAPTURE:  not found."},
                        {Json::Value(true), "_VELNOR_EXCLUDE_FROM_CAPTURE(CARDINAL) = 1"}};
  capturetest::TestWindow managed;
  ASSERT_TRUE(managed.Create({.x = 700, .y = 200, .width = 300, .height = 200,
                              .overrideRedirect = false}));
  capturetest::TestWindow other;
  ASSERT_TRUE(other.Create({.x = 800, .y = 300, .width = 300, .height = 200,
                            .seed = 2, .overrideRedirect = false}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclusion);
    capturetest::SetExcludeFromCaptureSetting(c.setting);
    // The mark is set when the window is made, and again on every show.
    MakeWindow();
    display_.Run("wmctrl -i -a " + std::to_string(managed.Id()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return ActiveWindow() == managed.Id(); }));
    window_->ShowOnTop(true);
    ASSERT_TRUE(ShownAt(TopCentre()));
    EXPECT_EQ(Xprop("Velnor_floating_window"), "Velnor_floating_window(CARDINAL) = 1\n");
    EXPECT_EQ(Xprop("_VELNOR_EXCLUDE_FROM_CAPTURE"), c.exclusion + "\n");
    EXPECT_NE(display_.Run("xwininfo -id " + std::to_string(window_->winId()))
                  .find("Override Redirect State: yes"),
              std::string::npos);
    EXPECT_EQ(ActiveWindow(), managed.Id());
    EXPECT_FALSE(window_->isActiveWindow());
    // Another window activated and raised: the bar goes back on top.
    display_.Run("wmctrl -i -a " + std::to_string(other.Id()));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return ActiveWindow() == other.Id() && OnTopOfStack(window_->winId()); }));
    window_->HideAndRemember();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window_->isVisible(); }));
  }
  EXPECT_EQ(window_->size(), bar_->size());
  EXPECT_EQ(window_->CurrentGeometry(), QRect(TopCentre(), window_->size()));
}

// A press on the bar's background moved by less than the start distance leaves the window in
// place; past it the window follows the pointer and leaves the automatic placement, which a
// later show keeps, clamped into its screen, unless asked back to the top centre.
TEST_F(BarWindowTest, DragsShortOfAndPastTheStartDistance) {
  ASSERT_TRUE(Make());
  window_->ShowOnTop(true);
  ASSERT_TRUE(ShownAt(TopCentre()));
  // Under the automatic placement a bar that grows stays centred.
  const int narrow = window_->width();
  share_->setFixedWidth(180);
  ASSERT_TRUE(ProcessEventsUntil([&] { return window_->width() == narrow + 60; }));
  EXPECT_TRUE(ShownAt(TopCentre()));
  const QPoint start = TopCentre();
  const QPoint press = Background();
  const int distance = QGuiApplication::styleHints()->startDragDistance();
  ASSERT_GT(distance, 2);
  auto at = [](const QPoint& p) {
    return "mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y());
  };
  ASSERT_TRUE(Xdo(at(press) + " mousedown 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return window_->Dragging(); }));
  // Short: one less than the distance, split over both directions.
  const QPoint shortMove(distance / 2, distance - 1 - distance / 2);
  MoveSeen seen(bar_);
  ASSERT_TRUE(Xdo(at(press + shortMove)));
  // The bar has had the move: the window has had its chance to follow.
  ASSERT_TRUE(ProcessEventsUntil([&] { return seen.last == press + shortMove; }));
  EXPECT_EQ(window_->pos(), start);
  EXPECT_TRUE(window_->AutomaticPlacement());
  // Past it: the window moves by the whole offset from the press.
  const QPoint longMove(300, 200);
  ASSERT_TRUE(Xdo(at(press + longMove)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return window_->pos() == start + longMove; }));
  ASSERT_TRUE(Xdo("mouseup 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window_->Dragging(); }));
  EXPECT_FALSE(window_->AutomaticPlacement());
  EXPECT_EQ(window_->CurrentGeometry().topLeft(), start + longMove);

  // A bar that grows keeps the dragged window where it is while it fits its screen.
  share_->setFixedWidth(260);
  ASSERT_TRUE(ProcessEventsUntil([&] { return window_->width() == narrow + 140; }));
  EXPECT_EQ(window_->pos(), start + longMove);

  // Dragged over the right edge of the primary monitor, then shown again: clamped into the
  // monitor that holds its centre.
  window_->move(1920 - window_->width() / 2 - 10, 500);
  window_->HideAndRemember();
  window_->ShowOnTop(false);
  ASSERT_TRUE(ShownAt(QPoint(1920 - window_->width(), 500)));
  window_->ShowOnTop(true);
  EXPECT_TRUE(ShownAt(TopCentre()));
  EXPECT_TRUE(window_->AutomaticPlacement());
}

// A monitor going away while the window stands on it brings the window back to the top centre
// of the primary monitor; a hidden window stays where it was.
TEST_F(BarWindowTest, MonitorRemovedBringsItBack) {
  ASSERT_TRUE(Make());
  window_->ShowOnTop(true);
  ASSERT_TRUE(ShownAt(TopCentre()));
  // Dragged onto the right monitor.
  const QPoint press = Background();
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(press.x()) + " " + std::to_string(press.y()) +
                  " mousedown 1 mousemove 2300 300 mouseup 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return window_->x() > 1920 && !window_->Dragging(); }));
  EXPECT_FALSE(window_->AutomaticPlacement());
  const QPoint dragged = window_->pos();
  ASSERT_GT(dragged.x(), 1920);
  ASSERT_EQ(display_.Status("xrandr --delmonitor M1"), 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return QGuiApplication::screens().size() == 1; }));
  EXPECT_TRUE(ShownAt(TopCentre()));
  EXPECT_TRUE(window_->AutomaticPlacement());

  window_->move(400, 400);
  window_->HideAndRemember();
  ASSERT_EQ(display_.Status("xrandr --setmonitor M1 1280/338x1024/270+1920+0 none"), 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return QGuiApplication::screens().size() == 2; }));
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->CurrentGeometry().topLeft(), QPoint(400, 400));
}

// The window's geometry while hidden: null until hidden through HideAndRemember.
TEST_F(BarWindowTest, CurrentGeometryWhileHidden) {
  testsupport::LogCapture log;
  ASSERT_TRUE(Make());
  EXPECT_TRUE(window_->CurrentGeometry().isNull());
  window_->ShowOnTop(true);
  ASSERT_TRUE(ShownAt(TopCentre()));
  window_->hide();
  EXPECT_TRUE(window_->CurrentGeometry().isNull());
  window_->ShowOnTop(false);
  ASSERT_TRUE(ShownAt(TopCentre()));
  const QRect shown = window_->geometry();
  window_->HideAndRemember();
  window_->HideAndRemember();
  EXPECT_EQ(window_->CurrentGeometry(), shown);
  // A second bar is ignored; without a bar nothing shows.
  auto* second = new SessionControlBar();
  window_->SetBar(second);
  EXPECT_EQ(window_->Bar(), bar_);
  delete second;
  {
    SessionControlBarWindow empty;
    empty.ShowOnTop(true);
    EXPECT_FALSE(empty.isVisible());
  }
  // The window takes its bar with it.
  window_.reset();
  for (const char* line : {"SessionControlBarWindow: create", "SessionControlBarWindow: destroy",
                           "SessionControlBar: create", "SessionControlBar: destroy"}) {
    EXPECT_EQ(log.Count(line, kLogVerbose), 2) << line;
  }
}

class BarWindowCornersTest : public BarWindowTest, public ::testing::WithParamInterface<bool> {};

// The corners are cut away: the window beneath shows there, with or without a compositor, in
// both schemes; the rest is the surface colour.
TEST_P(BarWindowCornersTest, CornersShowWhatLiesBeneath) {
  const bool compositor = GetParam();
  ASSERT_TRUE(Make(compositor));
  capturetest::TestWindow beneath;
  ASSERT_TRUE(beneath.Create({.x = 600, .y = 0, .width = 720, .height = 120,
                              .solid = kBeneath}));
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    SCOPED_TRACE(scheme);
    ColorManager::Instance()->SetScheme(scheme);
    window_->ShowOnTop(true);
    ASSERT_TRUE(ShownAt(TopCentre()));
    const QRect area = window_->geometry();
    const QColor surface(ColorManager::Instance()->Color(Surface));
    QImage root;
    ASSERT_TRUE(ProcessEventsUntil([&] {
      root = testsupport::RootImage();
      return !root.isNull() && root.pixelColor(area.left() + 4, area.top() + 24) == surface;
    }));
    for (const QPoint& corner : {area.topLeft(), area.topRight(), area.bottomLeft(),
                                 area.bottomRight()}) {
      EXPECT_EQ(root.pixel(corner) & 0xFFFFFF, kBeneath) << corner.x() << "," << corner.y();
    }
    // Just inside the rounding: the bar.
    EXPECT_EQ(root.pixelColor(area.left() + 8, area.top() + 8), surface);
    EXPECT_EQ(root.pixelColor(area.right() - 8, area.bottom() - 8), surface);
    testsupport::SaveScreenshot(root.copy(area.adjusted(-20, 0, 20, 20)),
                                std::string("floating-bar-") + (compositor ? "composited-" : "") +
                                    (scheme == ColorManager::kDark ? "dark" : "light"));
    window_->HideAndRemember();
  }
}

INSTANTIATE_TEST_SUITE_P(Compositor, BarWindowCornersTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "With" : "Without"; });

// A window shared beneath the floating bar does not count as covered; an unmarked window over
// it does.
TEST_F(BarWindowTest, SharedWindowBeneathStaysUncovered) {
  ASSERT_TRUE(Make());
  capturetest::TestWindow shared;
  ASSERT_TRUE(shared.Create({.x = 700, .y = 0, .width = 500, .height = 300,
                             .overrideRedirect = false}));
  window_->ShowOnTop(true);
  ASSERT_TRUE(ShownAt(TopCentre()));
  ASSERT_TRUE(window_->geometry().intersects(capturetest::FrameOfWindow(display_, shared.Id())));
  EXPECT_FALSE(IsWindowOccluded(shared.Id()));
  capturetest::TestWindow cover;
  ASSERT_TRUE(cover.Create({.x = 800, .y = 100, .width = 100, .height = 100, .seed = 3}));
  EXPECT_TRUE(IsWindowOccluded(shared.Id()));
}

}  // namespace

namespace {

// The position of the window among the root's children, bottom first; -1 when not there.
int StackIndex(uint64_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(x->Get(), xcb_query_tree(x->Get(), x->Root()), nullptr));
  if (!tree) return -1;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < tree->children_len; ++i) {
    if (children[i] == window) return i;
  }
  return -1;
}

// Beside the sharing overlay, which keeps the top too: both go back above a window raised
// later, whichever of them was on top, and neither chases the other.
TEST_F(BarWindowTest, KeptOnTopBesideTheSharingOverlay) {
  ASSERT_TRUE(Make());
  GlobalOverlayLinux overlay;
  ASSERT_TRUE(overlay.Init(nullptr));
  const WId overlayId = overlay.Window()->winId();
  window_->ShowOnTop(true);
  ASSERT_TRUE(ShownAt(TopCentre()));
  ASSERT_EQ(StackIndex(overlayId) + 1, StackIndex(window_->winId()));
  // Unmanaged windows of another client raised in turn: each goes to the very top, right
  // above whichever of ours was there.
  capturetest::TestWindow first;
  ASSERT_TRUE(first.Create({.x = 800, .y = 0, .width = 300, .height = 200}));
  capturetest::TestWindow second;
  ASSERT_TRUE(second.Create({.x = 900, .y = 50, .width = 300, .height = 200, .seed = 2}));
  for (capturetest::TestWindow* raised : {&first, &second, &first}) {
    raised->Raise();
    ASSERT_TRUE(ProcessEventsUntil([&] {
      const int foreign = std::max(StackIndex(first.Id()), StackIndex(second.Id()));
      return StackIndex(overlayId) > foreign && StackIndex(window_->winId()) > foreign;
    }));
  }
}

}  // namespace
