/*
 * These tests cover two badges: five bars with a tool tip for the connection quality, and a pill
 * with the session clock, a recording dot and a stop request. Bars are judged by rendered pixels,
 * and clicks on them by synthetic mouse events. The pill's hover and click run with a real pointer
 * on a separate display. Both fixtures set the light scheme before each test, since the scheme is
 * shared and one test switches it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/session-badges.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::Palette;

using toolkittest::ProcessEventsUntil;

// Which of the five bars are drawn in the accent colour, read from the pixels of each bar's
// middle column one pixel above the bottom.
std::string FilledBars(NetworkQualityWidget* widget) {
  // The image is in device pixels while the bar positions are in widget units, hence the ratio on
  // both coordinates.
  const QImage image = toolkittest::Render(widget);
  const qreal ratio = widget->devicePixelRatioF();
  std::string bars;
  for (int i = 0; i < 5; ++i) {
    // Bars start 5 units apart and their middle is 1.5 further in: 1.5, 6.5, 11.5, 16.5 and 21.5.
    // With a height of 14 and a ratio of 1 the row read is 12, where even the lowest bar is drawn.
    const QColor color = image.pixelColor(static_cast<int>((5 * i + 1.5) * ratio),
                                          static_cast<int>((widget->height() - 2) * ratio));
    // A '?' marks a pixel of neither colour, so a failed comparison shows a misplaced or wrongly
    // coloured bar as well as a wrong count.
    bars += color == Palette(Accent) ? '#' : color == Palette(NeutralBorder) ? '.' : '?';
  }
  return bars;
}

class SessionBadgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkittest::App();
    toolkittest::ResetScheme(ColorManager::kLight);
  }
};

TEST_F(SessionBadgesTest, QualityLevelsGiveTheirBarsAndToolTips) {
  NetworkQualityWidget widget;
  EXPECT_EQ(widget.size(), QSize(23, 14));
  EXPECT_EQ(widget.Quality(), 0);
  EXPECT_EQ(widget.toolTip(), "Connection problem, trying to reconnect...");
  EXPECT_EQ(FilledBars(&widget), ".....");
  // The level is what is passed in and stored is what Quality() then returns; they differ where
  // the input is out of range.
  struct Case {
    int level;
    int stored;
    const char* bars;
    const char* toolTip;
  };
  const char* unstable = "Your connection quality is unstable, expect high latency / freezes";
  // Levels outside 0 to 5 are clamped: -3 is stored as 0 and 9 as 5. The -3 row stands between the
  // two rows that end at 5, so the last one is a real change and has to set its tool tip again.
  for (const Case& c : {Case{1, 1, "#....", unstable}, Case{2, 2, "##...", unstable},
                        Case{3, 3, "###..", "A relay is used, you may experience some latency"},
                        Case{4, 4, "####.", "Your connection quality is good (NAT)"},
                        Case{5, 5, "#####", "Your connection quality is optimal"},
                        Case{-3, 0, ".....", "Connection problem, trying to reconnect..."},
                        Case{9, 5, "#####", "Your connection quality is optimal"}}) {
    SCOPED_TRACE(c.level);
    widget.SetQuality(c.level);
    EXPECT_EQ(widget.Quality(), c.stored);
    EXPECT_EQ(widget.toolTip(), c.toolTip);
    EXPECT_EQ(FilledBars(&widget), c.bars);
  }
  // The same level again leaves the tool tip as it is, also one set from elsewhere.
  widget.setToolTip("kept");
  // The level is already 5, from the clamped 9, so this call changes nothing.
  widget.SetQuality(5);
  EXPECT_EQ(widget.toolTip(), "kept");
  // The colours are the scheme's at every paint.
  toolkittest::ResetScheme(ColorManager::kDark);
  widget.SetQuality(2);
  // FilledBars compares with the palette of the current scheme, so colours remembered from the
  // light one would read as '?'.
  EXPECT_EQ(FilledBars(&widget), "##...");
  toolkittest::ResetScheme(ColorManager::kLight);
}

TEST_F(SessionBadgesTest, AQualityClickIsAPressAndReleaseInPlace) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* widget = new NetworkQualityWidget();
  layout->addWidget(widget);
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  QSignalSpy clicked(widget, &NetworkQualityWidget::ClickedSignal);
  // Taken from the application, so the cases hold whatever distance is configured.
  const int drag = QApplication::startDragDistance();
  struct Case {
    const char* name;
    QPoint press;
    QPoint release;
    Qt::MouseButton button;
    int clicks;
  };
  // Each refused case breaks one condition. The second moves exactly the drag distance, so the
  // limit itself no longer counts as a click. The third moves only 4 pixels, but x = 24 lies
  // beyond a widget 23 wide.
  for (const Case& c :
       {Case{"in place", QPoint(5, 5), QPoint(6, 6), Qt::LeftButton, 1},
        Case{"moved by the drag distance", QPoint(2, 2), QPoint(2 + drag, 2), Qt::LeftButton, 0},
        Case{"released outside", QPoint(20, 5), QPoint(24, 5), Qt::LeftButton, 0},
        Case{"right button", QPoint(5, 5), QPoint(5, 5), Qt::RightButton, 0}}) {
    SCOPED_TRACE(c.name);
    clicked.clear();
    QTest::mousePress(widget, c.button, {}, c.press);
    // QTest sends the release straight to the widget, even for a point outside it, so the widget
    // itself has to check the position.
    QTest::mouseRelease(widget, c.button, {}, c.release);
    EXPECT_EQ(clicked.size(), c.clicks);
  }
}

TEST_F(SessionBadgesTest, TheDurationPillShowsTheClockAndTheRecordingDot) {
  DurationAndRecordWidget widget;
  auto* label = widget.findChild<QLabel*>("duration");
  auto* dot = widget.findChild<QLabel*>("recording_dot");
  auto* pill = widget.findChild<QWidget*>("pill");
  // The parts are looked up by object name and used without further checks, so a renamed part must
  // end the test here.
  ASSERT_TRUE(label && dot && pill);
  EXPECT_EQ(label->text(), "00:00");
  EXPECT_EQ(pill->height(), 20);
  EXPECT_FALSE(widget.testAttribute(Qt::WA_StyledBackground));
  // Any clock text fits the reserved width: the label does not grow as the digits change.
  const QFontMetrics metrics(label->font());
  // Digits can differ in width, so each one fills a whole clock, from 00:00 to 99:99. If the
  // widest digit fits this way, mixed times fit too.
  for (char digit = '0'; digit <= '9'; ++digit) {
    const QString clock = QString(2, QChar(digit)) + ":" + QString(2, QChar(digit));
    EXPECT_LE(metrics.horizontalAdvance(clock), label->minimumWidth()) << digit;
  }
  widget.SetDuration("01:02");
  EXPECT_EQ(label->text(), "01:02");
  Json::Value value(Json::objectValue);
  value["duration"] = "12:34";
  widget.SetDurationFromJson(value);
  EXPECT_EQ(label->text(), "12:34");
  // An object without the member empties the label; the previous time does not stay.
  widget.SetDurationFromJson(Json::Value(Json::objectValue));
  EXPECT_EQ(label->text(), "");
  // JsonCpp treats looking up a name in a number as an error, so the value's type has to be
  // checked before the member is read.
  widget.SetDurationFromJson(Json::Value(42));
  EXPECT_EQ(label->text(), "");

  widget.HideRecording();
  EXPECT_EQ(widget.toolTip(), "");
  widget.ShowRecording();
  // isHidden() is asked because the widget is never shown: isVisible() would be false for the dot
  // in either state.
  EXPECT_FALSE(dot->isHidden());
  EXPECT_EQ(widget.toolTip(), "The session is currently being recorded");
  widget.HideRecording();
  EXPECT_TRUE(dot->isHidden());
  EXPECT_EQ(widget.toolTip(), "");
  // Only the exact words switch the recording state.
  widget.SetRecordingState("Started");
  // The state is kept as a property of the pill, and the capital S leaves it as it was.
  EXPECT_EQ(pill->property("recording_state").toString(), "stopped");
  EXPECT_TRUE(dot->isHidden());
  widget.SetRecordingState("started");
  EXPECT_EQ(pill->property("recording_state").toString(), "started");
  EXPECT_FALSE(dot->isHidden());
  EXPECT_EQ(pill->cursor().shape(), Qt::PointingHandCursor);
  widget.SetRecordingState("stopped");
  EXPECT_TRUE(dot->isHidden());
  EXPECT_EQ(pill->cursor().shape(), Qt::ArrowCursor);
}

// Real pointer moves and clicks on a display of the test's own.
class DurationPillInputTest : public toolkittest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before going on without a display.
    if (IsSkipped() || HasFatalFailure()) return;
    toolkittest::ResetScheme(ColorManager::kLight);
  }
  // The text in then is appended to the same command, so it needs its leading space: " click 1"
  // clicks as soon as the pointer has arrived.
  bool MoveTo(QWidget* widget, QPoint at, const std::string& then = "") {
    const QPoint global = widget->mapToGlobal(at);
    return toolkittest::Xdo(display_, "mousemove --sync " + std::to_string(global.x()) + " " +
                                          std::to_string(global.y()) + then);
  }
};

TEST_F(DurationPillInputTest, TheRecordingPillOffersStopUnderThePointerAndAsksOnce) {
  QWidget window;
  window.setFixedSize(200, 80);
  auto* widget = new DurationAndRecordWidget(&window);
  // Placed away from the window's corner, so that (5, 5) is outside the pill and serves as the
  // place to leave to.
  widget->move(40, 30);
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  auto* label = widget->findChild<QLabel*>("duration");
  auto* pill = widget->findChild<QWidget*>("pill");
  QSignalSpy requests(widget, &DurationAndRecordWidget::OutSessionRecordSignal);
  const QPoint inside = pill->rect().center();
  // Waits instead of comparing once, because the enter and leave events arrive some time after the
  // pointer has moved.
  auto labelIs = [&](const QString& text) {
    return ProcessEventsUntil([&] { return label->text() == text; });
  };

  // Not recording: hovering changes nothing.
  widget->SetDuration("00:07");
  ASSERT_TRUE(MoveTo(pill, inside));
  ASSERT_TRUE(ProcessEventsUntil([&] { return pill->underMouse(); }));
  EXPECT_EQ(label->text(), "00:07");
  ASSERT_TRUE(MoveTo(&window, QPoint(5, 5)));
  // The pointer has to be seen outside before recording starts, so that the next move is a fresh
  // enter.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !pill->underMouse(); }));

  widget->SetRecordingState("started");
  ASSERT_TRUE(MoveTo(pill, inside));
  EXPECT_TRUE(labelIs("Stop"));
  EXPECT_EQ(pill->property("event_type").toString(), "enter");
  // A tick during the hover is kept for later.
  widget->SetDuration("00:08");
  // The new time is stored while the label keeps offering the stop, and it appears on leaving
  // below.
  EXPECT_EQ(label->text(), "Stop");
  ASSERT_TRUE(MoveTo(&window, QPoint(5, 5)));
  EXPECT_TRUE(labelIs("00:08"));
  EXPECT_EQ(pill->property("event_type").toString(), "leave");

  ASSERT_TRUE(MoveTo(pill, inside + QPoint(1, 0), " click 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return requests.size() > 0; }));
  // The wait ends at the first request, so this makes sure that one click did not send two.
  EXPECT_EQ(requests.size(), 1);
  EXPECT_EQ(requests.at(0).at(0).toString(), "stop_request");
  EXPECT_EQ(pill->property("event_type").toString(), "mouse_button_release");
  EXPECT_EQ(label->text(), "Stop");
  // Asked once: leaving, coming back and clicking again do nothing until the next start.
  ASSERT_TRUE(MoveTo(&window, QPoint(5, 5)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !pill->underMouse(); }));
  // After the request, leaving no longer brings the clock back. The label changes only with the
  // next SetDuration call below.
  EXPECT_EQ(label->text(), "Stop");
  widget->SetDuration("00:09");
  EXPECT_EQ(label->text(), "00:09");
  ASSERT_TRUE(MoveTo(pill, inside, " click 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return pill->underMouse(); }));
  // The wait above can end at the enter event, so events queued behind it are handled before the
  // requests are counted again.
  QCoreApplication::processEvents();
  EXPECT_EQ(label->text(), "00:09");
  EXPECT_EQ(requests.size(), 1);
}

}  // namespace
