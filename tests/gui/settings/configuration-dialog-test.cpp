// The settings dialog opens on the tab asked for and keeps it when opened without one; its
// tabs show one content at a time; any hide is a close; it fits the screen; a refused change is
// one critical box.

#include <set>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>

#include "contacts-test-support.h"
#include "gui/settings/configuration-dialog.h"
#include "support/color-schemes.h"
#include "support/log-capture.h"
#include "support/process-events.h"

namespace {

using contactstest::OwnDisplayTest;
using testsupport::ProcessEventsUntil;

using ConfigurationDialogTest = OwnDisplayTest;

// The tab contents shown now.
QList<int> ShownTabs(const ConfigurationDialog& dialog) {
  QList<int> shown;
  for (int tab = 0; tab < ConfigurationDialog::kTabCount; ++tab) {
    if (dialog.TabContent(tab)->isVisible()) shown.append(tab);
  }
  return shown;
}

// The section titles the content shows, top to bottom.
QStringList Titles(QWidget* content) {
  QStringList titles;
  for (QLabel* label : content->findChildren<QLabel*>("title")) {
    if (label->isVisible()) titles.append(label->text());
  }
  return titles;
}

TEST_F(ConfigurationDialogTest, OpensOnTheAskedTabAndKeepsIt) {
  ConfigurationDialog dialog;
  EXPECT_EQ(ShownTabs(dialog), QList<int>{});
  dialog.Init();
  dialog.ShowAdvancedTab();
  dialog.Show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&dialog); }));
  EXPECT_EQ(dialog.CurrentTab(), ConfigurationDialog::kAdvanced);
  EXPECT_EQ(ShownTabs(dialog), QList<int>{ConfigurationDialog::kAdvanced});
  EXPECT_EQ(Titles(dialog.TabContent(ConfigurationDialog::kAdvanced)),
            (QStringList{"Network", "Command-line tool"}));
  EXPECT_EQ(dialog.width(), 730);
  EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(dialog.frameGeometry()),
                                          "settings-configuration-dialog"));
  testsupport::LogCapture log;
  ASSERT_EQ(display_.Status("wmctrl -c Preferences"), 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.isVisible(); }));
  EXPECT_TRUE(log.Has("ConfigurationDialog: close event"));
  dialog.Init();
  dialog.Show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&dialog); }));
  EXPECT_EQ(dialog.CurrentTab(), ConfigurationDialog::kAdvanced);
  EXPECT_EQ(ShownTabs(dialog), QList<int>{ConfigurationDialog::kAdvanced});
}

TEST_F(ConfigurationDialogTest, ChangePageOutsideTheTabsShowsNothing) {
  ConfigurationDialog dialog;
  dialog.Show();
  ASSERT_TRUE(ShowActive(&dialog));
  EXPECT_EQ(ShownTabs(dialog), QList<int>{ConfigurationDialog::kGeneral});
  for (const int tab : {-1, 8}) {
    dialog.ChangePage(5);
    EXPECT_EQ(ShownTabs(dialog), QList<int>{5});
    dialog.ChangePage(tab);
    EXPECT_EQ(ShownTabs(dialog), QList<int>{}) << tab;
  }
}

TEST_F(ConfigurationDialogTest, AnyHideIsAClose) {
  ConfigurationDialog dialog;
  dialog.Show();
  ASSERT_TRUE(ShowActive(&dialog));
  testsupport::LogCapture log;
  dialog.hide();
  EXPECT_EQ(log.Count("ConfigurationDialog: close event", kLogVerbose), 1);
}

TEST_F(ConfigurationDialogTest, SecondShowDoesNotMoveIt) {
  ConfigurationDialog dialog;
  dialog.Show();
  ASSERT_TRUE(ShowActive(&dialog));
  // The user moves it; opening it again while it is up leaves it where the user put it.
  ASSERT_EQ(display_.Status("wmctrl -r Preferences -e 0,50,60,-1,-1"), 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.geometry().topLeft() != QPoint(0, 0) &&
                                              dialog.frameGeometry().left() <= 60; }));
  const QPoint moved = dialog.pos();
  dialog.Init();
  dialog.Show();
  ProcessEventsUntil([&] { return dialog.pos() != moved; }, std::chrono::milliseconds(500));
  EXPECT_EQ(dialog.pos(), moved);
}

// The shortcuts' rows scroll only past 400 pixels: below that the list shows them all, though the
// dialog is as high as a taller tab.
TEST_F(ConfigurationDialogTest, TheShortcutsListShowsUpTo400PixelsOfRows) {
  ConfigurationDialog dialog;
  dialog.Init();
  dialog.Show();
  ASSERT_TRUE(ShowActive(&dialog));
  dialog.findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kShortcuts);
  auto* list = dialog.TabContent(ConfigurationDialog::kShortcuts)->findChild<QScrollArea*>();
  ASSERT_NE(list, nullptr);
  const int rows = list->widget()->sizeHint().height();
  ASSERT_GT(rows, 400) << "every row fits: nothing to scroll";
  EXPECT_TRUE(ProcessEventsUntil([&] { return list->viewport()->height() >= 400; }))
      << list->viewport()->height() << " px shown of " << rows;
  EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(dialog.frameGeometry()),
                                          "settings-shortcuts-list"));
}

TEST_F(ConfigurationDialogTest, RefusedChangeShowsOneCriticalBoxKeptFromCapture) {
  ConfigurationDialog dialog;
  dialog.Show();
  ASSERT_TRUE(ShowActive(&dialog));
  const auto mark = [&](WId window) {
    return display_.Run("xprop -id " + std::to_string(window) +
                        " _VELNOR_EXCLUDE_FROM_CAPTURE 2>/dev/null");
  };
  EXPECT_NE(mark(dialog.winId()).find("= 1"), std::string::npos);

  // The box is looked at while it is up, then answered with a real key.
  QStringList boxes;
  std::string boxMark;
  auto* poll = new QTimer(&dialog);
  QObject::connect(poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || !box->isActiveWindow()) return;
    poll->stop();
    boxes.append(box->windowTitle() + ": " + box->text());
    boxMark = mark(box->winId());
    display_.Status("xdotool key Return >/dev/null 2>&1");
  });
  poll->start(10);
  dialog.ConfigManagerError();
  EXPECT_EQ(boxes, QStringList{"Configuration modification: Error while modifying configuration."});
  EXPECT_NE(boxMark.find("= 1"), std::string::npos) << boxMark;

  dialog.ConfigManagerOk();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// An 800x600 desktop: the dialog keeps its least width and never runs past the screen.
class SmallScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_, {.monitors = {QRect(0, 0, 800, 600)}});
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::App();
  }
  testsupport::PrivateDisplay display_;
};

TEST_F(SmallScreenTest, DialogFitsTheScreen) {
  ConfigurationDialog dialog;
  dialog.SetSentryCanBeEnabled(true);
  dialog.ShowAdvancedTab();
  dialog.Show();
  ASSERT_TRUE(testsupport::WaitExposed(&dialog));
  EXPECT_EQ(dialog.width(), 730);
  EXPECT_LE(dialog.height(), 520);
  EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(QRect(0, 0, 800, 600)),
                                          "settings-dialog-800x600"));
}

// Every tab in both schemes on a large and a small desktop, saved to be looked at; the content
// under the tab bar is painted in the scheme's surface colour.
class DesktopSizeTest : public ::testing::TestWithParam<QSize> {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_, {.monitors = {QRect(QPoint(0, 0), GetParam())}});
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::App();
  }
  testsupport::PrivateDisplay display_;
};

TEST_P(DesktopSizeTest, EveryTabInBothSchemes) {
  const std::string size =
      std::to_string(GetParam().width()) + "x" + std::to_string(GetParam().height());
  ConfigurationDialog dialog;
  dialog.SetSentryCanBeEnabled(true);
  dialog.Init();
  dialog.Show();
  ASSERT_TRUE(testsupport::WaitExposed(&dialog));
  for (const auto& [scheme, name] : testsupport::kSchemes) {
    testsupport::SetScheme(scheme);
    const QColor surface(ColorManager::Instance()->Color(PaletteColor::Surface));
    // One height for every tab: the window never jumps as the user goes from tab to tab.
    std::set<int> heights;
    for (int tab = 0; tab < ConfigurationDialog::kTabCount; ++tab) {
      dialog.findChild<QTabBar*>()->setCurrentIndex(tab);
      // The layouts settle on posted requests: run them before the picture is taken.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
      EXPECT_LE(dialog.height(), GetParam().height() - 80);
      EXPECT_EQ(dialog.width(), 730);
      heights.insert(dialog.height());
      const QImage picture = dialog.grab().toImage();
      QWidget* content = dialog.TabContent(tab);
      const QPoint inside = content->mapTo(&dialog, QPoint(2, 2));
      EXPECT_EQ(picture.pixelColor(inside), surface) << tab << " " << name;
      EXPECT_TRUE(testsupport::SaveScreenshot(
          picture, "settings-tab" + std::to_string(tab) + "-" + name + "-" + size));
    }
    EXPECT_EQ(heights.size(), 1u) << name << ": " << *heights.begin() << " to " << *heights.rbegin();
  }
  testsupport::SetScheme(ColorManager::kLight);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopSizeTest,
                         ::testing::Values(QSize(1920, 1080), QSize(800, 600)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return std::to_string(info.param.width()) + "x" +
                                  std::to_string(info.param.height());
                         });

}  // namespace
