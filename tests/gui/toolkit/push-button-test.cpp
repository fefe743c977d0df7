/*
 * These tests build push buttons and split buttons and compare their size, focus, style sheet,
 * drawn pixels and tool tips with fixed expectations. The first fixture works on widgets that are
 * never put on screen. The second moves and clicks a real pointer on its own display, because
 * hovering and tip delays depend on it. The colour scheme belongs to one shared ColorManager, so
 * tests that read scheme colours set the light scheme first and then switch to dark while the
 * button is alive.
 */
#include "gui/toolkit/push-button.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTimer>
#include <QToolTip>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "toolkit-test-support.h"

namespace {

using namespace std::chrono_literals;
using toolkittest::PixelAt;
using toolkittest::ProcessEventsUntil;
using toolkittest::ResetScheme;

// Qt needs an application object before the first widget is constructed, so App() runs ahead of
// each test body.
class PushButtonTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkittest::App(); }
};

// Each row is one button type with all it fixes. The last row casts 17 to the type and expects
// exactly what the Accent row expects.
TEST_F(PushButtonTest, TheTypeFixesHeightFontFocusAndSheet) {
  ResetScheme(ColorManager::kLight);
  // Measured from a plain QPushButton, so the expected height follows the platform's style and
  // font. The shorter text does not matter, as only the height is compared.
  const int defaultHeight = QPushButton("x").sizeHint().height();
  const struct {
    int type;
    bool flat;
    Qt::CursorShape cursor;
    int height;  // -1: not fixed
    int points;  // -1: the application font
    Qt::FocusPolicy focus;
    bool isDefault, autoDefault;
    const char* background;  // of the button's middle; null: no sheet of its own
  } kCases[] = {
      {PushButton::Accent, true, Qt::PointingHandCursor, 36, 11, Qt::StrongFocus, false, false,
       "accent"},
      {PushButton::Neutral, true, Qt::PointingHandCursor, 36, 11, Qt::NoFocus, false, false,
       "surface"},
      {PushButton::Critical, false, Qt::ArrowCursor, 24, 9, Qt::NoFocus, false, false,
       "critical"},
      {PushButton::DialogDefault, false, Qt::ArrowCursor, -1, -1, Qt::StrongFocus, true, false,
       nullptr},
      {PushButton::Plain, false, Qt::ArrowCursor, -1, -1, Qt::NoFocus, false, false, nullptr},
      {17, true, Qt::PointingHandCursor, 36, 11, Qt::StrongFocus, false, false, "accent"},
  };
  // These two arrays run in parallel: the index of a name in the first is the index of its palette
  // entry in the second.
  const QString colours[] = {"accent", "surface", "critical"};
  const PaletteColor palette[] = {Accent, Surface, Critical};
  for (const auto& c : kCases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    PushButton button("Go", static_cast<PushButton::ButtonType>(c.type));
    EXPECT_EQ(button.isFlat(), c.flat);
    EXPECT_EQ(button.cursor().shape(), c.cursor);
    // A fixed height shows as equal minimum and maximum. Without one, the maximum stays at Qt's
    // own limit and the size hint equals that of the plain button.
    if (c.height > 0) {
      EXPECT_EQ(button.minimumHeight(), c.height);
      EXPECT_EQ(button.maximumHeight(), c.height);
    } else {
      EXPECT_EQ(button.maximumHeight(), QWIDGETSIZE_MAX);
      EXPECT_EQ(button.sizeHint().height(), defaultHeight);
    }
    if (c.points > 0) {
      EXPECT_EQ(button.font().pointSize(), c.points);
    } else {
      EXPECT_EQ(button.font(), QApplication::font());
    }
    EXPECT_EQ(button.focusPolicy(), c.focus);
    EXPECT_EQ(button.isDefault(), c.isDefault);
    if (c.type == PushButton::Plain) {
      EXPECT_FALSE(button.autoDefault());
    }
    // Without a sheet the platform style draws the button, so there is no palette colour to
    // compare and the pixel checks are left out.
    if (!c.background) {
      EXPECT_TRUE(button.styleSheet().isEmpty());
      continue;
    }
    // Names such as @accent stand for palette colours in a sheet, so an '@' left here means that a
    // colour was not filled in.
    EXPECT_FALSE(button.styleSheet().contains('@')) << button.styleSheet().toStdString();
    // At width 100, x = 50 is the middle, and y = 3 lies above the centred text, so the pixel read
    // is background and not part of a letter.
    button.resize(100, button.height());
    for (int i = 0; i < 3; ++i) {
      // The comparison is by text. For "surface" only i = 1 passes, which selects palette[1],
      // Surface.
      if (colours[i] != c.background) continue;
      EXPECT_EQ(PixelAt(&button, 50, 3), QColor(ColorManager::Instance()->Color(palette[i])));
      ColorManager::Instance()->SetScheme(ColorManager::kDark);
      // The expected colour is looked up again after the switch, so this passes only if the
      // existing button has restyled itself.
      EXPECT_EQ(PixelAt(&button, 50, 3), QColor(ColorManager::Instance()->Color(palette[i])));
      // Back to light, or the next row would start in dark and its switch to dark would change
      // nothing.
      ResetScheme(ColorManager::kLight);
    }
  }
}

TEST_F(PushButtonTest, ButtonsWithoutASheetTakeTheWindowsAndKeepItAcrossSchemes) {
  ResetScheme(ColorManager::kLight);
  QWidget window;
  // A parent's sheet also applies to its children, and the QPushButton selector matches
  // subclasses. A background set in a button's own sheet would take precedence over this one.
  window.setStyleSheet("QPushButton { background-color:#123456; border:none; }");
  auto* plain = new PushButton("Plain", PushButton::Plain, &window);
  auto* dialog = new PushButton("OK", PushButton::DialogDefault, &window);
  plain->setGeometry(0, 0, 80, 30);
  dialog->setGeometry(0, 40, 80, 30);
  EXPECT_EQ(PixelAt(plain, 40, 3), QColor("#123456"));
  ColorManager::Instance()->SetScheme(ColorManager::kDark);
  // Still empty after the switch: a scheme change must not give these types a sheet, as that could
  // hide the window's colours.
  EXPECT_TRUE(plain->styleSheet().isEmpty());
  EXPECT_TRUE(dialog->styleSheet().isEmpty());
  EXPECT_EQ(PixelAt(dialog, 40, 3), QColor("#123456"));
}

TEST_F(PushButtonTest, ACustomSheetStaysAsWrittenUntilEmptied) {
  ResetScheme(ColorManager::kLight);
  PushButton button("Go", PushButton::Accent);
  const QString custom = "PushButton { background-color:#00ff00; color:@accent; }";
  button.SetCustomStyleSheet(custom);
  // The text comes back unchanged, @accent included: colour names are filled in only for the
  // built-in sheets, not for a custom one.
  EXPECT_EQ(button.styleSheet(), custom);
  // This is the switch that renews a built-in sheet, so it would overwrite the custom one if the
  // button did not keep the two apart.
  ColorManager::Instance()->SetScheme(ColorManager::kDark);
  EXPECT_EQ(button.styleSheet(), custom);
  button.resize(80, 36);
  EXPECT_EQ(PixelAt(&button, 40, 3), QColor("#00ff00"));
  // An empty sheet brings back that of the type. The scheme is dark by now, so the accent expected
  // below is the dark one, not the one the button was constructed with.
  button.SetCustomStyleSheet(QString());
  EXPECT_TRUE(button.styleSheet().startsWith(
      "PushButton { background-color:" + ColorManager::Instance()->Color(Accent) + ";"));
}

TEST_F(PushButtonTest, APaddedIconKeepsRoomRightOfIt) {
  PushButton button("Text", PushButton::Accent);
  button.setIconSize(QSize(16, 16));
  button.SetIconPadding(8);  // no icon yet: only stored
  EXPECT_EQ(button.iconSize(), QSize(16, 16));
  QPixmap red(16, 16);
  red.fill(Qt::red);
  button.SetButtonIcon(QIcon(red));
  // The padding stored earlier takes effect once there is an icon: 16 + 8 = 24 wide, with the
  // height unchanged.
  EXPECT_EQ(button.iconSize(), QSize(24, 16));
  const QImage shown = button.icon().pixmap(QSize(24, 16)).toImage();
  // The pixel reads below go up to column 23, so a smaller image has to end the test here.
  ASSERT_EQ(shown.size(), QSize(24, 16));
  // Columns 0 to 15 hold the icon and 16 to 23 are transparent. Both sides of the edge are read,
  // so an icon that was stretched or centred in the wider area would fail.
  EXPECT_EQ(shown.pixelColor(8, 8), QColor(Qt::red));
  EXPECT_EQ(shown.pixelColor(15, 8), QColor(Qt::red));
  EXPECT_EQ(shown.pixelColor(16, 8).alpha(), 0);
  EXPECT_EQ(shown.pixelColor(23, 8).alpha(), 0);

  PushButton unpadded("Text", PushButton::Accent);
  unpadded.setIconSize(QSize(16, 16));
  unpadded.SetButtonIcon(QIcon(red));
  EXPECT_EQ(unpadded.iconSize(), QSize(16, 16));
}

TEST_F(PushButtonTest, ASplitButtonIsTwoButtonsAndAOnePixelLine) {
  SplitButton split(32, 40, 20);
  split.adjustSize();
  // The width is 40 + 20 for the buttons, 1 for the line between them and 2 more; the height is
  // likewise the buttons' 30 plus 2.
  EXPECT_EQ(split.size(), QSize(63, 32));
  // findChildren lists siblings in child order, which the checks below rely on: index 0 is the
  // primary button and index 1 the caret.
  const auto buttons = split.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  for (QPushButton* button : buttons) {
    EXPECT_EQ(button->height(), 30);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_NE(split.findChild<QWidget*>("SplitButtonContainer"), nullptr);
  EXPECT_FALSE(split.testAttribute(Qt::WA_StyledBackground));
  split.SetPrimaryToolTip("primary");
  split.SetCaretToolTip("caret");
  EXPECT_EQ(buttons[0]->toolTip(), "primary");
  EXPECT_EQ(buttons[1]->toolTip(), "caret");
}

// ---- Real pointer input on a display of the test's own ------------------------------------

class PushButtonInputTest : public toolkittest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
  }
  // Moves the pointer to (x, y) of the widget.
  bool MoveTo(QWidget* widget, int x, int y) {
    // The pointer tool works in screen coordinates, so the widget's own have to be converted
    // first.
    const QPoint global = widget->mapToGlobal(QPoint(x, y));
    return Xdo("mousemove --sync " + std::to_string(global.x()) + " " +
                        std::to_string(global.y()));
  }
  bool Xdo(const std::string& arguments) { return toolkittest::Xdo(display_, arguments); }
};

// Finds the timer as a child object of the button. The result is null if there is none, and the
// callers use it unchecked.
QTimer* ToolTipTimer(PushButton* button) { return button->findChild<QTimer*>(); }

TEST_F(PushButtonInputTest, TheTipWaitsForARestAndFollowsQuicklyToTheNextButton) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* first = new PushButton("First", PushButton::Neutral);
  auto* second = new PushButton("Second", PushButton::Neutral);
  first->setToolTip("first tip");
  second->setToolTip("second tip");
  layout->addWidget(first);
  layout->addWidget(second);
  window.move(100, 100);
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  // Starts in the window's margin, outside both buttons, so that the next move really enters the
  // first one.
  ASSERT_TRUE(MoveTo(&window, 2, 2));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !first->underMouse(); }));

  ASSERT_TRUE(MoveTo(first, 10, 10));
  ASSERT_TRUE(ProcessEventsUntil([&] { return ToolTipTimer(first)->isActive(); }));
  // With no tip on screen the wait is 500 ms. The timer is already running here, yet nothing may
  // be visible.
  EXPECT_EQ(ToolTipTimer(first)->interval(), 500);
  EXPECT_FALSE(QToolTip::isVisible());
  ASSERT_TRUE(ProcessEventsUntil([&] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), "first tip");

  // With a tip up, the next button's tip follows after the short interval.
  ASSERT_TRUE(MoveTo(second, 10, 10));
  ASSERT_TRUE(ProcessEventsUntil([&] { return ToolTipTimer(second)->isActive(); }));
  EXPECT_EQ(ToolTipTimer(second)->interval(), 50);
  ASSERT_TRUE(ProcessEventsUntil([&] { return QToolTip::text() == "second tip"; }));
}

TEST_F(PushButtonInputTest, LeavingBeforeTheRestShowsNothing) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* button = new PushButton("Button", PushButton::Accent);
  button->setToolTip("tip");
  layout->addWidget(button);
  // Wide margins keep (2, 2) well clear of the button, so moving there is a real leave.
  layout->setContentsMargins(40, 40, 40, 40);
  window.move(100, 100);
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  ASSERT_TRUE(MoveTo(&window, 2, 2));
  ASSERT_TRUE(MoveTo(button, 10, 10));
  // A running QTimer restarts its count when given a new interval, so the start has to be seen
  // before the interval is changed.
  ASSERT_TRUE(ProcessEventsUntil([&] { return ToolTipTimer(button)->isActive(); }));
  // A rest that outlasts any delay of a loaded machine: only the leaving may stop the tip.
  ToolTipTimer(button)->setInterval(3600 * 1000);
  ASSERT_TRUE(MoveTo(&window, 2, 2));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !button->underMouse(); }));
  EXPECT_FALSE(ToolTipTimer(button)->isActive());
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(PushButtonInputTest, TheCaretReportsOnlyItsOwnClickAndCanDropItsHover) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* split = new SplitButton(32, 40, 20);
  layout->addWidget(split);
  window.move(100, 100);
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  int primary = 0, caret = 0;
  QObject::connect(split, &SplitButton::PrimaryClickedSignal, [&] { ++primary; });
  QObject::connect(split, &SplitButton::CaretClickedSignal, [&] { ++caret; });
  QPushButton* caretButton = split->findChildren<QPushButton*>().at(1);
  // The caret is 20 wide and 30 high, so (10, 15) is its middle.
  const QPoint global = caretButton->mapToGlobal(QPoint(10, 15));
  ASSERT_TRUE(Xdo("mousemove --sync " + std::to_string(global.x()) + " " +
                           std::to_string(global.y()) + " click 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return caret == 1; }));
  EXPECT_EQ(primary, 0);
  EXPECT_TRUE(caretButton->underMouse());
  // The pointer has not moved and still rests on the caret. Only Qt's record of the hover is
  // cleared, which is what underMouse() reads.
  split->ClearCaretHover();
  EXPECT_FALSE(caretButton->underMouse());
}

}  // namespace
