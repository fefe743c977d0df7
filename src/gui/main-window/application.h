#pragma once

#include <string>

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QMap>
#include <QRect>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <json/value.h>

#include "gui/main-window/abstract-window.h"

class ConnectionWidget;
class ContactTabWidget;
class EnterpriseProfileWidget;
class MeetingLinkDialog;
class Menu;
class NewsCard;
class PanelSelectorWidget;
class QAction;
class QPushButton;
class QTimer;
class RatingWidget;
class RejectedVersionTabWidget;
class SearchBarWidget;
class SessionRecordFinishedTabWidget;
class SessionTabWidget;
class SessionTranscriptTabWidget;
class SessionWindow;
class SharedResourceManager;
class StatusProfileWidget;

// The user's one window: the sign-in pages, then the presence header with the search field and
// the menu, the panel selector, the what's-new card and the tabs. It relays between the core link
// and its children, hides to the tray when the window manager closes it and quits from its menu.
class Application : public AbstractWindow, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit Application(QWidget* parent = nullptr);
  ~Application() override;

  void SetSharedResourceManager(SharedResourceManager* manager);
  bool Init();
  // The launcher's log-on start: a first launch at log-on stays in the tray.
  void SetStartedAtLogOn(bool started_at_log_on) { startedAtLogOn_ = started_at_log_on; }

  bool nativeEventFilter(const QByteArray& event_type, void* message,
                         qintptr* result) override;

  ConnectionWidget* Connection() const { return connection_; }
  QWidget* SignedInPanel() const { return signedInPanel_; }
  QWidget* CurrentPage() const { return stack_->currentWidget(); }
  PanelSelectorWidget* PanelSelector() const { return panelSelector_; }
  RatingWidget* Rating() const { return ratingWidget_; }
  NewsCard* News() const { return newsCard_; }
  QStackedWidget* Tabs() const { return tabsStack_; }
  QStackedWidget* Pages() const { return stack_; }
  ContactTabWidget* ContactTab() const { return contactTab_; }
  SessionTabWidget* SessionTab() const { return sessionTab_; }
  SessionWindow* Hub() const { return sessionWindow_; }
  QWidget* HeaderBar() const { return headerBar_; }
  SearchBarWidget* SearchBar() const { return searchBar_; }
  QPushButton* MenuButton() const { return menuButton_; }
  Menu* MainMenu() const { return mainMenu_; }
  EnterpriseProfileWidget* ProfilePage() const { return enterpriseProfileWidget_; }
  QAction* QuitAction() const { return quitAction_; }
  // What the session tab answers: whether a session bar is on screen.
  bool IsSessionBarVisible() const;

 signals:
  void InSignalingUrlSignal(const QString& signaling_url);
  void InConnectionStatusSignal(const QString& status, const Json::Value& data);
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data = Json::Value());
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutQuitSignal();
  void OutQuitApplicationSignal();
  void OutQuitApplicationNativeClientEndSignal();
  void OutEndSessionSignal(bool quit_vn);
  void OutVisibleWindowApplicationSignal(bool visible_window);
  void OutMinimizedWindowApplicationSignal(bool is_minimized);
  void OutInitVideoConfigSignal();
  void OutContactMessageSignal(const Json::Value& data);
  void OutSaveOldUserStatusSignal(const Json::Value& old_user_status);
  void OutJoinUserSignal(const Json::Value& data);
  void OutRedirectJoinSessionRequestToHostSignal(const Json::Value& request);
  void OutGetAllSharingInformationSignal();
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutSaveContactSortingSignal(const QString& sorting);
  // The session tab's requests, relayed as they are.
  void OutSaveWebcamConfigurationSignal(const QString& device_guid, const QString& device_name);
  void OutSaveWebcamBackgroundConfigurationSignal(const QString& path);
  void OutSaveInputAudioConfigurationSignal(const QString& device_guid,
                                            const QString& device_name);
  void OutSaveOutputAudioConfigurationSignal(const QString& device_guid,
                                             const QString& device_name);
  void OutSwitchToShareNothingModeSignal();
  void OutChangeSharedScreenIndexSignal(int index);
  void OutChangeSharedScreenAreaSignal(int index, const QRect& area);
  void OutChangeSharedWindowIndexSignal(qlonglong window);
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
  void OutHostInteractionModeChangedSignal(const Json::Value& interaction_mode);
  void OutFadeAwayDrawingsSignal(bool fade);
  void OutEraseDrawingSignal();
  void OutEraseAllDrawingsSignal();
  void InSessionStartedSignal();
  void InCommandContactInviteSignal(const Json::Value& invite);
  void InCommandContactAddSignal(const QString& email);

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
  void OpenMenu();
  void ProfileWidgetShow();
  void Back();
  // The start-up display: the core's remembered window state, the first launch, the desktop.
  void ShouldDisplay();
  void VisibleWindowApplication(bool visible_window);
  void IsMinimizedWindowApplication(bool is_minimized);
  void FirstBoot(bool first_boot);
  void ChangeDesktopName(const QString& desktop_name);
  // Main-menu entries whose pages come with the menu pages.
  void UpdateShow();
  void AboutShow();
  void HelpWebsiteShow();
  void DeviceCheckShow();
  void ReportIssueShow();
  void OpenFeedbackPlatform();
  void RemoteDesktopShow();
  void ShowSessionTranscript(int lines);
  void SessionTranscriptClosed();

  // The core's events that the session tab will show; each logs its arguments for now.
  void AudioInputDeviceError();
  void AudioOutputDeviceError();
  void AudioResamplerInitError(const QString& role);
  void Maintenance(const QString& message);
  void Maintenance(const Json::Value& message);
  void ServerNotAvailable(const QString& state);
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
  int RemoteUsersCount() const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildActions();
  void BuildHeaderBar();
  void BuildSignedInPanel();
  void BuildPages();
  void ApplyTheme();
  void WirePresence();
  void WireSettings();
  void WireProfilePage();
  void WireConnectionWidget();
  void WireContactTab();
  void WireSessionTab();
  void WireSessionWindow();
  void WireEndPages();
  void WireOwnSignals();
  bool HandleClose(QEvent* event);
  void WirePanelSelector();
  void WireNewsCard();
  void WireRatingPage();

  SharedResourceManager* sharedResourceManager_ = nullptr;
  StatusProfileWidget* statusProfileWidget_ = nullptr;
  PanelSelectorWidget* panelSelector_ = nullptr;
  ContactTabWidget* contactTab_ = nullptr;
  SessionTabWidget* sessionTab_ = nullptr;
  RejectedVersionTabWidget* rejectedVersionTab_ = nullptr;
  SessionRecordFinishedTabWidget* sessionRecordFinishedTab_ = nullptr;
  SessionTranscriptTabWidget* sessionTranscriptTab_ = nullptr;
  SearchBarWidget* searchBar_ = nullptr;
  QAction* preferencesAction_ = nullptr;
  QAction* reportIssueAction_ = nullptr;
  QAction* sendFeedbackAction_ = nullptr;
  QAction* aboutAction_ = nullptr;
  QAction* deviceCheckAction_ = nullptr;
  QAction* checkUpdatesAction_ = nullptr;
  QAction* helpAction_ = nullptr;
  QAction* remoteDesktopAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  Menu* mainMenu_ = nullptr;
  QPushButton* menuButton_ = nullptr;
  QIcon menuIcon_;
  QIcon menuIconHover_;
  bool menuButtonHovered_ = false;
  MeetingLinkDialog* meetingLinkDialog_ = nullptr;
  ConnectionWidget* connection_ = nullptr;
  QWidget* pageBeforeMenu_ = nullptr;
  EnterpriseProfileWidget* enterpriseProfileWidget_ = nullptr;
  RatingWidget* ratingWidget_ = nullptr;
  NewsCard* newsCard_ = nullptr;
  SessionWindow* sessionWindow_ = nullptr;
  QWidget* headerBar_ = nullptr;
  QWidget* appPage_ = nullptr;
  QWidget* signedInPanel_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QStackedWidget* tabsStack_ = nullptr;
  QWidget* previousTab_ = nullptr;
  // While it runs, requests for the contacts tab are ignored: the rating page just came up.
  QTimer* showContactTabTimer_ = nullptr;
  QString desktopName_;
  int firstBootState_ = -1;
  int visibleWindowState_ = -1;
  int minimizedState_ = -1;
  bool displayDecided_ = false;
  bool closeFromWindowManager_ = false;
  bool isSaas_ = false;
  bool startedAtLogOn_ = false;
};
