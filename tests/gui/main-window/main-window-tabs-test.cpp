// The main window's tabs and pages: the call state's marks, the rating prompt, the transcript
// hand-over, the badges of the panel selector, the update entry and the help site.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-transcript-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/settings/meeting-link-dialog.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/notification-manager.h"
#include "main-window-test-support.h"
#include "support/core-standin.h"
#include "support/fake-browser.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::Parse;
using testsupport::ProcessEventsUntil;
using testsupport::SignalRecorder;

// Compares the whole caption, so the dots in "Check for updates..." are part of the key. Hidden
// actions are found too, which the tests rely on for entries the window has hidden; an unknown
// text gives null.
QAction* MenuEntry(Application* app, const QString& text) {
  for (QAction* action : app->MainMenu()->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// Searches the application's top-level widgets, which include hidden ones, so a dialog that exists
// but is closed is still found. Null means that no such dialog has been made.
MeetingLinkDialog* LinkDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<MeetingLinkDialog*>(widget)) return dialog;
  }
  return nullptr;
}

// Looks through all descendants, not just direct children, and wants the label's full text. A
// hidden label counts as well, so this tells what a page holds rather than what is on screen.
bool HasLabel(QWidget* widget, const QString& text) {
  for (QLabel* label : widget->findChildren<QLabel*>()) {
    if (label->text() == text) return true;
  }
  return false;
}

// Matches on the signal's name alone, whatever its arguments, and the name keeps its "Signal"
// ending. The lines from the recorder's Lines() are written without that ending.
int Count(const SignalRecorder& recorder, const QString& name) {
  int count = 0;
  for (const auto& signal : recorder.Signals()) count += signal.name == name ? 1 : 0;
  return count;
}

// The window's capture mark as the X server holds it ("1" while excluded, else empty).
std::string CaptureMark(WId window) {
  const std::string command =
      "xprop -id " + std::to_string(window) + " " + kCaptureExclusionProperty + " 2>/dev/null";
  std::string text;
  // If the command can't be started the text stays empty, which the code below reads as no mark.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  // A property that is set is printed as name, type, "=" and value. Output without "=" therefore
  // means that the window is gone or the property isn't set, and both count as not excluded.
  if (text.find('=') == std::string::npos) return "";
  // Skips the equals sign and the space after it: from "NAME(CARDINAL) = 1" and a line break this
  // keeps "1" and the break, which the loop below removes.
  text = text.substr(text.find('=') + 2);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A badge as the user sees it over two ticks of the blink timer.
enum class Badge { kHidden, kSteady, kBlinking };

// Samples the label in two successive phases: lit in both is steady, anything else counts as
// blinking. An inactive badge returns before the phase is touched. BlinkStep is static, so the
// caller needs no badge object to advance the blink.
Badge Look(NotificationBadgeWidget* badge) {
  if (!badge->IsActive()) return Badge::kHidden;
  // isVisibleTo asks whether the label would show if the badge did. isVisible would be false
  // throughout the badge test, which never shows the main window.
  const bool first = badge->Label()->isVisibleTo(badge);
  NotificationBadgeWidget::BlinkStep();
  const bool second = badge->Label()->isVisibleTo(badge);
  // Completes the pair of steps, so that a blink of two phases is back where it began and one call
  // of Look doesn't shift the phase for the next.
  NotificationBadgeWidget::BlinkStep();
  return first && second ? Badge::kSteady : Badge::kBlinking;
}

class MainWindowTabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test uses app_ while it is
    // null. TearDown still runs then, and resetting an empty pointer does no harm.
    ASSERT_NE(testsupport::App(), nullptr);
    ASSERT_TRUE(core_.Start({"--no-gui"}));
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    mainwindowtest::FreshPresence();
    // The window shows itself only while the desktop has exactly this name; without this line
    // app_->show() would leave it hidden.
    AbstractWindow::SetDesktopName("Default");
    app_ = std::make_unique<Application>();
    // The manager is handed a plain pointer to the window, so it is set up after the window exists
    // and deleted before the window goes.
    NotificationManager::Instance()->Init(app_.get());
  }
  void TearDown() override {
    NotificationManager::DeleteInstance();
    app_.reset();
    // The name is static and would outlive this fixture, so it is put back to empty for whatever
    // runs next in the process.
    AbstractWindow::SetDesktopName("");
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
    ConfigManager::DeleteInstance();
  }
  // The page in the inner tab stack, meant for comparing by pointer. It doesn't tell which of the
  // window's outer pages, such as the sign-in or profile page, is in front.
  QWidget* Current() const { return app_->Tabs()->currentWidget(); }
  // Feeds a contact event in through the window's own incoming signal. The address is the same
  // each time, so "added" answers the request that "approval" raised. The type is pasted into the
  // JSON unescaped and must be a plain word.
  void ApprovalEvent(const char* type) {
    emit app_->InMessageContactSignal(Parse(std::string(R"({"input":{"action":"event"},)") +
                                            R"("output":{"type":")" + type +
                                            R"(","email":"ada@example.org"}})"));
  }

  testsupport::CoreStandin core_;
  std::unique_ptr<Application> app_;
};

TEST_F(MainWindowTabsTest, CallStateMarksTheSelectorTheMenuAndTheMeetingButton) {
  ContactTabWidget* contacts = app_->ContactTab();
  QAction* remoteDesktop = MenuEntry(app_.get(), "Join a remote desktop");
  ASSERT_NE(remoteDesktop, nullptr);
  // Offered, as the core's remote-desktop setting makes it: a hidden entry is never enabled.
  remoteDesktop->setVisible(true);
  // A chat message has to be there before the first row, or the chatWaiting column would have
  // nothing to report in the host state.
  app_->SessionTab()->AddChatMessage(Parse(R"({"session_token":"7"})"), Parse(R"({"text":"hi"})"));
  // Asks as if the contacts tab were in view and no click had been made, so that the unread
  // message isn't being looked at.
  const Json::Value request = Parse(R"({"current_tab":"contact_tab","is_user_click":false})");
  // Applied in order: "unchanged" is measured against the row before.
  const struct {
    const char* data;
    // Empty for the row whose data has no in_call_state. That row keeps the selector, the watching
    // mark and the remote-desktop entry of the row before; only the tooltip changes, from "Start
    // an instant meeting" to "Get meeting link".
    const char* logged;
    bool selectorShown;
    bool watching;
    bool chatWaiting;
    bool remoteDesktopEnabled;
    const char* tooltip;
    bool meetingEnabled;
    // How often this one row asks for the sharing state: only becoming host does, and once. The
    // recorder is made anew in each pass, so the numbers don't add up over the rows.
    int sharingAsked;
  } rows[] = {
      {R"({"in_call_state":"in_call_state_host"})", "in_call_state_host", false, false, true, false,
       "Get meeting link", true, 1},
      {R"({"in_call_state":"in_call_state_native_client"})", "in_call_state_native_client", true,
       true, false, false, "Start an instant meeting", false, 0},
      {R"({"in_call_state":"in_call_state_elsewhere"})", "in_call_state_elsewhere", true, true,
       false, false, "Get meeting link", true, 0},
      {R"({"in_call_state":"in_call_state_none"})", "in_call_state_none", false, false, false, true,
       "Start an instant meeting", true, 0},
      {R"({"other":1})", "", false, false, false, true, "Get meeting link", true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.data);
    SignalRecorder recorder;
    recorder.RecordEverySignal(app_.get());
    testsupport::LogCapture log;
    app_->InCallStatusChanged(Parse(row.data));
    EXPECT_TRUE(log.HasPrefix(std::string("Application: in call status changed to ") + row.logged));
    // The prefix check above would accept any state when the logged text is empty. This one makes
    // sure that the row without a state logs none.
    EXPECT_EQ(log.HasContaining("changed to in_call"), *row.logged != '\0');
    // The window isn't shown in this test, so isVisible would be false for each child. isHidden
    // tells whether the selector itself was hidden.
    EXPECT_EQ(!app_->PanelSelector()->isHidden(), row.selectorShown);
    EXPECT_EQ(contacts->WatchingOtherSession(), row.watching);
    EXPECT_EQ(app_->SessionTab()->HasPendingNotification(request), row.chatWaiting);
    EXPECT_EQ(remoteDesktop->isEnabled(), row.remoteDesktopEnabled);
    EXPECT_EQ(contacts->MeetingButtonTooltip(), row.tooltip);
    EXPECT_EQ(contacts->MeetingButtonEnabled(), row.meetingEnabled);
    EXPECT_EQ(Count(recorder, "OutGetCurrentSharingStateSignal"), row.sharingAsked);
  }
}

TEST_F(MainWindowTabsTest, LeavingOrViewingClosesTheMeetingLinkHostingKeepsIt) {
  MeetingLinkDialog* dialog = app_->MeetingLink();
  // The window's own dialog must be the one found among the top-level widgets, so the checks below
  // are about the dialog a user would see.
  ASSERT_EQ(dialog, LinkDialog());
  const struct {
    const char* state;
    bool open;
  } rows[] = {{"in_call_state_none", false},
              {"in_call_state_native_client", false},
              {"in_call_state_host", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    // Set and shown again in each row, because the row before ended with the dialog closed.
    dialog->SetLink("https://meet.example.org/m/1");
    dialog->ShowOnTop();
    ASSERT_TRUE(dialog->isVisible());
    Json::Value data(Json::objectValue);
    data["in_call_state"] = row.state;
    app_->InCallStatusChanged(data);
    EXPECT_EQ(dialog->isVisible(), row.open);
    dialog->Close();
  }
}

TEST_F(MainWindowTabsTest, RatingPromptOnAVisibleWindowShowsThePageWithoutANotification) {
  app_->show();
  ASSERT_TRUE(testsupport::WaitExposed(app_.get()));
  SignalRecorder recorder;
  recorder.RecordEverySignal(app_.get());
  app_->ShowRatingPage();
  EXPECT_EQ(Current(), app_->Rating());
  // With the window on screen the page itself is the prompt; a card would ask the same question
  // twice.
  EXPECT_EQ(NotificationManager::Instance()->CurrentNotification(), nullptr);
  EXPECT_EQ(Count(recorder, "OutRatingDisplayedSignal"), 1);
}

TEST_F(MainWindowTabsTest, RatingPromptOnAHiddenWindowNotifiesAndTheClickBringsTheWindowUp) {
  // The notification is raised for a hidden window only, and the fixture leaves the window
  // unshown. This guards the premise of the test.
  ASSERT_TRUE(app_->isHidden());
  SignalRecorder recorder;
  recorder.RecordEverySignal(app_.get());
  app_->ShowRatingPage();
  EXPECT_EQ(Current(), app_->Rating());
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(HasLabel(card, "How was your session?"));
  EXPECT_TRUE(card->Attention());
  EXPECT_EQ(Count(recorder, "OutRatingDisplayedSignal"), 1);
  ASSERT_TRUE(testsupport::WaitExposed(card));
  const QPointF inside(20, 20);
  // The press is sent straight to the card without moving the real pointer. No release follows, so
  // the card has to react to the press alone.
  QMouseEvent press(QEvent::MouseButtonPress, inside, card->mapToGlobal(inside), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(card, &press);
  // Coming up may take some turns of the event loop, so the state is polled instead of checked at
  // once.
  EXPECT_TRUE(ProcessEventsUntil([&] { return app_->isVisible() && !app_->isMinimized(); }));
  EXPECT_EQ(Current(), app_->Rating());
}

TEST_F(MainWindowTabsTest, TheContactsTabWaitsUntilTheRatingPageHasBeenSeen) {
  app_->show();
  app_->ShowSessionTabWidget();
  // Goes through the rating widget's own signal, which starts the delay timer, whereas
  // ShowRatingPage brings the page up at once.
  emit app_->Rating()->ShowSignal();
  auto* delay = app_->findChild<QTimer*>("rating_show_timer");
  ASSERT_NE(delay, nullptr);
  // A timer that never started is inactive too, so this wait alone proves nothing; the check of
  // the current tab after it shows that the delay ran out and did its work.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !delay->isActive(); }));
  ASSERT_EQ(Current(), app_->Rating());
  // A request right after the page came up changes nothing; once its half second is over the
  // contacts tab comes.
  app_->ShowContactTabWidget();
  EXPECT_EQ(Current(), app_->Rating());
  // The request is repeated in each poll, since one made during the hold has no effect. The first
  // one after the hold ends switches the tab.
  EXPECT_TRUE(ProcessEventsUntil([&] {
    app_->ShowContactTabWidget();
    return Current() == app_->ContactTab();
  }));
}

TEST_F(MainWindowTabsTest, RatingDueDuringTheTranscriptComesAfterItThroughThePreviousTab) {
  app_->show();
  app_->ShowSessionTabWidget();
  app_->ShowSessionTranscript(12);
  ASSERT_EQ(Current(), app_->findChild<SessionTranscriptTabWidget*>());
  EXPECT_TRUE(HasLabel(Current(), "Lines transcribed during this session: 12"));
  emit app_->Rating()->ShowSignal();
  auto* delay = app_->findChild<QTimer*>("rating_show_timer");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !delay->isActive(); }));
  // The delay is over, yet the transcript keeps its place; the rating is remembered until the
  // transcript closes.
  EXPECT_NE(Current(), app_->Rating());

  std::vector<QWidget*> shown;
  // Context object of the connection below. Being declared after the vector, it is destroyed
  // first, and that cuts the connection before the captured vector goes and before TearDown
  // changes the tabs.
  QObject listening;
  QObject::connect(app_->Tabs(), &QStackedWidget::currentChanged, &listening,
                   [&](int index) { shown.push_back(app_->Tabs()->widget(index)); });
  emit app_->findChild<SessionTranscriptTabWidget*>()->Back();
  // Two switches in this order: back to the session tab that the transcript had covered, then to
  // the rating that was due. Looking only at the final tab would miss the first step.
  EXPECT_EQ(shown, (std::vector<QWidget*>{app_->SessionTab(), app_->Rating()}));
  // Closing the rating page leads to the contacts tab.
  emit app_->Rating()->CloseSignal();
  EXPECT_EQ(Current(), app_->ContactTab());
}

// The session's end may return to the contacts just after its captions offered the transcript:
// the transcript stays until it is dealt with, and then the contacts come, not the ended session.
TEST_F(MainWindowTabsTest, TheSessionsEndReturningToTheContactsLeavesTheTranscriptInView) {
  app_->show();
  app_->ShowSessionTabWidget();
  app_->ShowSessionTranscript(4);
  auto* transcript = app_->findChild<SessionTranscriptTabWidget*>();
  app_->ShowContactTabWidget();
  // The request isn't lost: it replaces the tab to return to, so Back leads to the contacts
  // although the session tab was in view before the transcript.
  EXPECT_EQ(Current(), transcript);
  emit transcript->Back();
  EXPECT_EQ(Current(), app_->ContactTab());
  // Later, a request for the contacts is no longer held back.
  app_->ShowSessionTabWidget();
  app_->ShowSessionTranscript(4);
  EXPECT_TRUE(ProcessEventsUntil([&] {
    app_->ShowContactTabWidget();
    return Current() == app_->ContactTab();
  }));
}

TEST_F(MainWindowTabsTest, TranscriptOverTheRatingPageBringsTheRatingPageBack) {
  app_->show();
  app_->ShowRatingPage();
  app_->ShowSessionTranscript(3);
  emit app_->findChild<SessionTranscriptTabWidget*>()->Back();
  // The rating page was what the transcript covered, so closing the transcript must restore it
  // rather than a plain tab.
  EXPECT_EQ(Current(), app_->Rating());
  // Once only: a second close returns to the tab and brings no rating.
  app_->SessionTranscriptClosed();
  EXPECT_EQ(Current(), app_->ContactTab());
}

TEST_F(MainWindowTabsTest, ShowApplicationPanelSelectsOnlyTheExactTabNames) {
  const struct {
    const char* tab;
    bool minimizedFirst;
    const char* expected;  // "contact", "session" or "" (the session tab stays)
  } rows[] = {{"contacts", false, ""},
              {"", true, ""},
              {"Session", false, ""},
              {"contact", false, "contact"},
              {"session", true, "session"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tab);
    // Undoes the showing done by the row before, so each row proves anew that the call brings the
    // window up.
    app_->hide();
    // Each row starts on the session tab, so an unknown name such as "contacts" is seen to leave
    // it in place, while "contact" is seen to move away from it.
    app_->ShowSessionTabWidget();
    if (row.minimizedFirst) {
      app_->showMinimized();
      ASSERT_TRUE(ProcessEventsUntil([&] { return app_->isMinimized(); }));
    }
    app_->ShowApplicationPanel(row.tab);
    // The window comes up for each of the names, known or not; only the choice of tab depends on
    // the exact text.
    EXPECT_TRUE(ProcessEventsUntil([&] { return app_->isVisible() && !app_->isMinimized(); }));
    const std::string expected = row.expected;
    // The casts give both branches one type, as the conditional operator can't join two unrelated
    // widget pointers.
    EXPECT_EQ(Current(), expected == "contact" ? static_cast<QWidget*>(app_->ContactTab())
                                               : static_cast<QWidget*>(app_->SessionTab()));
  }
}

TEST_F(MainWindowTabsTest, BadgesFollowWhatWaitsAndTheTabInView) {
  PanelSelectorWidget* selector = app_->PanelSelector();
  SessionTabWidget* session = app_->SessionTab();
  const Json::Value someone = Parse(R"({"session_token":"7"})");
  // Nothing waits: hidden after every refresh, whichever tab is in view.
  for (bool sessionInView : {false, true}) {
    sessionInView ? app_->ShowSessionTabWidget() : app_->ShowContactTabWidget();
    app_->RefreshNotificationBadge();
    EXPECT_EQ(Look(selector->ContactsBadge()), Badge::kHidden);
    EXPECT_EQ(Look(selector->SessionBadge()), Badge::kHidden);
  }
  // A contact request, then a chat message: each badge is steady on its own tab, blinking
  // elsewhere. The tabs' own refresh requests reach the selector.
  app_->ShowContactTabWidget();
  ApprovalEvent("approval");
  EXPECT_EQ(Look(selector->ContactsBadge()), Badge::kSteady);
  session->AddChatMessage(someone, Parse(R"({"text":"hello"})"));
  // The message arrives while the contacts tab is in view, so its badge blinks. The switch of tabs
  // below makes the two badges trade places without any new event.
  EXPECT_EQ(Look(selector->SessionBadge()), Badge::kBlinking);
  app_->ShowSessionTabWidget();
  EXPECT_EQ(Look(selector->ContactsBadge()), Badge::kBlinking);
  EXPECT_EQ(Look(selector->SessionBadge()), Badge::kSteady);
  // Answered and read: both go.
  ApprovalEvent("added");
  EXPECT_EQ(Look(selector->ContactsBadge()), Badge::kHidden);
  session->ClearChatMessages();
  EXPECT_EQ(Look(selector->SessionBadge()), Badge::kHidden);
}

TEST_F(MainWindowTabsTest, UpdateAddressIsPassedOnOnceAndOnPremisesHidesTheEntry) {
  QAction* checkUpdates = MenuEntry(app_.get(), "Check for updates...");
  ASSERT_NE(checkUpdates, nullptr);
  SignalRecorder recorder;
  // One recorder serves all rows, so the expected counts run on: 1, 1, 2, 2, 3. A repeated address
  // adds nothing, while "on-premises" is passed on like any other change.
  recorder.RecordEverySignal(app_.get());
  const struct {
    const char* address;
    bool entryVisible;
    int passedOn;  // OutUpdateUrlSignal so far
  } rows[] = {{"https://updates.example.org/feed", true, 1},
              {"https://updates.example.org/feed", true, 1},
              {"on-premises", false, 2},
              {"on-premises", false, 2},
              {"https://updates.example.org/other", true, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    app_->CheckAndModifyUpdateUrlIfNeeded(row.address);
    EXPECT_EQ(checkUpdates->isVisible(), row.entryVisible);
    EXPECT_EQ(Count(recorder, "OutUpdateUrlSignal"), row.passedOn);
  }
  EXPECT_EQ(recorder.Lines().first(), R"(OutUpdateUrl("https://updates.example.org/feed"))");
}

TEST_F(MainWindowTabsTest, HelpOpensTheHelpSiteAndRefusesAnythingButHttps) {
  testsupport::FakeBrowser browser;
  // The record may already hold earlier openings, so the checks below count from here.
  const std::size_t before = browser.Opened().size();
  // The last argument overwrites a value already set. The address is looked up when help is asked
  // for, which is why the same window follows the second setenv below.
  setenv("VELNOR_HELP_URL", "http://help.example.org/velnor", 1);
  testsupport::LogCapture log;
  app_->HelpWebsiteShow();
  EXPECT_TRUE(log.Has("Application: show help website dialog"));
  EXPECT_TRUE(log.HasContaining("refused to open"));
  setenv("VELNOR_HELP_URL", "https://help.example.org/velnor", 1);
  MenuEntry(app_.get(), "Help")->trigger();
  ASSERT_TRUE(browser.WaitForCount(before + 1));
  EXPECT_EQ(browser.Opened().back(), "https://help.example.org/velnor");
  // Exactly one more than before: the https address was opened, and the http one never reached the
  // browser.
  EXPECT_EQ(browser.Opened().size(), before + 1);
  unsetenv("VELNOR_HELP_URL");
}

TEST_F(MainWindowTabsTest, ScreenPickerHidesTheWindowAndItComesBackOutOfCapture) {
  app_->show();
  ASSERT_TRUE(testsupport::WaitExposed(app_.get()));
  // The mark is read from the X server by another process, so it may appear a moment after the
  // window does.
  ASSERT_TRUE(ProcessEventsUntil([&] { return CaptureMark(app_->winId()) == "1"; }));
  emit app_->ContactTab()->SelectorWidgetVisibilityChangedSignal(true);
  EXPECT_TRUE(app_->isHidden());
  // The mark goes while the window is hidden, so the last check shows that it is set again on the
  // way back, not merely left over.
  EXPECT_TRUE(ProcessEventsUntil([&] { return CaptureMark(app_->winId()).empty(); }));
  emit app_->ContactTab()->SelectorWidgetVisibilityChangedSignal(false);
  EXPECT_TRUE(app_->isVisible());
  EXPECT_TRUE(ProcessEventsUntil([&] { return CaptureMark(app_->winId()) == "1"; }));
}

TEST_F(MainWindowTabsTest, AcceptedSwapShowsTheSessionTab) {
  testsupport::LogCapture log;
  // Called with the contacts tab in view, so the session tab below is the result of the call.
  app_->SwapAccepted();
  EXPECT_EQ(Current(), app_->SessionTab());
  EXPECT_TRUE(log.Has("Application: a swap is accepted, velnor is displayed"));
}

}  // namespace

// The badges as the user sees them beside the tab links, in both colour schemes.
class MainWindowTabsDisplayTest : public mainwindowtest::OwnDisplayTest {};

TEST_F(MainWindowTabsDisplayTest, ScreenshotsOfTheBadges) {
  testsupport::CoreStandin core;
  std::unique_ptr<Application> app = mainwindowtest::SignedInWindowOnScreen(core);
  ASSERT_NE(app, nullptr);
  PresenceState::Instance()->SetSessionId("hosted-1");
  // The contacts badge blinks only when another tab is in view, so the first picture depends on
  // this.
  ASSERT_EQ(app->Tabs()->currentWidget(), app->SessionTab());
  emit app->InMessageContactSignal(Parse(
      R"({"input":{"action":"event"},"output":{"type":"approval","email":"ada@example.org"}})"));
  // The contacts badge blinks; held in its lit phase for the picture.
  NotificationBadgeWidget* badge = app->PanelSelector()->ContactsBadge();
  // Each picture is taken after a wait of 300 ms for its colour scheme; a running timer could
  // switch the label off in between.
  NotificationBadgeWidget::BlinkTimer()->stop();
  if (!badge->Label()->isVisibleTo(badge)) NotificationBadgeWidget::BlinkStep();
  ASSERT_TRUE(badge->Label()->isVisibleTo(badge));
  ScreenshotBothSchemes(app.get(), "tabs-contacts-badge");
  app->SessionTab()->AddChatMessage(Parse(R"({"session_token":"7"})"), Parse(R"({"text":"hi"})"));
  // Leaves the session tab, so that its badge takes the blinking form for the second picture.
  app->PanelSelector()->ShowContactTab();
  NotificationBadgeWidget::BlinkTimer()->stop();
  badge = app->PanelSelector()->SessionBadge();
  if (!badge->Label()->isVisibleTo(badge)) NotificationBadgeWidget::BlinkStep();
  ScreenshotBothSchemes(app.get(), "tabs-session-badge");
  // The base fixture has no clean-up for these, so the test does it, with the window going before
  // the singletons.
  app.reset();
  StatusProfileWidget::DeleteInstance();
  PresenceState::DeleteInstance();
  ConfigManager::DeleteInstance();
}
