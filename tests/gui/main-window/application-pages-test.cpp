// The main window's rows for the panel selector and the rating page, with the output controller
// connected as the tray application connects it and the core stand-in as the core.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "gui/app/config-manager.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/news-card.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/push-button.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/toolkit/emoji-rating.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "main-window-test-support.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/signal-recorder.h"

namespace {

using mainwindowtest::CoreCommandsWhen;
using testsupport::CoreCommands;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

class ApplicationPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    // The show_less value given here is what the first test expects back beside the display time,
    // so the two numbers must change together.
    ASSERT_TRUE(core_.Start({"--no-gui", "--config-set", "rating/show_less=20"}));
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    mainwindowtest::FreshPresence();
    app_ = std::make_unique<Application>();
    output_.SetMainWindow(app_.get());
    output_.ConnectAllSignals();
    app_->GetUserDataFromSignalingServer();
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp; app_ is then null and reset() does
    // nothing. The window goes before the singletons so that its destruction cannot come after
    // theirs.
    app_.reset();
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
    ConfigManager::DeleteInstance();
  }

  testsupport::CoreStandin core_;
  UiOutputController output_;
  std::unique_ptr<Application> app_;
};

TEST_F(ApplicationPagesTest, RatingPageComesUpRecordsTheDisplayAndReturns) {
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(app_.get());
  emit app_->Rating()->ShowSignal();
  // The page does not switch inside the emit: the contacts tab is still current here, and the
  // rating page comes only once events are processed.
  EXPECT_EQ(app_->Tabs()->currentWidget(), app_->ContactTab());
  ASSERT_TRUE(ProcessEventsUntil([&] { return app_->Tabs()->currentWidget() == app_->Rating(); }));
  EXPECT_TRUE(recorder.Lines().contains("OutRatingDisplayed()"));
  const Json::Value stamp = CoreCommandsWhen("update_config_file", 1).at(0)["config_file"]["rating"];
  // Only the type is checked because the time differs on each run. The next check shows that the
  // configured show_less travels in the same update.
  EXPECT_TRUE(stamp["last_displayed"].isInt64());
  EXPECT_EQ(stamp["show_less"], 20);
  // The rating page is not covered at once by a request for the contacts tab.
  app_->ShowContactTabWidget();
  EXPECT_EQ(app_->Tabs()->currentWidget(), app_->Rating());

  emit app_->Rating()->SkipLink()->Clicked();
  // No events are processed in between, so the skip has to switch the page back within the emit
  // itself.
  EXPECT_EQ(app_->Tabs()->currentWidget(), app_->ContactTab());
  EXPECT_EQ(CoreCommandsWhen("rating_is_sent", 1),
            std::vector<Json::Value>{Parse(R"({"type":"rating_is_sent","status":"not_sent"})")});
}

TEST_F(ApplicationPagesTest, ConnectionStatusesReachThePresenceAndTheRatingPage) {
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(app_->Rating());
  emit app_->InConnectionStatusSignal("send_rating_report", Parse(R"({"status":"ok"})"));
  // An "ok" from the server becomes the status "sent" and then closes the page; comparing the
  // whole list fixes that order and rules out further signals.
  EXPECT_EQ(recorder.Lines(), (QStringList{R"(OutRatingIsSent("sent"))", "Close()"}));
  EXPECT_EQ(CoreCommandsWhen("rating_is_sent", 1).at(0)["status"], "sent");
  emit app_->InConnectionStatusSignal("server_not_available", Json::Value());
  // The availability joins the connection status and the call state with "_and_"; no session was
  // set, so the second half is in_call_state_none.
  EXPECT_EQ(PresenceState::Instance()->ServerAvailability(),
            "server_not_available_and_in_call_state_none");
}

TEST_F(ApplicationPagesTest, SelectorFollowsTheCallStateSharingRecordingAndDuration) {
  PanelSelectorWidget* selector = app_->PanelSelector();
  // A non-empty session id makes this a hosted call, which brings up the selector, the share pill
  // and the session tab without waiting for events.
  PresenceState::Instance()->SetSessionId("hosted-1");
  EXPECT_FALSE(selector->isHidden());
  EXPECT_FALSE(selector->SharePill()->isHidden());
  EXPECT_EQ(app_->Tabs()->currentWidget(), app_->SessionTab());
  emit app_->InCurrentSharingStateSignal(Parse(R"({"grab_info":{"grab_mode":"None"}})"));
  EXPECT_EQ(selector->ShareTitle()->text(), "Voice only");
  emit app_->InDurationSessionSignal(Parse(R"({"duration":"01:02"})"));
  EXPECT_EQ(selector->TimeLabel()->text(), "01:02");
  // One duration signal feeds two places: the selector's time label and the report the rating page
  // would send.
  EXPECT_EQ(app_->Rating()->BuildRatingReport()["session_duration"], "01:02");
  emit app_->InRecordingStateSignal("started");
  EXPECT_FALSE(selector->RecordingDot()->isHidden());
  emit selector->OutSessionRecordSignal("stop_request");
  EXPECT_EQ(CoreCommandsWhen("session_record", 1),
            std::vector<Json::Value>{Parse(R"({"type":"session_record","state":"stop_request"})")});

  // Capturing starts only now, so the lines found below come from the end of the call and not from
  // its start.
  testsupport::LogCapture log;
  PresenceState::Instance()->SetSessionId("");
  EXPECT_TRUE(log.Has("Application: in call status changed to in_call_state_none"));
  EXPECT_TRUE(selector->isHidden());
  EXPECT_EQ(app_->Tabs()->currentWidget(), app_->ContactTab());
  // Joining someone else's session shows the selector too, but without the share pill that the
  // hosted session had.
  PresenceState::Instance()->SetJoinUser(true, true, false, false, false);
  EXPECT_FALSE(selector->isHidden());
  EXPECT_TRUE(selector->SharePill()->isHidden());
  emit app_->InIsSaasSignal(true);
  EXPECT_TRUE(log.Has("Application: is saas 1"));
}

TEST_F(ApplicationPagesTest, AfterQuitASessionEndOffersNoRating) {
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(app_->Rating());
  PresenceState* presence = PresenceState::Instance();
  presence->SetSessionId("hosted-2");
  // With a participant counted, an empty session cannot be the reason that no rating is offered.
  presence->SetUsersCount(1);
  app_->Quit();
  presence->SetSessionId("");
  EXPECT_EQ(recorder.Lines(), QStringList{});
  // The end of the session is still reported after the quit. Looking for this command first means
  // the check for an absent session_terminated is not made before the core has heard anything.
  EXPECT_EQ(CoreCommandsWhen("session_stopped", 1).size(), 1u);
  EXPECT_TRUE(CoreCommands("session_terminated").empty());
}

// The rating page as the main window shows it, in both colour schemes.
class ApplicationPagesDisplayTest : public mainwindowtest::OwnDisplayTest {};

// The rating page's controls are made on its first show, through the window's own path, and
// stand as those of a page made with the window stand: each shown or hidden alike, in the same
// place, with the same sheet.
TEST_F(ApplicationPagesDisplayTest, TheRatingPageMadeOnItsFirstShowLooksLikeOneMadeWithTheWindow) {
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start({"--no-gui"}));
  AbstractWindow::SetDesktopName("Default");
  // Copies what is compared out of each widget, because the window and its children are destroyed
  // before the two runs are set side by side.
  struct Child {
    std::string type;
    bool visible;
    QRect geometry;
    QString sheet;
    bool operator==(const Child&) const = default;
  };
  // Runs one whole life of the window, from configuration to deleted singletons, so the second run
  // inherits no state from the first.
  const auto shown = [&](bool made_with_window) {
    EXPECT_TRUE(ConfigManager::Instance()->Init());
    auto app = std::make_unique<Application>();
    RatingWidget* page = app->Rating();
    if (made_with_window) {
      page->EnsureBuilt();
    } else {
      // Guards the premise of the late case: if the page already had children here, both runs
      // would test the same thing.
      EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
    }
    app->GetUserDataFromSignalingServer();
    app->move(40, 40);
    EXPECT_TRUE(testsupport::WaitExposed(app.get()));
    emit page->ShowSignal();
    EXPECT_TRUE(ProcessEventsUntil([&] { return app->Tabs()->currentWidget() == page; }));
    QCoreApplication::processEvents();
    std::vector<Child> children;
    for (QWidget* child : page->findChildren<QWidget*>()) {
      children.push_back({child->metaObject()->className(), child->isVisible(), child->geometry(),
                          child->styleSheet()});
    }
    // Makes sure the page really reached its issues view, since two equally blank pages would also
    // compare equal.
    EXPECT_TRUE(page->SkipLink()->isVisible());
    EXPECT_EQ(page->PageStack()->currentWidget(), page->IssuesPage());
    app.reset();
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
    ConfigManager::DeleteInstance();
    return children;
  };
  const std::vector<Child> whole = shown(true);
  const std::vector<Child> late = shown(false);
  // The lower bound keeps two nearly empty lists from passing, and the equal sizes keep the index
  // below within both.
  ASSERT_GT(whole.size(), 30u);
  ASSERT_EQ(late.size(), whole.size());
  // Children are paired by their position in findChildren, so the order in which the page creates
  // its widgets has to match as well.
  for (size_t i = 0; i < late.size(); ++i) {
    SCOPED_TRACE(testing::Message() << i << " " << whole[i].type);
    EXPECT_EQ(late[i].type, whole[i].type);
    EXPECT_EQ(late[i].visible, whole[i].visible);
    EXPECT_EQ(late[i].geometry, whole[i].geometry);
    EXPECT_EQ(late[i].sheet, whole[i].sheet);
  }
}

TEST_F(ApplicationPagesDisplayTest, ScreenshotsOfTheRatingPage) {
  testsupport::CoreStandin core;
  std::unique_ptr<Application> app = mainwindowtest::SignedInWindowOnScreen(core);
  ASSERT_NE(app, nullptr);
  app->Rating()->Init();
  emit app->Rating()->ShowSignal();
  ASSERT_TRUE(ProcessEventsUntil([&] { return app->Tabs()->currentWidget() == app->Rating(); }));
  // The window's height is fixed: under the what's-new card the rows still stand one below the
  // other, the attachment note whole above the message field, with or without a face chosen.
  ASSERT_TRUE(app->News()->isVisible());
  RatingWidget* page = app->Rating();
  QLabel* note = nullptr;
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (label->text().startsWith("Your machine details")) note = label;
  }
  ASSERT_NE(note, nullptr);
  // The controls may have different parents, so their own geometry is not comparable; mapping to
  // the page gives them one origin.
  const auto inPage = [&](const QWidget* widget) {
    return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
  };
  const auto expectRowsApart = [&] {
    EXPECT_GE(note->height(), 2 * note->fontMetrics().lineSpacing());
    // Nothing of it cut off by the part of the page that holds it.
    EXPECT_EQ(note->visibleRegion().boundingRect(), note->rect());
    // QRect::bottom() is top + height - 1: a note at top 100 with height 40 ends at 139, so a
    // field starting at 140 passes.
    EXPECT_LE(inPage(note).bottom(), inPage(page->MessageField()).top());
    EXPECT_LE(inPage(page->MessageField()).bottom(), inPage(page->SubmitButton()).top());
    EXPECT_LE(inPage(page->SubmitButton()).bottom(), page->height());
  };
  expectRowsApart();
  ScreenshotBothSchemes(app.get(), "rating-page");
  // Indices count from zero, so this is the fourth face. It is clicked before the box is checked,
  // as a user would do it.
  app->Rating()->Faces()->Buttons().at(3)->click();
  app->Rating()->IssueBoxes().at(4)->setChecked(true);
  // Lets pending layout work finish before the rows are measured again.
  QCoreApplication::processEvents();
  expectRowsApart();
  ScreenshotBothSchemes(app.get(), "rating-page-good");
  app->Rating()->Faces()->Buttons().at(4)->click();
  ScreenshotBothSchemes(app.get(), "rating-page-excellent");
  app.reset();
  StatusProfileWidget::DeleteInstance();
  PresenceState::DeleteInstance();
  ConfigManager::DeleteInstance();
}

}  // namespace
