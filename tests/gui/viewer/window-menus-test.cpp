// The presenter's restriction button and the window-size entries of a bar's menu, driven with
// real clicks on a display of their own.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/viewer/app-bar-menu-item-widget.h"
#include "gui/viewer/presenter-restriction-widget.h"
#include "gui/viewer/share-window-size-entries.h"
#include "support/process-events.h"
#include "toolkit-test-support.h"

using testsupport::ProcessEventsUntil;

namespace {

// Clicks go to the display as pointer input, not straight to a widget, so a test must run the
// event loop after one before it can check the effect.
class WindowMenusTest : public toolkittest::OwnDisplayTest {
 protected:
  // The point is in the widget's own coordinates. The result is that of the Xdo call and says
  // nothing about the widget having handled the click.
  bool Click(QWidget* widget, QPoint at) {
    const QPoint global = widget->mapToGlobal(at);
    return toolkittest::Xdo(display_, "mousemove --sync " + std::to_string(global.x()) + " " +
                                          std::to_string(global.y()) + " click 1");
  }
  // Waits for the menu first, because an entry's rectangle maps to the right screen position only
  // once the menu stands where it opened.
  bool ClickAction(QMenu* menu, QAction* action) {
    return ProcessEventsUntil([&] { return menu->isVisible(); }) &&
           Click(menu, menu->actionGeometry(action).center());
  }
  // The button runs its menu modally: what the user does in it runs from inside that loop,
  // once the menu is shown.
  void OnceOpen(QMenu* menu, std::function<void()> step) {
    // Owned by the menu, so the timer goes away with it even if the menu never opens.
    auto* poll = new QTimer(menu);
    QObject::connect(poll, &QTimer::timeout, menu, [menu, poll, step] {
      if (!menu->isVisible()) return;
      poll->deleteLater();
      // The step may process events itself, as ClickAction does. A timer still running would fire
      // again in there and start the step a second time; deleteLater alone acts too late to stop
      // that.
      poll->stop();
      step();
    });
    poll->start(10);
  }
};

// Bold type marks the current mode. Callers compare the whole list with one text, which also shows
// that no second entry is still bold.
QStringList BoldEntries(QMenu* menu) {
  QStringList bold;
  for (QAction* action : menu->actions()) {
    if (action->font().bold()) bold << action->text();
  }
  return bold;
}

// Sets modes from code first and expects no signal, then picks an entry with the pointer, then
// hides the bar under an open menu. The order matters: the last check counts on exactly one
// earlier pick.
TEST_F(WindowMenusTest, TheRestrictionButtonShowsTheModeAndReportsAPick) {
  QWidget bar;
  auto* layout = new QVBoxLayout(&bar);
  auto* restriction = new PresenterRestrictionWidget();
  layout->addWidget(restriction);
  std::vector<QString> picked;
  QObject::connect(restriction, &PresenterRestrictionWidget::RestrictionChangedSignal,
                   [&](const QString& mode) { picked.push_back(mode); });
  bar.move(200, 150);
  ASSERT_TRUE(toolkittest::WaitExposed(&bar));
  Menu* menu = restriction->PopupMenu();

  // The state before SetMode is first called: "control", which the menu shows as "Shared control".
  EXPECT_EQ(restriction->Mode(), "control");
  EXPECT_EQ(BoldEntries(menu), QStringList{"Shared control"});
  EXPECT_EQ(restriction->toolTip(), "Restrict interaction mode for the participants");
  struct Case {
    QString mode, bold, tooltip;
  };
  // "watch_only" is the odd row: Mode() must return it unchanged while the bold entry is the one
  // "control" has. The tooltip differs for "draw_together" alone.
  const Case cases[] = {
      {"draw_together", "Draw together", "Set everybody (including you) to draw mode"},
      {"spotlight", "Spotlight (guests only)", "Restrict interaction mode for the participants"},
      {"watch_only", "Shared control", "Restrict interaction mode for the participants"},
      {"none", "No control", "Restrict interaction mode for the participants"},
  };
  for (const Case& c : cases) {
    restriction->SetMode(c.mode);
    EXPECT_EQ(restriction->Mode(), c.mode);
    EXPECT_EQ(BoldEntries(menu), QStringList{c.bold}) << c.mode.toStdString();
    EXPECT_EQ(restriction->toolTip(), c.tooltip);
  }
  // The signal stands for the user's picks; the SetMode calls above must not have raised it.
  EXPECT_TRUE(picked.empty());

  // A real pick: the menu opens centred 8 px under the button, "Draw (guests only)" is
  // reported once and shown.
  restriction->SetMode("control");
  const QPoint under = restriction->mapToGlobal(QPoint(0, 0));
  QRect opened;
  OnceOpen(menu, [&] {
    // Read while the menu is open, since the pick on the next line closes it.
    opened = menu->geometry();
    ClickAction(menu, menu->actions().at(3));
  });
  ASSERT_TRUE(Click(restriction, QPoint(17, 14)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !picked.empty(); }));
  // With the button's top at y = 150, for example, the menu's top has to be at 150 + 28 + 8 = 186.
  // The horizontal check allows 2 px to either side of the button's middle.
  EXPECT_EQ(opened.top(), under.y() + 28 + 8);
  EXPECT_NEAR(opened.center().x(), under.x() + 17, 2);
  EXPECT_EQ(picked, std::vector<QString>{"draw"});
  EXPECT_EQ(BoldEntries(menu), QStringList{"Draw (guests only)"});
  EXPECT_FALSE(menu->isVisible());

  // The bar goes away while the menu is open: the menu closes with it.
  bool wasOpen = false;
  OnceOpen(menu, [&] {
    wasOpen = true;
    bar.hide();
  });
  ASSERT_TRUE(Click(restriction, QPoint(17, 14)));
  // The menu is also invisible before it opens, so without wasOpen this wait could end at once and
  // prove nothing.
  ASSERT_TRUE(ProcessEventsUntil([&] { return wasOpen && !menu->isVisible(); }));
  // Still the one pick from before: closing the menu this way reports no mode.
  EXPECT_EQ(picked.size(), 1u);
}

// Starts and ends on scheme 1, so the change to scheme 2 does not stay behind for the tests that
// follow.
TEST_F(WindowMenusTest, ASchemeChangeRecoloursTheMenuIconsAndKeepsTheMode) {
  toolkittest::ResetScheme(1);
  PresenterRestrictionWidget restriction;
  restriction.SetMode("spotlight");
  const QImage light = restriction.PopupMenu()->actions().at(0)->icon().pixmap(16, 16).toImage();
  toolkittest::ResetScheme(2);
  // Compares pixels, as QImage does, and keeps asking while events run, so the icons need not be
  // redrawn before ResetScheme returns.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return restriction.PopupMenu()->actions().at(0)->icon().pixmap(16, 16).toImage() != light;
  }));
  EXPECT_EQ(restriction.Mode(), "spotlight");
  EXPECT_EQ(BoldEntries(restriction.PopupMenu()), QStringList{"Spotlight (guests only)"});
  toolkittest::ResetScheme(1);
}

// One menu goes through four choices in a row. Each signal appends to one list, so every wait for
// a size depends on the steps before it.
TEST_F(WindowMenusTest, TheSizeEntriesKeepOneSizeCheckedAndReportTheChoice) {
  Menu menu;
  QAction* last = menu.addAction("Leave");
  // Declared after the menu, so it is destroyed before the menu it was given.
  ShareWindowSizeEntries entries(&menu, last);
  // Inserted before the given action, in order, with a separator.
  const QList<QAction*> actions = menu.actions();
  // Fullscreen is at 0, fit at 1, the separator at 3 and "Leave" at 4. The clicks below rely on
  // these positions.
  ASSERT_EQ(actions.size(), 5);
  EXPECT_EQ(actions[0]->text(), "Toggle fullscreen");
  EXPECT_TRUE(actions[3]->isSeparator());
  EXPECT_EQ(actions[4], last);
  EXPECT_TRUE(entries.ScaleRow()->IsChecked());
  EXPECT_FALSE(entries.ZoomRow()->IsChecked());

  std::vector<std::string> seen;
  QObject::connect(&entries, &ShareWindowSizeEntries::FullscreenSignal,
                   [&] { seen.push_back("fullscreen"); });
  QObject::connect(&entries, &ShareWindowSizeEntries::ScaleToFitSignal,
                   [&] { seen.push_back("fit"); });
  QObject::connect(&entries, &ShareWindowSizeEntries::OriginalSizeSignal,
                   [&](uint zoom) { seen.push_back("original " + std::to_string(zoom)); });
  // popup() returns at once, unlike the restriction button's modal menu, so the clicks can simply
  // follow it.
  const auto open = [&] {
    menu.popup(QPoint(300, 200));
    return ProcessEventsUntil([&] { return menu.isVisible(); });
  };

  // The zoom's own "+" while "Scale to fit window" is checked: original size at the new zoom.
  ASSERT_TRUE(open());
  QPushButton* plus = entries.ZoomRow()->ZoomInButton();
  ASSERT_TRUE(ProcessEventsUntil([&] { return plus->isVisible(); }));
  ASSERT_TRUE(Click(plus, plus->rect().center()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !seen.empty(); }));
  // The signal carries the zoom after the step, 125, and the check mark moves from the fit row to
  // the zoom row.
  EXPECT_EQ(seen, std::vector<std::string>{"original 125"});
  EXPECT_FALSE(entries.ScaleRow()->IsChecked());
  EXPECT_TRUE(entries.ZoomRow()->IsChecked());
  // Closed by hand so that the next open() waits for a new showing; with the menu still up its
  // check would pass immediately.
  menu.hide();

  // Back to fit, then "Original size" chosen at 150 %.
  ASSERT_TRUE(open());
  ASSERT_TRUE(ClickAction(&menu, actions[1]));
  ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 2; }));
  EXPECT_TRUE(entries.ScaleRow()->IsChecked());
  EXPECT_FALSE(entries.ZoomRow()->IsChecked());
  // Setting the zoom from code adds nothing to the list. The value shows up when the row itself is
  // clicked below, as "original 150".
  entries.ZoomRow()->SetZoom(150, false);
  menu.hide();
  ASSERT_TRUE(open());
  ASSERT_TRUE(Click(entries.ZoomRow(), QPoint(20, entries.ZoomRow()->height() / 2)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 3; }));
  menu.hide();

  // Fullscreen changes no check mark.
  ASSERT_TRUE(open());
  ASSERT_TRUE(ClickAction(&menu, actions[0]));
  ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 4; }));
  // Comparing the whole list also catches a signal sent twice or out of order, which the waits on
  // its size could miss.
  EXPECT_EQ(seen, (std::vector<std::string>{"original 125", "fit", "original 150", "fullscreen"}));
  EXPECT_FALSE(entries.ScaleRow()->IsChecked());
  EXPECT_TRUE(entries.ZoomRow()->IsChecked());
}

}  // namespace
