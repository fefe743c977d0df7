// The window of one shared screen on a private X server: layout, pixels, pointer shapes, titles,
// the paused overlay, bringing it to the front, its capture mark, and the viewer's mouse on it
// turned into input events (real pointer input from xdotool, synthesized events for the throttle
// and pixel deltas).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "common/foundation/pipe-frame.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/viewer/screen-share-view.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/share-paused-overlay.h"
#include "share-window-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

namespace sharetest {
namespace {

// The singleton is dropped first, so the record is applied to the instance fetched afterwards and
// not on top of settings left by an earlier call. The value is stored as a JSON boolean.
void SetExcludeSetting(bool exclude) {
  ConfigManager::DeleteInstance();
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "screen_sharing";
  record["configuration_key"] = "exclude_app_from_capture";
  record["configuration_value"] = exclude;
  ConfigManager::Instance()->ApplySetting(record);
}

// The window's mouse events, recorded as compact JSON.
class Inputs : public QObject {
 public:
  // The recorder is the connection's context object, so Qt drops the connection when either the
  // window or the recorder is destroyed, and the lambda cannot run on a dead `this`.
  explicit Inputs(ScreenShareWindow* window) {
    connect(window, &ScreenShareWindow::MouseInputSignal, this,
            [this](const Json::Value& input) { lines.push_back(WriteCompactJson(input)); });
  }
  // Holds the events in order of arrival. Tests clear it between cases and compare whole strings,
  // so key order and number formatting count too.
  std::vector<std::string> lines;
};

// The helpers and the window are public because the table steps reach them through a plain
// ShareWindowTest&. Protected members would not be accessible that way from the subclass that
// TEST_F generates.
class ShareWindowTest : public ShareDisplayTest {
 public:
  // Destroys the window during TearDown, before any fixture destructor runs.
  void TearDown() override { window_.reset(); }

  // A shown window of that client size on the left monitor.
  ScreenShareWindow* Open(int width, int height, const QString& name = "Ann") {
    // A second Open in the same test builds the new window before the old one is destroyed, and a
    // pointer returned earlier then dangles.
    window_ = std::make_unique<ScreenShareWindow>(name);
    window_->move(100, 100);
    window_->resize(width, height);
    EXPECT_TRUE(toolkittest::WaitExposed(window_.get()));
    // On X11 a resize is confirmed asynchronously, so the size is awaited and not read straight
    // after the request. Tests that compute positions from the window size rely on this wait.
    EXPECT_TRUE(ProcessEventsUntil([&] { return window_->size() == QSize(width, height); }));
    return window_.get();
  }
  // Needs Open first, since it dereferences window_. The pixel buffer lives only until this call
  // returns.
  void Frame(uint32_t width, uint32_t height, Bgra left = kRed, Bgra right = kBlue) {
    const std::vector<uint8_t> pixels = TwoHalves(width, height, left, right);
    window_->UpdateFrame(width, height, pixels.data());
  }
  // One visible bar is enough to count as shown, so false means that neither is there.
  bool ScrollBarsShown() {
    return window_->ScrollArea()->horizontalScrollBar()->isVisible() ||
           window_->ScrollArea()->verticalScrollBar()->isVisible();
  }
  // Synthesized straight to the view, as Qt delivers it.
  void SendMove(double x, double y) {
    // The same point serves as local and global position, and no button is held. The X server's
    // pointer is not involved.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent runs the view's handler before it returns, so an input event emitted at once is
    // already recorded when SendMove ends. MoveThrottleTable depends on this to tell immediate
    // moves from delayed ones.
    QCoreApplication::sendEvent(window_->View(), &move);
  }

  std::unique_ptr<ScreenShareWindow> window_;
};

class OneMonitorTest : public ShareWindowTest {
 protected:
  // The work area 1920 x 1040 under a 40-pixel dock.
  void SetUp() override { StartDisplay(true, {kLeftMonitor}, 40); }
};

// Runs on the one-monitor fixture because the size expected for the zoomed window depends on the
// work area.
TEST_F(OneMonitorTest, LayoutTable) {
  // The steps share one window and run in order, so each starts from the size, frame and scale the
  // previous one left. Reordering them changes the expected values. viewAt is not checked when
  // scrollBars is true.
  struct Step {
    const char* name;
    std::function<void(ShareWindowTest&)> act;
    QSize window, view;
    QPoint viewAt;  // in the scroll area's viewport
    bool scrollBars;
  };
  // Fitting keeps the aspect ratio and centres the view. 1920x1080 in 960x600 scales by 0.5 to
  // 960x540, leaving (600 - 540) / 2 = 30 above. 600x600 stays at scale 1 with (960 - 600) / 2 =
  // 180 at the left. In the last step a height of 924 gives a width of 1642, and (1707 - 1642) / 2
  // rounds down to 32.
  const Step steps[] = {
      {"no frame yet: the view takes the window", [](ShareWindowTest&) {}, {960, 600}, {960, 600},
       {0, 0}, false},
      {"scaled to fit between black bars", [](ShareWindowTest& t) { t.Frame(1920, 1080); },
       {960, 600}, {960, 540}, {0, 30}, false},
      {"a narrow frame", [](ShareWindowTest& t) { t.Frame(600, 600); }, {960, 600}, {600, 600},
       {180, 0}, false},
      {"original size at 100 fits the screen", [](ShareWindowTest& t) {
         t.Frame(640, 360);
         t.window_->ShowOriginalSize(100);
       }, {640, 360}, {640, 360}, {0, 0}, false},
      {"zoom 200 of 1920x1080 on a 1920x1040 work area", [](ShareWindowTest& t) {
         t.Frame(1920, 1080);
         // At 200 percent the view is 3840x2160, larger than the work area. The expected window is
         // about 8/9 of that area: 1920 * 8/9 = 1706.7 and 1040 * 8/9 = 924.4. The view no longer
         // fits, so scroll bars are expected.
         t.window_->ShowOriginalSize(200);
       }, {1707, 924}, {3840, 2160}, {0, 0}, true},
      {"scale to fit again", [](ShareWindowTest& t) { t.window_->ScaleToFit(); }, {1707, 924},
       {1642, 924}, {32, 0}, false},
  };
  Open(960, 600);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act(*this);
    EXPECT_TRUE(ProcessEventsUntil([&] { return window_->size() == step.window; }))
        << window_->width() << "x" << window_->height();
    EXPECT_EQ(window_->View()->size(), step.view);
    // The scroll area fills the whole window in every step, so the black bars lie inside it and
    // not beside it.
    EXPECT_EQ(window_->ScrollArea()->geometry(), window_->rect());
    // With scroll bars the view's position depends on the scroll offset, so only its size is
    // compared.
    if (!step.scrollBars) {
      EXPECT_EQ(window_->View()->pos(), step.viewAt);
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return ScrollBarsShown() == step.scrollBars; }));
  }
}

TEST_F(ShareWindowTest, TheSpinnerWaitsForTheFirstFrameAndThePixelsShow) {
  Open(960, 600);
  SpinnerWidget* spinner = window_->Spinner();
  EXPECT_TRUE(spinner->isVisible());
  // Centred in the window: (960 - 48) / 2 = 456 and (600 - 48) / 2 = 276.
  EXPECT_EQ(spinner->geometry(), QRect(456, 276, 48, 48));
  EXPECT_EQ(spinner->Rotation()->state(), QAbstractAnimation::Running);
  // The small 2:1 frame is enlarged 15 times to 960x480, which leaves bars of 60 pixels above and
  // below. The first frame must also stop the animation, not just hide the widget.
  Frame(64, 32);
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_NE(spinner->Rotation()->state(), QAbstractAnimation::Running);
  ScreenShareView* view = window_->View();
  ASSERT_EQ(view->size(), QSize(960, 480));
  // The samples lie at mid-height and far from x = 480, where the two halves meet and filtering
  // could blend their colours.
  EXPECT_TRUE(ProcessEventsUntil([&] {
    const QImage picture = view->grabFramebuffer();
    return picture.pixelColor(100, 240) == QColor(255, 0, 0) &&
           picture.pixelColor(860, 240) == QColor(0, 0, 255);
  }));
  // The bars beside the picture are black.
  const QImage whole = window_->grab().toImage();
  EXPECT_EQ(whole.pixelColor(480, 10), QColor(Qt::black));
  // Asking for the spinner again after a frame must restart the rotation as well as show the
  // widget.
  window_->ShowSpinner();
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_EQ(spinner->Rotation()->state(), QAbstractAnimation::Running);
}

TEST_F(ShareWindowTest, TitlesAndThePausedOverlay) {
  Open(960, 600, "Ann");
  testsupport::SignalRecorder recorder;
  // Recording starts once the window is open, so signals emitted while it was being shown are left
  // out.
  recorder.RecordEverySignal(window_.get());
  EXPECT_EQ(window_->windowTitle(), "Ann's screen");
  // An empty title falls back to the generic text, while the presenter's name stays, as the
  // overlay message further down still needs it.
  window_->SetTitle("");
  EXPECT_EQ(window_->windowTitle(), "Shared screen");
  EXPECT_EQ(window_->PresenterName(), "Ann");
  window_->SetRestriction(Parse(R"({"mode":"control","source_available":false})"));
  EXPECT_TRUE(window_->PausedOverlay()->isVisible());
  EXPECT_EQ(window_->PausedOverlay()->Message(), "Ann minimized or hid the shared window.");
  window_->SetRestriction(Parse(R"({"mode":"control"})"));
  EXPECT_FALSE(window_->PausedOverlay()->isVisible());
  // Only a boolean false brings up the overlay. A missing member or one of another type, like this
  // string, leaves it hidden, yet the restriction is still signalled unchanged, as the recorded
  // lines show.
  window_->SetRestriction(Parse(R"({"source_available":"no"})"));
  EXPECT_FALSE(window_->PausedOverlay()->isVisible());
  window_->AskQuality("low");
  window_->ShowQuality("high");
  // The filter leaves out signals driven by the window manager, whose number and timing vary
  // between runs.
  EXPECT_EQ(recorder.Lines().filter(QRegularExpression("^(Restriction|Quality)")),
            QStringList({R"(RestrictionChanged({"mode":"control","source_available":false}))",
                         R"(RestrictionChanged({"mode":"control"}))",
                         R"(RestrictionChanged({"source_available":"no"}))",
                         R"(QualityAsked("low"))", R"(QualityShown("high"))"}));
  recorder.Clear();
  window_->CloseSilently();
  // Activation changes come and go with the window manager; only the close counts here.
  EXPECT_TRUE(recorder.Lines().filter("ClosedByUser").isEmpty());
  // A second window is closed through the ordinary close(), which must report exactly one
  // ClosedByUser, in contrast to CloseSilently above.
  ScreenShareWindow closedByUser("Bob");
  recorder.RecordEverySignal(&closedByUser);
  ASSERT_TRUE(toolkittest::WaitExposed(&closedByUser));
  closedByUser.close();
  EXPECT_EQ(recorder.Lines().filter("ClosedByUser"), QStringList({"ClosedByUser()"}));
}

// Interaction type x restriction mode x known pictures -> the pointer over the view.
TEST_F(ShareWindowTest, PointerShapeTable) {
  Open(960, 600);
  Frame(1920, 1080);
  // Two kinds of look go through the same SetCursorShape call: this one carries a picture and a
  // hotspot, the next one a tool name and a colour. The table expects the window to remember both
  // side by side.
  PointerLook shape;
  shape.picture = QImage(20, 30, QImage::Format_ARGB32);
  shape.picture.fill(Qt::red);
  shape.hotspot = QPointF(3, 4);
  PointerLook tool;
  tool.tool = "pen";
  tool.color = QColor(0, 128, 255);
  // The expected cursors are drawn for a view 960 wide at this view's pixel ratio. The windows in
  // the table must therefore have a view of that width too, which is asserted for each case.
  const double ratio = window_->View()->devicePixelRatioF();
  const QCursor shapeCursor = CursorImages::DrawToolCursor(shape, 960, ratio);
  const QCursor toolCursor = CursorImages::DrawToolCursor(tool, 960, ratio);
  // The table tells the two cursors apart by hotspot, so equal hotspots would let a wrong cursor
  // pass.
  ASSERT_NE(shapeCursor.hotSpot(), toolCursor.hotSpot());
  enum Shown { kArrow, kShape, kTool };
  struct Case {
    const char* type;
    const char* mode;  // nullptr: no restriction
    bool shapeKnown, toolKnown;
    Shown shown;
  };
  // A restriction mode takes precedence over the interaction type: "control" under "draw" shows
  // the tool, and "draw" under "spotlight" shows the arrow. The mode "none" leaves the type in
  // charge. If the picture that the resulting mode calls for is not known, the arrow stays, as for
  // "draw" with only the shape known.
  const Case cases[] = {
      {"control", nullptr, false, false, kArrow},
      {"control", nullptr, true, false, kShape},
      {"control", nullptr, true, true, kShape},
      {"control", "control", true, true, kShape},
      {"control", "spotlight", true, true, kArrow},
      {"spotlight", nullptr, true, true, kArrow},
      {"draw", nullptr, true, false, kArrow},
      {"draw", nullptr, true, true, kTool},
      {"control", "draw", true, true, kTool},
      {"draw", "spotlight", true, true, kArrow},
      {"control", "none", true, true, kShape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " / " + (c.mode ? c.mode : "-") + " / " +
                 std::to_string(c.shapeKnown) + std::to_string(c.toolKnown));
    // Each case gets a fresh window, because known pictures, type and restriction would otherwise
    // carry over to the next case. The window is never shown; resizing it and giving it a frame is
    // enough to lay out the view.
    ScreenShareWindow window("Ann");
    window.resize(960, 540);
    const std::vector<uint8_t> pixels = TwoHalves(1920, 1080, kRed, kBlue);
    window.UpdateFrame(1920, 1080, pixels.data());
    if (c.shapeKnown) window.SetCursorShape(shape);
    if (c.toolKnown) window.SetCursorShape(tool);
    Json::Value mode(Json::objectValue);
    mode["type"] = c.type;
    window.SetInteractionMode(mode);
    if (c.mode) window.SetRestriction(Parse(std::string(R"({"mode":")") + c.mode + "\"}"));
    QWidget* view = window.View();
    ASSERT_EQ(view->width(), 960);
    if (c.shown == kArrow) {
      // The attribute says whether the widget has a cursor of its own. cursor() alone would not
      // do, since a widget without one reports its parent's.
      EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));
      continue;
    }
    ASSERT_TRUE(view->testAttribute(Qt::WA_SetCursor));
    const QCursor expected = c.shown == kShape ? shapeCursor : toolCursor;
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(view->cursor().hotSpot(), expected.hotSpot());
    EXPECT_EQ(view->cursor().pixmap().size(), expected.pixmap().size());
  }
  // None empties the shape and keeps the tool.
  window_->SetCursorShape(shape);
  // The tool is set last, so the nullopt that follows would remove it if clearing simply undid the
  // latest call. Switching to "draw" afterwards proves that the tool is still there.
  window_->SetCursorShape(tool);
  window_->SetCursorShape(std::nullopt);
  EXPECT_FALSE(window_->View()->testAttribute(Qt::WA_SetCursor));
  window_->SetInteractionMode(Parse(R"({"type":"draw"})"));
  EXPECT_EQ(window_->View()->cursor().hotSpot(), toolCursor.hotSpot());
}

TEST_F(ShareWindowTest, BringToFrontActivatesAndKeepsItAboveForAMoment) {
  Open(640, 360);
  QWidget other;
  other.setWindowTitle("other");
  other.setGeometry(300, 300, 400, 300);
  ASSERT_TRUE(toolkittest::WaitExposed(&other));
  // Another window is made active first and the tested one minimized, so both the activation and
  // the restore must come from BringToFront.
  ASSERT_TRUE(Xdo("windowactivate --sync " + Id(&other)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return ActiveWindow() == Id(&other); }));
  window_->showMinimized();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window_->isMinimized(); }));
  window_->BringToFront();
  EXPECT_TRUE(ProcessEventsUntil([&] { return ActiveWindow() == Id(window_.get()); }));
  EXPECT_FALSE(window_->isMinimized());
  EXPECT_TRUE(ProcessEventsUntil([&] { return StateHasAbove(window_.get()); }));
  // Gone again about a second later.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !StateHasAbove(window_.get()); }, 5s));
  // Losing the above state must not cost the window its activation.
  EXPECT_EQ(ActiveWindow(), Id(window_.get()));
}

TEST_F(ShareWindowTest, TheCaptureMarkFollowsTheSetting) {
  for (bool exclude : {true, false}) {
    SCOPED_TRACE(exclude);
    // The setting is in place before Open creates the window, and each pass creates a new one.
    SetExcludeSetting(exclude);
    Open(320, 200);
    // With the setting off the property must be absent altogether; a value of 0 would fail the
    // comparison.
    EXPECT_EQ(toolkittest::CardinalProperty(window_->winId(), kCaptureExclusionProperty),
              exclude ? std::optional<uint32_t>(1) : std::nullopt);
  }
  // Drops the instance so that the setting does not reach later tests in the same process.
  ConfigManager::DeleteInstance();
}

TEST_F(ShareWindowTest, ActivationChangesAreSignalled) {
  Open(640, 360);
  QWidget other;
  other.setGeometry(800, 300, 300, 200);
  ASSERT_TRUE(toolkittest::WaitExposed(&other));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(window_.get());
  // The other window was shown last and may hold the activation, so the tested window is activated
  // first and then loses it again. That gives one change in each direction.
  ASSERT_TRUE(Xdo("windowactivate --sync " + Id(window_.get())));
  EXPECT_TRUE(recorder.WaitFor("ActiveChanged(true)"));
  ASSERT_TRUE(Xdo("windowactivate --sync " + Id(&other)));
  EXPECT_TRUE(recorder.WaitFor("ActiveChanged(false)"));
}

// Real pointer input on the view: a 1920 x 1080 frame fitted into 960 x 540.
TEST_F(ShareWindowTest, PointerInputBecomesInputEvents) {
  Open(960, 540);
  Frame(1920, 1080);
  // The view fills the window exactly, so coordinates relative to the window are also coordinates
  // in the view. With bars, every expected fraction below would shift.
  ASSERT_EQ(window_->View()->size(), QSize(960, 540));
  Inputs inputs(window_.get());
  const std::string view = Id(window_.get());
  const auto at = [&](int x, int y) { return "mousemove --window " + view + " " +
                                             std::to_string(x) + " " + std::to_string(y); };
  // Waits until the newest recorded event is the given one, since xdotool's input arrives through
  // the X server and Qt's event loop.
  const auto until = [&](const std::string& last) {
    return ProcessEventsUntil([&] { return !inputs.lines.empty() && inputs.lines.back() == last; });
  };
  struct Case {
    const char* name;
    std::string xdotool;
    std::vector<std::string> expected;  // the events after the moves that lead there
  };
  // Positions are fractions of the view: (240, 405) gives 240 / 960 = 0.25 and 405 / 540 = 0.75.
  // The drags end outside, at (1180, 670) and (-220, -130), and are clamped to 1.0 and 0.0. X
  // reports the wheel as buttons 4 and 5, and one click becomes a delta of 120 or -120.
  const Case cases[] = {
      {"left press at the top-left corner", at(0, 0) + " click 1",
       {R"({"btn":1,"type":"mousedown","x":0.0,"y":0.0})",
        R"({"btn":1,"type":"mouseup","x":0.0,"y":0.0})"}},
      {"right", at(240, 405) + " click 3",
       {R"({"btn":3,"type":"mousedown","x":0.25,"y":0.75})",
        R"({"btn":3,"type":"mouseup","x":0.25,"y":0.75})"}},
      {"middle", at(480, 270) + " click 2",
       {R"({"btn":2,"type":"mousedown","x":0.5,"y":0.5})",
        R"({"btn":2,"type":"mouseup","x":0.5,"y":0.5})"}},
      {"a drag past the bottom-right edge",
       at(480, 270) + " mousedown 1 mousemove_relative 700 400 sleep 0.05 mouseup 1",
       {R"({"btn":1,"type":"mouseup","x":1.0,"y":1.0})"}},
      {"a drag past the top-left edge",
       at(480, 270) + " mousedown 1 mousemove_relative -- -700 -400 sleep 0.05 mouseup 1",
       {R"({"btn":1,"type":"mouseup","x":0.0,"y":0.0})"}},
      {"a double click", at(480, 270) + " click --repeat 2 --delay 40 1",
       {R"({"btn":1,"type":"mousedown","x":0.5,"y":0.5})",
        R"({"btn":1,"type":"mouseup","x":0.5,"y":0.5})",
        R"({"btn":1,"type":"mousedown","x":0.5,"y":0.5})",
        R"({"btn":1,"type":"mouseup","x":0.5,"y":0.5})"}},
      {"wheel up", at(480, 270) + " click 4",
       {R"({"delta_x":0,"delta_y":120,"type":"mousewheel","wheel":120,"x":0.5,"y":0.5})"}},
      {"wheel down", at(480, 270) + " click 5",
       {R"({"delta_x":0,"delta_y":-120,"type":"mousewheel","wheel":-120,"x":0.5,"y":0.5})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inputs.lines.clear();
    ASSERT_TRUE(Xdo(c.xdotool));
    ASSERT_TRUE(until(c.expected.back())) << testing::PrintToString(inputs.lines);
    std::vector<std::string> got;
    for (const std::string& line : inputs.lines) {
      // How many moves arrive on the way to the target is not fixed, so they are left out of the
      // comparison.
      if (line.find("mousemove") == std::string::npos) got.push_back(line);
    }
    // Cases with a single expected event compare only the last one; for the drags this skips the
    // press at the centre. The list cannot be empty here, because the awaited last event is not a
    // move.
    if (c.expected.size() == 1) got.erase(got.begin(), got.end() - 1);
    EXPECT_EQ(got, c.expected);
  }
  // The back and forward buttons send nothing; a press after them is the next event.
  inputs.lines.clear();
  // The left click at the end acts as a marker: once its release has arrived, anything sent for
  // buttons 8 and 9 would already be in the list.
  ASSERT_TRUE(Xdo(at(480, 270) + " click 8 click 9 click 1"));
  ASSERT_TRUE(until(R"({"btn":1,"type":"mouseup","x":0.5,"y":0.5})"));
  for (const std::string& line : inputs.lines) {
    EXPECT_TRUE(line.find("mousemove") != std::string::npos || line.find(R"("btn":1)") !=
                std::string::npos) << line;
  }
  // A move without a button pressed.
  inputs.lines.clear();
  // The pointer was left at (480, 270), so this is a real change of position: 135 / 540 = 0.25.
  ASSERT_TRUE(Xdo(at(480, 135)));
  EXPECT_TRUE(until(R"({"type":"mousemove","x":0.5,"y":0.25})"));
}

// Moves at these clock times (ms) -> what leaves at once, and what follows the timer.
TEST_F(ShareWindowTest, MoveThrottleTable) {
  Open(1000, 500);
  qint64 now = 0;
  // Replaces the window's clock with a variable the test sets, so the gaps between moves are
  // exact. The timer that releases a held move still runs in real time, which is why the test
  // waits for it.
  window_->SetClock([&] { return now; });
  Inputs inputs(window_.get());
  struct Move {
    qint64 at;
    int x;
  };
  struct Case {
    const char* name;
    std::vector<Move> moves;
    std::vector<int> atOnce;      // x of the moves emitted during the calls, in order
    std::vector<int> afterTimer;  // x emitted by the move timer
  };
  // In the first case the move at 1000 leaves at once, the one at 1003 is held, and the one at
  // 1006 replaces it, so x = 200 is never sent. A gap of exactly 10 ms is long enough. The cases
  // are about a second apart on the fake clock, so one does not throttle the next.
  const Case cases[] = {
      {"three within 10 ms: the first now, the third after the timer",
       {{1000, 100}, {1003, 200}, {1006, 300}}, {100}, {300}},
      {"10 ms apart: each at once", {{2000, 100}, {2010, 200}, {2020, 300}}, {100, 200, 300}, {}},
      {"one after the timer's move within 10 ms is held again",
       {{3000, 100}, {3001, 200}}, {100}, {200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inputs.lines.clear();
    for (const Move& move : c.moves) {
      // The clock must be set before the move is sent, because the move is handled inside
      // SendMove.
      now = move.at;
      SendMove(move.x, 250);
    }
    std::vector<std::string> expected;
    for (int x : c.atOnce) {
      // The division is done in float and written by the same JSON writer as the recorded events,
      // so the digits carry the same rounding: 0.1f widened to double is not exactly 0.1. Without
      // a frame the view is the whole 1000 pixel wide window.
      expected.push_back(R"({"type":"mousemove","x":)" + WriteCompactJson(Json::Value(x / 1000.0f)) +
                         R"(,"y":0.5})");
    }
    // No events have been processed since the moves, so the timer cannot have fired and only the
    // immediate moves are present.
    EXPECT_EQ(inputs.lines, expected);
    for (int x : c.afterTimer) {
      expected.push_back(R"({"type":"mousemove","x":)" + WriteCompactJson(Json::Value(x / 1000.0f)) +
                         R"(,"y":0.5})");
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return inputs.lines.size() >= expected.size(); }));
    // Nothing else follows.
    ProcessEventsUntil([] { return false; }, 50ms);
    EXPECT_EQ(inputs.lines, expected);
  }
  // A press does not wait for a held move.
  inputs.lines.clear();
  now = 5000;
  SendMove(100, 250);
  now = 5002;
  SendMove(200, 250);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(500, 250), QPointF(500, 250),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window_->View(), &press);
  // Three events are due: the move at 5000, the press, and then the move held at 5002. The press
  // overtakes the held move but does not discard it.
  ASSERT_TRUE(ProcessEventsUntil([&] { return inputs.lines.size() == 3; }));
  EXPECT_NE(inputs.lines[1].find("mousedown"), std::string::npos);
  EXPECT_NE(inputs.lines[2].find("mousemove"), std::string::npos);
}

TEST_F(ShareWindowTest, WheelDeltasTable) {
  Open(1000, 500);
  Inputs inputs(window_.get());
  struct Case {
    QPoint pixels, angle;
    std::string expected;
  };
  // Pixel deltas win whenever they are not zero; otherwise the angle deltas are used. "wheel" is
  // the sum of both axes, so (3, -7) gives -4 although the angle says 120. The position is 250 /
  // 1000 = 0.25 and 250 / 500 = 0.5.
  const Case cases[] = {
      {{0, 0}, {0, 120}, R"({"delta_x":0,"delta_y":120,"type":"mousewheel","wheel":120,"x":0.25,"y":0.5})"},
      {{0, 0}, {-120, 0}, R"({"delta_x":-120,"delta_y":0,"type":"mousewheel","wheel":-120,"x":0.25,"y":0.5})"},
      {{3, -7}, {0, 120}, R"({"delta_x":3,"delta_y":-7,"type":"mousewheel","wheel":-4,"x":0.25,"y":0.5})"},
      {{0, 5}, {0, 0}, R"({"delta_x":0,"delta_y":5,"type":"mousewheel","wheel":5,"x":0.25,"y":0.5})"},
  };
  for (const Case& c : cases) {
    inputs.lines.clear();
    QWheelEvent wheel(QPointF(250, 250), QPointF(350, 350), c.pixels, c.angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window_->View(), &wheel);
    // The event is handled synchronously, so no waiting is needed. The fatal check also guards the
    // index on the next line.
    ASSERT_EQ(inputs.lines.size(), 1u);
    EXPECT_EQ(inputs.lines[0], c.expected);
  }
}

// A frame with smooth ramps, sharp squares and one-pixel lines (sampling a pixel off shows), and
// a band of rows in another colour for the second frame.
constexpr int kPatternWidth = 1280;
constexpr int kPatternHeight = 720;

// Pure function of the position, so the frame sent and the picture expected come from the same
// source. Inside the band, rows 300 to 339, green falls from 250 to 51 and starts over every 200
// columns.
QRgb PatternAt(int x, int y, bool band) {
  if (band && y >= 300 && y < 340) return qRgb(250, 250 - x % 200, 10);
  const int r = x * 255 / (kPatternWidth - 1);
  const int g = y * 255 / (kPatternHeight - 1);
  int b = ((x / 64 + y / 64) % 2) ? 200 : 40;
  // Every 160th column and every 90th row gets full blue over the squares. Such one-pixel lines
  // expose an offset that the slow ramps would hide.
  if (x % 160 == 0 || y % 90 == 0) b = 255;
  return qRgb(r, g, b);
}

// Rows are packed without padding, four bytes per pixel in the order blue, green, red, unused.
std::vector<uint8_t> PatternFrame(bool band) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kPatternWidth) * kPatternHeight * 4);
  uint8_t* p = pixels.data();
  for (int y = 0; y < kPatternHeight; ++y) {
    for (int x = 0; x < kPatternWidth; ++x, p += 4) {
      const QRgb c = PatternAt(x, y, band);
      // The fourth byte is not shown: a stray value must not matter.
      p[0] = qBlue(c), p[1] = qGreen(c), p[2] = qRed(c), p[3] = 7;
    }
  }
  return pixels;
}

// What a linear filter over the whole frame, clamped to its edges, shows at a view pixel of a
// view `viewWidth` x `viewHeight`.
QRgb LinearAt(int x, int y, int viewWidth, int viewHeight, bool band) {
  // Maps pixel centre to pixel centre. In a view 960 wide, x = 0 gives 0.5 * 1280 / 960 - 0.5 =
  // 0.17, a mix of columns 0 and 1. At original size u equals x, so the weight is 0 and the
  // frame's own pixel comes back, which is what allows a tolerance of 0.
  const double u = (x + 0.5) * kPatternWidth / viewWidth - 0.5;
  const double v = (y + 0.5) * kPatternHeight / viewHeight - 0.5;
  const int x0 = std::clamp(static_cast<int>(std::floor(u)), 0, kPatternWidth - 1);
  const int y0 = std::clamp(static_cast<int>(std::floor(v)), 0, kPatternHeight - 1);
  const int x1 = std::min(x0 + 1, kPatternWidth - 1);
  const int y1 = std::min(y0 + 1, kPatternHeight - 1);
  // Where u falls before the first pixel's centre, as it would in an enlarged view, the weight is
  // clamped to 0 and the edge pixel is used unmixed.
  const double fx = std::clamp(u - x0, 0.0, 1.0);
  const double fy = std::clamp(v - y0, 0.0, 1.0);
  // Mixes along x in both rows, then along y, and rounds once at the end so that no intermediate
  // rounding adds to the error.
  auto mix = [&](int (*channel)(QRgb)) {
    const double top =
        channel(PatternAt(x0, y0, band)) * (1 - fx) + channel(PatternAt(x1, y0, band)) * fx;
    const double bottom =
        channel(PatternAt(x0, y1, band)) * (1 - fx) + channel(PatternAt(x1, y1, band)) * fx;
    return static_cast<int>(std::lround(top * (1 - fy) + bottom * fy));
  };
  return qRgb(mix([](QRgb c) { return qRed(c); }), mix([](QRgb c) { return qGreen(c); }),
              mix([](QRgb c) { return qBlue(c); }));
}

// The largest difference in a single colour channel; alpha is ignored.
int Difference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

// The window as the X server shows it (its view's pixels read back from the server).
QImage ServerPicture(QWidget* window) {
  // Lets pending paints run before the server is asked for the window's pixels.
  QCoreApplication::processEvents();
  return window->screen()
      ->grabWindow(window->winId(), 0, 0, window->width(), window->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Scaled to fit (0.75, between black bars), then at original size (pixel for pixel), each
// after a frame that changed only a band of rows: the server shows the frame's pixels at the
// window's scale.
TEST_F(ShareWindowTest, TheServerShowsTheFramesPixelsAtTheWindowsScale) {
  struct Case {
    const char* name;
    std::function<void(ShareWindowTest&)> scale;
    QSize window;
    QRect view;  // in the window
    int tolerance;
  };
  // The fitted case comes first because it relies on the scale the window starts with;
  // ShowOriginalSize changes it for the rest of the test. 1280x720 in 960x600 scales by 0.75 to
  // 960x540, with bars of 30.
  const Case cases[] = {
      {"scaled to fit", [](ShareWindowTest&) {}, {960, 600}, {0, 30, 960, 540}, 3},
      {"original size", [](ShareWindowTest& t) { t.window_->ShowOriginalSize(100); },
       {1280, 720}, {0, 0, 1280, 720}, 0},
  };
  const std::vector<uint8_t> frames[] = {PatternFrame(false), PatternFrame(true)};
  Open(960, 600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives the window the frame's size before the scale is chosen, and puts the first pattern
    // back after a case that ended with the band.
    window_->UpdateFrame(kPatternWidth, kPatternHeight, frames[0].data());
    c.scale(*this);
    // Both sizes must have settled, or the comparison would use positions from the old layout.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return window_->size() == c.window && window_->View()->size() == c.view.size();
    }));
    for (int shown = 0; shown < 2; ++shown) {
      SCOPED_TRACE(shown == 0 ? "first frame" : "a band of rows changed");
      window_->UpdateFrame(kPatternWidth, kPatternHeight, frames[shown].data());
      const bool band = shown == 1;
      // Declared outside the wait so that the screenshot and the checks after it see the results
      // of the last attempt. Each attempt resets them.
      int worst = 0;
      int barPixelsNotBlack = 0;
      QImage picture;
      // The paint reaches the server after a round of events or a few.
      ProcessEventsUntil([&] {
        picture = ServerPicture(window_.get());
        worst = 0;
        barPixelsNotBlack = 0;
        for (int y = 0; y < c.window.height(); ++y) {
          for (int x = 0; x < c.window.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (!c.view.contains(x, y)) {
              // The mask removes the top byte, which is 0xff in an RGB32 image even for black.
              if ((pixel & 0xffffff) != 0) ++barPixelsNotBlack;
              continue;
            }
            const QRgb expected = LinearAt(x - c.view.left(), y - c.view.top(), c.view.width(),
                                           c.view.height(), band);
            worst = std::max(worst, Difference(pixel, expected));
          }
        }
        // A match ends the wait early. If it times out, the ignored result does no harm, because
        // the expectations below judge the last picture taken.
        return worst <= c.tolerance && barPixelsNotBlack == 0;
      });
      // Saved before the checks, so the picture is there whether they pass or fail.
      testsupport::SaveScreenshot(picture, std::string("share-window-pixels-") +
                                               (c.tolerance == 0 ? "original" : "fitted") +
                                               (band ? "-band" : ""));
      EXPECT_EQ(barPixelsNotBlack, 0);
      // Qt's bilinear filter weighs in steps of 1/256 where OpenGL's computes further.
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

class NoWindowManagerTest : public ShareDisplayTest {
 protected:
  void SetUp() override { StartDisplay(false); }
};

// Builds its own window, since this fixture starts the display without a window manager and has no
// Open helper. BringToFront is called once before the window is exposed and once after.
TEST_F(NoWindowManagerTest, KeepingAboveIsLoggedOnceAndTheWindowStillShows) {
  testsupport::LogCapture log;
  ScreenShareWindow window("Ann");
  window.BringToFront();
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  window.BringToFront();
  // Two calls, one log line: the second call must not repeat the message.
  EXPECT_EQ(log.CountContaining("no window manager runs"), 1);
  EXPECT_FALSE(StateHasAbove(&window));
}

}  // namespace
}  // namespace sharetest
