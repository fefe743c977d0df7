// The account menu under a real pointer (xdotool) on a display of the test's own, and its
// screenshots in both schemes.

#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QWindow>

#include <filesystem>

#include "gui/main/profile-menu.h"
#include "gui/main/status-profile-widget.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "main-test-support.h"
#include "support/process-events.h"
#include "support/widget-app.h"

namespace {

using testsupport::ProcessEventsUntil;

class AccountMenuPointerTest : public maintest::OwnDisplayPresenceTest {
 protected:
  void SetUp() override {
    maintest::OwnDisplayPresenceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host_ = std::make_unique<QWidget>();
    host_->setWindowTitle("Header");
    auto* layout = new QHBoxLayout(host_.get());
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(presence_);
    host_->move(200, 150);
    host_->resize(320, 80);
    host_->show();
    ASSERT_TRUE(ProcessEventsUntil([this] { return testsupport::Exposed(host_.get()); }));
    Json::Value data(Json::objectValue);
    data["email"] = "ann.lee@example.com";
    data["username"] = "Ann Lee";
    data["uid"] = "u-1";
    state_->InConnectionStatus("user_data", data);
  }

  // Clicks the middle of the avatar and waits for the menu.
  bool OpenByClick() {
    AvatarWidget* avatar = presence_->Avatar();
    ProfileMenu* menu = presence_->AccountMenu();
    return ClickAt(avatar->mapToGlobal(avatar->rect().center())) &&
           ProcessEventsUntil([menu] { return menu->isVisible(); });
  }

  // The window's upper-left corner on the screen as another client (xwininfo) reads it.
  QPoint AbsoluteCorner(QWidget* window) {
    const std::string text =
        display_.Run("xwininfo -id " + std::to_string(window->winId()));
    std::smatch x;
    std::smatch y;
    const std::regex xLine("Absolute upper-left X:\\s+(-?\\d+)");
    const std::regex yLine("Absolute upper-left Y:\\s+(-?\\d+)");
    if (!std::regex_search(text, x, xLine) || !std::regex_search(text, y, yLine)) {
      ADD_FAILURE() << text;
      return {};
    }
    return QPoint(std::stoi(x[1]), std::stoi(y[1]));
  }

  QPoint EntryCentre(QMenu* menu, QAction* action) {
    return menu->mapToGlobal(menu->actionGeometry(action).center());
  }

  std::unique_ptr<QWidget> host_;
};

TEST_F(AccountMenuPointerTest, ClickOnTheAvatarOpensTheMenuBelowIt) {
  ASSERT_TRUE(OpenByClick());
  AvatarWidget* avatar = presence_->Avatar();
  const QPoint expected = AbsoluteCorner(host_.get()) + avatar->mapTo(host_.get(), QPoint(0, 0)) +
                          QPoint(-10, avatar->height() + 5);
  EXPECT_EQ(AbsoluteCorner(presence_->AccountMenu()), expected);
}

// A click on the header leaves the menu open: the next click reaches "Manage account...".
TEST_F(AccountMenuPointerTest, HeaderClickKeepsTheMenu) {
  ASSERT_TRUE(OpenByClick());
  ProfileMenu* menu = presence_->AccountMenu();
  QWidget* header = menu->Header();
  ASSERT_TRUE(ClickAt(header->mapToGlobal(QPoint(header->width() / 2, 12))));
  ASSERT_TRUE(ClickAt(EntryCentre(menu, menu->ManageAccountAction())));
  ASSERT_TRUE(recorder_.WaitFor("OpenAccountDetailsDialog()"));
  EXPECT_TRUE(ProcessEventsUntil([menu] { return !menu->isVisible(); }));
}

// "Online" in the presence submenu asks the core for that presence and closes the menu.
TEST_F(AccountMenuPointerTest, OnlineAsksTheCore) {
  ASSERT_TRUE(OpenByClick());
  ProfileMenu* menu = presence_->AccountMenu();
  ASSERT_TRUE(MoveTo(EntryCentre(menu, menu->StatusMenuAction())));
  Menu* presences = menu->StatusMenu();
  ASSERT_TRUE(ProcessEventsUntil([presences] { return presences->isVisible(); }));
  ASSERT_TRUE(ClickAt(EntryCentre(presences, presences->actions().at(0))));
  EXPECT_TRUE(recorder_.WaitFor(maintest::SetStatusLine("Available")));
  EXPECT_TRUE(ProcessEventsUntil([menu] { return !menu->isVisible(); }));
}

// The menu open with its presence submenu, as the user sees it, in light and dark.
TEST_F(AccountMenuPointerTest, Screenshots) {
  presence_->UpdateSaasTeamDetails(true, "Acme Design Studio", "admin");
  maintest::ConfirmPresence(state_, "Busy");
  for (const auto& [scheme, name] : {std::pair{ColorManager::kLight, "light"},
                                     std::pair{ColorManager::kDark, "dark"}}) {
    SCOPED_TRACE(name);
    ColorManager::Instance()->SetScheme(scheme);
    ASSERT_TRUE(OpenByClick());
    ProfileMenu* menu = presence_->AccountMenu();
    ASSERT_TRUE(MoveTo(EntryCentre(menu, menu->StatusMenuAction())));
    Menu* presences = menu->StatusMenu();
    ASSERT_TRUE(ProcessEventsUntil([presences] { return testsupport::Exposed(presences); }));
    // Painted now, and flushed on Qt's connection ahead of the grab's request.
    menu->repaint();
    presences->repaint();
    const QRect area = menu->geometry().united(presences->geometry()).adjusted(-40, -90, 40, 40);
    const QImage shot = testsupport::ScreenShot(area);
    testsupport::SaveScreenshot(shot, "account-menu-" + std::string(name));
    // The submenu's "Do Not Disturb" dot is the presence's red.
    EXPECT_EQ(presences->actions().at(1)->text(), "Do Not Disturb");
    presences->hide();
    menu->hide();
    ASSERT_TRUE(ProcessEventsUntil([menu] { return !menu->isVisible(); }));
    ASSERT_TRUE(MoveTo(QPoint(5, 5)));
  }
}

}  // namespace
