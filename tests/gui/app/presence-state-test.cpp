// The presence state without its widget: the in-call state machine and the presence, what is
// emitted, in which order, and what the core hears on its Service pipe.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "presence-test-support.h"
#include "tray-test-helpers.h"

namespace {

using presencetest::ConfirmPresence;
using presencetest::ContactReply;
using presencetest::InCallLine;
using presencetest::SetStatusLine;

// The names of the call states as they appear in the signals. InCallLine takes the new state first
// and the old one second.
constexpr char kNone[] = "in_call_state_none";
constexpr char kHost[] = "in_call_state_host";
constexpr char kViewer[] = "in_call_state_native_client";
// These are compared as text with what the core received, so the members stand in alphabetical
// order, the order in which JsonCpp writes them, and the spelling has to match to the letter.
constexpr char kStartedHost[] = R"({"from_native_client":false,"type":"session_started"})";
constexpr char kStartedViewer[] = R"({"from_native_client":true,"type":"session_started"})";
constexpr char kStopped[] = R"({"is_swaping_session":false,"type":"session_stopped"})";

// A fresh model for every test (and every case of a table), every signal recorded.
class PresenceStateTest : public presencetest::CoreAndRecorder {
 protected:
  void SetUp() override {
    CoreAndRecorder::SetUp();
    Fresh();
  }
  // The reverse of SetUp: the model goes before the base class takes down what it works with.
  void TearDown() override {
    model_.reset();
    CoreAndRecorder::TearDown();
  }
  // The recorder is emptied and then attached to the new model, so neither lines of the former
  // model nor signals from the constructor are in the record. Tests have to go through `presence_`
  // again after this call, because the former model is gone.
  void Fresh() {
    model_ = std::make_unique<PresenceState>();
    presence_ = model_.get();
    recorder_.Clear();
    recorder_.RecordEverySignal(presence_);
  }
  // The recorded signals but those that only tell the widget what to show (its tests in
  // tests/gui/main follow them to the avatar and the menu).
  QStringList Lines() const {
    // Filters by the start of the line. A test about one of these five signals has to read the
    // recorder itself, as the one on refused replies does.
    QStringList lines;
    for (const QString& line : recorder_.Lines()) {
      if (!line.startsWith("UserStatusApplied") && !line.startsWith("IdentityChanged") &&
          !line.startsWith("ProfileReset") && !line.startsWith("MenuAccessChanged") &&
          !line.startsWith("PresenceRequestRefused")) {
        lines << line;
      }
    }
    return lines;
  }

  // Owns the model; `presence_` is a plain pointer to the same object, and Fresh sets the two
  // together.
  std::unique_ptr<PresenceState> model_;
  PresenceState* presence_ = nullptr;
};

// A session id while the user shows "Busy": the presence is saved and becomes "InCall", the core
// hears "session_started", and clearing the id restores "Busy" and says "session_stopped".
TEST_F(PresenceStateTest, HostingWhileBusyAndBack) {
  ConfirmPresence(presence_, "Busy");
  // Drops what the preparation emitted, so that the next comparison covers the call alone.
  recorder_.Clear();

  presence_->SetSessionId("s-1");
  // The order matters: "Busy" is handed out for saving before "InCall" is requested, and the
  // change of state is announced last, after the session's start.
  EXPECT_EQ(Lines(),
            QStringList({R"(OutSaveOldUserStatus({"old_user_status":"Busy"}))",
                         SetStatusLine("InCall"), "OutSessionStarted()",
                         InCallLine(kHost, kNone)}));
  EXPECT_EQ(CoreMessages(1), std::vector<std::string>{kStartedHost});
  EXPECT_EQ(presence_->UserStatusText(), "InCall");
  EXPECT_EQ(presence_->CallState(), PresenceState::Host);
  EXPECT_EQ(presence_->RunningSessionId(), "s-1");
  EXPECT_TRUE(logs_.Has("StatusProfileWidget: in call state none to in call state host", kLogInfo));

  recorder_.Clear();
  presence_->SetSessionId("");
  // Leaving saves nothing and requests the presence kept on entering. The end of the session has
  // no signal of its own in this list, unlike its start.
  EXPECT_EQ(Lines(), QStringList({SetStatusLine("Busy"), InCallLine(kNone, kHost)}));
  // The messages add up over the test, so the start is still among them.
  EXPECT_EQ(CoreMessages(2), (std::vector<std::string>{kStartedHost, kStopped}));
  EXPECT_EQ(presence_->UserStatusText(), "Busy");
  EXPECT_EQ(presence_->CallState(), PresenceState::None);
  EXPECT_TRUE(logs_.Has("StatusProfileWidget: in call state host, swaping session is 0", kLogInfo));
}

// The transitions of the state machine, each from a prepared state; the signals of the action
// alone, in order, and every message the core received over the whole case.
TEST_F(PresenceStateTest, Transitions) {
  using Step = std::function<void(PresenceState*)>;
  // Names the two arguments of SetJoinUser that these cases vary: the first joins in the viewer,
  // the fourth marks a swap. In other cases the third is the waiting room, and the fifth comes out
  // as the last flag of the in-call line.
  const auto join = [](bool join_user, bool swaping) {
    // Captured by value because the step runs long after this call has returned.
    return [=](PresenceState* p) { p->SetJoinUser(join_user, false, false, swaping, false); };
  };
  // `emitted` covers the action alone, but `core` also covers the preparation. A case that hosts
  // in `before` therefore lists kStartedHost even if its action sends nothing.
  const struct {
    const char* name;
    Step before;
    Step act;
    QStringList emitted;
    std::vector<std::string> core;
    std::string presence;  // after the action
  } kCases[] = {
      {"entering while already InCall saves nothing",
       [](PresenceState* p) { ConfirmPresence(p, "InCall"); },
       [](PresenceState* p) { p->SetSessionId("s"); },
       {SetStatusLine("InCall"), "OutSessionStarted()", InCallLine(kHost, kNone)},
       {kStartedHost},
       "InCall"},
      {"entering with no presence saves nothing, leaving restores Available",
       [](PresenceState*) {},
       [](PresenceState* p) {
         // No presence was ever confirmed, so there is nothing to save on entering, and
         // "Available" is what leaving falls back to.
         p->SetSessionId("s");
         p->SetSessionId("");
       },
       {SetStatusLine("InCall"), "OutSessionStarted()", InCallLine(kHost, kNone),
        SetStatusLine("Available"), InCallLine(kNone, kHost)},
       {kStartedHost, kStopped},
       "Available"},
      {"leaving restores the last saved presence",
       [](PresenceState* p) {
         // The first call saves "Away". The second begins while the presence is already "InCall"
         // and saves nothing, so the older "Away" is still there to be restored.
         ConfirmPresence(p, "Away");
         p->SetSessionId("s");
         p->SetSessionId("");
         ConfirmPresence(p, "InCall");
       },
       [](PresenceState* p) {
         p->SetSessionId("t");
         p->SetSessionId("");
       },
       {SetStatusLine("InCall"), "OutSessionStarted()", InCallLine(kHost, kNone),
        SetStatusLine("Away"), InCallLine(kNone, kHost)},
       {kStartedHost, kStopped, kStartedHost, kStopped},
       "Away"},
      {"joining in the viewer",
       [](PresenceState* p) { ConfirmPresence(p, "Available"); },
       join(true, false),
       {R"(OutSaveOldUserStatus({"old_user_status":"Available"}))", SetStatusLine("InCall"),
        "OutSessionStarted()", InCallLine(kViewer, kNone)},
       {kStartedViewer},
       "InCall"},
      {"from the viewer to hosting: one transition, no new InCall request",
       join(true, false),
       [](PresenceState* p) { p->SetSessionId("s"); },
       {"OutSessionStarted()", InCallLine(kHost, kViewer)},
       {kStartedViewer, kStartedHost},
       "InCall"},
      {"from hosting to the viewer when the session id goes",
       [](PresenceState* p) {
         // Both reasons for a call hold at once, and the session id outweighs the viewer. When the
         // id goes, the join still stands, so the state falls back to the viewer instead of
         // ending, and the core hears of a third start.
         p->SetJoinUser(true, false, false, false, false);
         p->SetSessionId("s");
       },
       [](PresenceState* p) { p->SetSessionId(""); },
       {"OutSessionStarted()", InCallLine(kViewer, kHost)},
       {kStartedViewer, kStartedHost, kStartedViewer},
       "InCall"},
      {"clearing the session id during a swap keeps the call",
       [](PresenceState* p) {
         // The swap has to be marked before the id is cleared; with the mark set, clearing it
         // emits nothing and tells the core nothing.
         p->SetSessionId("s");
         p->SetJoinUser(false, false, false, true, false);
       },
       [](PresenceState* p) { p->SetSessionId(""); },
       {},
       {kStartedHost},
       "InCall"},
      {"the swap's end leaves the call with the viewer's rating flag",
       [](PresenceState* p) {
         // The same beginning as the case above. The end that was held back comes when the swap
         // flag is taken away: now the state goes to none and the core hears the stop.
         p->SetSessionId("s");
         p->SetJoinUser(false, false, false, true, false);
         p->SetSessionId("");
       },
       [](PresenceState* p) { p->SetJoinUser(false, false, false, false, true); },
       {SetStatusLine("Available"), InCallLine(kNone, kHost, false, true)},
       {kStartedHost, kStopped},
       "Available"},
      {"a get-status reply of InCall while no call changes nothing",
       [](PresenceState*) {},
       [](PresenceState* p) {
         // "InCall" makes no sense as a presence without a call, so it is dropped and the presence
         // stays empty.
         p->InMessageContact(ContactReply("get_user_status", "ok", "InCall"));
       },
       {},
       {},
       ""},
      {"a get-status reply while hosting asks for InCall",
       [](PresenceState* p) { p->SetSessionId("s"); },
       [](PresenceState* p) {
         // The reply "Away" is not taken over during a call. The model asks for "InCall" again
         // instead and ends up with that presence.
         p->InMessageContact(ContactReply("get_user_status", "ok", "Away"));
       },
       {SetStatusLine("InCall")},
       {kStartedHost},
       "InCall"},
      {"a get-status reply outside a call is applied",
       [](PresenceState*) {},
       [](PresenceState* p) {
         // No lines are expected although the presence changes, because Lines() leaves out the
         // signal that tells the widget.
         p->InMessageContact(ContactReply("get_user_status", "ok", "Invisible"));
       },
       {},
       {},
       "Invisible"},
      {"a failed get-status shows Available and rechecks the call",
       [](PresenceState* p) { p->SetSessionId("s"); },
       [](PresenceState* p) {
         // The presence becomes "Available" although hosting goes on. The recheck finds the state
         // unchanged, so nothing is emitted and the core gets no second start.
         Json::Value message = ContactReply("error_get_user_status", "", "");
         p->InMessageContact(message);
       },
       {},
       {kStartedHost},
       "Available"},
      {"a reply without output, or of an unknown action, is ignored",
       [](PresenceState*) {},
       [](PresenceState* p) {
         // Three kinds of unusable input in one case: a known action without its output, an action
         // that is not handled, and a value that is no object. The presence stays empty after all
         // three.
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
       [](PresenceState*) {},
       [](PresenceState* p) {
         // With no call running, the saved presence is requested at once. The stop sent here
         // carries no swap member, so its text differs from kStopped.
         Json::Value saved(Json::objectValue);
         saved["old_user_status"] = "Busy";
         p->InOldUserStatus(saved);
       },
       {SetStatusLine("Busy")},
       {R"({"type":"session_stopped"})"},
       "Busy"},
      {"the core's saved presence in a call is restored at the call's end",
       [](PresenceState* p) { p->SetSessionId("s"); },
       [](PresenceState* p) {
         // Arrives during the call and is kept until its end. Without it this case would return to
         // "Available", as no presence was confirmed before hosting.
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
    // A saved presence or a swap flag left over from one case would change the result of the next.
    Fresh();
    c.before(presence_);
    recorder_.Clear();
    c.act(presence_);
    EXPECT_EQ(Lines(), c.emitted);
    std::vector<std::string> expected = c.core;
    // Sorted because the texts are compared as a sorted list, so these cases check which messages
    // the core got and not in which order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CoreMessages(expected.size()), expected);
    EXPECT_EQ(presence_->UserStatusText().toStdString(), c.presence);
    // The core's messages are not emptied by Fresh, so they have to go here or they would count in
    // the next case.
    core_.Clear();
  }
}

// Counts and flags of the running session.
TEST_F(PresenceStateTest, CountsAndFlags) {
  using Step = std::function<void(PresenceState*)>;
  const struct {
    const char* name;
    Step before;
    Step act;
    QStringList emitted;
  } kCases[] = {
      {"users from 0 to 3, then 4",
       [](PresenceState*) {},
       [](PresenceState* p) {
         // Going from 0 to 3 gives the count first and then the first user; going from 3 to 4
         // gives the count alone.
         p->SetUsersCount(3);
         p->SetUsersCount(4);
       },
       {"UsersListCountChanged()", "FirstUserHasJoined()", "UsersListCountChanged()"}},
      {"the first user joins once per session",
       [](PresenceState* p) { p->SetUsersCount(2); },
       [](PresenceState* p) {
         // The preparation has already announced a first user. The counts 1, 0, 0 and 1 give four
         // count signals, the repeated 0 included, and reaching zero arms the announcement again,
         // so the last step brings it once more.
         p->SetUsersCount(1);
         p->SetUsersCount(0);
         p->SetUsersCount(0);
         p->SetUsersCount(1);
       },
       {"UsersListCountChanged()", "UsersListCountChanged()", "UsersListCountChanged()",
        "UsersListCountChanged()", "FirstUserHasJoined()"}},
      {"no users while the host swaps clears the swap",
       [](PresenceState* p) {
         // Both are needed: a user who can leave and a swap that is under way. The count falling
         // to 0 then takes the swap back with false.
         p->SetUsersCount(1);
         p->UpdateSwapSessionForHost(true);
       },
       [](PresenceState* p) { p->SetUsersCount(0); },
       {"UsersListCountChanged()", "OutSwapSessionFromHost(false)"}},
      {"invitations are announced changed or not",
       [](PresenceState*) {},
       [](PresenceState* p) {
         // The same number twice still gives two signals, unlike the call states and the waiting
         // room below.
         p->SetInvitationsCount(2);
         p->SetInvitationsCount(2);
       },
       {"InvitationListCountChanged()", "InvitationListCountChanged()"}},
      {"Slack and Teams calls only on a change",
       [](PresenceState*) {},
       [](PresenceState* p) {
         // Both states start as false, so the first line is no change. Five calls lead to three
         // signals.
         p->SetSlackCallState(false);
         p->SetSlackCallState(true);
         p->SetSlackCallState(true);
         p->SetMSTeamsCallState(true);
         p->SetMSTeamsCallState(false);
       },
       {"SlackCallStateChanged()", "MSTeamsCallStateChanged()", "MSTeamsCallStateChanged()"}},
      {"the waiting room only on a change",
       [](PresenceState*) {},
       [](PresenceState* p) {
         // Setting, repeating and clearing the third argument gives two signals. The first
         // argument stays false, so no call begins.
         p->SetJoinUser(false, false, true, false, false);
         p->SetJoinUser(false, false, true, false, false);
         p->SetJoinUser(false, false, false, false, false);
       },
       {"WaitingRoomChanged()", "WaitingRoomChanged()"}},
      {"a name change while in the viewer goes to the viewer too",
       [](PresenceState* p) { p->SetJoinUser(true, true, false, false, false); },
       [](PresenceState* p) {
         // The name comes in by the connection status here and by a direct call in the next case.
         // The viewer hears it before the general signal goes out.
         Json::Value data(Json::objectValue);
         data["username"] = "Nora";
         p->InConnectionStatus("change_username_profile", data);
       },
       {R"(OutChangeUsernameProfileInNativeClient("Nora"))", R"(OutChangeUserNameProfile("Nora"))"}},
      {"a name change outside the viewer",
       [](PresenceState*) {},
       [](PresenceState* p) { p->InChangeUsernameProfileOk("Nora"); },
       {R"(OutChangeUserNameProfile("Nora"))"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.before(presence_);
    recorder_.Clear();
    c.act(presence_);
    // The viewer joins of the cases tell the core; only the signals matter here.
    QStringList seen;
    // These three kinds of line are dropped before the comparison, so a case of this table cannot
    // expect one of them.
    for (const QString& line : Lines()) {
      if (!line.startsWith("OutInCallStatusChanged") && !line.startsWith("OutContactMessage") &&
          !line.startsWith("OutSessionStarted")) {
        seen << line;
      }
    }
    EXPECT_EQ(seen, c.emitted);
  }
}

// A presence request that the core refuses keeps the presence and tells the widget, which shows
// the box (tests/gui/main).
TEST_F(PresenceStateTest, RefusedRepliesKeepThePresence) {
  const struct {
    const char* action;
    const char* line;
  } kCases[] = {
      {"get_user_status", "Status profile, cannot retrieve status"},
      {"set_user_status", "Status profile, cannot set status"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.action);
    // Both cases run on the same model, so the presence is set anew and the lines it caused are
    // dropped.
    ConfirmPresence(presence_, "Away");
    recorder_.Clear();
    for (const char* status : {"error", ""}) {
      // The reply carries "Busy", so a refused reply that was applied after all would show up
      // against "Away".
      Json::Value reply = ContactReply(c.action, status, "Busy");
      // The empty text stands for a reply without any status, which has to be refused like an
      // explicit error.
      if (std::string(status).empty()) reply["output"].removeMember("status");
      presence_->InMessageContact(reply);
      EXPECT_EQ(presence_->UserStatusText(), "Away");
    }
    const QString refused = QString("PresenceRequestRefused(\"%1\")").arg(c.action);
    // Reads the unfiltered lines, since Lines() hides this signal. Two refusals have to be the
    // whole record, so nothing was sent or applied on the way.
    EXPECT_EQ(recorder_.Lines(), QStringList({refused, refused}));
    // The two actions log different texts, so each count is 2 although the log runs on through
    // both cases.
    EXPECT_EQ(logs_.Count(c.line, kLogError), 2);
  }
}

// What the model tells its widget to show, in order: the presence applied, the identity, the
// account menu's access and the profile's reset.
TEST_F(PresenceStateTest, WhatTheWidgetIsToldToShow) {
  traytest::ScopedApp<QCoreApplication> app;
  std::vector<int> applied;
  std::vector<PresenceState::MenuAccess> access;
  QStringList identities;
  int resets = 0;
  // A lambda connected without a context object runs inside the emitting call, so the lists are
  // complete when the calls below return and no event loop is needed.
  QObject::connect(presence_, &PresenceState::UserStatusAppliedSignal,
                   [&](UserStatus status) { applied.push_back(status); });
  QObject::connect(presence_, &PresenceState::MenuAccessChangedSignal,
                   [&](PresenceState::MenuAccess value) { access.push_back(value); });
  QObject::connect(presence_, &PresenceState::IdentityChangedSignal,
                   [&] { identities << presence_->Email() + " " + presence_->Username(); });
  QObject::connect(presence_, &PresenceState::ProfileResetSignal, [&] { ++resets; });
  Json::Value user(Json::objectValue);
  user["email"] = "ann@example.com";
  user["username"] = "Ann";

  ConfirmPresence(presence_, "Busy");
  presence_->SetSessionId("s");
  presence_->SetSessionId("");
  presence_->InConnectionStatus("user_data", user);
  // Changes the name alone: the identity is announced again with the same address and "Nora".
  presence_->InChangeUsernameProfileOk("Nora");
  presence_->InConnectionStatus("server_not_available", Json::Value());
  presence_->InConnectionStatus("signin", Json::Value());
  presence_->InVNVersionRejected(false);
  // Comes after the rejection on purpose. It brings the identity back to "Ann" but does not offer
  // the menu again, so kRejected stays the last access.
  presence_->InConnectionStatus("user_data", user);
  presence_->ResetProfile();

  using Access = PresenceState::MenuAccess;
  // One entry for the confirmed "Busy", one for entering the call and one for the return. The
  // later calls apply no presence.
  EXPECT_EQ(applied, (std::vector<int>{Busy, InCall, Busy}));
  // Three entries although the reset follows them: the reset empties the address without
  // announcing an identity, and has its own signal instead.
  EXPECT_EQ(identities, QStringList({"ann@example.com Ann", "ann@example.com Nora",
                                     "ann@example.com Ann"}));
  EXPECT_EQ(access, (std::vector<Access>{Access::kOffered, Access::kClosed, Access::kNoClick,
                                         Access::kRejected}));
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(presence_->Email(), "");
  // The start and the stop of the short call.
  EXPECT_EQ(CoreMessages(2).size(), 2u);
  // Removes the shared instance while the application object still lives, as that one goes at the
  // end of the scope.
  ConfigManager::DeleteInstance();
}

// A send the core cannot take is logged; the state changes and the signals happen all the same.
TEST_F(PresenceStateTest, WithoutCoreTheStateStillChanges) {
  // Stopped before the first send, so both the start and the stop fail.
  core_.Stop();
  presence_->SetSessionId("s");
  presence_->SetSessionId("");
  // The same lines as with a core that answers, which shows that a failed send neither holds back
  // the state nor changes the order.
  EXPECT_EQ(Lines(),
            QStringList({SetStatusLine("InCall"), "OutSessionStarted()", InCallLine(kHost, kNone),
                         SetStatusLine("Available"), InCallLine(kNone, kHost)}));
  // The two sends log different texts, so each failure is looked up on its own.
  EXPECT_TRUE(logs_.Has("Status profile, send session started has failed: communication issue.",
                        kLogError));
  EXPECT_TRUE(logs_.Has("Send session stopped has failed: communication issue.", kLogError));
}

}  // namespace

namespace {

TEST(UserStatusText, BothWays) {
  // `back` equals `text` for the five known names. Any other text becomes 0, and 0 becomes the
  // empty text, so "available" comes back as "".
  const struct {
    const char* text;
    int status;
    const char* back;  // the text of `status`
  } kCases[] = {
      {"Available", 1, "Available"}, {"Busy", 2, "Busy"},     {"Away", 3, "Away"},
      {"Invisible", 4, "Invisible"}, {"InCall", 5, "InCall"}, {"", 0, ""},
      {"available", 0, ""},          {"Online", 0, ""},       {"Busy ", 0, ""},
      {"0", 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The match is exact: a small first letter or a trailing space makes the name unknown, and an
    // unknown name gives 0 rather than an error.
    EXPECT_EQ(UserStatusFromString(c.text), c.status);
    EXPECT_EQ(UserStatusToString(c.status), c.back);
  }
  // One above the highest status, which is 5, and one below zero: numbers outside the range give
  // the empty text as well.
  EXPECT_EQ(UserStatusToString(6), "");
  EXPECT_EQ(UserStatusToString(-1), "");
}

}  // namespace
