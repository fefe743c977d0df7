// The main window between the two controllers of the core link, over the real Application and
// Service pipes: what the core and the process-wide services say reaches the window's relays and
// slots in order on the main thread; what the window asks leaves as the core's commands.
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/ipc-client.h"
#include "gui/account/profile-manager.h"
#include "gui/app/config-manager.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/app/sentry-util-gui.h"
#include "gui/capture/local-mouse-shape-observer-linux.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/shell/ui-output-controller.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "ui-input-controller-test-support.h"

namespace {

using inputcontrollertest::InputControllerFixture;
using testsupport::Parse;

// An overlay that can be held by the output controller without putting anything on the desktop.
// Showing, hiding and grabbing input do nothing, while the drawing commands and
// DrawingOperationSignal stay those of AnnotationOverlay, which is what the overlay test counts.
class PlainWindowOverlay : public AnnotationOverlay {
 public:
  void ShowOverlay() override {}
  void HideOverlay() override {}
  void GrabInput(bool) override {}
};

class MainWindowWiringTest : public InputControllerFixture {
 protected:
  void SetUp() override {
    InputControllerFixture::SetUp();
    // The replies are in place before Serve and Init, so a configuration request made while the
    // manager starts finds this one and not the default.
    Json::Value config = testsupport::StatusReply("ok");
    config["config_file"] = Parse(R"({"misc":{"launch_as_service":false}})");
    core_.SetReply("get_config_file", config);
    // Commands without a reply of their own are answered with status "ok". The table of outgoing
    // requests relies on this, as it scripts no reply per command.
    core_.SetDefaultReply(testsupport::PipeReply::Json(testsupport::StatusReply("ok")));
    core_.Serve();
    // A failed ASSERT in SetUp makes googletest skip the test's body but still run TearDown, so
    // TearDown must cope with a wiring that was never made.
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    // The parts and both windows are handed over before Connect and ConnectAllSignals, because a
    // connection needs its two ends to exist when it is made.
    controller_->SetParts(PartsWithServices(&profileManager_, &shapeObserver_));
    output_.SetMainWindow(&window_);
    output_.SetViewer(&viewer_);
    controller_->Connect();
    output_.ConnectAllSignals();
    // Listening starts only after the wiring, so a message from the pipe cannot arrive while its
    // signal still has no receiver.
    appServer_.StartListening(false);
    // Recording starts last among the window's connections, so signals the window emitted earlier
    // in the set-up are not among the lines.
    windowSignals_.RecordEverySignal(&window_);
    // A box or dialog that a slot opens is closed at once: the test drives no nested loop.
    modalCloser_.setInterval(20);
    // The closer is a timer because timers of this thread also fire inside the nested loop of a
    // modal dialog. A check made after the emit would not run until that dialog had returned.
    QObject::connect(&modalCloser_, &QTimer::timeout, [] {
      // With no modal widget open the pointer is null and the tick does nothing.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    modalCloser_.start();
  }
  void TearDown() override {
    // Taken down in reverse: the closer and the pipe server stop before the base fixture goes, so
    // neither acts on the windows during its teardown. The configuration manager is process-wide
    // and is deleted last, so that one test's configuration does not carry over to the next.
    modalCloser_.stop();
    appServer_.Stop();
    InputControllerFixture::TearDown();
    ConfigManager::DeleteInstance();
  }

  // Writes the messages in order on one connection of the Application pipe.
  static void WriteOnOneConnection(const std::vector<std::string>& messages) {
    // A single connection is what gives the messages a defined order; separate connections would
    // promise none between them. An ASSERT that fails here leaves only this helper, and the
    // calling test runs on to its own wait, which then fails.
    IPCClient client(true);
    ASSERT_TRUE(client.Connect(kApplicationPipe, true));
    for (const std::string& message : messages) ASSERT_TRUE(client.WriteJsonMessage(Parse(message)));
  }

  // The recorded lines of the window's signals whose names begin with one of `prefixes`.
  QStringList WindowLines(const QStringList& prefixes) const {
    // Keeps the order of recording, which the callers compare. A prefix must be listed once: a
    // repeated one would add the same line twice.
    QStringList found;
    for (const QString& line : windowSignals_.Lines()) {
      for (const QString& prefix : prefixes) {
        // The added "(" makes the prefix match a whole signal name. Without it "InMessageContact"
        // would also pick up the lines of "InMessageContactFromConductor".
        if (line.startsWith(prefix + "(")) found.append(line);
      }
    }
    return found;
  }

  // This and the shape observer are passed to the controller by address in SetUp, so they have to
  // live for as long as it may use them. As fields they last until after TearDown.
  ProfileManager profileManager_;
  LocalMouseShapeObserverLinux shapeObserver_;
  UiOutputController output_;
  // Holds one line per emitted signal of the window, written as the name without its "Signal"
  // ending and the arguments in brackets: InInputVuMeterSignal with 0.5 becomes
  // "InInputVuMeter(0.5)".
  testsupport::SignalRecorder windowSignals_;
  QTimer modalCloser_;
};

// A relay row: what makes the sender speak, and the window's signal as it is recorded.
struct RelayRow {
  std::string message;  // an Application pipe message or a status snapshot item
  QString relayed;
};

// The relays in the order of their groups: the Application pipe, the status snapshot (the pipe
// server's own items), then the other senders.
TEST_F(MainWindowWiringTest, EachIncomingRowReachesItsRelayInGroupOrder) {
  // Each row pairs a message with the line it must produce, and the order of the rows is the order
  // of sending. JSON arguments are recorded as compact text with sorted keys: the cli_contact
  // message is sent with "type" first and expected with "email" first. The device list shows a
  // conversion on the way: the entry with guid "in-a" and name "Mic A" arrives as the map
  // {"in-a":"Mic A"}, and the empty output list as {}.
  const std::vector<RelayRow> pipeRows = {
      {R"({"type":"input_mode","mode":"token"})", R"(InInputMode("token"))"},
      {R"({"type":"audio_devices","alsa_adm":true,"input":[{"guid":"in-a","name":"Mic A"}],"output":[]})",
       R"(InAudioDevices({"in-a":"Mic A"},{},true))"},
      {R"({"type":"input_vu_meter","value":0.5})", "InInputVuMeter(0.5)"},
      {R"({"type":"mail_is_enabled","is_enabled":false})", "InMailIsEnabled(false)"},
      {R"({"type":"is_saas","saas":true})", "InIsSaas(true)"},
      {R"({"type":"saas_team","saas_has_team":true,"saas_team_name":"Blue","saas_team_role":"owner"})",
       R"(InSaasTeam(true,"Blue","owner"))"},
      {R"({"type":"message_invitation","data":{"from":"Eve"}})",
       R"(InMessageInvitation({"from":"Eve"}))"},
      {R"({"type":"message_contact","data":"hi"})", R"(InMessageContact("hi"))"},
      {R"({"type":"message_chat_contact","data":{"n":1}})",
       R"(InMessageContactFromConductor({"n":1}))"},
      {R"({"type":"command","command":"add?email=a@example.com"})",
       R"(InCommand("add?email=a@example.com"))"},
      {R"({"type":"cli_create_meeting"})", "InCliCreateMeeting()"},
      {R"({"type":"cli_contact","email":"f@example.com"})",
       R"(InCliContact({"email":"f@example.com","type":"cli_contact"}))"},
      {R"({"type":"ignore_release_version","version":"3.8.0"})",
       R"(InIgnoreReleaseVersion("3.8.0"))"},
      {R"({"type":"duration_session","duration_session":125})", "InDurationSession(125)"},
      {R"({"type":"recording_state","state":"paused"})", R"(InRecordingState("paused"))"},
      {R"({"type":"slack_call_state_changed","state":true})", "InSlackCallStateChanged(true)"},
      {R"({"type":"msteams_call_state_changed","state":false})",
       "InMSTeamsCallStateChanged(false)"},
      {R"({"type":"webcam_muted_state","muted":true})", "InWebcamMuted(true)"},
      {R"({"type":"host_interaction_mode","data":"pointer"})",
       R"(InHostInteractionChanged("pointer"))"},
      {R"({"type":"reset_default_interaction_mode"})", "InResetDefaultInteractionMode()"},
      {R"({"type":"gui_adm_set_audio_input_device","device_guid":"g","device_name":"Mic","need_to_restart":false})",
       R"(InSetVuMeterAudioInputDevice("g","Mic",false))"},
      // Last of its group: the window's access dialog runs a loop of its own until it is
      // closed, and the messages behind it would reach the window inside that loop.
      {R"({"type":"cli_access_request","nonce":"n-1"})", R"(InCliAccessRequest("n-1"))"},
  };
  // These rows are not written to the pipe. They become the items of the "use_status" array in the
  // reply to get_use_status, which the pipe server asks for itself and turns into signals item by
  // item.
  const std::vector<RelayRow> snapshotRows = {
      {R"({"type":"visible_window_application","visible":false})",
       "InVisibleWindowApplication(false)"},
      {R"({"type":"is_minimized_window_application","is_minimized":true})",
       "InIsMinimizedWindowApplication(true)"},
      {R"({"type":"first_boot","first":false})", "InFirstBoot(false)"},
      {R"({"type":"old_user_status","old_user_status":"busy"})",
       R"(InOldUserStatus({"old_user_status":"busy","type":"old_user_status"}))"},
  };
  // expected collects the lines group by group in the order in which the senders will speak, and
  // names later selects the signals to compare.
  QStringList expected;
  QStringList names;
  std::vector<std::string> messages;
  for (const RelayRow& row : pipeRows) {
    messages.push_back(row.message);
    expected.append(row.relayed);
  }
  Json::Value snapshot(Json::objectValue);
  for (const RelayRow& row : snapshotRows) {
    snapshot["use_status"].append(Parse(row.message));
    expected.append(row.relayed);
  }
  // Must be set before GetUseStatus is called below; otherwise that request would get the default
  // reply, which has no items.
  core_.SetReply("get_use_status", snapshot);

  WriteOnOneConnection(messages);
  // Waiting for the last pipe row before asking for the snapshot keeps the two groups apart.
  // Without the wait, snapshot lines could be recorded between pipe lines and the comparison of
  // order would fail.
  ASSERT_TRUE(windowSignals_.WaitFor(pipeRows.back().relayed));
  ASSERT_TRUE(appServer_.GetUseStatus());

  // The other senders, each on the main thread.
  ConfigManager* config = ConfigManager::Instance();
  // From here the test emits the senders' signals itself. The order of these emits must match the
  // lines appended to expected below, so a new emit needs its line at the same place.
  emit config->AudioInputMutedSignal(true);
  emit config->InputModeSignal("synchronized");
  emit config->SignalingUrlSignal("https://velnor.example");
  emit config->ReceivedFilesPathSignal("/tmp/in");
  emit config->SessionRecordsPathSignal("/tmp/rec");
  emit config->DrawingAutomaticallyFadeAwaySignal(false);
  emit config->ConfigurationUpdatedSignal(Parse(R"({"a":1})"));
  emit config->ErrorSignal();
  emit config->OkSignal();
  emit SentryUtilGui::Instance()->SentryCanBeEnabledSignal(true);
  emit sharing_.CurrentSharingStateSignal(Parse(R"({"mode":"desktop"})"));
  emit sharing_.AllSharingInformationSignal(Parse(R"({"screens":[]})"));
  emit DesktopChangeObserver::Instance()->ChangeDesktopNameSignal("default");
  emit inputServer_.EscapeCurrentInteractionMode();
  // A second sender for a relay that the pipe has already used: "Eve" came through the pipe and
  // "Zed" comes from the controller. InInputMode is doubled in the same way, with "token" from the
  // pipe and "synchronized" from the configuration.
  emit controller_->MessageInvitationSignal(Parse(R"({"from":"Zed"})"));
  expected << "InAudioInputMuted(true)" << R"(InInputMode("synchronized"))"
           << R"(InSignalingUrl("https://velnor.example"))" << R"(InReceivedFilesPath("/tmp/in"))"
           << R"(InSessionRecordsPath("/tmp/rec"))" << "InFadeAwayDrawings(false)"
           << R"(InConfigurationUpdated({"a":1}))" << "InConfigManagerError()"
           << "InConfigManagerOk()" << "InSentryCanBeEnabled(true)"
           << R"(InCurrentSharingState({"mode":"desktop"}))"
           << R"(InAllSharingInformation({"screens":[]}))" << R"(InChangeDesktopName("default"))"
           << "InHostInteractionEscaped()" << R"(InMessageInvitation({"from":"Zed"}))";
  // The account thread speaks from its own thread.
  emit profileManager_.OutConnectionStatusSignal("signin_failed", Parse(R"({"code":1})"));
  expected << R"(InConnectionStatus("signin_failed",{"code":1}))";
  // The wait runs the event loop, so a delivery that was queued for the main thread is recorded
  // before the lines are compared.
  ASSERT_TRUE(windowSignals_.WaitFor(expected.back()));

  for (const QString& line : expected) {
    const QString name = line.left(line.indexOf('('));
    // InInputMode and InMessageInvitation are expected twice. Listing such a name twice would make
    // WindowLines return each of its lines double.
    if (!names.contains(name)) names.append(name);
  }
  // Only signals whose names are expected take part, so others that the window emits along the way
  // do no harm. A missing, repeated or misplaced line of an expected name does fail. Both sides
  // are joined into text so that a failure prints a readable difference.
  EXPECT_EQ(WindowLines(names).join("\n").toStdString(), expected.join("\n").toStdString());
}

// The slot rows, checked as connections: each exists exactly once, so the core's message that
// gives the sender's signal (the pipe server's own tests) runs that one slot.
TEST_F(MainWindowWiringTest, EachSlotRowIsConnectedOnce) {
  using S = ApplicationIPCServer;
  using A = Application;
  using V = ClientApplication;
  using O = UiOutputController;
  // Plain local pointers, so that the [=] lambdas below copy them and do not reach through the
  // fixture.
  S* core = &appServer_;
  A* w = &window_;
  V* viewer = &viewer_;
  O* out = &output_;
  // QObject::disconnect returns true only when it found a connection with exactly this sender,
  // signal, receiver and slot. A row can therefore check the wiring without running the slot, some
  // of which open dialogs or change what is shared. The check takes the connection away, so
  // nothing after it in the same test can use that path; the next test wires anew in SetUp.
  const std::vector<std::pair<const char*, std::function<bool()>>> rows = {
      {"audio input device error",
       [=] { return QObject::disconnect(core, &S::AudioInputDeviceErrorSignal, w, &A::AudioInputDeviceError); }},
      {"audio output device error",
       [=] { return QObject::disconnect(core, &S::AudioOutputDeviceErrorSignal, w, &A::AudioOutputDeviceError); }},
      {"resampler",
       [=] { return QObject::disconnect(core, &S::AudioResamplerInitErrorSignal, w, &A::AudioResamplerInitError); }},
      {"maintenance",
       [=] { return QObject::disconnect(core, &S::MaintenanceSignal, w, qOverload<const QString&>(&A::Maintenance)); }},
      {"cli admission", [=] { return QObject::disconnect(core, &S::CliAdmissionSignal, w, &A::CliAdmission); }},
      {"device check",
       [=] { return QObject::disconnect(core, &S::DeviceCheckResultSignal, w, &A::DeviceCheckResult); }},
      {"session bar",
       [=] { return QObject::disconnect(core, &S::StatusSessionBarSignal, w, &A::InStatusSessionBar); }},
      {"notification",
       [=] { return QObject::disconnect(core, &S::ShowNotificationSignal, w, &A::InShowNotification); }},
      {"recording finished",
       [=] { return QObject::disconnect(core, &S::ShowSessionRecordingFinishedDialogSignal, w, &A::InShowSessionRecordingFinished); }},
      {"version rejected",
       [=] { return QObject::disconnect(core, &S::VNVersionRejectedSignal, w, &A::InVNVersionRejected); }},
      {"on-premises scheduling",
       [=] { return QObject::disconnect(core, &S::OnPremisesMeetingSchedulingDataSignal, w, &A::InOnPremisesMeetingSchedulingData); }},
      {"scheduling means",
       [=] { return QObject::disconnect(core, &S::MeetingSchedulingMeansSignal, w, &A::InMeetingSchedulingMeans); }},
      {"meeting request",
       [=] { return QObject::disconnect(core, &S::DisplayMeetingConnectionRequestWindowSignal, w, &A::InDisplayMeetingConnectionRequestWindow); }},
      {"swapping", [=] { return QObject::disconnect(core, &S::SwappingStateSignal, w, &A::InSwappingStateSignal); }},
      {"update available",
       [=] { return QObject::disconnect(core, &S::SquirrelUpdateIsAvailableSignal, w, &A::SquirrelUpdateIsAvailable); }},
      {"viewer preferences",
       [=] { return QObject::disconnect(viewer, &V::OutShowPreferencesSignal, w, &A::ConfigurationDialogShow); }},
      {"viewer video preferences",
       [=] { return QObject::disconnect(viewer, &V::OutShowVideoPreferencesSignal, w, &A::ConfigurationDialogShowVideo); }},
      {"presenters", [=] { return QObject::disconnect(viewer, &V::OutPresentersSignal, w, &A::InPresenters); }},
      {"show application",
       [=] { return QObject::disconnect(viewer, &V::OutShowApplicationSignal, w, &A::ShowApplicationPanel); }},
      {"swap accepted", [=] { return QObject::disconnect(viewer, &V::OutSwapAcceptedSignal, w, &A::SwapAccepted); }},
      {"viewer webcam mute",
       [=] { return QObject::disconnect(viewer, &V::OutSetWebcamMutedSignal, w, &A::OutSetWebcamMuted); }},
      // The sharing model's requests and the start-mode switch act outside the Service pipe.
      {"current sharing state",
       [=] { return QObject::disconnect(w, &A::OutGetCurrentSharingStateSignal, out, &O::GetCurrentSharingState); }},
      {"all sharing information",
       [=] { return QObject::disconnect(w, &A::OutGetAllSharingInformationSignal, out, &O::GetAllSharingInformation); }},
      {"share a screen",
       [=] { return QObject::disconnect(w, &A::OutChangeSharedScreenIndexSignal, out, &O::ChangeSharedScreenIndex); }},
      {"share an area",
       [=] { return QObject::disconnect(w, &A::OutChangeSharedScreenAreaSignal, out, &O::ChangeSharedScreenArea); }},
      {"share a window",
       [=] { return QObject::disconnect(w, &A::OutChangeSharedWindowIndexSignal, out, &O::ChangeSharedWindowIndex); }},
      {"share nothing",
       [=] { return QObject::disconnect(w, &A::OutSwitchToShareNothingModeSignal, out, &O::SwitchToShareNothingMode); }},
      {"launch as service",
       [=] { return QObject::disconnect(w, &A::OutSaveLaunchAsServiceSignal, out, &O::SaveLaunchAsService); }},
  };
  for (const auto& [name, disconnectRow] : rows) {
    // Adds the row's name to a failure, since each row fails at the same source line.
    SCOPED_TRACE(name);
    EXPECT_TRUE(disconnectRow());
    EXPECT_FALSE(disconnectRow());  // made once
  }
}

// A request of the window, and the command type the core then receives.
struct OutRow {
  const char* name;
  std::function<void(Application&)> emitIt;
  // Only the type is compared, not the content of the command. Several requests share one type:
  // privileges, kick and both token requests all leave as execute_host_command_on_peer.
  std::string type;
};

TEST_F(MainWindowWiringTest, EachOutgoingRowReachesTheCoreAsItsCommand) {
  using A = Application;
  // The lambdas capture nothing and get the window as their argument, so a row is plain data and a
  // new request needs just one more entry.
  const std::vector<OutRow> rows = {
      {"privileges", [](A& w) { emit w.OutPrivilegesSignal("t1", "control"); }, "execute_host_command_on_peer"},
      {"kick", [](A& w) { emit w.OutKickSignal("t1"); }, "execute_host_command_on_peer"},
      {"give token", [](A& w) { emit w.OutGiveInputTokenSignal("t1"); }, "execute_host_command_on_peer"},
      {"remove token", [](A& w) { emit w.OutRemoveTokenSignal(); }, "execute_host_command_on_peer"},
      {"network quality", [](A& w) { emit w.OutNetworkQualityRequestSignal("t1"); }, "network_quality_request"},
      {"chat message", [](A& w) { emit w.OutLocalUserChatMessageSignal(Parse(R"({"text":"hi"})")); },
       "send_local_user_chat_message"},
      {"chat files", [](A& w) { emit w.OutLocalUserChatFilesSignal({}); }, "send_local_user_chat_files"},
      {"validate upload", [](A& w) { emit w.OutRequestUploadValidateFileSignal("k"); }, "send_local_user_chat_files"},
      {"cancel upload", [](A& w) { emit w.OutCancelUploadFileSignal("k"); }, "send_local_user_chat_files"},
      {"audio mute", [](A& w) { emit w.OutSetAudioInputMutedSignal(true, true); }, "set_audio_input_muted"},
      {"webcam mute", [](A& w) { emit w.OutSetWebcamMutedSignal(true); }, "set_webcam_muted"},
      {"session record", [](A& w) { emit w.OutSessionRecordSignal("start"); }, "session_record"},
      {"interaction mode", [](A& w) { emit w.OutHostInteractionModeChangedSignal(Parse(R"({"mode":"draw"})")); },
       "host_interaction_mode_changed"},
      {"fade away", [](A& w) { emit w.OutFadeAwayDrawingsSignal(false); }, "update_config_file"},
      {"contact sorting", [](A& w) { emit w.OutSaveContactSortingSignal("name"); }, "update_config_file"},
      {"invitation email", [](A& w) { emit w.OutInvitationEmailSignal(Parse(R"({"email":"a@example.com"})")); },
       "invite_user"},
      {"remove invitation", [](A& w) { emit w.OutRemoveInvitationSignal("i1"); }, "invite_user"},
      {"remove all invitations", [](A& w) { emit w.OutRemoveAllInvitationsSignal(); }, "invite_user"},
      {"invitation url", [](A& w) { emit w.OutSendInvitationUrlSignal(Parse("{}")); }, "invite_user"},
      {"configuration", [](A& w) { emit w.OutSaveConfigurationSignal(Parse(R"({"misc":{"x":1}})")); },
       "update_config_file"},
      {"input device", [](A& w) { emit w.OutSaveInputAudioConfigurationSignal("g", "Mic"); }, "set_audio_input_device"},
      {"output device", [](A& w) { emit w.OutSaveOutputAudioConfigurationSignal("g", "Spk"); },
       "set_audio_output_device"},
      {"webcam device", [](A& w) { emit w.OutSaveWebcamConfigurationSignal("g", "Cam"); }, "set_webcam_device"},
      {"webcam background", [](A& w) { emit w.OutSaveWebcamBackgroundConfigurationSignal("/tmp/b.png"); },
       "set_webcam_background"},
      {"password", [](A& w) { emit w.OutChangePasswordSignal("p", "p"); }, "update_config_password"},
      {"admin password", [](A& w) { emit w.OutChangePasswordAdminSignal("p", "p"); },
       "update_config_admin_password"},
      {"unset password", [](A& w) { emit w.OutUnsetPasswordSignal(); }, "unset_password"},
      {"unset admin password", [](A& w) { emit w.OutUnsetAdminPasswordSignal(); }, "unset_admin_password"},
      {"audio devices", [](A& w) { emit w.OutGetAudioDevicesSignal(); }, "get_audio_devices"},
      {"restart", [](A& w) { emit w.OutRestartApplicationSignal(); }, "restart_gui"},
      {"shortcuts", [](A& w) { emit w.OutRestoreDefaultsShortcutsSignal(); }, "restore_defaults_shortcuts"},
      {"screen area rects", [](A& w) { emit w.OutSaveScreenAreaRectsSignal(Parse("[]")); }, "update_config_file"},
      {"end session", [](A& w) { emit w.OutEndSessionSignal(false); }, "close_session"},
      {"visible", [](A& w) { emit w.OutVisibleWindowApplicationSignal(true); }, "visible_window_application"},
      {"minimized", [](A& w) { emit w.OutMinimizedWindowApplicationSignal(false); },
       "is_minimized_window_application"},
      {"contact message", [](A& w) { emit w.OutContactMessageSignal(Parse(R"({"action":"set_user_status"})")); },
       "contact_message"},
      {"old user status", [](A& w) { emit w.OutSaveOldUserStatusSignal(Parse(R"({"old_user_status":"busy"})")); },
       "save_old_user_status"},
      {"local user name", [](A& w) { emit w.OutInitUserNameLocalUserSignal("Ann"); }, "execute_host_command_on_peer"},
      {"ignore release", [](A& w) { emit w.OutIgnoreReleaseVersionSignal("3.0"); }, "ignore_release_version"},
      {"rating sent", [](A& w) { emit w.OutRatingIsSentSignal("true"); }, "rating_is_sent"},
      {"rating displayed", [](A& w) { emit w.OutRatingDisplayedSignal(); }, "update_config_file"},
      {"rating less often", [](A& w) { emit w.OutShowLessRatingOftenDialogSignal(); }, "update_config_file"},
      {"join user", [](A& w) { emit w.OutJoinUserSignal(Parse(R"({"contact":"c7"})")); }, "join_user_by_native_client"},
      {"session bar", [](A& w) { emit w.OutStatusSessionBarSignal(Parse(R"({"shown":true})")); }, "status_session_bar"},
      {"remote desktop", [](A& w) { emit w.OutRemoteDesktopEnabledSignal(true); }, "remote_desktop"},
      {"update url", [](A& w) { emit w.OutUpdateUrlSignal("https://updates.example"); }, "update_url"},
      {"disable input", [](A& w) { emit w.OutDisableInputSignal(true, false); }, "disable_input"},
      {"video config", [](A& w) { emit w.OutInitVideoConfigSignal(); }, "init_video_config"},
      {"account status", [](A& w) { emit w.OutConnectionStatusSignal("change_username_profile", Parse(R"({"username":"Ann"})")); },
       "execute_host_command_on_peer"},
  };
  for (const OutRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Forgets the commands of earlier rows. Neighbouring rows often share a type, so without this
    // the command sent for "privileges" would satisfy the wait for "kick" even if the latter sent
    // nothing.
    core_.Clear();
    row.emitIt(window_);
    // The command crosses a pipe, so it is waited for. An empty result after ten seconds means
    // that the row's command never came.
    EXPECT_TRUE(core_.WaitForType(row.type, std::chrono::seconds(10)).has_value());
  }

  // The two ways out reach the tray application through the controller's own signals.
  QSignalSpy quit(&output_, &UiOutputController::QuitSignal);
  QSignalSpy quitApplication(&output_, &UiOutputController::QuitApplicationSignal);
  emit window_.OutQuitSignal();
  emit window_.OutQuitApplicationSignal();
  EXPECT_EQ(quit.count(), 1);
  EXPECT_EQ(quitApplication.count(), 1);
}

// The mute requests of the sharing model and of the viewer leave through the window's relay with
// no slot of the window on the way; the session's start and end and the viewer's own requests
// cross between the windows.
TEST_F(MainWindowWiringTest, RelaysBetweenTheWindowsAndTheOutputController) {
  // The two senders use opposite flags, so the recorded lines below show both which request came
  // first and that neither flag was changed or exchanged on the way.
  emit sharing_.OutSetAudioInputMutedSignal(true, false);
  emit viewer_.OutSetAudioInputMutedSignal(false, true);
  EXPECT_TRUE(core_.WaitForCount("set_audio_input_muted", 2));
  EXPECT_EQ(WindowLines({"OutSetAudioInputMuted"}).join(" ").toStdString(),
            "OutSetAudioInputMuted(true,false) OutSetAudioInputMuted(false,true)");

  // The viewer's session clock is the visible effect of the window's signals: the start makes it
  // valid and the end makes it invalid again.
  emit window_.InSessionStartedSignal();
  EXPECT_TRUE(viewer_.SessionClockValidForTesting());
  emit window_.InSessionTerminatedSignal();
  EXPECT_FALSE(viewer_.SessionClockValidForTesting());
  emit window_.OutRedirectJoinSessionRequestToHostSignal(
      Parse(R"({"uid":"u","sender_uid":"s","sender_username":"Sam"})"));
  // An ASSERT and not an EXPECT, because the next check reads element 0, which does not exist if
  // no command was sent.
  ASSERT_EQ(Commands("send_data_channel_message").size(), 1u);
  // The request is rebuilt, not passed through: "uid" is dropped, the absent sender_email becomes
  // an empty string, a type is added and the whole is wrapped in "message".
  EXPECT_EQ(WriteCompactJson(Commands("send_data_channel_message")[0]),
            R"({"message":{"sender_email":"","sender_uid":"s","sender_username":"Sam","type":"redirected_join_session_request"}})");
  QSignalSpy quit(&output_, &UiOutputController::QuitSignal);
  // One signal with two effects: a "quit" command goes out and the output controller emits its own
  // QuitSignal.
  emit window_.OutQuitApplicationNativeClientEndSignal();
  EXPECT_EQ(Commands("quit").size(), 1u);
  EXPECT_EQ(quit.count(), 1);
}

// The main share's overlay takes the window's erase commands while it is held, and only once.
TEST_F(MainWindowWiringTest, TheHeldOverlayTakesTheWindowsEraseCommands) {
  PlainWindowOverlay first;
  PlainWindowOverlay second;
  QSignalSpy firstOps(&first, &AnnotationOverlay::DrawingOperationSignal);
  QSignalSpy secondOps(&second, &AnnotationOverlay::DrawingOperationSignal);
  // The same overlay is set twice on purpose. If the second call connected it again, the single
  // erase below would be counted twice and the first check would find 2 instead of 1.
  output_.SetAnnotationOverlay(&first);
  output_.SetAnnotationOverlay(&first);
  emit window_.OutEraseAllDrawingsSignal();
  // Clears the log so that the count below covers only the erase of one drawing.
  logs_.Clear();
  // This command is seen in the log and not by the spy: the overlay has no widget for user 0, so
  // it reports that and emits no operation, and firstOps stays at 1. Exactly one log line also
  // shows that the command arrived a single time.
  emit window_.OutEraseDrawingSignal();
  EXPECT_EQ(firstOps.count(), 1);
  EXPECT_EQ(logs_.Count("AnnotationOverlay: can't erase whole drawing, user 0 has no widget"), 1);

  // The viewer's erase commands go the same way.
  emit viewer_.OutEraseAllDrawingsSignal();
  EXPECT_EQ(firstOps.count(), 2);

  // Setting another overlay must release the one held before. The window and the viewer erase once
  // each, so the second overlay goes from 0 to 2 while the first stays at the 2 it had.
  output_.SetAnnotationOverlay(&second);
  emit window_.OutEraseAllDrawingsSignal();
  emit viewer_.OutEraseAllDrawingsSignal();
  EXPECT_EQ(firstOps.count(), 2);
  EXPECT_EQ(secondOps.count(), 2);
  // Null releases the overlay without a successor, and further erase commands reach nobody. It
  // also matters for lifetime: both overlays are locals of this test, while output_ is a field
  // that outlives them.
  output_.SetAnnotationOverlay(nullptr);
  emit window_.OutEraseAllDrawingsSignal();
  emit viewer_.OutEraseAllDrawingsSignal();
  EXPECT_EQ(secondOps.count(), 2);
}

// A sign-out while the viewer shows a screen closes it; a hidden viewer is left alone.
TEST_F(MainWindowWiringTest, ASignOutClosesAVisibleViewer) {
  // The empty arguments stand for the sign-out. The viewer has not been shown yet, so no "quit"
  // may be sent.
  output_.Join("", "", "", false);
  EXPECT_TRUE(Commands("quit").empty());
  viewer_.show();
  // Events are processed until the viewer counts as visible, because the second call below depends
  // on that state.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_.isVisible(); },
                                              std::chrono::seconds(15)));
  output_.Join("", "", "", false);
  // The same call as before now gives one "quit", so the viewer's visibility alone makes the
  // difference.
  EXPECT_EQ(Commands("quit").size(), 1u);
  EXPECT_FALSE(viewer_.isVisible());
}

// A join by a meeting token makes that meeting, when it opens next, a contact call: its waiting
// room keeps the window hidden until the host's picture comes.
TEST_F(MainWindowWiringTest, AMeetingTokenReachesTheNextJoinAsAContactCall) {
  viewer_.InStartAsFullScreen(false);
  // Only the token is given, and no room is open yet. It has to be remembered until a waiting room
  // with the same "meeting_token" is opened.
  emit window_.OutJoinUserSignal(Parse(R"({"meeting_token":"mt-9"})"));
  Json::Value room(Json::objectValue);
  room["meeting_token"] = "mt-9";
  // With the host absent, the viewer opens a waiting room and has no picture to show yet, which is
  // the state in which a contact call stays hidden.
  room["host_present"] = false;
  viewer_.InOpenNativeClientWaitingRoom(room);
  EXPECT_TRUE(viewer_.WaitingForFirstSharingStateForTesting());
  EXPECT_FALSE(viewer_.isVisible());
  // Used once.
  viewer_.InOpenNativeClientWaitingRoom(room);
  // The first opening used up the token, so the same room opened again is treated as an ordinary
  // meeting and no longer waits for the picture.
  EXPECT_FALSE(viewer_.WaitingForFirstSharingStateForTesting());
  // The presence state is shared by the whole process, so its flags are set to false and the
  // viewer is hidden before the next test.
  PresenceState::Instance()->SetJoinUser(false, false, false, false, false);
  viewer_.hide();
}

// A burst of core messages runs on the main thread, one after the other, in arrival order.
TEST_F(MainWindowWiringTest, AThousandMessagesArriveInOrderOnTheMainThread) {
  QThread* mainThread = QThread::currentThread();
  int offThread = 0;
  // The direct connection is essential: the lambda then runs in whichever thread emits the signal,
  // and each emit outside the main thread adds 1 to offThread. An automatic or queued connection
  // would first move the call to the window's thread and always count 0.
  QObject::connect(
      &window_, &Application::InInputVuMeterSignal, &window_,
      [&](float) { offThread += QThread::currentThread() != mainThread; }, Qt::DirectConnection);
  std::vector<std::string> messages;
  QStringList expected;
  // Each message carries its own index, so a swap, loss or repeat can be seen in the text. For i =
  // 7 the value 7 is sent and "InInputVuMeter(7)" expected; whole numbers up to 999 are exact in a
  // float and print without a fraction.
  for (int i = 0; i < 1000; ++i) {
    messages.push_back(R"({"type":"input_vu_meter","value":)" + std::to_string(i) + "}");
    expected.append(QString("InInputVuMeter(%1)").arg(i));
  }
  WriteOnOneConnection(messages);
  // The last line alone is waited for, "InInputVuMeter(999)". With arrival in order, the others
  // are recorded by then, and the full comparison below checks that this holds.
  ASSERT_TRUE(windowSignals_.WaitFor(expected.back()));
  EXPECT_EQ(WindowLines({"InInputVuMeter"}).join("\n").toStdString(),
            expected.join("\n").toStdString());
  EXPECT_EQ(offThread, 0);
}

}  // namespace
