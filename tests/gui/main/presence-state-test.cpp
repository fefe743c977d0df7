// The in-call state machine and the presence: what is emitted, in which order, and what the
// core hears on its Service pipe.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/main/status-profile-widget.h"
#include "main-test-support.h"

namespace {

using maintest::ConfirmPresence;
using maintest::ContactReply;
using maintest::InCallLine;
using maintest::SetStatusLine;

// The state names appear in the expected signal lines: InCallLine takes the new state first and
// the one left second, so entering as host is InCallLine(kHost, kNone) and leaving is
// InCallLine(kNone, kHost).
constexpr char kNone[] = "in_call_state_none";
constexpr char kHost[] = "in_call_state_host";
constexpr char kViewer[] = "in_call_state_native_client";
// Messages are compared as text, so the spacing, the key order and the spelling of each key are
// part of the expectation. The from_native_client flag is what tells a viewer's start from a
// host's.
constexpr char kStartedHost[] = R"({"from_native_client":false,"type":"session_started"})";
constexpr char kStartedViewer[] = R"({"from_native_client":true,"type":"session_started"})";
constexpr char kStopped[] = R"({"is_swaping_session":false,"type":"session_stopped"})";

// Adds nothing to its base, which supplies presence_, recorder_, logs_ and core_; the name only
// groups the tests.
class PresenceStateTest : public maintest::PresenceTest {};

// A session id while the user shows "Busy": the presence is saved and becomes "InCall", the core
// hears "session_started", and clearing the id restores "Busy" and says "session_stopped".
TEST_F(PresenceStateTest, HostingWhileBusyAndBack) {
  ConfirmPresence(presence_, "Busy");
  // Drops the signals of the preparation, so that the first line compared below is the save.
  recorder_.Clear();

  presence_->SetSessionId("s-1");
  // Order matters here: "Busy" is saved before InCall is requested, while it is still the current
  // presence, and the change of state is announced last.
  EXPECT_EQ(recorder_.Lines(),
            QStringList({R"(OutSaveOldUserStatus({"old_user_status":"Busy"}))",
                         SetStatusLine("InCall"), "OutSessionStarted()",
                         InCallLine(kHost, kNone)}));
  EXPECT_EQ(CoreMessages(1), std::vector<std::string>{kStartedHost});
  EXPECT_EQ(presence_->UserStatusText(), "InCall");
  EXPECT_EQ(presence_->CallState(), StatusProfileWidget::Host);
  EXPECT_EQ(presence_->RunningSessionId(), "s-1");
  EXPECT_TRUE(logs_.Has("StatusProfileWidget: in call state none to in call state host", kLogInfo));

  recorder_.Clear();
  presence_->SetSessionId("");
  // On the way out the old presence is requested first and the state change follows. No
  // OutSaveOldUserStatus appears, since "InCall" is not a presence to come back to.
  EXPECT_EQ(recorder_.Lines(), QStringList({SetStatusLine("Busy"), InCallLine(kNone, kHost)}));
  // Only recorder_ was cleared, so the start message of the first half is still counted and two
  // messages are expected.
  EXPECT_EQ(CoreMessages(2), (std::vector<std::string>{kStartedHost, kStopped}));
  EXPECT_EQ(presence_->UserStatusText(), "Busy");
  EXPECT_EQ(presence_->CallState(), StatusProfileWidget::None);
  EXPECT_TRUE(logs_.Has("StatusProfileWidget: in call state host, swaping session is 0", kLogInfo));
}

// The transitions of the state machine, each from a prepared state; the signals of the action
// alone, in order, and every message the core received over the whole case.
TEST_F(PresenceStateTest, Transitions) {
  using Step = std::function<void(StatusProfileWidget*)>;
  // Builds a step that sets only the join and swap flags of SetJoinUser and leaves the other three
  // false.
  const auto join = [](bool join_user, bool swaping) {
    // Captures by value, because the returned step runs long after the parameters of join are
    // gone.
    return [=](StatusProfileWidget* p) { p->SetJoinUser(join_user, false, false, swaping, false); };
  };
  const struct {
    const char* name;
    // Signals of this step are not compared, but the messages it makes the core receive count
    // towards `core`.
    Step before;
    Step act;
    QStringList emitted;
    // Listed in the order they are caused, which is easier to read; the loop sorts a copy before
    // comparing.
    std::vector<std::string> core;
    std::string presence;  // after the action
  } kCases[] = {
      {"entering while already InCall saves nothing",
       [](StatusProfileWidget* p) { ConfirmPresence(p, "InCall"); },
       [](StatusProfileWidget* p) { p->SetSessionId("s"); },
       {SetStatusLine("InCall"), "OutSessionStarted()", InCallLine(kHost, kNone)},
       {kStartedHost},
       "InCall"},
      {"entering with no presence saves nothing, leaving restores Available",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) {
         // No presence was confirmed, so there is nothing to save and no OutSaveOldUserStatus
         // line. With nothing saved, leaving falls back to "Available".
         p->SetSessionId("s");
         p->SetSessionId("");
       },
       {SetStatusLine("InCall"), "OutSessionStarted()", InCallLine(kHost, kNone),
        SetStatusLine("Available"), InCallLine(kNone, kHost)},
       {kStartedHost, kStopped},
       "Available"},
      {"leaving restores the last saved presence",
       [](StatusProfileWidget* p) {
         // The first round saves "Away" and restores it. Confirming "InCall" afterwards, with no
         // call running, makes the next entry save nothing, so "Away" from the first round is
         // still the saved value.
         ConfirmPresence(p, "Away");
         p->SetSessionId("s");
         p->SetSessionId("");
         ConfirmPresence(p, "InCall");
       },
       [](StatusProfileWidget* p) {
         // The second round emits no save line, yet ends on "Away": the saved presence outlives
         // the call that stored it.
         p->SetSessionId("t");
         p->SetSessionId("");
       },
       {SetStatusLine("InCall"), "OutSessionStarted()", InCallLine(kHost, kNone),
        SetStatusLine("Away"), InCallLine(kNone, kHost)},
       {kStartedHost, kStopped, kStartedHost, kStopped},
       "Away"},
      {"joining in the viewer",
       [](StatusProfileWidget* p) { ConfirmPresence(p, "Available"); },
       join(true, false),
       {R"(OutSaveOldUserStatus({"old_user_status":"Available"}))", SetStatusLine("InCall"),
        "OutSessionStarted()", InCallLine(kViewer, kNone)},
       {kStartedViewer},
       "InCall"},
      {"from the viewer to hosting: one transition, no new InCall request",
       join(true, false),
       [](StatusProfileWidget* p) { p->SetSessionId("s"); },
       {"OutSessionStarted()", InCallLine(kHost, kViewer)},
       {kStartedViewer, kStartedHost},
       "InCall"},
      {"from hosting to the viewer when the session id goes",
       [](StatusProfileWidget* p) {
         // With both the join flag and a session id set, hosting wins: the core hears a viewer
         // start and then a host start. The join flag stays on underneath, so clearing the id
         // falls back to the viewer instead of ending the call, and no "session_stopped" is sent.
         p->SetJoinUser(true, false, false, false, false);
         p->SetSessionId("s");
       },
       [](StatusProfileWidget* p) { p->SetSessionId(""); },
       {"OutSessionStarted()", InCallLine(kViewer, kHost)},
       {kStartedViewer, kStartedHost, kStartedViewer},
       "InCall"},
      {"clearing the session id during a swap keeps the call",
       [](StatusProfileWidget* p) {
         p->SetSessionId("s");
         // The fourth argument is the swap flag. While it is set, an empty session id does not end
         // the call: the action emits nothing and the core hears only the first start.
         p->SetJoinUser(false, false, false, true, false);
       },
       [](StatusProfileWidget* p) { p->SetSessionId(""); },
       {},
       {kStartedHost},
       "InCall"},
      {"the swap's end leaves the call with the viewer's rating flag",
       [](StatusProfileWidget* p) {
         // Leaves the machine in Host with no session id, held there by the swap flag alone.
         // Dropping that flag in the action is then enough to end the call.
         p->SetSessionId("s");
         p->SetJoinUser(false, false, false, true, false);
         p->SetSessionId("");
       },
       [](StatusProfileWidget* p) { p->SetJoinUser(false, false, false, false, true); },
       {SetStatusLine("Available"), InCallLine(kNone, kHost, false, true)},
       {kStartedHost, kStopped},
       "Available"},
      {"a get-status reply of InCall while no call changes nothing",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) {
         // "InCall" is refused as a presence when no call is running, so the text stays empty as
         // in a new instance.
         p->InMessageContact(ContactReply("get_user_status", "ok", "InCall"));
       },
       {},
       {},
       ""},
      {"a get-status reply while hosting asks for InCall",
       [](StatusProfileWidget* p) { p->SetSessionId("s"); },
       [](StatusProfileWidget* p) {
         // While hosting, the reply's "Away" is not shown; InCall is requested again instead. The
         // reply's value is not announced for saving either.
         p->InMessageContact(ContactReply("get_user_status", "ok", "Away"));
       },
       {SetStatusLine("InCall")},
       {kStartedHost},
       "InCall"},
      {"a get-status reply outside a call is applied",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) {
         // Contrast with the case above: outside a call the reply's value is taken over as it is,
         // without a request back to the core.
         p->InMessageContact(ContactReply("get_user_status", "ok", "Invisible"));
       },
       {},
       {},
       "Invisible"},
      {"a failed get-status shows Available and rechecks the call",
       [](StatusProfileWidget* p) { p->SetSessionId("s"); },
       [](StatusProfileWidget* p) {
         // The state stays Host, so the recheck finds no transition and emits nothing, and the
         // core hears no second start. Only the shown presence changes, from "InCall" to
         // "Available".
         Json::Value message = ContactReply("error_get_user_status", "", "");
         p->InMessageContact(message);
       },
       {},
       {kStartedHost},
       "Available"},
      {"a reply without output, or of an unknown action, is ignored",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) {
         // Three malformed inputs in a row: a known action without its output, an action that is
         // not handled, and a bare string. JsonCpp does not allow member access on a string value,
         // so the message's type has to be checked before its fields are read.
         Json::Value message = ContactReply("set_user_status", "ok", "Away");
         message.removeMember("output");
         p->InMessageContact(message);
         p->InMessageContact(ContactReply("event", "ok", "Away"));
         p->InMessageContact(Json::Value("text"));
       },
       {},
       {},
       ""},
      {"the core's saved presence outside a call is applied and the core told",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) {
         // This "session_stopped" carries no is_swaping_session field, unlike kStopped, because no
         // call was left here.
         Json::Value saved(Json::objectValue);
         saved["old_user_status"] = "Busy";
         p->InOldUserStatus(saved);
       },
       {SetStatusLine("Busy")},
       {R"({"type":"session_stopped"})"},
       "Busy"},
      {"the core's saved presence in a call is restored at the call's end",
       [](StatusProfileWidget* p) { p->SetSessionId("s"); },
       [](StatusProfileWidget* p) {
         // During a call the value is only stored, so the action's first signal comes from
         // clearing the id. Without it this call would end on "Available", as nothing was saved on
         // entry.
         Json::Value saved(Json::objectValue);
         saved["old_user_status"] = "Away";
         p->InOldUserStatus(saved);
         p->SetSessionId("");
       },
       {SetStatusLine("Away"), InCallLine(kNone, kHost)},
       {kStartedHost, kStopped},
       "Away"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new instance, since the saved presence, flags and counts would otherwise
    // carry over. The old pointer is dead after this call, so presence_ must be set again before
    // use.
    StatusProfileWidget::DeleteInstance();
    presence_ = StatusProfileWidget::Instance();
    c.before(presence_);
    recorder_.Clear();
    // Attached only after `before` has run on the new instance, which keeps the signals of the
    // preparation out of the comparison.
    recorder_.RecordEverySignal(presence_);
    c.act(presence_);
    EXPECT_EQ(recorder_.Lines(), c.emitted);
    std::vector<std::string> expected = c.core;
    // CoreMessages is compared with a sorted list, so this checks which messages arrived and how
    // often, not their order: start, stop, start, stop becomes start, start, stop, stop.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CoreMessages(expected.size()), expected);
    EXPECT_EQ(presence_->UserStatusText().toStdString(), c.presence);
    // Messages are counted per case, so those of this one must not reach the next.
    core_.Clear();
  }
}

// Counts and flags of the running session.
TEST_F(PresenceStateTest, CountsAndFlags) {
  using Step = std::function<void(StatusProfileWidget*)>;
  const struct {
    const char* name;
    Step before;
    Step act;
    QStringList emitted;
  } kCases[] = {
      {"users from 0 to 3, then 4",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) {
         // Going from 0 to 3 gives the count signal and then FirstUserHasJoined; going from 3 to 4
         // gives the count signal alone.
         p->SetUsersCount(3);
         p->SetUsersCount(4);
       },
       {"UsersListCountChanged()", "FirstUserHasJoined()", "UsersListCountChanged()"}},
      {"the first user joins once per session",
       [](StatusProfileWidget* p) { p->SetUsersCount(2); },
       [](StatusProfileWidget* p) {
         // From 2 down to 1 nobody is announced as first. Each of the four calls reports the
         // count, even 0 after 0, and once the count has been zero the next 1 is announced as a
         // first user again.
         p->SetUsersCount(1);
         p->SetUsersCount(0);
         p->SetUsersCount(0);
         p->SetUsersCount(1);
       },
       {"UsersListCountChanged()", "UsersListCountChanged()", "UsersListCountChanged()",
        "UsersListCountChanged()", "FirstUserHasJoined()"}},
      {"no users while the host swaps clears the swap",
       [](StatusProfileWidget* p) {
         // The swap needs a user to swap with, so one is present before it is switched on; the
         // drop to zero then emits OutSwapSessionFromHost(false) after the count signal.
         p->SetUsersCount(1);
         p->UpdateSwapSessionForHost(true);
       },
       [](StatusProfileWidget* p) { p->SetUsersCount(0); },
       {"UsersListCountChanged()", "OutSwapSessionFromHost(false)"}},
      {"invitations are announced changed or not",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) {
         // Unlike the call states below, setting the same value again still emits.
         p->SetInvitationsCount(2);
         p->SetInvitationsCount(2);
       },
       {"InvitationListCountChanged()", "InvitationListCountChanged()"}},
      {"Slack and Teams calls only on a change",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) {
         // A new instance starts with no Slack call, so false is no change and emits nothing. The
         // two calls are tracked apart: Slack changes once, Teams twice.
         p->SetSlackCallState(false);
         p->SetSlackCallState(true);
         p->SetSlackCallState(true);
         p->SetMSTeamsCallState(true);
         p->SetMSTeamsCallState(false);
       },
       {"SlackCallStateChanged()", "MSTeamsCallStateChanged()", "MSTeamsCallStateChanged()"}},
      {"the waiting room only on a change",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) {
         // The third argument is the waiting room flag; the repeated true in the middle emits
         // nothing.
         p->SetJoinUser(false, false, true, false, false);
         p->SetJoinUser(false, false, true, false, false);
         p->SetJoinUser(false, false, false, false, false);
       },
       {"WaitingRoomChanged()", "WaitingRoomChanged()"}},
      {"a name change while in the viewer goes to the viewer too",
       [](StatusProfileWidget* p) { p->SetJoinUser(true, true, false, false, false); },
       [](StatusProfileWidget* p) {
         // The name arrives as a field of the status data here, while the next case passes it
         // directly; both end in OutChangeUserNameProfile, and the viewer is told first.
         Json::Value data(Json::objectValue);
         data["username"] = "Nora";
         p->InConnectionStatus("change_username_profile", data);
       },
       {R"(OutChangeUsernameProfileInNativeClient("Nora"))", R"(OutChangeUserNameProfile("Nora"))"}},
      {"a name change outside the viewer",
       [](StatusProfileWidget*) {},
       [](StatusProfileWidget* p) { p->InChangeUsernameProfileOk("Nora"); },
       {R"(OutChangeUserNameProfile("Nora"))"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StatusProfileWidget::DeleteInstance();
    presence_ = StatusProfileWidget::Instance();
    c.before(presence_);
    recorder_.Clear();
    recorder_.RecordEverySignal(presence_);
    c.act(presence_);
    // The viewer joins of the cases tell the core; only the signals matter here.
    QStringList seen;
    for (const QString& line : recorder_.Lines()) {
      // Matched by prefix because the recorded lines also carry the signal's arguments.
      if (!line.startsWith("OutInCallStatusChanged") && !line.startsWith("OutContactMessage") &&
          !line.startsWith("OutSessionStarted")) {
        seen << line;
      }
    }
    EXPECT_EQ(seen, c.emitted);
  }
}

// A presence request that the core refuses shows the box and keeps the presence.
TEST_F(PresenceStateTest, RefusedRepliesShowTheBoxAndKeepThePresence) {
  const struct {
    const char* action;
    const char* title;
    const char* text;
    const char* line;
  } kCases[] = {
      {"get_user_status", "Get status", "Cannot retrieve status.",
       "Status profile, cannot retrieve status"},
      {"set_user_status", "Set status", "Cannot set status.", "Status profile, cannot set status"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.action);
    ConfirmPresence(presence_, "Away");
    // An explicit error and a reply with no status at all must both count as refused; the empty
    // string stands for the second and has its field removed below.
    for (const char* status : {"error", ""}) {
      maintest::SeenBox box;
      // Must be armed before the reply is delivered: a modal box blocks inside InMessageContact
      // until something closes it.
      maintest::CloseNextModalBox(&box);
      Json::Value reply = ContactReply(c.action, status, "Busy");
      if (std::string(status).empty()) reply["output"].removeMember("status");
      presence_->InMessageContact(reply);
      EXPECT_TRUE(box.seen);
      EXPECT_EQ(box.title, c.title);
      EXPECT_EQ(box.text, c.text);
      // The refused reply carries "Busy", so "Away" shows that its value was not taken over.
      EXPECT_EQ(presence_->UserStatusText(), "Away");
    }
    // One error line per status tried. The two actions log different texts, so the count stays 2
    // for each although the log is not cleared between them.
    EXPECT_EQ(logs_.Count(c.line, kLogError), 2);
  }
}

// A send the core cannot take is logged; the state changes and the signals happen all the same.
TEST_F(PresenceStateTest, WithoutCoreTheStateStillChanges) {
  // Stopped before the first session id, so both the start and the stop message fail to go out.
  core_.Stop();
  presence_->SetSessionId("s");
  presence_->SetSessionId("");
  // The same five lines as with a running core and no presence: a failed send neither stops nor
  // reorders the signals.
  EXPECT_EQ(recorder_.Lines(),
            QStringList({SetStatusLine("InCall"), "OutSessionStarted()", InCallLine(kHost, kNone),
                         SetStatusLine("Available"), InCallLine(kNone, kHost)}));
  EXPECT_TRUE(logs_.Has("Status profile, send session started has failed: communication issue.",
                        kLogError));
  EXPECT_TRUE(logs_.Has("Send session stopped has failed: communication issue.", kLogError));
}

}  // namespace

namespace {

TEST(UserStatusText, BothWays) {
  const struct {
    const char* text;
    // 0 means the text is not a known presence; the known ones run from 1 to 5.
    int status;
    const char* back;  // the text of `status`
  } kCases[] = {
      {"Available", 1, "Available"}, {"Busy", 2, "Busy"},     {"Away", 3, "Away"},
      {"Invisible", 4, "Invisible"}, {"InCall", 5, "InCall"}, {"", 0, ""},
      {"available", 0, ""},          {"Online", 0, ""},       {"Busy ", 0, ""},
      {"0", 0, ""},
  };
  // Matching is exact: "available" fails on case, "Busy " on the trailing space, and "0" is not
  // read as a number. All give 0, which turns back into an empty text.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UserStatusFromString(c.text), c.status);
    EXPECT_EQ(UserStatusToString(c.status), c.back);
  }
  // One above the range and one below zero: numbers without a presence give an empty text, like 0.
  EXPECT_EQ(UserStatusToString(6), "");
  EXPECT_EQ(UserStatusToString(-1), "");
}

}  // namespace
