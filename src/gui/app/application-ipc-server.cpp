/*
 * Takes the core's messages off the pipe and hands each to the handler its type selects.
 * HandleConnectionMessage reads and parses one frame, HandleMessage checks its type, and
 * FindHandler looks that type up in a map built from the row table; the handler's verdict travels
 * back the same way and decides whether the connection goes on. The constructor also ties the
 * roster to five of the object's own signals, so that emitting one updates the roster before other
 * receivers see it. A new message type needs a handler and a row, unless the captions prefix
 * covers it.
 */
#include "gui/app/application-ipc-server.h"

#include <string_view>
#include <unordered_map>

#include "common/foundation/log-message.h"
#include "common/foundation/json-checked.h"

// Every message type the pipe understands, one row each. A type that is not here is unknown:
// logged and refused.
const ApplicationIPCServer::Row ApplicationIPCServer::kRows[] = {
    // Application, account and configuration.
    {"second_launch_display_gui", &ApplicationIPCServer::OnSecondLaunchDisplayGui},
    {"command", &ApplicationIPCServer::OnCommand},
    {"quit", &ApplicationIPCServer::OnQuit},
    {"updated_configuration", &ApplicationIPCServer::OnUpdatedConfiguration},
    {"configuration_modification_reply", &ApplicationIPCServer::OnConfigurationModificationReply},
    {"log_file_path_updated", &ApplicationIPCServer::OnLogFilePathUpdated},
    {"is_saas", &ApplicationIPCServer::OnIsSaas},
    {"saas_team", &ApplicationIPCServer::OnSaasTeam},
    {"mail_is_enabled", &ApplicationIPCServer::OnMailIsEnabled},
    {"signout_status", &ApplicationIPCServer::OnSignoutStatus},
    {"ignore_release_version", &ApplicationIPCServer::OnIgnoreReleaseVersion},
    {"rating_is_sent", &ApplicationIPCServer::OnRatingIsSent},
    {"maintenance", &ApplicationIPCServer::OnMaintenance},
    {"show_notification", &ApplicationIPCServer::OnShowNotification},
    {"vn_version_rejected", &ApplicationIPCServer::OnVNVersionRejected},
    {"squirrel_update_is_available", &ApplicationIPCServer::OnSquirrelUpdateIsAvailable},
    {"old_user_status", &ApplicationIPCServer::OnOldUserStatus},

    // ---- Participants, input and peers. ----
    {"add_remote_user", &ApplicationIPCServer::OnAddRemoteUser},
    {"remove_remote_user", &ApplicationIPCServer::OnRemoveRemoteUser},
    {"remove_all_remote_users", &ApplicationIPCServer::OnRemoveAllRemoteUsers},
    {"remove_all_remote_users_except_local_user",
     &ApplicationIPCServer::OnRemoveAllRemoteUsersExceptLocalUser},
    {"change_name", &ApplicationIPCServer::OnChangeName},
    {"change_privileges", &ApplicationIPCServer::OnChangePrivileges},
    {"event_change_username", &ApplicationIPCServer::OnEventChangeUsername},
    {"audio_input_state", &ApplicationIPCServer::OnAudioInputState},
    {"input_token", &ApplicationIPCServer::OnInputToken},
    {"input_mode", &ApplicationIPCServer::OnInputMode},
    {"interaction_mode_changed", &ApplicationIPCServer::OnInteractionModeChanged},
    {"host_interaction_mode", &ApplicationIPCServer::OnHostInteractionMode},
    {"reset_default_interaction_mode", &ApplicationIPCServer::OnResetDefaultInteractionMode},
    {"disable_input", &ApplicationIPCServer::OnDisableInput},
    {"network_status_report", &ApplicationIPCServer::OnNetworkStatusReport},
    {"enable_peer_ice_statistics", &ApplicationIPCServer::OnEnablePeerIceStatistics},
    {"link_metrics", &ApplicationIPCServer::OnLinkMetrics},
    {"peer_connecting", &ApplicationIPCServer::OnPeerConnecting},
    {"connect_all_peers_for_swap_session", &ApplicationIPCServer::OnConnectAllPeersForSwapSession},
    {"swapping_state", &ApplicationIPCServer::OnSwappingState},
    // ---- Chat and file transfer. ----
    {"chat_message", &ApplicationIPCServer::OnChatMessage},
    {"chat_file", &ApplicationIPCServer::OnChatFile},
    {"send_file_message", &ApplicationIPCServer::OnSendFileMessage},
    // ---- Sharing requests. ----
    {"request_shared_screen_change", &ApplicationIPCServer::OnRequestSharedScreenChange},
    {"request_shared_window_change", &ApplicationIPCServer::OnRequestSharedWindowChange},
    {"request_share_nothing", &ApplicationIPCServer::OnRequestShareNothing},
    {"request_all_sharing_information", &ApplicationIPCServer::OnRequestAllSharingInformation},
    {"request_sharing_state", &ApplicationIPCServer::OnRequestSharingState},
    {"request_windows_list", &ApplicationIPCServer::OnRequestWindowsList},
    // ---- Audio and camera devices. ----
    {"audio_devices", &ApplicationIPCServer::OnAudioDevices},
    {"audio_input_device_error", &ApplicationIPCServer::OnAudioInputDeviceError},
    {"audio_output_device_error", &ApplicationIPCServer::OnAudioOutputDeviceError},
    {"audio_resampler_init_error", &ApplicationIPCServer::OnAudioResamplerInitError},
    {"input_vu_meter", &ApplicationIPCServer::OnInputVuMeter},
    {"gui_adm_set_audio_input_muted", &ApplicationIPCServer::OnSetAudioInputMuted},
    {"gui_adm_set_audio_input_device", &ApplicationIPCServer::OnSetAudioInputDevice},
    {"gui_adm_set_audio_output_device", &ApplicationIPCServer::OnSetAudioOutputDevice},
    {"gui_adm_start", &ApplicationIPCServer::OnAdmStart},
    {"gui_adm_stop", &ApplicationIPCServer::OnAdmStop},
    {"gui_webcam_capturer_set_muted", &ApplicationIPCServer::OnWebcamCapturerSetMuted},
    {"nc_set_webcam_device", &ApplicationIPCServer::OnSetWebcamDevice},
    {"nc_set_webcam_background", &ApplicationIPCServer::OnSetWebcamBackground},
    {"nc_preview_webcam_capture", &ApplicationIPCServer::OnPreviewWebcamCapture},
    {"gui_webcam_capturer_start", &ApplicationIPCServer::OnWebcamCapturerStart},
    {"gui_webcam_capturer_stop", &ApplicationIPCServer::OnWebcamCapturerStop},
    {"webcam_muted_state", &ApplicationIPCServer::OnWebcamMutedState},
    {"device_check_result", &ApplicationIPCServer::OnDeviceCheckResult},
    // ---- Sessions and meetings. ----
    {"session_event", &ApplicationIPCServer::OnSessionEvent},
    {"session_id", &ApplicationIPCServer::OnSessionId},
    {"session_record", &ApplicationIPCServer::OnSessionRecord},
    {"recording_state", &ApplicationIPCServer::OnRecordingState},
    {"show_session_recording_finished_dialog",
     &ApplicationIPCServer::OnShowSessionRecordingFinishedDialog},
    {"duration_session", &ApplicationIPCServer::OnDurationSession},
    {"spectator_mode_only", &ApplicationIPCServer::OnSpectatorModeOnly},
    {"open_native_client_waiting_room", &ApplicationIPCServer::OnOpenNativeClientWaitingRoom},
    {"display_native_client_waiting_room", &ApplicationIPCServer::OnDisplayNativeClientWaitingRoom},
    {"display_native_client_connection_rejected",
     &ApplicationIPCServer::OnDisplayNativeClientConnectionRejected},
    {"silently_close_client_application", &ApplicationIPCServer::OnSilentlyCloseClientApplication},
    {"join_user_by_native_client", &ApplicationIPCServer::OnJoinUserByNativeClient},
    {"meeting_connection_request", &ApplicationIPCServer::OnMeetingConnectionRequest},
    {"message_invitation", &ApplicationIPCServer::OnMessageInvitation},
    {"message_contact", &ApplicationIPCServer::OnMessageContact},
    {"message_chat_contact", &ApplicationIPCServer::OnMessageChatContact},
    {"hosting_elsewhere", &ApplicationIPCServer::OnHostingElsewhere},
    {"slack_call_state_changed", &ApplicationIPCServer::OnSlackCallStateChanged},
    {"msteams_call_state_changed", &ApplicationIPCServer::OnMSTeamsCallStateChanged},
    {"on_prem_meeting_scheduling_data", &ApplicationIPCServer::OnOnPremisesMeetingSchedulingData},
    {"meeting_scheduling_means", &ApplicationIPCServer::OnMeetingSchedulingMeans},
    {"get_room_name", &ApplicationIPCServer::OnGetRoomName},
    {"service_quality", &ApplicationIPCServer::OnServiceQuality},
    {"update_connection_infos", &ApplicationIPCServer::OnUpdateConnectionInfos},
    // ---- Command-line tool, captions and AI cards ("captions_..." in FindHandler). ----
    {"cli_access_request", &ApplicationIPCServer::OnCliAccessRequest},
    {"cli_create_meeting", &ApplicationIPCServer::OnCliCreateMeeting},
    {"cli_leave_guest_session", &ApplicationIPCServer::OnCliLeaveGuestSession},
    {"cli_contact", &ApplicationIPCServer::OnCliContact},
    {"cli_admission", &ApplicationIPCServer::OnCliAdmission},
    {"cli_share", &ApplicationIPCServer::OnCliShare},
    {"cli_check", &ApplicationIPCServer::OnCliCheck},
    {"caption", &ApplicationIPCServer::OnCaptions},
    {"ai_card", &ApplicationIPCServer::OnAiCard},
    {"ai_card_close", &ApplicationIPCServer::OnAiCard},
    // ---- end of the session vocabulary's rows. ----
};

ApplicationIPCServer::ApplicationIPCServer() {
  // Queued signals carry copies of their Json::Value arguments to the receiving thread, which Qt
  // can do only for a registered type, so this comes before any signal can be emitted.
  RegisterJsonMetaType();
  // The core's messages are small JSON documents: a frame announcing more is refused unread.
  SetMaximumLength(kJsonMaximumLength);
  VLOG(kLogVerbose) << "ApplicationIPCServer: create";
  // The first receivers, on the emitting thread: the admission is current before the core is
  // answered and before any other receiver runs.
  using S = ApplicationIPCServer;
  // The lambdas below keep this plain pointer to a member, so no signal may be emitted once the
  // members are being destroyed; the destructor stops the server while the roster still exists.
  ParticipantsRoster* roster = &participants_;
  // Qt calls receivers in the order they were connected, which is why these connections belong in
  // the constructor, ahead of any made from outside. An automatic connection would be queued when
  // a pipe thread emits, and the core could be answered before the roster had changed.
  connect(
      this, &S::AddRemoteUserSignal, this,
      [roster](const Json::Value& user) { roster->Admit(user); }, Qt::DirectConnection);
  // Changes to privileges take the same direct path, so a handler that has emitted this signal can
  // count on the roster having been told.
  connect(
      this, &S::ChangeRemoteUsersPrivilegesSignal, this,
      [roster](const QString& token, const QString& privileges) {
        roster->ChangeAdmittedPrivileges(token.toStdString(), privileges.toStdString());
      },
      Qt::DirectConnection);
  // Withdraws one participant by session token; the two signals below withdraw all of them.
  connect(
      this, &S::RemoveRemoteUserSignal, this,
      [roster](const QString& token) { roster->Revoke(token.toStdString()); },
      Qt::DirectConnection);
  connect(this, &S::RemoveAllRemoteUsersSignal, this, [roster] { roster->RevokeAll(); },
          Qt::DirectConnection);
  // Treated just like the signal above: sparing the local user makes no difference to the roster
  // call.
  connect(this, &S::RemoveAllRemoteUsersExceptLocalUserSignal, this, [roster] { roster->RevokeAll(); },
          Qt::DirectConnection);
}

// Stopping cannot be left to the base class: when IPCServer's own destructor runs, the roster is
// already gone and virtual calls no longer reach this class's HandleConnectionMessage.
ApplicationIPCServer::~ApplicationIPCServer() {
  VLOG(kLogVerbose) << "ApplicationIPCServer: destroy";
  // The owner stops the server first; a handler must never outlive the signals it emits.
  Stop();
}

void ApplicationIPCServer::StartListening(bool systemLevel) {
  // The length limit was set in the constructor, so it already holds for the first connection.
  Start(kApplicationPipe, {.systemLevel = systemLevel, .verbose = true});
}

// Handles one frame: read, parse, free the buffer, dispatch. A false from any of these steps is
// returned as it is and ends the connection.
bool ApplicationIPCServer::HandleConnectionMessage(PipeHandle client) {
  uint8_t* body = nullptr;
  int32_t length = 0;
  // A failed read is how a connection normally ends (the writer closed it); too long a frame
  // has been logged by the read.
  if (!ReadMessage(client, &body, &length)) return false;
  Json::Value message;
  const bool parsed = ParseJsonBody(body, static_cast<std::size_t>(length), &message);
  // The read hands over an array that this method must free. Doing it before the result is tested
  // covers both outcomes, and the parsed document keeps its own copies of the text.
  delete[] body;
  if (!parsed) {
    // Logs the size and not the content, as message values are kept out of the log.
    VLOG(kLogWarning) << "ApplicationIPCServer: refused a message that is not JSON (" << length
                      << " bytes)";
    return false;
  }
  return HandleMessage(message, client);
}

// Checks run from the outside in: the document must be an object before its members can be read,
// and the type must be readable before it can select a handler. The handler then checks the
// members it needs.
bool ApplicationIPCServer::HandleMessage(const Json::Value& message, PipeHandle client) {
  if (!message.isObject()) return Refuse("", "the message is not a JSON object");
  JsonFields fields(message);
  const std::string type = fields.Text("type", JsonPresence::kOptional);
  // An absent type passes this check, since it is optional, and is left to the lookup below. The
  // type is given as empty because none could be read.
  if (!fields.Ok()) return Refuse("", fields);
  Handler handler = FindHandler(type);
  // An unknown type is logged as an error, whereas a malformed message is logged as a warning.
  if (!handler) {
    VLOG(kLogError) << "ApplicationIPCServer: handle communication type " << type << " is unknown";
    return false;
  }
  // The handler gets the whole message, type included, so one handler can serve several types and
  // tell them apart, as with "ai_card" and "ai_card_close".
  return (this->*handler)(message, client);
}

// Tries the exact rows first and the captions prefix second, so a row for one particular
// "captions_" type would win over the shared handler. Returns null when neither fits.
ApplicationIPCServer::Handler ApplicationIPCServer::FindHandler(const std::string& type) {
  // Filled once, on the first call; C++ guards that step against several threads arriving
  // together, and afterwards the map is only read. Its keys are views of the literals in kRows,
  // which live as long as the program.
  static const std::unordered_map<std::string_view, Handler> byType = [] {
    std::unordered_map<std::string_view, Handler> rows;
    // emplace keeps the entry already there, so if a type were listed twice the earlier row would
    // count.
    for (const Row& row : kRows) rows.emplace(row.type, row.handler);
    return rows;
  }();
  auto found = byType.find(type);
  if (found != byType.end()) return found->second;
  // Live captions come in many types, all with one prefix.
  if (type.rfind("captions_", 0) == 0) return &ApplicationIPCServer::OnCaptions;
  // The prefix includes the underscore: "captions_x" is accepted above and "caption" has its own
  // row, but plain "captions" ends here.
  return nullptr;
}

// Returns false so that a caller can log and refuse in one return statement. With type "quit" the
// line reads "refused message quit, ..."; with an empty type the name and its space are left out.
bool ApplicationIPCServer::Refuse(const std::string& type, const std::string& problem) {
  VLOG(kLogWarning) << "ApplicationIPCServer: refused message"
                    << (type.empty() ? "" : " " + type) << ", " << problem;
  return false;
}

// Takes the reason from the field reader, so it is meant for use after Ok() has returned false.
bool ApplicationIPCServer::Refuse(const std::string& type, const JsonFields& fields) {
  return Refuse(type, fields.Problem());
}
