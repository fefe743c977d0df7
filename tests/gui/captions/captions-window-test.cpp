/*
 * Runs the captions window on a private X display and checks its text, size, place, dragging,
 * focus and capture exclusion. The fixture brings up the display before the Qt application. A test
 * then gives the window a screen and content, waits until it is exposed, and reads back its
 * geometry or document. Moves pass through the window manager and arrive later, so positions are
 * mostly awaited by processing events before a geometry is kept for comparison.
 */
#include "gui/captions/captions-window.h"

#include <string>
#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTextBlock>

#include <gtest/gtest.h>

#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/captions/caption-lines-view.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/push-button.h"
#include "support/private-display.h"
#include "support/widget-app.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::Xdo;

// Height of the strip reserved at the top of the display. With one monitor the available area then
// starts at y 40, which the drag test asserts before it relies on it.
constexpr int kStrut = 40;

class CaptionsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A non-empty reason skips the test instead of failing it, since GTEST_SKIP in SetUp keeps the
    // test body from running.
    if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
    // Qt reads the work area (the dock's strut) only on a single monitor.
    std::vector<QRect> monitors = {QRect(0, 0, 1280, 800)};
    if (TwoMonitors()) monitors.push_back(QRect(1280, 0, 1024, 768));
    // The display has to be up and exported before the application is requested, because Qt
    // connects to its display when the application object is built. The screen count afterwards
    // confirms that Qt sees this layout.
    ASSERT_TRUE(display_.Start({.monitors = monitors, .topStrut = kStrut, .exportDisplay = true}));
    testsupport::App();
    ASSERT_EQ(QGuiApplication::screens().size(), monitors.size());
  }
  // Lets a derived fixture choose the layout. SetUp runs after construction, so the call there
  // reaches the override, which it would not do from the base constructor.
  virtual bool TwoMonitors() const { return false; }

  QScreen* Screen(int index) const { return QGuiApplication::screens().at(index); }
  // The window's top-left as the window manager placed it.
  QPoint Placed(QWidget* window) const { return window->geometry().topLeft(); }

  testsupport::PrivateDisplay display_;
};

// Each shown line as "speaker|text" with the bold part before the bar.
std::vector<std::string> BoldSplit(const CaptionLinesView* view) {
  std::vector<std::string> lines;
  // A text block is one paragraph of the document, so a caption that broke into two paragraphs
  // would show up as an extra entry in the result.
  for (QTextBlock block = view->Document()->begin(); block.isValid(); block = block.next()) {
    QString bold, plain;
    // A fragment is a run of text in one character format, so its weight decides which side of the
    // bar it goes to. A bold "Ann" followed by normal text gives "Ann|" and then that text.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      (fragment.charFormat().fontWeight() >= QFont::Bold ? bold : plain) += fragment.text();
    }
    lines.push_back((bold + "|" + plain).toStdString());
  }
  return lines;
}

TEST_F(CaptionsWindowTest, LinesAreLiteralAndEmptyPartsHide) {
  CaptionsWindow window;
  window.SetScreen(Screen(0), true);
  window.SetLines({{"<i>Ann</i>", "a < b && \"c\""}, {"Bob", "<b>bold</b>"}});
  window.SetStatus("");
  // isVisible() is also false for a child of a window that is not shown, so the visibility checks
  // below mean something only after this.
  ASSERT_TRUE(testsupport::WaitExposed(&window));
  EXPECT_EQ(BoldSplit(window.CaptionsView()),
            (std::vector<std::string>{"<i>Ann</i>|\u00a0 a < b && \"c\"", "Bob|\u00a0 <b>bold</b>"}));
  // White space runs as markup would lay them out; nothing in a line starts another.
  window.SetLines({{"Ann", "  two\n\nlines\u2029and  a\ttab "}});
  // Leading and trailing white space goes and inner runs become one space, so two line feeds,
  // U+2029, a double space and a tab each leave a single space. Kept as it was, U+2029 would begin
  // a new block in the document.
  EXPECT_EQ(BoldSplit(window.CaptionsView()),
            std::vector<std::string>{"Ann|\u00a0 two lines and a tab"});
  EXPECT_FALSE(window.StatusLabel()->isVisible());
  // Measured with one caption line showing, so the status line by itself has to be lower than
  // that.
  const int withLines = window.height();
  window.SetLines({});
  window.SetStatus("Live captions");
  EXPECT_FALSE(window.CaptionsView()->isVisible());
  EXPECT_TRUE(window.StatusLabel()->isVisible());
  EXPECT_LT(window.height(), withLines) << "the window shrinks to the status line";
}

// A partial caption grows word by word: within its line the window keeps its size and place;
// a word that wraps makes the window taller, still at the bottom centre.
TEST_F(CaptionsWindowTest, APartialCaptionMovesTheWindowOnlyWhenItWraps) {
  CaptionsWindow window;
  window.SetScreen(Screen(0), true);
  window.SetStatus("");
  window.SetLines({{"Ann", "one"}, {"Bob", "a partial"}});
  ASSERT_TRUE(testsupport::WaitExposed(&window));
  // Shown where the window manager first put it; the move to the bottom centre comes after.
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return window.pos() == window.DefaultPosition(); }));
  // Taken after the window has settled at its default position; an earlier value would make the
  // move look like a change caused by the new text.
  const QRect oneLine = window.geometry();
  window.SetLines({{"Ann", "one"}, {"Bob", "a partial caption"}});
  EXPECT_EQ(window.CaptionsView()->Text(), "Ann  one\nBob  a partial caption");
  EXPECT_EQ(window.geometry(), oneLine);
  QString longer = "a partial caption";
  // The length limit ends the loop if the text never wraps: from 17 characters, growing by 11 a
  // pass, it stops after at most 181 passes, and the height check below then fails instead of the
  // test hanging.
  while (window.geometry().height() == oneLine.height() && longer.size() < 2000) {
    longer += " that grows";
    window.SetLines({{"Ann", "one"}, {"Bob", longer}});
  }
  EXPECT_GT(window.height(), oneLine.height());
  // With a greater height and the same bottom edge, the top edge must have moved up.
  EXPECT_EQ(window.geometry().bottom(), oneLine.bottom()) << "the bottom edge stays";
}

TEST_F(CaptionsWindowTest, ProgressShowsOnceAndANewValueDoesNotMoveTheWindow) {
  CaptionsWindow window;
  window.SetScreen(Screen(0), true);
  window.SetStatus("Downloading the captions model: 0%");
  // A progress of -1 hides the bar, while 0 is a real value and shows it empty.
  window.SetProgress(-1);
  ASSERT_TRUE(testsupport::WaitExposed(&window));
  EXPECT_FALSE(window.ProgressBar()->isVisible());
  window.SetProgress(0);
  EXPECT_TRUE(window.ProgressBar()->isVisible());
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return window.pos() == window.DefaultPosition(); }));
  // The bar has just appeared and made the window taller, so the geometry is kept only once the
  // window is back at its default position. Going to 57, and then 57 again, must leave it
  // unchanged.
  const QRect before = window.geometry();
  window.SetProgress(57);
  window.SetProgress(57);
  EXPECT_EQ(window.geometry(), before);
  window.SetProgress(-1);
  EXPECT_FALSE(window.ProgressBar()->isVisible());
  EXPECT_LT(window.height(), before.height());
}

// Puts a second monitor of 1024 by 768 to the right of the first, starting at x 1280.
class CaptionsWindowMonitorsTest : public CaptionsWindowTest {
 protected:
  bool TwoMonitors() const override { return true; }
};

TEST_F(CaptionsWindowMonitorsTest, SitsAtTheBottomCentreOfEachMonitor) {
  CaptionsWindow window;
  window.SetLines({{"Ann", "hello"}});
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    // Nothing has been dragged, so even without a reset the window takes the default place on the
    // new screen.
    window.SetScreen(Screen(index), false);
    ASSERT_TRUE(testsupport::WaitExposed(&window));
    const QRect area = Screen(index)->availableGeometry();
    ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] {
      // Worked for the second monitor with its whole area available: the centre is x 1791 and the
      // bottom row 767, so a window of 600 by 100 belongs at x 1791 - 300 = 1491 and y 767 - 100 -
      // 44 = 623.
      return window.geometry().topLeft() ==
             QPoint(area.center().x() - window.width() / 2, area.bottom() - window.height() - 44);
    })) << window.geometry().x() << "," << window.geometry().y();
  }
}

TEST_F(CaptionsWindowTest, ADragBeyondTheStrutSnapsBackAndTheCloseButtonShowsOnHover) {
  CaptionsWindow window;
  window.SetScreen(Screen(0), true);
  window.SetLines({{"Ann", "drag me"}});
  ASSERT_TRUE(testsupport::WaitExposed(&window));
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return window.pos() == window.DefaultPosition(); }))
      << window.pos().x() << "," << window.pos().y() << " " << window.DefaultPosition().x() << ","
      << window.DefaultPosition().y() << " " << window.geometry().x() << "," << window.geometry().y() << " " << window.height();
  EXPECT_FALSE(window.HideButton()->isVisible());
  // The point has to lie inside the window, both to make the close button appear and to grab the
  // window for the drag.
  const QPoint grip = window.geometry().topLeft() + QPoint(120, 60);
  ASSERT_TRUE(Xdo(display_, "mousemove " + std::to_string(grip.x()) + " " + std::to_string(grip.y())));
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return window.HideButton()->isVisible(); }))
      << "the close button shows while the pointer is over the window";
  // Up beyond the top of the screen, where the dock reserves its strip.
  ASSERT_TRUE(Xdo(display_, "mousedown 1"));
  // Moves in steps of 60 pixels with the button held, so the window receives a series of motions
  // rather than one jump.
  for (int y = grip.y(); y > 5; y -= 60) {
    ASSERT_TRUE(Xdo(display_, "mousemove " + std::to_string(grip.x()) + " " + std::to_string(y)));
  }
  ASSERT_TRUE(Xdo(display_, "mousemove " + std::to_string(grip.x()) + " 2"));
  ASSERT_TRUE(Xdo(display_, "mouseup 1"));
  const QRect area = Screen(0)->availableGeometry();
  ASSERT_EQ(area.top(), kStrut);
  // The grip is 60 pixels below the window's top, so a pointer at y 2 would put the top at -58.
  // The window must come to rest at 40 - 28 = 12 instead.
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return window.pos().y() == area.top() - 28; }))
      << window.pos().y();
  EXPECT_NE(window.UserOffset(), QPoint()) << "the offset the user chose";
  // New content keeps the user's place; the same screen without reset keeps it too.
  const QPoint placed = window.pos();
  window.SetLines({{"Ann", "drag me"}, {"Bob", "and me"}});
  window.SetScreen(Screen(0), false);
  EXPECT_EQ(window.pos(), placed);
  // Takes the pointer off the window, which hides the close button again.
  ASSERT_TRUE(Xdo(display_, "mousemove 1200 700"));
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return !window.HideButton()->isVisible(); }));
  // Passing true drops the user's offset. The position is compared at once, without processing
  // events in between.
  window.SetScreen(Screen(0), true);
  EXPECT_EQ(window.pos(), window.DefaultPosition());
}

TEST_F(CaptionsWindowTest, ShowingTakesNoFocusAndIsAlwaysExcludedFromCapture) {
  // Switches the general setting for hiding the application from capture off, to show that the
  // captions window is excluded regardless of it.
  Json::Value record;
  record["configuration_type"] = "screen_sharing";
  record["configuration_key"] = "exclude_app_from_capture";
  record["configuration_value"] = false;
  ConfigManager::Instance()->ApplySetting(record);
  QLineEdit editor;
  editor.setWindowTitle("typing here");
  ASSERT_TRUE(testsupport::WaitExposed(&editor));
  editor.activateWindow();
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return editor.isActiveWindow(); }));
  // The X server's own record of the focused window, taken before the captions appear. Qt's view
  // is checked as well, through isActiveWindow().
  const std::string focused = display_.Run("xdotool getwindowfocus");
  CaptionsWindow window;
  window.SetScreen(Screen(0), true);
  window.SetLines({{"Ann", "no focus"}});
  ASSERT_TRUE(testsupport::WaitExposed(&window));
  EXPECT_EQ(display_.Run("xdotool getwindowfocus"), focused);
  EXPECT_TRUE(editor.isActiveWindow());
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] {
    return toolkittest::CardinalProperty(window.winId(), kCaptureExclusionProperty) == 1u;
  }));
  // Reads the property a second time with a separate program, so the result does not rest on the
  // test's own reader alone.
  const std::string xprop =
      display_.Run("xprop -id " + std::to_string(window.winId()) + " " + kCaptureExclusionProperty);
  EXPECT_NE(xprop.find("= 1"), std::string::npos) << xprop;
}

}  // namespace
