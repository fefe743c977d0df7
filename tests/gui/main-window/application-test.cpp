/*
 * Checks how the main window moves between its connection window and the signed-in panel, and what
 * it announces on sign-out and quit. No core takes part: the fixture gathers the window's outgoing
 * statuses, quit signal and saved configurations in lists that the tests compare. Statuses fed in
 * through InConnectionStatusSignal stand for the messages that would normally drive the window.
 */
#include "gui/main-window/application.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/signin/connection-footer-widget.h"
#include "gui/signin/connection-widget.h"
#include "gui/signin/loading-widget.h"
#include "gui/signin/sign-in-widget.h"
#include "gui/signin/signin-timings.h"
#include "signin-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"

using namespace std::chrono_literals;

namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signintest::App();
    // The short delay keeps the loading steps quick, while a poll interval of 60000 ms, one
    // minute, keeps validation polling out of these short tests.
    SetSignInTimings({.loadingDelay = 40ms, .validationPoll = 60000ms});
    // Cleared before the window is built, so the sign-in page starts without an email.
    signintest::SetSetting("server", "user_email", "");
    AbstractWindow::SetDesktopName("Default");
    app_ = std::make_unique<Application>();
    QObject::connect(app_.get(), &Application::OutConnectionStatusSignal,
                     [this](const QString& status, const Json::Value&) {
                       out_.push_back(status.toStdString());
                     });
    QObject::connect(app_.get(), &Application::OutSaveConfigurationSignal,
                     [this](const Json::Value& document) { saved_.push_back(document); });
    // Goes into the same list as the statuses, so a test can check that "quit" is announced before
    // the quit signal.
    QObject::connect(app_.get(), &Application::OutQuitSignal,
                     [this] { out_.push_back("<quit>"); });
    ASSERT_TRUE(signintest::WaitExposed(app_.get()));
  }
  void TearDown() override {
    app_.reset();
    AbstractWindow::SetDesktopName("");
    SetSignInTimings({});
  }

  std::unique_ptr<Application> app_;
  std::vector<std::string> out_;
  std::vector<Json::Value> saved_;
};

TEST_F(ApplicationTest, RelaysStatusesAndActionsOfTheConnectionWindow) {
  EXPECT_EQ(app_->CurrentPage(), app_->Connection());
  emit app_->InConnectionStatusSignal("signin", Json::Value(Json::objectValue));
  EXPECT_EQ(app_->Connection()->CurrentPage(), ConnectionWidget::Page::kSignIn);
  emit app_->InConnectionStatusSignal("not_logged_in", Json::Value());
  // The list holds a single entry, so the earlier "signin" only changed the page and was not
  // passed on.
  EXPECT_EQ(out_, std::vector<std::string>{"not_logged_in"});
  testsupport::LogCapture log;
  emit app_->Connection()->Footer()->OpenMenuSignal(nullptr);
  EXPECT_TRUE(log.Has("Application: open menu"));
}

TEST_F(ApplicationTest, QuitOnABlankSignInPageForgetsTheSessionAndQuits) {
  emit app_->InConnectionStatusSignal("signin", Json::Value(Json::objectValue));
  testsupport::LogCapture log;
  app_->Quit();
  EXPECT_TRUE(log.Has("Application: closing velnor"));
  ASSERT_EQ(saved_.size(), 1u);
  // Quitting with a blank page saves both the email and the session as empty strings, in one
  // document.
  EXPECT_EQ(saved_[0], testsupport::Parse(R"({"server":{"user_email":"","user_session":""}})"));
  EXPECT_EQ(out_, (std::vector<std::string>{"quit", "<quit>"}));
  EXPECT_EQ(app_->Connection()->Loading()->Text(), "Closing Velnor...");
}

TEST_F(ApplicationTest, SignedInPanelAndSignOut) {
  app_->GetUserDataFromSignalingServer();
  EXPECT_EQ(app_->CurrentPage(), app_->SignedInPanel());
  EXPECT_FALSE(app_->Connection()->Loading()->IsPending());
  app_->SignOutSessionRequest();
  EXPECT_EQ(app_->CurrentPage(), app_->Connection());
  EXPECT_EQ(app_->Connection()->Loading()->Text(), "Signing out...");
  // The page and its text change at once, but the status may follow later, so events run until it
  // arrives.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !out_.empty(); }));
  EXPECT_EQ(out_, std::vector<std::string>{"signout"});
  // Returns to the signed-in panel first, so that SignIn() has a page to leave.
  app_->GetUserDataFromSignalingServer();
  app_->SignIn();
  EXPECT_EQ(app_->CurrentPage(), app_->Connection());
}

// A close that is not the window manager's (whose close hides the window, see
// main-window-test) quits: the window stays until the client ends.
TEST_F(ApplicationTest, ProgramCloseQuits) {
  bool quit = false;
  QObject::connect(app_.get(), &Application::OutQuitApplicationSignal, [&] { quit = true; });
  app_->close();
  // The close request is refused: the window only announces the quit and stays on screen.
  EXPECT_TRUE(app_->isVisible());
  EXPECT_EQ(out_, std::vector<std::string>{"quit"});
  EXPECT_TRUE(quit);
}

}  // namespace
