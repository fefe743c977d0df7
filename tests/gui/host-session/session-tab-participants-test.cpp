// The session tab kept in step with the session: who joins and leaves, what every bar says and
// which page shows for the counts, the recording that stops with the last participant, the end
// of the session told to the core once, the camera statistics, the in-call state, presenters and
// renames.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include "common/foundation/json-read.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/presence-state.h"
#include "gui/contacts/invitation-list-widget.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/interaction-mode-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/session/device-split-button.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/utils.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

// A tab over counts of nothing, with the core's Service pipe recording what the tab tells it.
class SessionTabParticipantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::OffscreenApp(), nullptr);
    ResetCounts();
    core_.Serve();
    tab_ = std::make_unique<SessionTabWidget>();
    tab_->EnsureBars();
    recorder_.RecordEverySignal(tab_.get());
  }
  void TearDown() override {
    tab_.reset();
    core_.Stop();
    ResetCounts();
    PresenceState::DeleteInstance();
  }
  static void ResetCounts() {
    PresenceState* state = PresenceState::Instance();
    state->SetUsersCount(0);
    state->SetInvitationsCount(0);
    state->SetSlackCallState(false);
    state->SetMSTeamsCallState(false);
  }
  void Add(const char* json) { tab_->AddRemoteUser(Parse(json)); }
  void Remove(const char* token) {
    Json::Value user(Json::objectValue);
    user["session_token"] = token;
    tab_->RemoveRemoteUser(user);
  }
  void Invite(const char* json) { tab_->InMessageInvitation(Parse(json)); }
  // The recorded signals of the tab whose names are among `names`, described.
  QStringList Only(const QStringList& names) const {
    QStringList kept;
    for (const QString& line : recorder_.Lines()) {
      if (names.contains(line.section('(', 0, 0))) kept.append(line);
    }
    return kept;
  }
  // Sends the camera statistics and waits until it arrives: whatever the tab sent before it on
  // the same pipe has arrived too.
  void Flush() {
    const size_t before = core_.OfType("send_statistics").size();
    tab_->OutWebcamMuted();
    ASSERT_TRUE(core_.WaitForCount("send_statistics", before + 1));
  }

  testsupport::RecordingPipe core_{kServicePipe};
  std::unique_ptr<SessionTabWidget> tab_;
  testsupport::SignalRecorder recorder_;
};

// Who joins is listed and announced to the hub; the local user ("0") is neither, but still
// takes away the invitation it answered. Whoever came by the session's link leaves the link.
TEST_F(SessionTabParticipantsTest, AddRemoteUserListsAnnouncesAndTakesTheAnsweredInvitation) {
  Invite(R"({"type":"invitation_email","token":"inv-e","email":"eve@example.com"})");
  Invite(R"({"type":"invitation_contact","token":"inv-c","username":"Cy"})");
  Invite(R"({"type":"invitation_url","token":"inv-u","url":"https://example.com/j/1"})");
  ASSERT_EQ(tab_->InvitationList()->Count(), 3);
  const struct {
    const char* user;
    int rows;
    int invitations;
    QStringList hub;
  } cases[] = {
      {R"({"session_token":"0","username":"me","audio_input_state":"muted",
           "connection_type":"contact","invitation_token":"inv-e"})",
       0, 2, {}},
      {R"({"session_token":"t1","username":"Ann","email":"ann@example.com",
           "audio_input_state":"muted","connection_type":"invitation_url",
           "invitation_token":"inv-u"})",
       1, 2,
       {R"(OutParticipant("t1","Ann","ann@example.com"))", R"(OutAudioInputState("t1","muted"))"}},
      {R"({"session_token":"t2","username":"Cy","connection_type":"contact",
           "invitation_token":"inv-c"})",
       2, 1, {R"(OutParticipant("t2","Cy",""))"}},
      // A connection type of another type reads as absent: a removal of an unknown token.
      {R"({"session_token":"t3","username":"Dee","connection_type":7,"invitation_token":"nope",
           "audio_input_state":""})",
       3, 1, {R"(OutParticipant("t3","Dee",""))"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    recorder_.Clear();
    Add(c.user);
    EXPECT_EQ(tab_->UserList()->NumberOfUsers(), c.rows);
    EXPECT_EQ(PresenceState::Instance()->UsersCount(), c.rows);
    EXPECT_EQ(tab_->InvitationList()->Count(), c.invitations);
    EXPECT_EQ(Only({"OutParticipant", "OutAudioInputState"}), c.hub);
  }
  // What is left is the session's link.
  EXPECT_EQ(tab_->InvitationList()->GetSingleInvitation()["token"], "inv-u");

  recorder_.Clear();
  Remove("t2");
  Remove("0");
  EXPECT_EQ(tab_->UserList()->NumberOfUsers(), 2);
  EXPECT_EQ(Only({"OutRemoveParticipant"}),
            (QStringList{R"(OutRemoveParticipant("t2"))", R"(OutRemoveParticipant("0"))"}));
}

// Each combination of the counts: what every bar is told, which page shows, and the waiting
// row while nobody is there.
TEST_F(SessionTabParticipantsTest, TheCountsChooseEveryBarsStatusAndThePage) {
  enum Page { kList, kSlack, kTeams };
  const struct {
    int users;
    int invitations;
    bool slack;
    bool teams;
    const char* status;  // the log line each bar writes; null: none
    Page page;
    const char* title;   // the floating bar's
  } rows[] = {
      {0, 1, true, true, "SessionBarWidget: status of only user waiting ", kList, "Waiting for Cy"},
      {0, 2, false, false, "SessionBarWidget: status of many user waiting count is 2", kList,
       "Waiting for 2 users"},
      {0, 0, true, true, "SessionBarWidget: set waiting for Slack users status", kSlack,
       "Waiting for participants"},
      {0, 0, false, true, "SessionBarWidget: set waiting for MSTeams users status", kTeams,
       "Waiting for participants"},
      {0, 0, false, false, nullptr, kList, nullptr},
      {1, 1, true, false, "SessionBarWidget: status of only user joined ", kList,
       "Sharing with Ann"},
      {2, 0, false, true, "SessionBarWidget: status of many user joined count is 2", kList,
       "Sharing with 2 users"},
  };
  const char* users[] = {R"({"session_token":"t1","username":"Ann","privileges":"user"})",
                         R"({"session_token":"t2","username":"Bob","privileges":"user"})"};
  const char* invitations[] = {R"({"type":"invitation_contact","token":"i1","username":"Cy"})",
                               R"({"type":"invitation_contact","token":"i2","username":"Di"})"};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.users << " " << row.invitations << " " << row.slack
                                    << " " << row.teams);
    tab_.reset();
    ResetCounts();
    tab_ = std::make_unique<SessionTabWidget>();
    tab_->EnsureBars();
    // The call panels' insides are made when a call first asks for one.
    ASSERT_NE(tab_->findChild<SessionStartedWithSlackWidget*>(), nullptr);
    ASSERT_NE(tab_->findChild<SessionStartedWithMSTeamsWidget*>(), nullptr);
    EXPECT_FALSE(tab_->findChild<SessionStartedWithSlackWidget*>()->IsBuilt());
    EXPECT_FALSE(tab_->findChild<SessionStartedWithMSTeamsWidget*>()->IsBuilt());
    for (int i = 0; i < row.invitations; ++i) Invite(invitations[i]);
    tab_->InSlackCallStateChanged(row.slack);
    tab_->InMSTeamsCallStateChanged(row.teams);
    for (int i = 0; i < row.users; ++i) Add(users[i]);

    testsupport::LogCapture log;
    tab_->ListCountChanged();
    EXPECT_EQ(log.Count("User list (session) changed, user count: " +
                            std::to_string(row.users) + ", invite count: " +
                            std::to_string(row.invitations) + ", Slack call state: " +
                            (row.slack ? "true" : "false") + ", MSTeams call state: " +
                            (row.teams ? "true" : "false"),
                        kLogInfo),
              1);
    const int bars = static_cast<int>(tab_->Bars().size());
    ASSERT_EQ(bars, 3);
    for (const char* status :
         {"SessionBarWidget: status of only user waiting ",
          "SessionBarWidget: status of many user waiting count is ",
          "SessionBarWidget: set waiting for Slack users status",
          "SessionBarWidget: set waiting for MSTeams users status",
          "SessionBarWidget: status of only user joined ",
          "SessionBarWidget: status of many user joined count is "}) {
      const bool chosen = row.status != nullptr && std::string(row.status).rfind(status, 0) == 0;
      EXPECT_EQ(log.CountPrefix(status), chosen ? bars : 0) << status;
    }
    if (row.status != nullptr) {
      EXPECT_EQ(log.CountPrefix(row.status), bars);
    }
    if (row.title != nullptr) {
      EXPECT_EQ(tab_->FloatingBar()->windowTitle(), row.title);
    }
    EXPECT_FALSE(log.HasPrefix("SessionBarWidget: status of only user waiting failed"));

    QWidget* pages[] = {tab_->PageStack()->widget(0),
                        tab_->findChild<SessionStartedWithSlackWidget*>(),
                        tab_->findChild<SessionStartedWithMSTeamsWidget*>()};
    EXPECT_EQ(tab_->PageStack()->currentWidget(), pages[row.page]);
    EXPECT_EQ(!tab_->WaitingRow()->isHidden(), row.users == 0);
  }
}

// The last participant leaving a recorded session asks the core to stop the recording, once;
// nothing is asked of an unrecorded one, nor while others stay.
TEST_F(SessionTabParticipantsTest, TheLastOneLeavingStopsTheRecording) {
  const QStringList names{"OutSessionRecord"};
  tab_->InRecordingState("started");
  Add(R"({"session_token":"t1","username":"Ann"})");
  Add(R"({"session_token":"t2","username":"Bob"})");
  recorder_.Clear();
  Remove("t2");
  EXPECT_TRUE(Only(names).isEmpty());
  Remove("t1");
  EXPECT_EQ(Only(names), QStringList{R"(OutSessionRecord("stop_request"))"});

  // Asked from a bar while nobody is there: nothing, whatever the state.
  recorder_.Clear();
  tab_->OutSessionRecord();
  tab_->InRecordingState("stopped");
  tab_->OutSessionRecord();
  Add(R"({"session_token":"t1","username":"Ann"})");
  Remove("t1");
  EXPECT_TRUE(Only(names).isEmpty());

  // With someone there the request follows the state the core reported.
  Add(R"({"session_token":"t1","username":"Ann"})");
  tab_->OutSessionRecord();
  tab_->InRecordingState("starting");
  tab_->OutSessionRecord();
  EXPECT_EQ(Only(names), QStringList{R"(OutSessionRecord("start_request"))"});
}

// End: the hub goes, the main window ends the session, the badge is refreshed, the core hears
// "session_terminated", then the session is reported terminated. A second End before the
// in-call state changes, or an End with no session, only logs.
TEST_F(SessionTabParticipantsTest, EndSessionTellsTheCoreOnceInOrder) {
  testsupport::LogCapture log;
  tab_->EndSession();
  EXPECT_EQ(log.Count("SessionTabWidget: end session", kLogVerbose), 1);
  EXPECT_TRUE(recorder_.Lines().isEmpty()) << "an End without a session";

  Add(R"({"session_token":"t1","username":"Ann"})");
  recorder_.Clear();
  size_t told_at_end = 99;
  size_t told_at_terminated = 99;
  QObject::connect(tab_.get(), &SessionTabWidget::OutEndSessionSignal, tab_.get(),
                   [&] { told_at_end = core_.OfType("session_terminated").size(); });
  QObject::connect(tab_.get(), &SessionTabWidget::OutSessionTerminatedSignal, tab_.get(), [&] {
    core_.WaitForCount("session_terminated", 1);
    told_at_terminated = core_.OfType("session_terminated").size();
  });
  tab_->EndSession();
  EXPECT_EQ(Only({"ShowVideoWindow", "OutEndSession", "OutRefreshNotificationBadge",
                  "OutSessionTerminated"}),
            (QStringList{"ShowVideoWindow(false)", "OutEndSession(false)",
                         "OutRefreshNotificationBadge()", "OutSessionTerminated()"}));
  EXPECT_EQ(told_at_end, 0u);
  EXPECT_EQ(told_at_terminated, 1u);
  EXPECT_EQ(core_.OfType("session_terminated").front(), Parse(R"({"type":"session_terminated"})"));

  recorder_.Clear();
  tab_->EndSession();
  EXPECT_TRUE(Only({"OutEndSession", "OutSessionTerminated"}).isEmpty());
  EXPECT_EQ(log.Count("SessionTabWidget: end session", kLogVerbose), 3);
  Flush();
  EXPECT_EQ(core_.OfType("session_terminated").size(), 1u);

  // The next in-call state makes End count again.
  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_host"})"));
  tab_->EndSession();
  ASSERT_TRUE(core_.WaitForCount("session_terminated", 2));
}

// Hosting after the last participant has left is still a session: End tells the core as with a
// participant, and the tab no longer waits for anyone. Not hosting, End only logs.
TEST_F(SessionTabParticipantsTest, EndWhileHostingWithNobodyLeftEndsTheSession) {
  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_host"})"));
  Add(R"({"session_token":"t1","username":"Ann"})");
  Remove("t1");
  ASSERT_FALSE(tab_->WaitingRow()->isHidden());
  recorder_.Clear();
  tab_->EndSession();
  EXPECT_EQ(Only({"ShowVideoWindow", "OutEndSession", "OutRefreshNotificationBadge",
                  "OutSessionTerminated"}),
            (QStringList{"ShowVideoWindow(false)", "OutEndSession(false)",
                         "OutRefreshNotificationBadge()", "OutSessionTerminated()"}));
  ASSERT_TRUE(core_.WaitForCount("session_terminated", 1));
  EXPECT_TRUE(tab_->WaitingRow()->isHidden());

  // The session over, the next one waits again; once it ends, End only logs.
  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_none"})"));
  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_host"})"));
  EXPECT_FALSE(tab_->WaitingRow()->isHidden());
  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_none"})"));
  recorder_.Clear();
  tab_->EndSession();
  EXPECT_TRUE(Only({"OutEndSession", "OutSessionTerminated"}).isEmpty());
  Flush();
  EXPECT_EQ(core_.OfType("session_terminated").size(), 1u);
}

// Each camera toggle changes the state at once, asks the core, and sends the statistic with the
// session id; starting from the muted camera: "unmuted", then "muted".
TEST_F(SessionTabParticipantsTest, CameraTogglesSendTheStatistic) {
  PresenceState::Instance()->SetSessionId("session-7");
  recorder_.Clear();
  tab_->OutWebcamMuted();
  tab_->OutWebcamMuted();
  std::vector<Json::Value> sent;
  ASSERT_TRUE(core_.WaitUntil([&](const std::vector<Json::Value>& all) {
    sent.clear();
    for (const Json::Value& message : all) {
      if (message["type"] == "send_statistics" && message["data"]["type"] == "webcam_state") {
        sent.push_back(message);
      }
    }
    return sent.size() >= 2;
  }));
  // Each statistic comes on its own connection, and the core serves each connection on its own
  // thread: the two may be recorded in either order.
  std::multiset<std::string> states;
  for (const Json::Value& message : sent) {
    const std::string state = message["data"]["data"]["webcam_state"].asString();
    states.insert(state);
    EXPECT_EQ(message, Parse(R"({"type":"send_statistics","data":{"type":"webcam_state",
                                "data":{"session_id":"session-7","webcam_state":")" +
                             state + R"("}}})"));
  }
  EXPECT_EQ(states, (std::multiset<std::string>{"muted", "unmuted"}));
  EXPECT_EQ(Only({"OutSetWebcamMuted"}),
            (QStringList{"OutSetWebcamMuted(false)", "OutSetWebcamMuted(true)"}));

  // The core's report is taken as it is, and told to nobody.
  recorder_.Clear();
  tab_->InWebcamMuted(false);
  tab_->OutWebcamMuted();
  EXPECT_EQ(Only({"OutSetWebcamMuted"}), QStringList{"OutSetWebcamMuted(true)"});
}

// Without a core both messages fail: each is logged, and the session end is reported all the
// same.
TEST_F(SessionTabParticipantsTest, WithoutACoreTheFailuresAreLoggedAndTheActionsGoOn) {
  core_.Stop();
  Add(R"({"session_token":"t1","username":"Ann"})");
  testsupport::LogCapture log;
  recorder_.Clear();
  tab_->OutWebcamMuted();
  tab_->EndSession();
  EXPECT_TRUE(log.Has("SessionTabWidget: webcam muted statistic failed.", kLogError));
  EXPECT_TRUE(log.Has("RatingWidget: send session terminated has failed: communication issue.",
                      kLogError));
  EXPECT_EQ(Only({"OutSetWebcamMuted", "OutSessionTerminated"}),
            (QStringList{"OutSetWebcamMuted(false)", "OutSessionTerminated()"}));
}

// Hosting starts every bar at "00:00"; leaving it keeps the session's running time for the
// rating, clears the chat, hides the hub, stops a recording and returns to the viewer's list.
TEST_F(SessionTabParticipantsTest, TheInCallStateStartsAndEndsHosting) {
  QWidget viewer_list;
  Utils::Instance()->ViewerUsersList = &viewer_list;
  tab_->Initialize();
  Utils::Instance()->LastSessionDuration.clear();

  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_host"})"));
  for (SessionBarWidget* bar : tab_->Bars()) {
    EXPECT_TRUE(bar->SessionActive());
    if (bar->Standalone()) {
      EXPECT_EQ(bar->StatusText(), "00:00");
    }
  }
  tab_->SetSessionDuration(Parse(R"({"duration":"12:34"})"));
  EXPECT_EQ(tab_->FloatingBar()->StatusText(), "12:34");
  Add(R"({"session_token":"t1","username":"Ann"})");
  tab_->InRecordingState("started");

  // Something else than the three states changes nothing.
  recorder_.Clear();
  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_other"})"));
  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":7})"));
  EXPECT_TRUE(recorder_.Lines().isEmpty());
  EXPECT_TRUE(tab_->FloatingBar()->SessionActive());

  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_none"})"));
  EXPECT_EQ(Only({"ShowVideoWindow", "OutRefreshNotificationBadge", "OutSessionRecord"}),
            (QStringList{"ShowVideoWindow(false)", "OutRefreshNotificationBadge()",
                         R"(OutSessionRecord("stop_request"))"}));
  EXPECT_EQ(Utils::Instance()->LastSessionDuration, "12:34");
  EXPECT_EQ(tab_->FloatingBar()->StatusText(), "00:00");
  for (SessionBarWidget* bar : tab_->Bars()) EXPECT_FALSE(bar->SessionActive());
  EXPECT_EQ(tab_->PageStack()->currentWidget(), &viewer_list);
  EXPECT_EQ(tab_->BarStrip()->currentWidget(), tab_->TabBar());

  // Viewing with no viewer bar among the strip's pages: the strip keeps its page.
  tab_->OutInCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_native_client"})"));
  EXPECT_EQ(tab_->BarStrip()->currentWidget(), tab_->TabBar());
  Utils::Instance()->ViewerUsersList = nullptr;
}

// The local microphone: the core's report reaches the bars and the hub; a bar's toggle asks the
// core and tells no hub; "Activate microphone" only unmutes.
TEST_F(SessionTabParticipantsTest, TheLocalMicrophoneAndTheSessionStart) {
  const QStringList names{"OutAudioInputState", "OutSetAudioInputMuted", "OutParticipant",
                          "OutToolBarShown"};
  tab_->InSessionStarted();
  tab_->ActivateMicrophone();
  tab_->ActivateMicrophone();
  tab_->InAudioInputMuted(true);
  tab_->AudioInputState("0", "unmuted");
  tab_->AudioInputState("t9", "odd");
  const QStringList lines = Only(names);
  ASSERT_EQ(lines.size(), 7) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines[0].startsWith("OutToolBarShown("));
  EXPECT_TRUE(lines[1].startsWith(R"(OutParticipant("local",)"));
  EXPECT_EQ(lines.mid(2), (QStringList{R"(OutAudioInputState("local","muted"))",
                                       "OutSetAudioInputMuted(false,true)",
                                       R"(OutAudioInputState("local","muted"))",
                                       R"(OutAudioInputState("local","unmuted"))",
                                       R"(OutAudioInputState("t9","odd"))"}));
}

// Presenters are offered on every bar in key order, titled by the extra titles or the
// participant's name (empty for a key nobody knows).
TEST_F(SessionTabParticipantsTest, PresentersAreTitledOnEveryBar) {
  Add(R"({"session_token":"t1","username":"Ann"})");
  Add(R"({"session_token":"t2","username":"Bob"})");
  QMap<QString, bool> presenters{{"t2", true}, {"t2/1-screen-2", true}, {"t1", false},
                                 {"zz", false}};
  QMap<QString, QString> titles{{"t2/1-screen-2", "Bob's second screen"}};
  tab_->SetPresenters(presenters, titles);
  const QStringList expected{"Show Ann's screen", "Show Bob's screen", "Show Bob's second screen",
                             "Show 's screen"};
  for (SessionBarWidget* bar : tab_->Bars()) {
    QStringList shown;
    for (const QAction* action : bar->findChildren<QAction*>()) {
      // The captions menu's "Show the captions on my screen" is no presenter.
      if (action->text().startsWith("Show ") && action->text().endsWith(" screen") &&
          !action->text().startsWith("Show the captions")) {
        shown.append(action->text());
      }
    }
    EXPECT_EQ(shown.join("|").toStdString(), expected.join("|").toStdString());
  }
}

// A rename reaches the list row and that participant's window bar; the floating bar's name only
// while that participant is the only one.
TEST_F(SessionTabParticipantsTest, RenamesWithOneAndWithTwoParticipants) {
  auto floating_shows = [&](const QString& text) {
    for (const ElidedLabel* label : tab_->FloatingBar()->findChildren<ElidedLabel*>()) {
      if (label->text() == text) return true;
    }
    return false;
  };
  Add(R"({"session_token":"t1","username":"Ann","email":"ann@example.com"})");
  std::unique_ptr<QObject> window_bar(tab_->CreateWindowBar("t1"));
  auto* ann_bar = qobject_cast<SessionBarWidget*>(window_bar.get());
  ASSERT_NE(ann_bar, nullptr);
  tab_->ChangeUserName("t1", "Annie");
  EXPECT_EQ(JsonMembers(tab_->UserList()->UserDescription("t1")).QStringOf("username"), "Annie");
  EXPECT_EQ(ann_bar->OwnerName(), "Annie");
  EXPECT_TRUE(floating_shows("Annie"));

  Add(R"({"session_token":"t2","username":"Bob"})");
  std::unique_ptr<QObject> bob_window_bar(tab_->CreateWindowBar("t2"));
  tab_->ChangeUserName("t1", "Anna");
  EXPECT_EQ(JsonMembers(tab_->UserList()->UserDescription("t1")).QStringOf("username"), "Anna");
  EXPECT_EQ(ann_bar->OwnerName(), "Anna");
  EXPECT_EQ(qobject_cast<SessionBarWidget*>(bob_window_bar.get())->OwnerName(), "Bob");
  EXPECT_FALSE(floating_shows("Anna"));
  EXPECT_TRUE(floating_shows("2 users"));
}

}  // namespace

namespace {

// What a bar shows, line by line: its texts, states and entries, every widget's and action's.
QStringList Shown(const SessionBarWidget* bar) {
  HostSessionControlBar* controls = bar->ControlBar();
  QStringList lines{
      "title " + bar->windowTitle(),
      "status " + bar->StatusText(),
      QString("unread %1").arg(bar->UnreadChatCount()),
      QString("active %1 participants %2").arg(bar->SessionActive()).arg(bar->ParticipantState()),
      "mode " +
          QString::fromStdString(controls->InteractionMode()->CurrentRecord().toStyledString()),
      QString("mode enabled %1").arg(controls->InteractionMode()->isEnabled()),
      "grab " + controls->ShareButton()->GrabMode(),
      QString("mic muted %1 cam muted %2 cam enabled %3")
          .arg(controls->MicButton()->Muted())
          .arg(controls->CamButton()->Muted())
          .arg(controls->CamButton()->isEnabled()),
      QString("window shown %1").arg(bar->window() != bar && bar->window()->isVisible())};
  for (const DeviceMenuSection& section : controls->MicButton()->Sections()) {
    QString line = "devices " + section.section_id + " " + section.current_guid;
    for (const auto& device : section.devices) line += " " + device.first + "=" + device.second;
    lines << line;
  }
  for (const QWidget* widget : bar->findChildren<QWidget*>()) {
    QString line = QString("%1 %2 hidden %3 enabled %4 tip %5")
                       .arg(widget->metaObject()->className(), widget->objectName())
                       .arg(widget->isHidden())
                       .arg(widget->isEnabled())
                       .arg(widget->toolTip());
    if (const auto* label = qobject_cast<const QLabel*>(widget)) line += " text " + label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      line += QString(" text %1 checked %2").arg(button->text()).arg(button->isChecked());
    }
    lines << line;
  }
  for (const QAction* action : bar->findChildren<QAction*>()) {
    lines << QString("action %1 checked %2 enabled %3 visible %4")
                 .arg(action->text())
                 .arg(action->isChecked())
                 .arg(action->isEnabled())
                 .arg(action->isVisible());
  }
  return lines;
}

}  // namespace

// Before a session the tab has no bar, and says so to whoever asks; the first session start
// makes the three, in wiring order, and hands the hub its bar once.
TEST_F(SessionTabParticipantsTest, TheBarsAreMadeAtTheFirstSessionStart) {
  tab_.reset();
  tab_ = std::make_unique<SessionTabWidget>();
  EXPECT_FALSE(tab_->BarsMade());
  EXPECT_TRUE(tab_->Bars().isEmpty());
  EXPECT_EQ(tab_->FloatingBar(), nullptr);
  EXPECT_EQ(tab_->FloatingSessionBarWindow(), nullptr);
  EXPECT_EQ(tab_->HubSessionBar(), nullptr);
  EXPECT_EQ(tab_->HubControlBar(), nullptr);
  EXPECT_FALSE(tab_->IsSessionBarVisible());
  EXPECT_FALSE(tab_->HasPendingNotification(Json::Value()));
  EXPECT_EQ(Utils::Instance()->FloatingBarGeometryHook(), QRect());
  // What reaches the bars before they exist is taken without them.
  tab_->InStatusSessionBar(Parse(R"({"shown":true})"));
  tab_->OnVideoWindowClosed();
  tab_->SetToolBarShown(false);
  tab_->AddChatMessage(Parse(R"({"session_token":"7"})"), Parse(R"({"data":"hi"})"));
  EXPECT_TRUE(tab_->HasPendingNotification(Json::Value()));
  EXPECT_FALSE(tab_->BarsMade());

  QList<SessionBarWidget*> handed;
  QObject::connect(tab_.get(), &SessionTabWidget::HubSessionBarMadeSignal, tab_.get(),
                   [&](SessionBarWidget* bar) { handed << bar; });
  tab_->InSessionStarted();
  ASSERT_TRUE(tab_->BarsMade());
  EXPECT_EQ(tab_->Bars(),
            (QList<SessionBarWidget*>{tab_->FloatingBar(), tab_->TabBar(), tab_->HubSessionBar()}));
  EXPECT_EQ(handed, QList<SessionBarWidget*>{tab_->HubSessionBar()});
  EXPECT_EQ(tab_->BarStrip()->currentWidget(), tab_->TabBar());
  ASSERT_NE(tab_->FloatingSessionBarWindow(), nullptr);
  EXPECT_TRUE(tab_->HasPendingNotification(Json::Value()));
  for (SessionBarWidget* bar : tab_->Bars()) EXPECT_EQ(bar->UnreadChatCount(), 1);
  tab_->InSessionStarted();
  tab_->EnsureBars();
  EXPECT_EQ(tab_->Bars().size(), 3);
  EXPECT_EQ(handed.size(), 1);
}

// A host shortcut pressed before any bar exists (presenting as a guest) makes the bars and acts
// once, through the new floating bar; a changed shortcut makes none.
TEST_F(SessionTabParticipantsTest, AHostShortcutPressedBeforeTheBarsMakesThemAndActsOnce) {
  tab_.reset();
  tab_ = std::make_unique<SessionTabWidget>();
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(tab_.get());
  emit ShortcutsManager::Instance()->ShortcutSignal(
      Parse(R"({"type":"audio_state","event":"changed"})"));
  emit ShortcutsManager::Instance()->ShortcutSignal(
      Parse(R"({"type":"audio_state","event":"detected","hook":"native_client_hook"})"));
  EXPECT_FALSE(tab_->BarsMade());
  emit ShortcutsManager::Instance()->ShortcutSignal(
      Parse(R"({"type":"audio_state","event":"detected","hook":"host_hook"})"));
  EXPECT_TRUE(tab_->BarsMade());
  EXPECT_EQ(recorder.Lines().filter("OutSetAudioInputMuted"),
            QStringList{"OutSetAudioInputMuted(false,true)"});
  emit ShortcutsManager::Instance()->ShortcutSignal(
      Parse(R"({"type":"audio_state","event":"detected","hook":"host_hook"})"));
  EXPECT_EQ(recorder.Lines().filter("OutSetAudioInputMuted"),
            (QStringList{"OutSetAudioInputMuted(false,true)", "OutSetAudioInputMuted(true,true)"}));
}

// A bar made after the session's state changed shows what a bar made before the change shows:
// each of the tab's three bars, item by item.
TEST_F(SessionTabParticipantsTest, BarsMadeLateShowWhatBarsMadeEarlyShow) {
  using Change = std::function<void(SessionTabWidget&)>;
  const Json::Value ann = Parse(R"({"session_token":"t1","username":"Ann","privileges":"user"})");
  const Json::Value bob = Parse(R"({"session_token":"t2","username":"Bob","privileges":"user"})");
  const Json::Value host = Parse(R"({"in_call_state":"in_call_state_host"})");
  const auto emitMode = [](SessionTabWidget& tab, const char* mode) {
    emit tab.InHostInteractionChangedSignal(Parse(mode));
  };
  const auto emitSharing = [](SessionTabWidget& tab, const char* grab_mode) {
    emit tab.InCurrentSharingStateSignal(
        Parse(std::string(R"({"grab_info":{"grab_mode":")") + grab_mode + R"("}})"));
  };
  const struct {
    const char* item;
    Change change;
  } rows[] = {
      {"microphone on", [](SessionTabWidget& tab) { tab.InAudioInputMuted(false); }},
      {"camera on", [](SessionTabWidget& tab) { tab.InWebcamMuted(false); }},
      {"session started", [](SessionTabWidget& tab) { tab.InSessionStarted(); }},
      {"host call", [&](SessionTabWidget& tab) { tab.OutInCallStatusChanged(host); }},
      {"duration",
       [](SessionTabWidget& tab) { tab.SetSessionDuration(Parse(R"({"duration":"12:34"})")); }},
      {"recording with a participant",
       [&](SessionTabWidget& tab) {
         tab.OutInCallStatusChanged(host);
         tab.AddRemoteUser(ann);
         tab.InRecordingState("started");
       }},
      {"one participant",
       [&](SessionTabWidget& tab) {
         tab.OutInCallStatusChanged(host);
         tab.AddRemoteUser(ann);
       }},
      {"two participants",
       [&](SessionTabWidget& tab) {
         tab.OutInCallStatusChanged(host);
         tab.AddRemoteUser(ann);
         tab.AddRemoteUser(bob);
       }},
      {"a renamed participant",
       [&](SessionTabWidget& tab) {
         tab.OutInCallStatusChanged(host);
         tab.AddRemoteUser(ann);
         tab.ChangeUserName("t1", "Annie");
       }},
      {"one invitation",
       [&](SessionTabWidget& tab) {
         tab.OutInCallStatusChanged(host);
         tab.InMessageInvitation(
             Parse(R"({"type":"invitation_contact","token":"i1","username":"Cy"})"));
       }},
      {"a Slack call",
       [&](SessionTabWidget& tab) {
         tab.OutInCallStatusChanged(host);
         tab.InSlackCallStateChanged(true);
       }},
      {"presenters",
       [&](SessionTabWidget& tab) {
         tab.OutInCallStatusChanged(host);
         tab.AddRemoteUser(ann);
         tab.SetPresenters({{"t1", true}}, {});
       }},
      {"sharing the desktop", [&](SessionTabWidget& tab) { emitSharing(tab, "Desktop"); }},
      {"sharing nothing", [&](SessionTabWidget& tab) { emitSharing(tab, "None"); }},
      {"an interaction mode",
       [&](SessionTabWidget& tab) { emitMode(tab, R"({"type":"spotlight"})"); }},
      {"a mode, then nothing shared, then the desktop",
       [&](SessionTabWidget& tab) {
         emitMode(tab, R"({"type":"spotlight"})");
         emitSharing(tab, "None");
         emitSharing(tab, "Desktop");
       }},
      {"a mode, then the default again",
       [&](SessionTabWidget& tab) {
         emitMode(tab, R"({"type":"spotlight"})");
         emit tab.InResetDefaultInteractionModeSignal();
       }},
      {"drawing with the host, escaped",
       [&](SessionTabWidget& tab) {
         emitMode(tab, R"({"type":"draw","include_host":true})");
         emit tab.InHostInteractionEscapedSignal();
       }},
      {"fade-away", [](SessionTabWidget& tab) { emit tab.InFadeAwayDrawingsSignal(true); }},
      {"audio devices",
       [](SessionTabWidget& tab) {
         emit tab.InAudioDevicesSignal({{"g1", "Headset"}, {"0", "System"}}, {{"g2", "Speakers"}},
                                       true);
       }},
      {"unread chat",
       [&](SessionTabWidget& tab) {
         tab.OutInCallStatusChanged(host);
         tab.AddRemoteUser(ann);
         tab.AddChatMessage(ann, Parse(R"({"data":"hello"})"));
         tab.AddChatMessage(ann, Parse(R"({"data":"again"})"));
       }},
      {"chat read",
       [&](SessionTabWidget& tab) {
         tab.AddChatMessage(ann, Parse(R"({"data":"hello"})"));
         tab.RefreshChatSessionNotificationBadge();
       }},
      {"chat dock open", [](SessionTabWidget& tab) { tab.OnChatDockToggled(true); }},
      {"hub shown", [](SessionTabWidget& tab) { tab.OnVideoWindowShown(); }},
      {"hub view toggle", [](SessionTabWidget& tab) { tab.SetHubViewToggleState(true, true); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.item);
    QList<QStringList> shown[2];
    for (const bool early : {true, false}) {
      tab_.reset();
      ResetCounts();
      tab_ = std::make_unique<SessionTabWidget>();
      if (early) tab_->EnsureBars();
      row.change(*tab_);
      tab_->EnsureBars();
      for (const SessionBarWidget* bar : tab_->Bars()) shown[early ? 0 : 1] << Shown(bar);
    }
    ASSERT_EQ(shown[1].size(), 3);
    ASSERT_EQ(shown[0].size(), 3);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "bar " << i);
      ASSERT_EQ(shown[1][i].size(), shown[0][i].size());
      for (qsizetype line = 0; line < shown[0][i].size(); ++line) {
        EXPECT_EQ(shown[1][i][line].toStdString(), shown[0][i][line].toStdString());
      }
    }
  }
}
