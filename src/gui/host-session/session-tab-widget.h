#pragma once

#include <set>
#include <string>

#include <QList>
#include <QMap>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class QLabel;
class SessionBarWidget;
class SessionControlBarWindow;

// The session tab of the main window. For now it keeps the session's participants (their number
// is the presence's participant count, which makes a session active), tells the session hub who
// is in the session, and owns the floating session bar in its window, shown while the user
// hosts; the participant list, the chat panel and the docked bars are not there yet.
class SessionTabWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SessionTabWidget(QWidget* parent = nullptr);
  ~SessionTabWidget() override;

  void Initialize();
  // Participants.
  void AddRemoteUser(const Json::Value& user_description);
  void RemoveRemoteUser(const Json::Value& user_description);
  int RemoteUsersCount() const { return static_cast<int>(remoteUsers_.size()); }
  void ChangeUserName(const QString& session_token, const QString& new_username);
  void AudioInputState(const QString& session_token, const QString& state);
  void ChangeInputTokenOwner(const QString& session_token, bool token_moving);
  void SetOldInputToken(const QString& session_token);
  void ChangePrivileges(const QString& session_token, const QString& privilege);
  void UpdateNetworkStatus(const QString& session_token, const Json::Value& data);
  void EnablePeerIceStatistics(const QString& session_token, bool enabled);
  void SetPresenters(const QMap<QString, bool>& presenters,
                     const QMap<QString, QString>& extra_titles);
  bool CanOpenUserMenu(const QString& session_token) const;
  void OpenUserMenu(const QString& session_token, const QPoint& global_pos);
  bool HasPendingNotification(const Json::Value& tab_info) const;
  // True when the invitation list did not serve an existing link itself.
  bool SendInvitationUrl(const QString& file_path);
  void SetSessionDuration(const Json::Value& duration);
  void ActivateMicrophone();
  void InStatusSessionBar(const Json::Value& status_session_bar);
  // Chat and file transfers.
  void AddChatMessage(const Json::Value& user_description, const Json::Value& message);
  void AddDownloadableFile(const Json::Value& user_description, const QString& key,
                           const QString& file_path, const QString& file_name,
                           const QString& file_extension, const QString& file_type_mime,
                           qulonglong file_size);
  void AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                             const QString& file_path, const QString& file_name,
                             const QString& file_extension, const QString& file_type_mime,
                             qulonglong file_size);
  void AddReadFileError(const Json::Value& user_description, const QString& key,
                        const QString& status);
  void AddWriteFileError(const Json::Value& user_description, const QString& key,
                         const QString& status);
  void AddWriteProcessValidate(const Json::Value& user_description, const QString& key,
                               qulonglong position);
  void AddReadFileCancel(const QString& key);
  void AddWriteFileCancel(const QString& key);
  void ClearChatPanel();
  void ClearChatMessages();
  void ReceivedFilesPath(const QString& received_files_path);
  void ShowContactsBadgeHook();
  void HideContactsBadgeHook();
  void FloatingWindowHideHook();
  // What the session hub and the notifications need of the bars.
  QWidget* ChatWidget() const { return nullptr; }
  QWidget* HubSessionBar() const { return nullptr; }
  QWidget* FloatingSessionBarWindow() const;
  bool IsSessionBarVisible() const;
  SessionBarWidget* FloatingBar() const { return floatingBar_; }
  bool HubShown() const { return hubShown_; }

 signals:
  // Relayed into the tab by the main window.
  void InIsSaasSignal(bool saas);
  void InSaasTeamSignal(bool saas_has_team, const QString& saas_team_name,
                        const QString& saas_team_role);
  void InConnectionStatusSignal(const QString& status, const Json::Value& data);
  void InSessionTerminatedSignal();
  void InFadeAwayDrawingsSignal(bool fade);
  void InAudioDevicesSignal(const QMap<QString, QString>& input_audio_devices,
                            const QMap<QString, QString>& output_audio_devices, bool alsa_adm);
  void InCurrentSharingStateSignal(const Json::Value& state);
  void InAllSharingInformationSignal(const Json::Value& data);
  void InHostInteractionChangedSignal(const Json::Value& interaction_mode);
  void InHostInteractionEscapedSignal();
  void InResetDefaultInteractionModeSignal();
  void InScreenParametersChangedSignal();
  // Relayed out by the main window.
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutSaveWebcamConfigurationSignal(const QString& device_guid, const QString& device_name);
  void OutSaveWebcamBackgroundConfigurationSignal(const QString& path);
  void OutSaveInputAudioConfigurationSignal(const QString& device_guid,
                                            const QString& device_name);
  void OutSaveOutputAudioConfigurationSignal(const QString& device_guid,
                                             const QString& device_name);
  void OutGetCurrentSharingStateSignal();
  void OutGetAllSharingInformationSignal();
  void OutSwitchToShareNothingModeSignal();
  void OutChangeSharedScreenIndexSignal(int index);
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutChangeSharedScreenAreaSignal(int index, const QRect& area);
  void OutChangeSharedWindowIndexSignal(qlonglong window);
  void OutContactMessageSignal(const Json::Value& data);
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);
  void OutStatusSessionBarSignal(const Json::Value& data);
  void OutPrivilegesSignal(const QString& session_token, const QString& privilege);
  void OutKickSignal(const QString& session_token);
  void OutGiveInputTokenSignal(const QString& session_token);
  void OutRemoveTokenSignal();
  void OutNetworkQualityRequestSignal(const QString& session_token);
  void OutLocalUserChatMessageSignal(const Json::Value& message);
  void OutLocalUserChatFilesSignal(const QStringList& files);
  void OutRequestUploadValidateFileSignal(const QString& key);
  void OutCancelUploadFileSignal(const QString& key);
  void OutRemoveInvitationSignal(const QString& token);
  void OutRemoveAllInvitationsSignal();
  void OutSetAudioInputMutedSignal(bool is_muted, bool by_user);
  void OutSetWebcamMutedSignal(bool muted);
  void OutSessionRecordSignal(const QString& state);
  void OutEndSessionSignal(bool quit_vn);
  void OutShowPreferencesSignal();
  void OutShowVideoPreferencesSignal();
  void OutHostInteractionModeChangedSignal(const Json::Value& interaction_mode);
  void OutShowApplicationSignal(const std::string& display_tab);
  void OutSessionTerminatedSignal();
  void OutFadeAwayDrawingsSignal(bool fade);
  void OutEraseDrawingSignal();
  void OutEraseAllDrawingsSignal();
  void OutOpenEmojiPickerSignal();
  void InstantMeeting();
  void OutShowSessionTabSignal();
  void OutShowContactTabSignal();
  void OutSendInvitationUrlSignal();
  void OutInvitationEmailSignal();
  void OutInCallStatusChangedSignal(const Json::Value& data);
  void OutRefreshNotificationBadgeSignal();
  void OutShowScreenSignal(const QString& session_token);
  void OutToolBarShownSignal(bool shown);
  // To the session hub.
  void ShowVideoWindowSignal(bool show);
  void OutSetChatDockOpenSignal(bool open);
  void OutParticipantSignal(const QString& session_token, const QString& username,
                            const QString& email);
  void OutRemoveParticipantSignal(const QString& session_token);
  void OutClearParticipantsSignal();
  void OutAudioInputStateSignal(const QString& session_token, const QString& state);

 public slots:
  void InSessionTerminated();
  void InSessionStarted();
  void InInputMode(const QString& input_mode);
  void InMessageInvitation(const Json::Value& message_invitation);
  void InSlackCallStateChanged(bool state);
  void InMSTeamsCallStateChanged(bool state);
  void InAudioInputMuted(const bool& muted);
  void InWebcamMuted(const bool& muted);
  void InRecordingState(const QString& state);
  void OnVideoWindowShown();
  void OnVideoWindowClosed();
  void OnChatDockToggled(bool open);
  void OutAudioInputMuted();
  void OutWebcamMuted();
  void EndSession();
  void OutInCallStatusChanged(const Json::Value& data);

 private:
  void UpdateWaitingRow();
  void CreateFloatingBar();
  void ConnectBar(SessionBarWidget* bar);
  // Who the session is with, as the floating bar shows it.
  void UpdateBarParticipants();

  QLabel* waitingLabel_;
  std::set<std::string> remoteUsers_;
  Json::Value userDescriptions_{Json::objectValue};  // by session token
  bool audioInputMuted_ = true;
  bool webcamMuted_ = true;
  bool chatDockOpen_ = false;
  SessionControlBarWindow* floatingWindow_ = nullptr;  // owns the floating bar
  SessionBarWidget* floatingBar_ = nullptr;
  bool hubShown_ = false;
  QList<QPair<QString, QString>> invitationUrls_;  // token, link
  // Until the session bars exist: the bar's chat counter (messages of the others not yet cleared).
  int unreadChat_ = 0;
};
