#pragma once

#include <string>

#include <QMap>
#include <QObject>
#include <QString>

#include <json/value.h>

#include "common/foundation/ipc-server.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/participants-roster.h"

class JsonFields;

// The receiving end of the core link: serves kApplicationPipe, reads one JSON message at
// a time and turns each message type into its Qt signal. It decides nothing; the one state it
// keeps is the roster of the participants the core announced, fed from its own signals.
//
// Signals are emitted on the connection's thread; receivers on the main thread get them as
// queued calls (the automatic connection type), so every argument type is a registered type.
class ApplicationIPCServer : public QObject, public IPCServer {
  Q_OBJECT

 public:
  ApplicationIPCServer();
  ~ApplicationIPCServer() override;

  // Starts serving kApplicationPipe with serialised handler calls and verbose logging; system level
  // when velnor-core runs as a service.
  void StartListening(bool systemLevel);

  bool HandleConnectionMessage(PipeHandle client) override;
  // Runs the handler of one message's type. `client` is the connection a reply goes to.
  // True when the message was handled; false refuses it (the connection then ends).
  bool HandleMessage(const Json::Value& message, PipeHandle client);

  // ---- Status snapshot (status-snapshot.cpp). ----
  // Asks velnor-core for its current state ("get_use_status" on the Service pipe) and applies
  // it. Main thread; blocks until the core answers. False when the request failed.
  bool GetUseStatus();
  // Emits the signal of each item in order, as if the item had arrived on the pipe. Items of
  // an unknown type or lacking a member are skipped.
  void ApplyUseStatus(const Json::Value& items);
  // ---- end of the status snapshot. ----

  // The session's participants: admitted on the pipe's thread as the core announces them,
  // joined by the main thread's handling of the announcements.
  ParticipantsRoster& Participants() { return participants_; }
  const ParticipantsRoster& Participants() const { return participants_; }

 signals:
  // Application, account and configuration.
  void SecondLaunchDisplayGuiSignal();
  void CommandSignal(const QString& command);
  void QuitApplicationSignal(bool to_restart);
  void UpdateConfigurationSignal(Json::Value configuration);
  void ConfigurationModificationReplySignal(const QString& value);
  void IsSaasSignal(bool saas);
  void SaasTeamSignal(bool saas_has_team, const QString& saas_team_name,
                      const QString& saas_team_role);
  void MailIsEnabledSignal(bool mail_is_enabled);
  void SignoutStatusSignal(bool is_signout);
  void IgnoreReleaseVersionSignal(const QString& release_version);
  void RatingIsSentSignal(const QString& rating_is_sent);
  void MaintenanceSignal(const QString& message);
  void ShowNotificationSignal(const QString& subtitle, const QString& message, bool always_show);
  void VNVersionRejectedSignal(bool is_saas);
  void SquirrelUpdateIsAvailableSignal();

  // ---- Participants, input and peers; chat and file transfer; sharing requests; audio and
  // camera devices; sessions and meetings; command-line tool, captions and AI cards. ----
  void AddRemoteUserSignal(Json::Value user_description);
  void RemoveRemoteUserSignal(const QString& session_token);
  void RemoveAllRemoteUsersSignal();
  void RemoveAllRemoteUsersExceptLocalUserSignal();
  void ChangeRemoteUsersUsernameSignal(const QString& session_token, const QString& new_username);
  void ChangeRemoteUsersPrivilegesSignal(const QString& session_token, const QString& privileges);
  void EventChangeUsernameSignal(const QString& new_username);
  void AudioInputStateSignal(const QString& session_token, const QString& state);
  void ChangeInputTokenOwnerSignal(const QString& session_token, bool token_moving);
  void ChangeInputModeSignal(const QString& input_mode);
  void InteractionModeChangedSignal(const QString& session_token, Json::Value interaction_mode);
  void HostInteractionModeChangedSignal(Json::Value data);
  void ResetDefaultInteractionModeSignal();
  void UpdateRemoteUsersNetworkStatusSignal(const QString& session_token, Json::Value data);
  void EnablePeerIceStatisticsSignal(const QString& session_token, bool enabled);
  void LinkMetricsSignal(Json::Value links);
  void PeerConnectingSignal();
  void ConnectAllPeersForSwapSessionSignal(Json::Value data);
  void SwappingStateSignal(bool value);

  void AppendChatMessageSignal(const QString& username, Json::Value message);
  void ValidateUploadFileSignal(const QString& session_token, const QString& key,
                                const QString& file_path, const QString& file_name,
                                const QString& file_extension, const QString& file_type_mime,
                                qulonglong file_size);
  void DownloadableFileSignal(const QString& session_token, const QString& key,
                              const QString& file_path, const QString& file_name,
                              const QString& file_extension, const QString& file_type_mime,
                              qulonglong file_size);
  void WriteFileErrorSignal(const QString& session_token, const QString& key,
                            const QString& status);
  void ReadFileErrorSignal(const QString& session_token, const QString& key,
                           const QString& status);
  void WriteFileCancelSignal(const QString& session_token, const QString& key);
  void ReadFileCancelSignal(const QString& session_token, const QString& key);
  void WriteProcessValidateSignal(const QString& session_token, const QString& key,
                                  qulonglong position);

  void ChangeSharedScreenSignal(int screen_index);
  void ChangeSharedWindowSignal(qlonglong window_title);
  void ShareNothingSignal();
  void GetAllSharingInformationAndSendToPeerSignal(const QString& requester_session_token,
                                                   int size);
  void GetSharingStateAndSendToPeerSignal(const QString& requester_session_token, int size);
  void GetWindowsListAndSendToPeerSignal(const QString& requester_session_token);

  void AudioDevicesSignal(const QMap<QString, QString>& input_audio_map,
                          const QMap<QString, QString>& map_audio_map, bool alsa_adm);
  void AudioInputDeviceErrorSignal();
  void AudioOutputDeviceErrorSignal();
  void AudioResamplerInitErrorSignal(const QString& role);
  void InputVuMeterSignal(float value);
  void SetNCAudioInputMutedSignal(bool muted, bool by_user);
  void SetNCAudioInputDeviceSignal(const QString& device_guid, const QString& device_name,
                                   bool need_to_restart);
  void SetVuMeterAudioInputDeviceSignal(const QString& device_guid, const QString& device_name,
                                        bool need_to_restart);
  void SetNCAudioOutputDeviceSignal(const QString& device_guid, const QString& device_name,
                                    bool need_to_restart);
  void StartNCADMSignal(bool from_device_change, bool from_input_device_change);
  void StopNCADMSignal();
  void SetNCWebcamCapturerMutedSignal(bool muted, bool need_to_restart);
  void SetNCWebcamDeviceSignal(const std::string& device_guid, const std::string& device_name);
  void SetNCWebcamBackgroundSignal(const std::string& background_full_path);
  void SetNCPreviewWebcamCaptureSignal(const std::string& device_guid);
  void StartNCWebcamCapturerSignal();
  void StopNCWebcamCapturerSignal();
  void WebcamMutedSignal(bool muted);
  void DeviceCheckResultSignal(Json::Value result);

  void SessionIdSignal(const QString& session_id);
  void SessionRecordSignal(const QString& state);
  void RecordingStateSignal(const QString& recording_state);
  void ShowSessionRecordingFinishedDialogSignal();
  void DurationSessionSignal(Json::Value duration_session);
  void SpectatorModeOnlySignal(bool spectator_mode_only);
  void OpenNativeClientWaitingRoomSignal(Json::Value data);
  void DisplayNativeClientWaitingRoomSignal();
  void DisplayNativeClientConnectionRejectedSignal();
  void SilentlyCloseClientApplicationSignal(bool call_over);
  void JoinUserByNativeClientSignal(Json::Value data);
  void DisplayMeetingConnectionRequestWindowSignal(const QString& email, const QString& name,
                                                   const QString& uuid);
  void MessageInvitationSignal(Json::Value message_invitation);
  void MessageContactSignal(Json::Value message_contact);
  void MessageChatContactSignal(Json::Value message_chat_contact);
  void SlackCallStateChangedSignal(bool state);
  void MSTeamsCallStateChangedSignal(bool state);
  void OnPremisesMeetingSchedulingDataSignal(Json::Value on_prem_meeting_scheduling_data);
  void MeetingSchedulingMeansSignal(Json::Value means);
  void RoomNameSignal(const QString& room_name);
  void ServiceQualitySignal(Json::Value service_quality);
  void VertxStatusSignal(Json::Value status);

  void CliAccessRequestSignal(const QString& nonce);
  void CliCreateMeetingSignal();
  void CliLeaveGuestSessionSignal();
  void CliContactSignal(Json::Value message);
  void CliAdmissionSignal(Json::Value message);
  void CliShareSignal(Json::Value message);
  void CliCheckSignal(Json::Value message);
  void CaptionsSignal(Json::Value message);
  void AiCardSignal(Json::Value message);
  // ---- end of the session vocabulary's signals. ----

  // ---- Items that only the status snapshot carries. ----
  void FirstBootSignal(bool first);
  void VisibleWindowApplicationSignal(bool visible);
  void IsMinimizedWindowApplicationSignal(bool is_minimized);
  // The whole item.
  void OldUserStatusSignal(Json::Value old_user_status);
  // The whole item.
  void StatusSessionBarSignal(Json::Value status_session_bar);
  void RemoteDesktopEnabledSignal(bool enabled);
  void UpdateUrlSignal(const QString& url);
  // ---- end of the status snapshot's signals. ----

 private:
  ParticipantsRoster participants_;
  // One message type's handler: reads its fields and emits, or refuses.
  using Handler = bool (ApplicationIPCServer::*)(const Json::Value& message, PipeHandle client);
  struct Row {
    const char* type;
    Handler handler;
  };
  static const Row kRows[];
  static Handler FindHandler(const std::string& type);

  // Logs why a message was refused (never its values) and returns false.
  static bool Refuse(const std::string& type, const std::string& problem);
  static bool Refuse(const std::string& type, const JsonFields& fields);

  // Application, account and configuration (application-messages.cpp).
  bool OnSecondLaunchDisplayGui(const Json::Value& message, PipeHandle client);
  bool OnCommand(const Json::Value& message, PipeHandle client);
  bool OnQuit(const Json::Value& message, PipeHandle client);
  bool OnUpdatedConfiguration(const Json::Value& message, PipeHandle client);
  bool OnConfigurationModificationReply(const Json::Value& message, PipeHandle client);
  bool OnLogFilePathUpdated(const Json::Value& message, PipeHandle client);
  bool OnIsSaas(const Json::Value& message, PipeHandle client);
  bool OnSaasTeam(const Json::Value& message, PipeHandle client);
  bool OnMailIsEnabled(const Json::Value& message, PipeHandle client);
  bool OnSignoutStatus(const Json::Value& message, PipeHandle client);
  bool OnIgnoreReleaseVersion(const Json::Value& message, PipeHandle client);
  bool OnRatingIsSent(const Json::Value& message, PipeHandle client);
  bool OnMaintenance(const Json::Value& message, PipeHandle client);
  bool OnShowNotification(const Json::Value& message, PipeHandle client);
  bool OnVNVersionRejected(const Json::Value& message, PipeHandle client);
  bool OnSquirrelUpdateIsAvailable(const Json::Value& message, PipeHandle client);
  // Known on the pipe, but only the status snapshot acts on it.
  bool OnOldUserStatus(const Json::Value& message, PipeHandle client);

  // ---- Handlers of the session vocabulary, one file per group:
  // application-messages-{participants,chat,sharing,devices,session,tools}.cpp. ----
  bool OnAddRemoteUser(const Json::Value& message, PipeHandle client);
  bool OnRemoveRemoteUser(const Json::Value& message, PipeHandle client);
  bool OnRemoveAllRemoteUsers(const Json::Value& message, PipeHandle client);
  bool OnRemoveAllRemoteUsersExceptLocalUser(const Json::Value& message, PipeHandle client);
  bool OnChangeName(const Json::Value& message, PipeHandle client);
  bool OnChangePrivileges(const Json::Value& message, PipeHandle client);
  bool OnEventChangeUsername(const Json::Value& message, PipeHandle client);
  bool OnAudioInputState(const Json::Value& message, PipeHandle client);
  bool OnInputToken(const Json::Value& message, PipeHandle client);
  bool OnInputMode(const Json::Value& message, PipeHandle client);
  bool OnInteractionModeChanged(const Json::Value& message, PipeHandle client);
  bool OnHostInteractionMode(const Json::Value& message, PipeHandle client);
  bool OnResetDefaultInteractionMode(const Json::Value& message, PipeHandle client);
  bool OnDisableInput(const Json::Value& message, PipeHandle client);
  bool OnNetworkStatusReport(const Json::Value& message, PipeHandle client);
  bool OnEnablePeerIceStatistics(const Json::Value& message, PipeHandle client);
  bool OnLinkMetrics(const Json::Value& message, PipeHandle client);
  bool OnPeerConnecting(const Json::Value& message, PipeHandle client);
  bool OnConnectAllPeersForSwapSession(const Json::Value& message, PipeHandle client);
  bool OnSwappingState(const Json::Value& message, PipeHandle client);

  bool OnChatMessage(const Json::Value& message, PipeHandle client);
  bool OnChatFile(const Json::Value& message, PipeHandle client);
  bool OnSendFileMessage(const Json::Value& message, PipeHandle client);

  bool OnRequestSharedScreenChange(const Json::Value& message, PipeHandle client);
  bool OnRequestSharedWindowChange(const Json::Value& message, PipeHandle client);
  bool OnRequestShareNothing(const Json::Value& message, PipeHandle client);
  bool OnRequestAllSharingInformation(const Json::Value& message, PipeHandle client);
  bool OnRequestSharingState(const Json::Value& message, PipeHandle client);
  bool OnRequestWindowsList(const Json::Value& message, PipeHandle client);

  bool OnAudioDevices(const Json::Value& message, PipeHandle client);
  bool OnAudioInputDeviceError(const Json::Value& message, PipeHandle client);
  bool OnAudioOutputDeviceError(const Json::Value& message, PipeHandle client);
  bool OnAudioResamplerInitError(const Json::Value& message, PipeHandle client);
  bool OnInputVuMeter(const Json::Value& message, PipeHandle client);
  bool OnSetAudioInputMuted(const Json::Value& message, PipeHandle client);
  bool OnSetAudioInputDevice(const Json::Value& message, PipeHandle client);
  bool OnSetAudioOutputDevice(const Json::Value& message, PipeHandle client);
  bool OnAdmStart(const Json::Value& message, PipeHandle client);
  bool OnAdmStop(const Json::Value& message, PipeHandle client);
  bool OnWebcamCapturerSetMuted(const Json::Value& message, PipeHandle client);
  bool OnSetWebcamDevice(const Json::Value& message, PipeHandle client);
  bool OnSetWebcamBackground(const Json::Value& message, PipeHandle client);
  bool OnPreviewWebcamCapture(const Json::Value& message, PipeHandle client);
  bool OnWebcamCapturerStart(const Json::Value& message, PipeHandle client);
  bool OnWebcamCapturerStop(const Json::Value& message, PipeHandle client);
  bool OnWebcamMutedState(const Json::Value& message, PipeHandle client);
  bool OnDeviceCheckResult(const Json::Value& message, PipeHandle client);

  bool OnSessionEvent(const Json::Value& message, PipeHandle client);
  bool OnSessionId(const Json::Value& message, PipeHandle client);
  bool OnSessionRecord(const Json::Value& message, PipeHandle client);
  bool OnRecordingState(const Json::Value& message, PipeHandle client);
  bool OnShowSessionRecordingFinishedDialog(const Json::Value& message, PipeHandle client);
  bool OnDurationSession(const Json::Value& message, PipeHandle client);
  bool OnSpectatorModeOnly(const Json::Value& message, PipeHandle client);
  bool OnOpenNativeClientWaitingRoom(const Json::Value& message, PipeHandle client);
  bool OnDisplayNativeClientWaitingRoom(const Json::Value& message, PipeHandle client);
  bool OnDisplayNativeClientConnectionRejected(const Json::Value& message, PipeHandle client);
  bool OnSilentlyCloseClientApplication(const Json::Value& message, PipeHandle client);
  bool OnJoinUserByNativeClient(const Json::Value& message, PipeHandle client);
  bool OnMeetingConnectionRequest(const Json::Value& message, PipeHandle client);
  bool OnMessageInvitation(const Json::Value& message, PipeHandle client);
  bool OnMessageContact(const Json::Value& message, PipeHandle client);
  bool OnMessageChatContact(const Json::Value& message, PipeHandle client);
  bool OnHostingElsewhere(const Json::Value& message, PipeHandle client);
  bool OnSlackCallStateChanged(const Json::Value& message, PipeHandle client);
  bool OnMSTeamsCallStateChanged(const Json::Value& message, PipeHandle client);
  bool OnOnPremisesMeetingSchedulingData(const Json::Value& message, PipeHandle client);
  bool OnMeetingSchedulingMeans(const Json::Value& message, PipeHandle client);
  bool OnGetRoomName(const Json::Value& message, PipeHandle client);
  bool OnServiceQuality(const Json::Value& message, PipeHandle client);
  bool OnUpdateConnectionInfos(const Json::Value& message, PipeHandle client);

  bool OnCliAccessRequest(const Json::Value& message, PipeHandle client);
  bool OnCliCreateMeeting(const Json::Value& message, PipeHandle client);
  bool OnCliLeaveGuestSession(const Json::Value& message, PipeHandle client);
  bool OnCliContact(const Json::Value& message, PipeHandle client);
  bool OnCliAdmission(const Json::Value& message, PipeHandle client);
  bool OnCliShare(const Json::Value& message, PipeHandle client);
  bool OnCliCheck(const Json::Value& message, PipeHandle client);
  // "caption" and every type that begins with "captions_".
  bool OnCaptions(const Json::Value& message, PipeHandle client);
  // "ai_card" and "ai_card_close".
  bool OnAiCard(const Json::Value& message, PipeHandle client);
  // ---- end of the session vocabulary's handlers. ----
};
