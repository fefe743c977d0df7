// The panel selector: what it shows for each call state and server availability, the share pill
// for each sharing state, the recording pill under the real pointer, and its strip left unmade
// while the main window keeps it hidden.

#include "gui/main-window/panel-selector-widget.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/app/config-manager.h"
#include "gui/main-window/application.h"
#include "gui/session/share-menu.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/utils.h"
#include "main-window-test-support.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"

namespace {

using mainwindowtest::FreshPresence;
using testsupport::Parse;
using testsupport::PngBase64;

// The presence's in-call changes tell the core; the test serves its Service pipe.
class SelectorTest : public ::testing::Test {
 protected:
  // Each test begins with a served pipe, a new presence and no registered viewer widget. The pipe
  // comes first because the presence reports to it.
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    core_.Serve();
    FreshPresence();
    // This pointer is shared between tests and could still name a widget that an earlier test has
    // destroyed.
    Utils::Instance()->ViewerDurationWidget = nullptr;
  }
  void TearDown() override {
    // The shared objects are dropped so that no call state reaches the next test. The pipe stops
    // last, once the presence that reports to it is gone.
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
    core_.Stop();
  }
  testsupport::RecordingPipe core_{"Velnor_Service_CP"};
};

enum class Call { kNone, kHost, kViewer };

// Expects a fresh presence: kNone changes nothing, so a call entered earlier would still stand.
void EnterCall(Call call) {
  PresenceState* presence = PresenceState::Instance();
  if (call == Call::kHost) presence->SetSessionId("session-1");
  if (call == Call::kViewer) presence->SetJoinUser(true, true, false, false, false);
}

TEST_F(SelectorTest, UpdateForCallStateByModeCallAndServerAvailability) {
  // visible, share pill, middle stack shown, its page, which link box offers the other tab.
  enum Page { kAny, kRecording, kCompact };
  // Mode 0 shows the selector only to a host whose server is reachable, mode 1 shows it in each
  // row here, and mode 2 hides it. With mode 0, a host and the server down, the selector is
  // hidden, yet its pill and middle stack keep their own shown flags and the time stays 12:34.
  const struct {
    int mode;
    Call call;
    bool serverDown;
    bool compactRegistered;
    bool visible;
    bool pill;
    bool middle;
    Page page;
    bool contactsLink;  // offered: the session tab is shown
  } rows[] = {
      {0, Call::kNone, false, false, false, false, false, kAny, false},
      {0, Call::kHost, false, false, true, true, true, kRecording, true},
      {0, Call::kViewer, false, false, false, false, false, kAny, false},
      // Hidden as a whole: the host's pill and time stay as they were inside.
      {0, Call::kHost, true, false, false, true, true, kRecording, false},
      {0, Call::kViewer, true, false, false, false, false, kAny, false},
      // Down while in no call: the state names no call, so the call state decides.
      {0, Call::kNone, true, false, false, false, false, kAny, false},
      {1, Call::kViewer, false, true, true, false, true, kCompact, false},
      {1, Call::kViewer, false, false, true, false, false, kAny, false},
      {1, Call::kNone, true, true, true, false, true, kCompact, false},
      {2, Call::kHost, false, false, false, true, true, kRecording, true},
      {2, Call::kNone, false, false, false, false, false, kAny, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("mode " + std::to_string(row.mode) + " call " +
                 std::to_string(static_cast<int>(row.call)) + " down " +
                 std::to_string(row.serverDown) + " compact " +
                 std::to_string(row.compactRegistered));
    // The presence keeps the call and the connection state, so each row needs a new one.
    FreshPresence();
    PanelSelectorWidget selector;
    // Made after the selector, so it leaves the selector's stack before the selector goes.
    QWidget compact;
    Utils::Instance()->ViewerDurationWidget = row.compactRegistered ? &compact : nullptr;
    // A host selector as the main window leaves it before the change.
    selector.UpdateForCallState(0);
    EnterCall(row.call);
    // The second update, now with a session, gives the selector its host look. The later rows with
    // mode 2 or a lost server need that look to show what is kept.
    if (row.call == Call::kHost) selector.UpdateForCallState(0);
    // A marker time: after the update under test it is either still 12:34 or back to 00:00.
    selector.SetSessionDuration(Parse(R"({"duration":"12:34"})"));
    if (row.serverDown) {
      // Reported after the call is entered, because what a lost server means depends on the call
      // going on at that moment.
      PresenceState::Instance()->InConnectionStatus("server_not_available", Json::Value());
    }
    selector.UpdateForCallState(row.mode);
    // These checks read each widget's own hidden flag. The window is never shown, so isVisible()
    // would be false for all of them.
    EXPECT_EQ(!selector.isHidden(), row.visible);
    EXPECT_EQ(!selector.SharePill()->isHidden(), row.pill);
    EXPECT_EQ(!selector.MiddleStack()->isHidden(), row.middle);
    // Rows with kAny have the middle stack hidden, so its current page does not matter and is not
    // checked.
    if (row.page == kRecording) {
      EXPECT_EQ(selector.MiddleStack()->currentWidget(), selector.RecordingBox());
    }
    if (row.page == kCompact) {
      EXPECT_EQ(selector.MiddleStack()->currentWidget(), &compact);
    }
    // One link box is hidden exactly when the other is not: the selector offers the tab that is
    // not on view.
    EXPECT_EQ(!selector.ContactsBox()->isHidden(), row.contactsLink);
    EXPECT_EQ(!selector.SessionBox()->isHidden(), !row.contactsLink);
    // Only hiding for a version refused or an unreachable server during a call keeps the time.
    const bool kept = row.mode == 2 || (row.mode == 0 && row.serverDown && row.call != Call::kNone);
    EXPECT_EQ(selector.TimeLabel()->text(), kept ? "12:34" : "00:00");
    // The widget ends with this round of the loop, so the shared pointer is cleared before it
    // dangles.
    Utils::Instance()->ViewerDurationWidget = nullptr;
  }
}

// The three states run on one selector, so each check also depends on the visibility left by the
// one before.
TEST_F(SelectorTest, ServerAvailabilityHidesForViewerShowsForHost) {
  PanelSelectorWidget selector;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&selector);
  selector.SetServerAvailability("server_not_available_and_in_call_state_native_client");
  EXPECT_TRUE(selector.isHidden());
  // Hiding for a viewer also sends the window to the contact tab, since the session tab can no
  // longer be chosen from here.
  EXPECT_EQ(recorder.Lines(), QStringList{"ShowContactTabWidget()"});
  selector.SetServerAvailability("server_not_available_and_in_call_state_none");
  EXPECT_TRUE(selector.isHidden());
  selector.SetServerAvailability("server_not_available_and_in_call_state_host");
  EXPECT_FALSE(selector.isHidden());
  // Still the one line from the viewer's state: the other two states change no tab.
  EXPECT_EQ(recorder.Lines().size(), 1);
}

// One selector takes all the rows in order, so a row that leaves the icon alone is checked against
// the icon of the row before it.
TEST_F(SelectorTest, SharePillForEachSharingState) {
  PanelSelectorWidget selector;
  const std::string red = PngBase64(32, 32, Qt::red);
  const struct {
    std::string state;
    QString title;
    int iconWidth;  // 0: the icon is left as it was
  } rows[] = {
      {R"({"grab_info":{"grab_mode":"None"}})", "Voice only", 16},
      {R"({"grab_info":{"grab_mode":"Desktop"},"shared_screen_title":{"short_title":"Screen 1"}})",
       "Screen 1", 16},
      {R"({"grab_info":{"grab_mode":"Desktop","follow_mouse":true},
           "shared_screen_title":{"short_title":"Screen 1"}})",
       ShareMenu::FollowMouseText(), 16},
      {R"({"grab_info":{"grab_mode":"Desktop"}})", "", 16},
      {R"({"grab_info":{"grab_mode":"ScreenArea"},
           "shared_screen_area_title":{"short_title":"Top half"}})",
       "Top half", 15},
      {R"({"grab_info":{"grab_mode":"ScreenArea"}})", "Screen area", 15},
      {R"({"grab_info":{"grab_mode":"ScreenArea"},"shared_screen_area_title":{}})", "Screen area",
       15},
      {R"({"grab_info":{"grab_mode":"Window"},"shared_window_title":{"short_title":"<b>Notes</b>"},
           "shared_window_icon":")" + red + "\"}",
       "<b>Notes</b>", 18},
      {R"({"grab_info":{"grab_mode":"Window"}})", "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    // The cache key changes when another pixmap is set, so an equal key shows that the icon was
    // not replaced, even by one of the same size.
    const qint64 before = selector.ShareIcon()->pixmap().cacheKey();
    selector.InCurrentSharingState(Parse(row.state));
    EXPECT_EQ(selector.ShareTitle()->text(), row.title);
    const QPixmap icon = selector.ShareIcon()->pixmap();
    if (row.iconWidth == 0) {
      EXPECT_EQ(icon.cacheKey(), before);
    } else {
      // Icons are brought to the pill's size: the 32x32 window icon ends up 18 wide.
      EXPECT_EQ(icon.width(), row.iconWidth);
    }
  }
  // A window title is another program's text: never read as markup.
  selector.InCurrentSharingState(Parse(R"({"grab_info":{"grab_mode":"Window"},
      "shared_window_title":{"short_title":"<i>x</i>"}})"));
  // The text alone would compare equal in a rich text label too, so the format is checked as well.
  EXPECT_EQ(selector.ShareTitle()->textFormat(), Qt::PlainText);
}

TEST_F(SelectorTest, BrokenWindowIconKeepsThePreviousOneUnknownModeChangesNothing) {
  PanelSelectorWidget selector;
  selector.InCurrentSharingState(Parse(R"({"grab_info":{"grab_mode":"Window"},
      "shared_window_title":{"short_title":"Editor"},"shared_window_icon":")" +
                                       PngBase64(64, 64, Qt::blue) + "\"}"));
  // The key of the one good icon. It has to survive each bad state that follows.
  const qint64 good = selector.ShareIcon()->pixmap().cacheKey();
  testsupport::LogCapture log;
  // None of these texts gives a usable icon. The title must still follow the new window, so a bad
  // icon does not throw away the rest of the state.
  for (const char* icon : {"bm90IGEgcG5n", "!!!", ""}) {
    selector.InCurrentSharingState(Parse(std::string(R"({"grab_info":{"grab_mode":"Window"},
        "shared_window_title":{"short_title":"Other"},"shared_window_icon":")") + icon + "\"}"));
    EXPECT_EQ(selector.ShareIcon()->pixmap().cacheKey(), good) << icon;
    EXPECT_EQ(selector.ShareTitle()->text(), "Other");
  }
  selector.InCurrentSharingState(Parse(R"({"grab_info":{"grab_mode":"Unknown"}})"));
  EXPECT_TRUE(log.Has("PanelSelectorWidget: Grabber mode: Unknown"));
  selector.InCurrentSharingState(Parse(R"({"grab_info":{"grab_mode":"Teleport"}})"));
  // An array where an object is expected. Like the unknown mode before it, it must leave both
  // title and icon alone.
  selector.InCurrentSharingState(Parse(R"([1,2])"));
  EXPECT_EQ(selector.ShareTitle()->text(), "Other");
  EXPECT_EQ(selector.ShareIcon()->pixmap().cacheKey(), good);
}

// Follows the links and then the badges on one selector. Before a tab is chosen neither link is
// offered.
TEST_F(SelectorTest, LinksOfferTheTabNotShownAndBadgesFollow) {
  PanelSelectorWidget selector;
  EXPECT_TRUE(selector.ContactsBox()->isHidden());
  EXPECT_TRUE(selector.SessionBox()->isHidden());
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&selector);
  // The signal is emitted directly, so no display or pointer is needed. Choosing the session tab
  // leaves only the contacts link on offer.
  emit selector.SessionLink()->Clicked();
  EXPECT_FALSE(selector.ContactsBox()->isHidden());
  EXPECT_TRUE(selector.SessionBox()->isHidden());
  emit selector.ContactsLink()->Clicked();
  EXPECT_TRUE(selector.ContactsBox()->isHidden());
  EXPECT_EQ(recorder.Lines(),
            (QStringList{"ShowSessionTabWidget()", "ShowContactTabWidget()"}));
  // Blinking is shared by the badges, so it is set up before one is shown and released at the end
  // of the test.
  NotificationBadgeWidget::InitBlinking();
  // The two badges are shown with different flags, and both must count as active.
  selector.ShowContactsBadge(false);
  EXPECT_TRUE(selector.ContactsBadge()->IsActive());
  selector.ShowSessionBadge(true);
  EXPECT_TRUE(selector.SessionBadge()->IsActive());
  selector.HideContactsBadge();
  selector.HideSessionBadge();
  EXPECT_FALSE(selector.ContactsBadge()->IsActive());
  EXPECT_FALSE(selector.SessionBadge()->IsActive());
  NotificationBadgeWidget::ReleaseBlinking();
}

// The main window's selector, hidden under the sign-in pages, has no strip until a call shows it.
class SelectorInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    ASSERT_TRUE(core_.Start({"--no-gui"}));
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    FreshPresence();
    // A static setting that outlives the window, which is why TearDown puts it back.
    AbstractWindow::SetDesktopName("Default");
  }
  void TearDown() override {
    // The windows go before the shared objects they work with. If the test stopped before making
    // the application, this does nothing.
    app_.reset();
    AbstractWindow::SetDesktopName("");
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
    ConfigManager::DeleteInstance();
  }
  testsupport::CoreStandin core_;
  std::unique_ptr<Application> app_;
};

// Follows one selector from sign-in to a hosted call. Having no child widgets is the sign that its
// strip has not been made.
TEST_F(SelectorInWindowTest, NothingIsMadeUntilAHostedCallShowsTheSelector) {
  app_ = std::make_unique<Application>();
  // Owned by the application and valid only as long as app_ is.
  PanelSelectorWidget* selector = app_->PanelSelector();
  testsupport::SignalRecorder recorder;
  // Attached before signing in, so that tab changes made during the start are counted too.
  recorder.RecordEverySignal(selector);
  app_->GetUserDataFromSignalingServer();
  ASSERT_TRUE(testsupport::WaitExposed(app_.get()));
  // What the window tells a hidden selector is kept, not drawn.
  selector->SetSessionDuration(Parse(R"({"duration":"00:41"})"));
  selector->HideContactsBadge();
  selector->HideSessionBadge();
  selector->InRecordingState("stopped");
  app_->InCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_none"})"));
  EXPECT_TRUE(selector->isHidden());
  EXPECT_TRUE(selector->findChildren<QWidget*>().isEmpty());
  // All the steps so far may ask for the contact tab just once. Updates to a hidden selector must
  // not add tab changes.
  EXPECT_EQ(recorder.Lines(), QStringList{"ShowContactTabWidget()"});

  // The session is entered before the window hears of the host state, in the same order as
  // EnterCall and the update in the table test.
  PresenceState::Instance()->SetSessionId("session-1");
  app_->InCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_host"})"));
  EXPECT_FALSE(selector->isHidden());
  EXPECT_FALSE(selector->findChildren<QWidget*>().isEmpty());
  // The contacts link on offer means the session tab is the one on view.
  EXPECT_FALSE(selector->ContactsBox()->isHidden());
  EXPECT_TRUE(selector->SessionBox()->isHidden());
  // The 00:41 given while hidden is gone: a starting call begins at zero.
  EXPECT_EQ(selector->TimeLabel()->text(), "00:00");
  // The session tab is offered last, as the session starts.
  ASSERT_GT(recorder.Lines().size(), 1);
  EXPECT_EQ(recorder.Lines().back(), "ShowSessionTabWidget()");
}

}  // namespace
