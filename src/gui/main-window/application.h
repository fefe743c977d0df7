#pragma once

#include <set>
#include <string>

#include <QMap>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <json/value.h>

class ConnectionWidget;
class NewsCard;
class PanelSelectorWidget;
class QTimer;
class RatingWidget;

// The main window. For now it holds the connection window and the signed-in panel with the panel
// selector and the tab stack (whose only finished page is the rating page), relays the account
// statuses and actions, and quits, signs in and signs out through the connection window.
class Application : public QWidget {
  Q_OBJECT

 public:
  explicit Application(QWidget* parent = nullptr);
  ~Application() override;

  ConnectionWidget* Connection() const { return connection_; }
  QWidget* SignedInPanel() const { return signedInPanel_; }
  QWidget* CurrentPage() const { return stack_->currentWidget(); }
  PanelSelectorWidget* PanelSelector() const { return panelSelector_; }
  RatingWidget* Rating() const { return ratingWidget_; }
  NewsCard* News() const { return newsCard_; }
  QStackedWidget* Tabs() const { return tabsStack_; }
  QWidget* ContactTab() const { return contactTab_; }
  QWidget* SessionTab() const { return sessionTab_; }

 signals:
  void InSignalingUrlSignal(const QString& signaling_url);
  void InConnectionStatusSignal(const QString& status, const Json::Value& data);
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data = Json::Value());
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutQuitSignal();

  // Relays of the core's events, the configuration mirror, the sharing model and the viewer
  // (the input controller connects them); the session tab will act on them.
  void InAudioDevicesSignal(const QMap<QString, QString>& input_audio_map,
                            const QMap<QString, QString>& output_audio_map, bool alsa_adm);
  void InInputVuMeterSignal(float value);
  void InVisibleWindowApplicationSignal(bool visible);
  void InIsMinimizedWindowApplicationSignal(bool is_minimized);
  void InFirstBootSignal(bool first);
  void InMailIsEnabledSignal(bool mail_is_enabled);
  void InIsSaasSignal(bool saas);
  void InSaasTeamSignal(bool saas_has_team, const QString& saas_team_name,
                        const QString& saas_team_role);
  void InMessageInvitationSignal(const Json::Value& message_invitation);
  void InMessageContactSignal(const Json::Value& message_contact);
  void InRoomNameSignal(const QString& room_name);
  void InOldUserStatusSignal(const Json::Value& old_user_status);
  void InCommandSignal(const QString& command);
  void InCliAccessRequestSignal(const QString& nonce);
  void InCliCreateMeetingSignal();
  void InCliContactSignal(const Json::Value& message);
  void InIgnoreReleaseVersionSignal(const QString& release_version);
  void InDurationSessionSignal(const Json::Value& duration_session);
  void InSpectatorModeOnlySignal(bool spectator_mode_only);
  void InRecordingStateSignal(const QString& recording_state);
  void InSlackCallStateChangedSignal(bool state);
  void InMSTeamsCallStateChangedSignal(bool state);
  void InWebcamMutedSignal(bool muted);
  void InResetDefaultInteractionModeSignal();
  void InSetVuMeterAudioInputDeviceSignal(const QString& device_guid, const QString& device_name,
                                          bool need_to_restart);
  void InInputModeSignal(const QString& input_mode);
  void InMessageContactFromConductorSignal(const Json::Value& message);
  void InHostInteractionChangedSignal(const Json::Value& interaction_mode);
  void InHostInteractionEscapedSignal();
  void InAudioInputMutedSignal(bool muted);
  void InSignalingUserEmailSignal(const QString& email);
  void InReceivedFilesPathSignal(const QString& path);
  void InSessionRecordsPathSignal(const QString& path);
  void InConfigurationUpdatedSignal(const Json::Value& configuration);
  void InFadeAwayDrawingsSignal(bool fade);
  void InConfigManagerErrorSignal();
  void InConfigManagerOkSignal();
  void InSentryCanBeEnabledSignal(bool can_enable);
  void InCurrentSharingStateSignal(const Json::Value& state);
  void InAllSharingInformationSignal(const Json::Value& data);
  void OutSetAudioInputMutedSignal(bool is_muted, bool by_user);
  void InChangeDesktopNameSignal(const QString& desktop_name);
  void OutShowScreenSignal(const QString& session_token);
  void OutToolBarShownSignal(bool shown);
  // The panel selector's and the rating page's requests, for the output controller.
  void OutGetCurrentSharingStateSignal();
  void OutSessionRecordSignal(const QString& state);
  void OutRatingIsSentSignal(const QString& rating_is_sent);
  void OutRatingDisplayedSignal();
  void OutShowLessRatingOftenDialogSignal();
  void InSessionTerminatedSignal();

 public slots:
  void Quit();
  void SignIn();
  void SignOutSessionRequest();
  void GetUserDataFromSignalingServer();
  void OpenMenu(QWidget* anchor);

  // The core's events that the session tab will show; each logs its arguments for now.
  void AudioInputDeviceError();
  void AudioOutputDeviceError();
  void AudioResamplerInitError(const QString& role);
  void Maintenance(const QString& message);
  void CliAdmission(const Json::Value& message);
  void DeviceCheckResult(const Json::Value& result);
  void SquirrelUpdateIsAvailable();
  void InStatusSessionBar(const Json::Value& status_session_bar);
  void InShowNotification(const QString& subtitle, const QString& message, bool always_show);
  void InVNVersionRejected(bool is_saas);
  void InOnPremisesMeetingSchedulingData(const Json::Value& data);
  void InMeetingSchedulingMeans(const Json::Value& means);
  void InDisplayMeetingConnectionRequestWindow(const QString& email, const QString& name,
                                               const QString& uuid);
  void InShowSessionRecordingFinished();
  void InSwappingStateSignal(bool value);
  void ConfigurationDialogShow();
  void ConfigurationDialogShowVideo();
  void ShowApplicationPanel(const std::string& application);
  void InPresenters(const QMap<QString, bool>& presenters,
                    const QMap<QString, QString>& extra_titles);

  // The participants of the local session. The session tokens are kept ("0" aside): their
  // number is the presence's participant count, which makes a session active.
  void AddRemoteUser(const Json::Value& user_description);
  void RemoveRemoteUser(const Json::Value& user_description);
  void ChangeUserName(const QString& session_token, const QString& new_username);
  void ChangePrivileges(const QString& session_token, const QString& privilege);
  void AudioInputState(const QString& session_token, const QString& state);
  void EnablePeerIceStatistics(const QString& session_token, bool enabled);
  void UpdateNetworkStatus(const QString& session_token, const Json::Value& data);
  void OldInputToken(const QString& session_token);
  void ChangeInputTokenOwner(const QString& session_token, bool token_moving);
  // The session chat and its file transfers.
  void AddChatMessage(const Json::Value& user_description, const Json::Value& message, bool init);
  void AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                             const QString& file_path, const QString& file_name,
                             const QString& file_extension, const QString& file_type_mime,
                             qulonglong file_size, bool init);
  void AddDownloadableFile(const Json::Value& user_description, const QString& key,
                           const QString& file_path, const QString& file_name,
                           const QString& file_extension, const QString& file_type_mime,
                           qulonglong file_size, bool init);
  void AddWriteFileError(const Json::Value& user_description, const QString& key,
                         const QString& status);
  void AddReadFileError(const Json::Value& user_description, const QString& key,
                        const QString& status);
  void AddWriteFileCancel(const QString& key);
  void AddReadFileCancel(const QString& key);
  void AddWriteProcessValidate(const Json::Value& user_description, const QString& key,
                               qulonglong position);
  void ClearChatMessage();
  // Account statuses.
  void InitUserNameLocalUser(const QString& username);
  void SetRemoteDesktopEnabled(bool enabled);
  void SetAccountDashboardEnabled(bool enabled);
  void CheckAndModifyUpdateUrlIfNeeded(const QString& update_url);
  void ClosePreferencesWindow();
  // Tabs and the rating prompt.
  void ShowContactTabWidget();
  void ShowSessionTabWidget();
  void ReturnToPreviousTab();
  void RatingShow();
  void ShowRatingPage();
  void InCallStatusChanged(const Json::Value& data);
  void IsSaas(bool is_saas);
  void DurationSession(const Json::Value& duration);
  // A configuration change may acknowledge news: the card looks again.
  void SettingsConfigurationUpdated(const Json::Value& configuration);
  // The settings dialog's tabs that the what's-new card's links open; the dialog is not there
  // yet, so each only says what was asked.
  void ConfigurationDialogShowAdvanced();
  void ConfigurationDialogShowPrivateApps();
  void ConfigurationDialogShowCaptions();

 public:
  // The widget that session pop-ups (cards, captions) are placed against.
  QWidget* SessionAnchor() const { return signedInPanel_; }
  int RemoteUsersCount() const { return static_cast<int>(remoteUsers_.size()); }

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing keeps the program in the tray: the window only hides.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildSignedInPanel();
  void WirePresence();
  void WirePanelSelector();
  void WireNewsCard();
  void WireRatingPage();

  QStackedWidget* stack_;
  ConnectionWidget* connection_;
  QWidget* signedInPanel_;
  PanelSelectorWidget* panelSelector_ = nullptr;
  // Stand-ins for the contacts and session tabs until those exist.
  QWidget* contactTab_ = nullptr;
  QWidget* sessionTab_ = nullptr;
  RatingWidget* ratingWidget_ = nullptr;
  NewsCard* newsCard_ = nullptr;
  QStackedWidget* tabsStack_ = nullptr;
  QWidget* previousTab_ = nullptr;
  // While it runs, requests for the contacts tab are ignored: the rating page just came up.
  QTimer* showContactTabTimer_ = nullptr;
  bool isSaas_ = false;
  std::set<std::string> remoteUsers_;
};
