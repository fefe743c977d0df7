// Calls, join requests and swap requests through the contact list: "message_contact" sequences
// as the core delivers them, popups answered with real clicks and keys, and what the list then
// sends or joins.

#include <string>
#include <vector>

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "common/foundation/pipe-frame.h"
#include "contacts-test-support.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/settings/contact-request-dialogs.h"
#include "gui/toolkit/notification-manager.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/message-boxes.h"
#include "support/process-events.h"
#include "support/shown-notification.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::Parse;
using testsupport::ProcessEventsUntil;

std::string Contact(const std::string& email, const std::string& name, bool online) {
  return R"({"contact_status":"Added","email":")" + email + R"(","uid":"u-)" + email +
         R"(","username":")" + name + R"(","online":)" + (online ? "true" : "false") +
         R"(,"user_status":"Available"})";
}

const std::string kList = R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[)" +
                          Contact("ada@x.io", "Ada", true) + "," +
                          Contact("dan@x.io", "Dan", true) + "]}}";

// The sender's data goes into "input" here and "output" stays empty, the reverse of JoinRequest.
// The meeting token follows from the token: "t1" gives "m-t1", and Joined rebuilds it by the same
// rule.
std::string Call(const std::string& email, const std::string& name, const std::string& token) {
  return R"({"input":{"action":"invite_contact","status":"ok","sender_email":")" + email +
         R"(","sender_username":")" + name + R"(","sender_uid":"u-)" + email + R"(","token":")" +
         token + R"(","meeting_token":"m-)" + token + R"("},"output":{}})";
}

// Carries no token, unlike a call: the answer is matched by the requester's e-mail, uid and name,
// which JoinAnswered expects back.
std::string JoinRequest(const std::string& email, const std::string& name) {
  return R"({"input":{"action":"join_session_request"},"output":{"sender_email":")" + email +
         R"(","sender_username":")" + name + R"(","sender_uid":"u-)" + email + R"("}})";
}

std::string Event(const std::string& fields) {
  return R"({"input":{"action":"event"},"output":{)" + fields + "}}";
}

// Both parts are bare member lists and may be empty. The comma after the action is added just for
// a non-empty input, so Action("join_session_request_timeout", "", "") gives
// {"input":{"action":"join_session_request_timeout"},"output":{}}, which still parses.
std::string Action(const std::string& action, const std::string& input, const std::string& output) {
  return R"({"input":{"action":")" + action + "\"" + (input.empty() ? "" : "," + input) +
         R"(},"output":{)" + output + "}}";
}

// What the list emits, as the recorder writes it. A join: the user, the contact whose session
// is joined as "sender_" keys.
QString Joined(const std::string& token, const std::string& email, const std::string& name) {
  return QString::fromStdString(
      R"(OutJoinUser({"email":"me@x.io","invitation":false,"meeting_token":"m-)" + token +
      R"(","remote_desktop":false,"sender_email":")" + email + R"(","sender_uid":"u-)" + email +
      R"(","sender_username":")" + name + R"(","token":")" + token +
      R"(","uid":"m-own","username":"Me"}))");
}

// A call declined: the user, the token, the caller as "sender_" keys.
QString Declined(const std::string& email, const std::string& name, const std::string& token) {
  // The plain "email", "uid" and "username" are the user's own here, while in JoinAnswered they
  // are the other person's. Swapping the two roles would still give valid JSON, so keep them apart
  // with care.
  return QString::fromStdString(
      R"(OutContactMessage({"action":"invite_contact_not_accepted","email":"me@x.io","sender_email":")" +
      email + R"(","sender_uid":"u-)" + email + R"(","sender_username":")" + name +
      R"(","token":")" + token + R"(","uid":"m-own","username":"Me"}))");
}

// A join request answered: addressed to the requester, the user as "sender_" keys.
QString JoinAnswered(const std::string& action, const std::string& email,
                     const std::string& name) {
  return QString::fromStdString(R"(OutContactMessage({"action":")" + action + R"(","email":")" +
                                email + R"(","sender_email":"me@x.io","sender_uid":"m-own",)" +
                                R"("sender_username":"Me","uid":"u-)" + email +
                                R"(","username":")" + name + R"("}))");
}

// Drives one real list widget, with its popups, against the process-wide PresenceState. Tests turn
// text steps into calls, clicks and keys, then compare what the recorder caught. As the presence
// state outlives each test, whatever a test changes there has to be put back.
class ContactRequestsTest : public contactstest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    // A fatal failure or a skip in the base SetUp ends just that function, so it has to be asked
    // for here. Returning early leaves list_ null.
    if (IsSkipped() || HasFatalFailure()) return;
    // What the presence state and the take-over popup tell the core is taken at once.
    ASSERT_TRUE(core_.Start({"--no-gui"}));
    PresenceState::Instance()->InConnectionStatus(
        "user_data", Parse(R"({"email":"me@x.io","username":"Me","uid":"m-own"})"));
    list_ = std::make_unique<ContactListWidget>();
    list_->resize(ContactListWidget::kRowWidth, 400);
    list_->InMessageContact(Parse(kList));
    // Attached after the first contact list is loaded, so signals from that load are not recorded.
    // Tests that never call StartRow, and so never clear the recorder, rely on this.
    recorder_.RecordEverySignal(list_.get());
  }

  // Runs even when SetUp returned early, and resetting a null list_ is harmless. The call state is
  // set back afterwards, since the next test in the process would otherwise start inside a
  // session.
  void TearDown() override {
    list_.reset();
    SetCallState("none");
  }

  // "host" means a session id is set, "native" means the first join flag is set, and any other
  // word clears both. The list is not told: callers follow up with OnInCallStatusChanged, as
  // StartRow and the "state" step do.
  void SetCallState(const std::string& state) {
    PresenceState* profile = PresenceState::Instance();
    profile->SetSessionId(state == "host" ? "s-1" : "");
    profile->SetJoinUser(state == "native", false, false, false, false);
  }

  // Every word other than "call" and "join" gives the swap popup, so a misspelt name is not
  // reported here.
  ContactListItemDialogAbstract* Popup(const std::string& which) const {
    if (which == "call") return list_->CallPopup();
    if (which == "join") return list_->JoinRequestPopup();
    return list_->SwapPopup();
  }

  // Makes a shown popup the active window as a pager would (openbox may refuse the program's
  // own request); a failure says which step did not come.
  bool Activate(const std::string& which) {
    ContactListItemDialogAbstract* popup = Popup(which);
    // xdotool addresses windows by their native id, which winId gives as a number.
    const std::string id = std::to_string(popup->winId());
    // The window has to be on the screen before the window manager can be asked to activate it.
    if (!ProcessEventsUntil([&] { return testsupport::Exposed(popup); })) {
      // ADD_FAILURE with a return is used because the ASSERT macros need a function returning
      // void, and this one reports its result as a bool.
      ADD_FAILURE() << "the " << which << " popup " << id << " was never exposed";
      return false;
    }
    // Success here means the command went through. The focus change reaches the program later as
    // an event, hence the further wait below.
    if (!Xdo("windowactivate " + id)) {
      ADD_FAILURE() << "xdotool could not activate the " << which << " popup " << id << "; "
                    << display_.FocusFacts();
      return false;
    }
    if (!ProcessEventsUntil([&] { return popup->isActiveWindow(); })) {
      // Null when no window of this program is active, which the message reports as "none".
      const QWidget* active = QApplication::activeWindow();
      ADD_FAILURE() << "the " << which << " popup " << id << " never became the active window; "
                    << display_.FocusFacts() << "; the program's active window is "
                    << (active ? std::to_string(active->winId()) : std::string("none"));
      return false;
    }
    return true;
  }

  // Clicks a shown popup's button, or presses Escape on it, as the user would.
  bool Answer(const std::string& which, const std::string& how) {
    // A key press goes to whichever window has the keyboard, so without activation Escape could
    // land elsewhere.
    if (!Activate(which)) return false;
    ContactListItemDialogAbstract* popup = Popup(which);
    if (how == "Escape") return Xdo("key Escape");
    // Any word but "Accept" and "Escape" clicks the ignore button, so a typing error in a step
    // reads as a refusal.
    QPushButton* button = how == "Accept" ? popup->AcceptButton() : popup->IgnoreButton();
    return ClickAt(button, button->rect().center());
  }

  // Runs the event loop until everything due by now has run (the 10 ms answers included).
  void Settle() {
    bool done = false;
    // 100 ms leaves ample room after the 10 ms answers. It also gives an answer that should not
    // come the time to show up, which rows expecting nothing depend on.
    QTimer::singleShot(100, [&] { done = true; });
    ProcessEventsUntil([&] { return done; });
  }

  // The recorder holds every signal of the list; only these four kinds are kept, in the order they
  // were emitted. OutInviteContactSignal is not among them, so a test interested in invitations
  // has to listen for it itself. The filter works on a copy and leaves the recorder unchanged.
  QStringList Sent() {
    QStringList lines = recorder_.Lines();
    lines.removeIf([](const QString& line) {
      return !line.startsWith("OutContactMessage(") && !line.startsWith("OutJoinUser(") &&
             !line.startsWith("OutInvitationListRemove(") &&
             !line.startsWith("OutRedirectJoinSessionRequestToHost(");
    });
    return lines;
  }

  // Names come in the fixed order call, join, swap: the call and swap popups together give
  // "call,swap", and nothing visible gives an empty string.
  QString Shown() const {
    QStringList shown;
    for (const char* which : {"call", "join", "swap"}) {
      if (Popup(which)->isVisible()) shown << which;
    }
    return shown.join(',');
  }

  // Each row starts from a fresh list of the same two contacts.
  void StartRow(const std::string& state) {
    // The state is set before the list is told of it, because the list can then read the new
    // value. Init and the second delivery of kList undo what the last row did to the contacts,
    // such as a removal, a new name or a missed call.
    SetCallState(state);
    list_->OnInCallStatusChanged();
    list_->Init();
    list_->InMessageContact(Parse(kList));
    Settle();
    // Comes last, after Settle, so that delayed signals caused by the reset itself are dropped and
    // not counted for the row.
    recorder_.Clear();
  }

  // A "message_contact" JSON object, or "<popup> Accept|Ignore|Escape" (a real click or key),
  // "state host|native|none" (the call state changes, as the tab reports it), "end session",
  // "reset" (the list is cleared), "cli <json>" (the command-line tool's request), "add <e-mail>"
  // (the application command add).
  void Step(const std::string& step) {
    // Looks at the first character, so a step must not be empty.
    if (step.front() == '{') {
      list_->InMessageContact(Parse(step));
    } else if (step.rfind("state ", 0) == 0) {
      SetCallState(step.substr(6));
      list_->OnInCallStatusChanged();
    } else if (step == "end session") {
      list_->EndSessionHost();
    } else if (step == "reset") {
      list_->Reset();
    } else if (step.rfind("cli ", 0) == 0) {
      list_->CliContact(Parse(step.substr(4)));
    } else if (step.rfind("add ", 0) == 0) {
      list_->InCommandContactAdd(QString::fromStdString(step.substr(4)));
    } else {
      const size_t space = step.find(' ');
      // A fatal failure here leaves Step alone, not the test, which is why callers wrap the call
      // in ASSERT_NO_FATAL_FAILURE. A popup step is split at its first space: "call Accept"
      // becomes "call" and "Accept".
      ASSERT_TRUE(Answer(step.substr(0, space), step.substr(space + 1))) << step;
      ContactListItemDialogAbstract* popup = Popup(step.substr(0, space));
      // The take-over popup waits for its owner, which hides it at once.
      ASSERT_TRUE(ProcessEventsUntil([&] { return !popup->isVisible(); }));
    }
  }

  // Declared first, so it is destroyed last, after the recorder and any list still held.
  testsupport::CoreStandin core_;
  std::unique_ptr<ContactListWidget> list_;
  testsupport::SignalRecorder recorder_;
};

// Steps: see ContactRequestsTest::Step.
struct Row {
  const char* name;
  const char* state;
  std::vector<std::string> steps;
  // Compared whole and in order with Sent(), so an empty list demands that nothing of those kinds
  // was sent.
  QStringList sent;
  QString shown;  // popups still shown at the end
  // Checked while Ada is still in the list; the row that removes her has no entry to look at.
  int adaMissedCalls = 0;
  bool joinFailed = false;  // "Join session: failed." logged
};

// All rows share one list widget, so a row is independent of the one before it only through
// StartRow and the hiding of the popups at the end of the loop.
TEST_F(ContactRequestsTest, SequencesOfRequestsGiveTheirAnswers) {
  // Removing the caller counts as a refusal: the popup goes and a decline is sent for "t1".
  const std::string adaGone = Event(R"("type":"remove","email":"ada@x.io")");
  // The call was delivered with the name "Ada", yet the expected join says "Ada L.": the name is
  // the one known when the call is accepted, not when it arrived.
  const std::string adaRenamed =
      Event(R"("type":"username_changed","email":"ada@x.io","username":"Ada L.")");
  // Unlike a removal, the caller going offline takes the popup away without sending any answer.
  const std::string adaOffline = Event(R"("type":"user_disconnected","email":"ada@x.io")");
  // Dan is the bystander in these rows: whether he is removed or goes offline, Ada's call has to
  // stay up and remain answerable.
  const std::string danGone = Event(R"("type":"remove","email":"dan@x.io")");
  const std::string danOffline = Event(R"("type":"user_disconnected","email":"dan@x.io")");
  // Names the other side with plain "uid", "email" and "username" in "output", not with the
  // "sender_" keys that a join request uses.
  const std::string swap = Action("request_swap_session", "",
                                  R"("uid":"u-ada@x.io","email":"ada@x.io","username":"Ada")");
  // A second request is treated differently by kind. For calls the newer one wins: after "t1" and
  // "t2", accepting joins "t2" and no decline goes out for "t1". For join requests the first one
  // stays: Ada is answered and Dan gets nothing. A time-out counts as a missed call when the popup
  // was showing (1) and not otherwise (0).
  const Row rows[] = {
      {"a call accepted",
       "none",
       {Call("ada@x.io", "Ada", "t1"), "call Accept"},
       {Joined("t1", "ada@x.io", "Ada")},
       ""},
      {"a call declined",
       "none",
       {Call("ada@x.io", "Ada", "t1"), "call Ignore"},
       {Declined("ada@x.io", "Ada", "t1")},
       ""},
      {"a call escaped",
       "none",
       {Call("ada@x.io", "Ada", "t1"), "call Escape"},
       {Declined("ada@x.io", "Ada", "t1")},
       ""},
      {"a second call takes the popup over",
       "none",
       {Call("ada@x.io", "Ada", "t1"), Call("dan@x.io", "Dan", "t2"), "call Accept"},
       {Joined("t2", "dan@x.io", "Dan")},
       ""},
      {"a call while hosting", "host", {Call("ada@x.io", "Ada", "t1")}, {}, ""},
      {"a call from a stranger", "none", {Call("zed@x.io", "Zed", "t1")}, {}, ""},
      {"the caller removed while the call shows",
       "none",
       {Call("ada@x.io", "Ada", "t1"), adaGone},
       {Declined("ada@x.io", "Ada", "t1")},
       ""},
      {"the caller offline while the call shows",
       "none",
       {Call("ada@x.io", "Ada", "t1"), adaOffline},
       {},
       ""},
      {"another contact removed while a call shows",
       "none",
       {Call("ada@x.io", "Ada", "t1"), danGone, "call Accept"},
       {Joined("t1", "ada@x.io", "Ada")},
       ""},
      {"another contact offline while a call shows",
       "none",
       {Call("ada@x.io", "Ada", "t1"), danOffline},
       {},
       "call"},
      {"the caller renamed, then accepted",
       "none",
       {Call("ada@x.io", "Ada", "t1"), adaRenamed, "call Accept"},
       {Joined("t1", "ada@x.io", "Ada L.")},
       ""},
      {"a call timed out while shown",
       "none",
       {Call("ada@x.io", "Ada", "t1"),
        Action("invite_contact_timeout_native_client", "", R"("sender_uid":"u-ada@x.io")")},
       {},
       "",
       1},
      {"a call time-out with nothing shown",
       "none",
       {Action("invite_contact_timeout_native_client", "", R"("sender_uid":"u-ada@x.io")")},
       {},
       "",
       0},
      {"the call state changes while a call shows",
       "none",
       {Call("ada@x.io", "Ada", "t1"), "state host"},
       {Declined("ada@x.io", "Ada", "t1")},
       ""},
      {"a join request accepted",
       "host",
       {JoinRequest("ada@x.io", "Ada"), "join Accept"},
       {JoinAnswered("join_session_request_accepted", "ada@x.io", "Ada")},
       ""},
      {"a join request declined",
       "host",
       {JoinRequest("ada@x.io", "Ada"), "join Ignore"},
       {JoinAnswered("join_session_request_not_accepted", "ada@x.io", "Ada")},
       ""},
      {"a second join request while one shows",
       "host",
       {JoinRequest("ada@x.io", "Ada"), JoinRequest("dan@x.io", "Dan"), "join Accept"},
       {JoinAnswered("join_session_request_accepted", "ada@x.io", "Ada")},
       ""},
      {"a join request to a participant",
       "native",
       {JoinRequest("ada@x.io", "Ada")},
       {R"(OutRedirectJoinSessionRequestToHost({"sender_email":"ada@x.io","sender_uid":"u-ada@x.io","sender_username":"Ada"}))"},
       ""},
      {"a join request outside a session", "none", {JoinRequest("ada@x.io", "Ada")}, {}, ""},
      {"a join request timed out",
       "host",
       {JoinRequest("ada@x.io", "Ada"), Action("join_session_request_timeout", "", "")},
       {},
       ""},
      {"the session ends while a join request shows",
       "host",
       {JoinRequest("ada@x.io", "Ada"), "end session"},
       {R"(OutContactMessage({"action":"end_session_host"}))"},
       ""},
      {"a swap request accepted",
       "host",
       {swap, "swap Accept"},
       {R"(OutContactMessage({"action":"accepted_swap_session","sender_uid":"u-ada@x.io","uid":"m-own"}))"},
       ""},
      {"a swap request declined", "host", {swap, "swap Ignore"}, {}, ""},
      {"a second swap request while one shows", "host", {swap, swap}, {}, "swap"},
      {"a swap request from the host",
       "native",
       {Action(
           "request_swap_session", "",
           R"("uid":"u-ada@x.io","email":"ada@x.io","username":"Ada","request_from_host":true)")},
       {R"(OutContactMessage({"action":"accepted_swap_session","sender_uid":"u-ada@x.io","uid":"m-own"}))"},
       ""},
      {"the tool answers the shown call",
       "none",
       {Call("ada@x.io", "Ada", "t1"),
        R"(cli {"action":"answer_invitation","email":"ada@x.io","accept":true})"},
       {Joined("t1", "ada@x.io", "Ada")},
       ""},
      {"the tool answers another call",
       "none",
       {Call("ada@x.io", "Ada", "t1"),
        R"(cli {"action":"answer_invitation","email":"dan@x.io","accept":true})"},
       {},
       "call"},
      {"an invitation cancelled quietly",
       "none",
       {Action("invite_contact_cancel", "",
               R"("email":"ada@x.io","username":"Ada","token":"t9","show_notification":false)")},
       {R"(OutInvitationListRemove("t9"))"},
       ""},
      {"an invitation declined by the contact",
       "none",
       {Action("invite_contact_not_accepted", "",
               R"("sender_email":"ada@x.io","sender_username":"Ada","token":"t8")")},
       {R"(OutInvitationListRemove("t8"))"},
       ""},
      {"the own join request accepted",
       "none",
       {Action(
           "join_session_request_accepted",
           R"("status":"ok","token":"t7","sender_uid":"u-ada@x.io","sender_email":"ada@x.io","sender_username":"Ada","meeting_token":"m-t7")",
           "")},
       {Joined("t7", "ada@x.io", "Ada")},
       ""},
      {"the own join request accepted while hosting",
       "host",
       {Action(
           "join_session_request_accepted",
           R"("status":"ok","token":"t7","sender_uid":"u-ada@x.io","sender_email":"ada@x.io","sender_username":"Ada","meeting_token":"m-t7")",
           "")},
       {},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartRow(row.state);
    // Created after StartRow, so messages logged while the row was being prepared are not
    // captured.
    testsupport::LogCapture log;
    for (const std::string& step : row.steps) {
      ASSERT_NO_FATAL_FAILURE(Step(step));
    }
    // Answers leave the list about 10 ms after a popup hides, so reading the recorder right after
    // the last step would miss them.
    Settle();
    EXPECT_EQ(Sent(), row.sent);
    EXPECT_EQ(Shown(), row.shown);
    // Checks both ways: with joinFailed at its default of false, as in all these rows, the message
    // must be absent.
    EXPECT_EQ(log.Has("Join session: failed.", kLogError), row.joinFailed);
    // Null in the row where Ada was removed, hence the test before the count is read.
    const ContactEntry* ada = list_->FindByEmail("ada@x.io");
    if (ada) {
      EXPECT_EQ(ada->missedCalls, row.adaMissedCalls);
    }
    // Leave nothing shown for the next row, without an answer.
    for (const char* which : {"call", "join", "swap"}) Popup(which)->Hide();
  }
}

// The next call comes as the last one's popup hides: the popup shows again at once, the window
// manager gives it the keyboard, and the accept shortcut answers it.
TEST_F(ContactRequestsTest, ACallShownAgainAtOnceAnswersToItsShortcut) {
  Json::Value shortcut(Json::objectValue);
  shortcut["configuration_type"] = "shortcuts";
  shortcut["configuration_key"] = "accept_invitation";
  shortcut["configuration_value"] = Parse(R"({"portable_text":"Alt+A","enabled":true})");
  // Storing the setting and announcing it are two steps; the shortcuts manager is told by name
  // which one changed.
  ConfigManager::Instance()->ApplySetting(shortcut);
  ShortcutsManager::Instance()->ShortcutsHasChanged("accept_invitation");
  list_->InMessageContact(Parse(Call("ada@x.io", "Ada", "t1")));
  ASSERT_TRUE(Activate("call"));
  // Makes sure the setting reached the button first. Otherwise a missing shortcut would look like
  // the focus problem this test is about.
  ASSERT_EQ(list_->CallPopup()->AcceptButton()->shortcut(), QKeySequence("Alt+A"));
  // No event is handled in between: the window system's word of the lost focus comes after.
  list_->InMessageContact(
      Parse(Action("invite_contact_timeout_native_client", "", R"("sender_uid":"u-ada@x.io")")));
  ASSERT_FALSE(list_->CallPopup()->isVisible());
  // Runs before the event loop gets a turn, so the popup is hidden and shown again while the
  // events of the hiding are still pending.
  list_->InMessageContact(Parse(Call("dan@x.io", "Dan", "t2")));
  ASSERT_TRUE(Activate("call"));
  // Sent through the window system rather than to the button, so it works only if the reshown
  // popup really has the keyboard and its shortcut is live.
  ASSERT_TRUE(Xdo("key alt+a"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !list_->CallPopup()->isVisible(); }));
  Settle();
  // One line exactly: the timed-out "t1" must leave neither a join nor a decline behind.
  EXPECT_EQ(Sent(), QStringList{Joined("t2", "dan@x.io", "Dan")});
}

TEST_F(ContactRequestsTest, FailuresOfTheUsersOwnRequestsShowTheirBox) {
  testsupport::BoxRecorder boxes;
  // The failure status stands in "input", while the contact named in the box comes from "output".
  list_->InMessageContact(
      Parse(Action("invite_contact", R"("status":"error")", R"("email":"ada@x.io")")));
  list_->InMessageContact(Parse(
      Action("join_session_request_accepted", R"("status":"error")", R"("email":"dan@x.io")")));
  // Fatal, because the lines below index into the list of boxes.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Invite contact");
  EXPECT_EQ(boxes.Boxes()[0].text, "Invite could not be sent to ada@x.io.");
  EXPECT_EQ(boxes.Boxes()[1].text, "Invite could not be sent to dan@x.io.");
  // "already_sent" warns only while hosting a session with participants.
  SetCallState("host");
  list_->InMessageContact(Parse(
      Action("invite_contact_error", R"("subaction":"already_sent")", R"("email":"ada@x.io")")));
  // Still two: the user is hosting but the users count is 0, so the same message that warns
  // further down shows nothing here.
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  PresenceState::Instance()->SetUsersCount(1);
  list_->InMessageContact(Parse(
      Action("invite_contact_error", R"("subaction":"already_sent")", R"("email":"ada@x.io")")));
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_EQ(boxes.Boxes()[2].title, "Invitation already sent");
  // The count lives in PresenceState and SetCallState does not touch it, so TearDown would not put
  // it back.
  PresenceState::Instance()->SetUsersCount(0);
}

TEST_F(ContactRequestsTest, AListGoneBeforeItsDelayedAnswerSendsNothing) {
  list_->InMessageContact(Parse(Call("ada@x.io", "Ada", "t1")));
  ASSERT_TRUE(Answer("call", "Ignore"));
  // Stops as soon as the popup is hidden. Using Settle here would let the delayed answer go out
  // before the list is destroyed, and the test would prove nothing.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !list_->CallPopup()->isVisible(); }));
  // The answer is due 10 ms after the popup hid: the list goes first.
  int sent = 0;
  QObject::connect(list_.get(), &ContactListWidget::OutContactMessageSignal, [&] { ++sent; });
  list_.reset();
  // Waits well past the 10 ms, so an answer still pending after the list's end would have come due
  // by now.
  Settle();
  EXPECT_EQ(sent, 0);
}

// Every contact action the requests send, each key in its role: "contact" and "requester" and
// "caller" are Ada ("u-ada@x.io", "ada@x.io", "Ada"), the user is "m-own", "me@x.io", "Me".
struct ActionRow {
  const char* name;
  const char* state;
  std::vector<std::string> steps;
  // Parsed before it is compared, so line breaks, spaces and key order do not matter here, in
  // contrast to Row::sent.
  const char* sent;  // the one action sent; a "share" object stands for its list of keys
};

// The action as compared: a "share" object becomes its keys, in order.
Json::Value Compared(Json::Value action) {
  // Takes its own copy, so the signal's object is left alone. getMemberNames returns the keys
  // sorted, for example "grab_mode", "icon_sharing", "title"; the values under them are not
  // compared. An action without a "share" object passes through unchanged.
  if (action.isMember("share") && action["share"].isObject()) {
    Json::Value keys(Json::arrayValue);
    for (const std::string& key : action["share"].getMemberNames()) keys.append(key);
    action["share"] = keys;
  }
  return action;
}

TEST_F(ContactRequestsTest, EveryActionCarriesItsKeysInTheirRoles) {
  const std::string adaInCall =
      Event(R"("type":"user_status_changed","email":"ada@x.io","user_status":"InCall")");
  const std::string swap = Action("request_swap_session", "",
                                  R"("uid":"u-ada@x.io","email":"ada@x.io","username":"Ada")");
  // Shared by three rows: the refusal has to read the same whether the user clicks No, the call
  // state changes or the list is cleared.
  const char* declined =
      R"({"action":"invite_contact_not_accepted","uid":"m-own","email":"me@x.io","username":"Me",
          "token":"t1","sender_uid":"u-ada@x.io","sender_email":"ada@x.io","sender_username":"Ada"})";
  const char* swapAccepted =
      R"({"action":"accepted_swap_session","uid":"m-own","sender_uid":"u-ada@x.io"})";
  const ActionRow rows[] = {
      {"invite_contact",
       "none",
       {R"(cli {"action":"invite","email":"ada@x.io"})"},
       R"({"action":"invite_contact","uid":"u-ada@x.io","email":"ada@x.io","username":"Ada",
           "sender_uid":"m-own","sender_email":"me@x.io","sender_username":"Me",
           "share":["grab_mode","icon_sharing","title"]})"},
      {"join_session_request",
       "none",
       {adaInCall, R"(cli {"action":"join","email":"ada@x.io"})"},
       R"({"action":"join_session_request","uid":"u-ada@x.io","email":"ada@x.io",
           "username":"Ada","sender_uid":"m-own","sender_email":"me@x.io",
           "sender_username":"Me"})"},
      {"join_session_request_accepted",
       "host",
       {JoinRequest("ada@x.io", "Ada"), "join Accept"},
       R"({"action":"join_session_request_accepted","uid":"u-ada@x.io","email":"ada@x.io",
           "username":"Ada","sender_uid":"m-own","sender_email":"me@x.io",
           "sender_username":"Me"})"},
      {"join_session_request_not_accepted",
       "host",
       {JoinRequest("ada@x.io", "Ada"), "join Ignore"},
       R"({"action":"join_session_request_not_accepted","uid":"u-ada@x.io","email":"ada@x.io",
           "username":"Ada","sender_uid":"m-own","sender_email":"me@x.io",
           "sender_username":"Me"})"},
      {"invite_contact_not_accepted: No on the call popup",
       "none",
       {Call("ada@x.io", "Ada", "t1"), "call Ignore"},
       declined},
      {"invite_contact_not_accepted: the call state changes",
       "none",
       {Call("ada@x.io", "Ada", "t1"), "state native"},
       declined},
      {"invite_contact_not_accepted: the list is cleared",
       "none",
       {Call("ada@x.io", "Ada", "t1"), "reset"},
       declined},
      {"accepted_swap_session: Yes on the swap popup", "host", {swap, "swap Accept"}, swapAccepted},
      {"accepted_swap_session: a swap request from the host",
       "native",
       {Action(
           "request_swap_session", "",
           R"("uid":"u-ada@x.io","email":"ada@x.io","username":"Ada","request_from_host":true)")},
       swapAccepted},
      {"end_session_host", "host", {"end session"}, R"({"action":"end_session_host"})"},
      {"add", "none", {"add new@x.io"}, R"({"action":"add","email":"new@x.io"})"},
  };
  std::vector<Json::Value> sent;
  const auto keep = [&](const Json::Value& action) { sent.push_back(Compared(action)); };
  QObject::connect(list_.get(), &ContactListWidget::OutContactMessageSignal, keep);
  // The signal is overloaded, so the JSON version has to be picked explicitly. Both signals feed
  // the same vector, which means an action sent through both would count twice and fail the size
  // check.
  QObject::connect(list_.get(),
                   qOverload<const Json::Value&>(&ContactListWidget::OutInviteContactSignal),
                   keep);
  for (const ActionRow& row : rows) {
    SCOPED_TRACE(row.name);
    StartRow(row.state);
    // StartRow clears the recorder but not this vector, and its own state change may have sent
    // something.
    sent.clear();
    for (const std::string& step : row.steps) {
      ASSERT_NO_FATAL_FAILURE(Step(step));
    }
    Settle();
    std::string all;
    for (const Json::Value& action : sent) all += WriteCompactJson(action) + "\n";
    // Fatal because sent[0] is read next; the text lists everything that was sent, to show which
    // action was surplus.
    ASSERT_EQ(sent.size(), 1u) << all;
    // Both sides go through the same writer, so formatting cannot differ, while a missing, extra
    // or misplaced key still does.
    EXPECT_EQ(WriteCompactJson(sent[0]), WriteCompactJson(Parse(row.sent)));
    for (const char* which : {"call", "join", "swap"}) Popup(which)->Hide();
  }
}

// The notice that the contact did not come: always for a refusal; for an invitation cancelled,
// removed or timed out unless "show_notification" is false.
TEST_F(ContactRequestsTest, AnInvitationThatEndedTellsTheUserUnlessAskedNotTo) {
  NotificationManager::Instance()->Init(list_.get());
  const std::string away = "Ada | seems to be away or simply busy right now.";
  struct NoticeRow {
    const char* action;
    // Starts with its own comma, since it is appended to the end of a member list; an empty string
    // leaves the member out altogether.
    const char* flag;  // the "show_notification" member, or none
    std::string notice;
  };
  // The refusal has no row with the flag set to false, as it is announced regardless. For the
  // other three, a missing flag counts the same as true.
  const NoticeRow rows[] = {
      {"invite_contact_not_accepted", "", away},
      {"invite_contact_cancel", "", away},
      {"invite_contact_remove", "", away},
      {"invite_contact_timeout", "", away},
      {"invite_contact_cancel", R"(,"show_notification":true)", away},
      {"invite_contact_timeout", R"(,"show_notification":true)", away},
      {"invite_contact_cancel", R"(,"show_notification":false)", "none"},
      {"invite_contact_remove", R"(,"show_notification":false)", "none"},
      {"invite_contact_timeout", R"(,"show_notification":false)", "none"},
  };
  for (const NoticeRow& row : rows) {
    SCOPED_TRACE(std::string(row.action) + row.flag);
    StartRow("none");
    // Closes the notice of the previous row, which could otherwise be taken for this row's or
    // spoil an expected "none".
    NotificationManager::Instance()->CloseNotification();
    list_->CliContact(Parse(R"({"action":"invite","email":"ada@x.io"})"));
    // The invitation has to be marked as sent first, or the later check that the mark is cleared
    // would pass without anything having happened.
    ASSERT_TRUE(list_->FindByEmail("ada@x.io")->invitationSent);
    // Drops what sending the invitation emitted, so that Sent() holds just the reaction to its
    // end.
    recorder_.Clear();
    const bool refusal = std::string(row.action) == "invite_contact_not_accepted";
    // A refusal comes from the contact and names it with "sender_" keys; the other endings use the
    // plain keys.
    const std::string who = refusal ? R"("sender_email":"ada@x.io","sender_username":"Ada")"
                                    : R"("email":"ada@x.io","username":"Ada")";
    list_->InMessageContact(Parse(Action(row.action, "", who + R"(,"token":"t5")" + row.flag)));
    EXPECT_EQ(testsupport::ShownNotification(), row.notice);
    EXPECT_FALSE(list_->FindByEmail("ada@x.io")->invitationSent);
    // The invitation leaves the invitation list in every row: the flag silences the notice and
    // nothing else.
    EXPECT_EQ(Sent(), QStringList{R"(OutInvitationListRemove("t5"))"});
  }
  NotificationManager::Instance()->CloseNotification();
}

}  // namespace
