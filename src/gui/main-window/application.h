#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QWidget>

#include <json/value.h>

#include "gui/main-window/abstract-window.h"
#include "gui/toolkit/session-bar-visibility.h"

class ConfigurationDialog;
class ConnectionWidget;
class ExcludedFromCaptureQMessageBox;
class JoinMeetingRequestDialog;
class MenuWidget;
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
class Application : public AbstractWindow,
                    public QAbstractNativeEventFilter,
                    public SessionBarVisibility {
  Q_OBJECT

 public:
  explicit Application(QWidget* parent = nullptr);
  ~Application() override;

  void SetSharedResourceManager(SharedResourceManager* manager);
  bool Init();
  // The launcher's log-on start: a first launch at log-on stays in the tray.
  void SetStartedAtLogOn(bool started_at_log_on) { startedAtLogOn_ = started_at_log_on; }

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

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
  // The instant meeting's link window, made when first needed.
  MeetingLinkDialog* MeetingLink();
  QAction* QuitAction() const { return quitAction_; }
  // What the session tab answers: whether its own bar is on screen (the in-app notifications
  // ask, to spare the taskbar's blinking).
  bool IsSessionBarVisible() const override;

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
  void OutSaveInputAudioConfigurationSignal(const QString& device_guid, const QString& device_name);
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
  // Requests that the output controller carries to the core.
  void OutDisableInputSignal(bool keyboard, bool mouse);
  void OutInvitationEmailSignal(const Json::Value& invitation);
  void OutSendInvitationUrlSignal(const Json::Value& invitation);
  void OutSetWebcamMutedSignal(bool muted);
  void OutInitUserNameLocalUserSignal(const QString& username);
  void OutIgnoreReleaseVersionSignal(const QString& release_version);
  void OutRemoteDesktopEnabledSignal(bool enabled);
  void OutUpdateUrlSignal(const QString& update_url);
  void OutChangePasswordSignal(const QString& password, const QString& password_verification);
  void OutChangePasswordAdminSignal(const QString& password_admin,
                                    const QString& password_admin_verification);
  void OutUnsetPasswordSignal();
  void OutUnsetAdminPasswordSignal();
  void OutGetAudioDevicesSignal();
  void OutSaveLaunchAsServiceSignal(bool launch_as_service, bool autostart);
  void OutRestartApplicationSignal();
  void OutRestoreDefaultsShortcutsSignal();

 public slots:
  void Quit();
  void OpenMenu(QWidget* anchor);
  void OpenMenu();
  // The desktop's own emoji panel, for the chat fields of the tabs and the viewer.
  void EmojiPickerTriggered();
  // The start-up display: the core's remembered window state, the first launch, the desktop
  // (application-display.cpp).
  void ShouldDisplay();
  void VisibleWindowApplication(bool visible_window);
  void IsMinimizedWindowApplication(bool is_minimized);
  void FirstBoot(bool first_boot);
  void ChangeDesktopName(const QString& desktop_name);

  // ---- Commands and links that name another server (application-commands.cpp) ----
  void Command(const QString& command);
  void ContactListRetrievedYet();

  // ---- Account statuses, sign-in, sign-out, maintenance (application-account.cpp) ----
  void InConnectionStatus(const QString& status, const Json::Value& data);
  void ConnectionDialogShow(bool is_failed);
  void ConnectionDialogShow();
  void ConnectionError();
  void GetUserDataFromSignalingServer();
  void InVNVersionRejected(bool is_saas);
  void SignIn();
  void SignOutSessionRequest();
  void Maintenance(const QString& message);
  void Maintenance(const Json::Value& message);
  void ServerNotAvailable(const QString& state);

  // ---- Meetings, invitations, account pages, command-line tool (application-meetings.cpp) ----
  void InstantMeeting();
  void InDisplayMeetingConnectionRequestWindow(const QString& email, const QString& name,
                                               const QString& uuid);
  void InMeetingSchedulingMeans(const Json::Value& means);
  void InOnPremisesMeetingSchedulingData(const Json::Value& data);
  void CliAccessRequest(const QString& nonce);
  void CliCreateMeeting();
  void CliAdmission(const Json::Value& message);
  void ProfileWidgetShow();
  void OpenMeetingSchedulingPage();
  void ScheduleMeetingWith(const QString& means);
  void SendInvitationEmail(const QString& email);
  void SendInvitationUrl(const QString& filepath = QString());
  void ShowMeetingLink(const QString& link);
  void NotifyMeetingLinkShared(bool host_awaited);

  // ---- Session relays, notices, the settings dialog (application-relays.cpp) ----
  void ActiveMicroOfLocalUser();
  void AddChatMessage(const Json::Value& user_description, const Json::Value& message, bool init);
  void AddDownloadableFile(const Json::Value& user_description, const QString& key,
                           const QString& file_path, const QString& file_name,
                           const QString& file_extension, const QString& file_type_mime,
                           qulonglong file_size, bool init);
  void AddReadFileCancel(const QString& key);
  void AddReadFileError(const Json::Value& user_description, const QString& key,
                        const QString& status);
  void AddRemoteUser(const Json::Value& user_description);
  void AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                             const QString& file_path, const QString& file_name,
                             const QString& file_extension, const QString& file_type_mime,
                             qulonglong file_size, bool init);
  void AddWriteFileCancel(const QString& key);
  void AddWriteFileError(const Json::Value& user_description, const QString& key,
                         const QString& status);
  void AddWriteProcessValidate(const Json::Value& user_description, const QString& key,
                               qulonglong position);
  void AudioInputState(const QString& session_token, const QString& state);
  void ChangeInputTokenOwner(const QString& session_token, bool token_moving);
  void ChangePrivileges(const QString& session_token, const QString& privilege);
  void ChangeUserName(const QString& session_token, const QString& new_username);
  void ClearChatMessage();
  void EnablePeerIceStatistics(const QString& session_token, bool enabled);
  void DurationSession(const Json::Value& duration);
  void EndSession(bool is_in_call);
  void InShowSessionRecordingFinished();
  void InitUserNameLocalUser(const QString& username);
  void InvitationListRemove(const QString& token);
  void IsSaas(bool is_saas);
  void InSwappingStateSignal(bool swapping_state);
  void AudioInputDeviceError();
  void AudioOutputDeviceError();
  void AudioInputDeviceFallbackedToSameAsSystem();
  void AudioOutputDeviceFallbackedToSameAsSystem();
  void AudioResamplerInitError(const QString& role);
  void InShowNotification(const QString& subtitle, const QString& message, bool always_show);
  void ConfigurationDialogShow();
  void ConfigurationDialogShowVideo();
  void ConfigurationDialogShowCaptions();
  void ConfigurationDialogShowPrivateApps();
  void ConfigurationDialogShowAdvanced();
  void ClosePreferencesWindow();
  void Back();
  void InPresenters(const QMap<QString, bool>& presenters,
                    const QMap<QString, QString>& extra_titles);
  void InStatusSessionBar(const Json::Value& status_session_bar);

  // ---- Menu pages, settings relays, forwarding slots (application-settings.cpp) ----
  void ReportIssueShow();
  void RemoteDesktopShow();
  void UpdateShow();
  void NotificationUpdateClicked();
  void SquirrelUpdateIsAvailable();
  void SetUpdateStatus(const QString& text);
  void MenuIgnoreReleaseVersion(const QString& release_version);
  void OpenFeedbackPlatform();
  void SetAccountDashboardEnabled(bool enabled);
  void SetRemoteDesktopEnabled(bool enabled);
  void SettingsAudioDevices(const QMap<QString, QString>& input_audio_devices,
                            const QMap<QString, QString>& output_audio_devices, bool alsa_adm);
  void SettingsVuMeterAudioInputDevice(const QString& guid, const QString& name, bool need_restart);
  void SettingsInputVuMeter(float value);
  void SettingsSentryCanBeEnabled(bool can_enable);
  void SettingsConfigurationUpdated(const Json::Value& configuration);
  void SettingsConfigManagerError();
  void SettingsConfigManagerOk();
  void WebcamDeviceFallbackedToNone();
  void OutSetWebcamMuted(bool muted);
  void OnShowVideoWindow(bool show);
  void OnWebcamWindowClosed();
  void OldInputToken(const QString& session_token);
  void RemoveRemoteUser(const Json::Value& user_description);
  void UpdateNetworkStatus(const QString& session_token, const Json::Value& data);
  void ReceivedFilesPath(const QString& received_files_path);
  void SessionRecordsPath(const QString& session_records_path);

  // ---- Call state, rating prompt, menu shortcuts, tabs and badges (application-pages.cpp) ----
  void InCallStatusChanged(const Json::Value& data);
  void ShowRatingPage();
  void AboutShow();
  void DeviceCheckShow();
  void DeviceCheckResult(const Json::Value& result);
  void HelpWebsiteShow();
  void CheckAndModifyUpdateUrlIfNeeded(const QString& update_url);
  void ShowApplicationPanel(const std::string& display_tab = std::string());
  void ShowContactTabWidget();
  void ShowSessionTabWidget();
  void RefreshNotificationBadge(bool is_user_click = false);
  void ReturnToPreviousTab();
  void ShowSessionTranscript(int lines);
  void SessionTranscriptClosed();
  void RatingShow();
  void SelectorWidgetVisibilityChanged(bool visible);
  void SwapAccepted();

 public:
  // Server switch for links (application-commands.cpp).
  bool SwitchServerForLink(const QString& link, const QString& command, const QUrlQuery& query);
  void ApplyPendingServer();
  // Meeting tokens (application-meetings.cpp): the continuation gets the token and the link.
  using MeetingContinuation = std::function<void(const QString& token, const QString& link)>;
  // Told the status of a meeting that could not be created.
  using MeetingFailure = std::function<void(const std::string& status)>;
  void GetMeetingToken(MeetingContinuation continuation, MeetingFailure failure = {});
  // A contact action that waited for a meeting which could not be created: the user learns
  // that it was not sent, and its row no longer says it was.
  void ContactMessageNotSent(const Json::Value& data);
  void JoinMeetingByToken(const std::string& token);
  // The account status "create_instant_meeting", handed over by InConnectionStatus.
  void InstantMeetingCreated(const Json::Value& answer);
  // Settings dialog and menu page, built on first use (application-relays/settings.cpp).
  ConfigurationDialog* SettingsDialog();
  MenuWidget* ShowMenuPage();
  MenuWidget* MenuPage();
  QWidget* FloatingSessionBarWindow() const;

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
  // Each group's remaining child rows, made after WireOwnSignals.
  void WireCommands();
  void WireAccount();
  void WireMeetings();
  void WireRelays();
  void WireTabs();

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

  // Shared by several groups.
  bool contactListRetrieved_ = false;
  bool userDataReceived_ = false;
  bool remoteDesktopEnabled_ = true;
  bool accountDashboardEnabled_ = false;
  QString pendingCommand_;
  QString pendingSigninLink_;
  QString pendingServerUrl_;
  QString updateUrl_;
  ConfigurationDialog* configurationDialog_ = nullptr;
  MenuWidget* menuWidget_ = nullptr;

  // ---- application-commands.cpp ----
  bool serverSwitchDialogOpen_ = false;
  // The command table's cases; false when the command ends there, without the contacts panel.
  void SignInFromLink(const QUrlQuery& query);
  bool InviteCommand(const QUrlQuery& query);
  bool InviteByEmail(const QUrlQuery& query);
  bool InviteByLink(const QString& type, const QUrlQuery& query);
  bool AddCommand(const QUrlQuery& query);
  bool JoinCommand(const QUrlQuery& query);
  bool MeetCommand(const QUrlQuery& query);
  bool CallCommand(const QString& path, const QUrlQuery& query);
  bool DisableInputCommand(const QUrlQuery& query);
  void CommandWarning(const QString& title, const QString& text);
  // Asks before a link shares the screen or writes a file; true when the user agreed.
  bool ConfirmInvitation(const QString& heading, const QString& text, const QString& accept);
  // A link (any web page) or a second start asks for something done in the user's name: the
  // user says yes first; Cancel is the default and the escape. `what` names it in the log.
  bool ConfirmLinkRequest(const QString& title, const QString& heading, const QString& text,
                          const QString& accept, const char* what);
  void BringToFront();
  // The server switch's question or refusal; true when the user chose to switch.
  bool AskServerSwitch(const QString& server, const QString& command);

  // ---- application-account.cpp ----
  // What belonged to the signed-in user: the profile, the avatars, the chat and the list.
  void ForgetSignedInUser();
  void SharePrimaryScreen();
  ExcludedFromCaptureQMessageBox* maintenanceBox_ = nullptr;

  // ---- application-meetings.cpp ----
  struct MeetingRequest {
    MeetingContinuation continuation;
    MeetingFailure failure;
  };
  std::vector<MeetingRequest> pendingMeetingRequests_;
  QMap<QString, QPointer<JoinMeetingRequestDialog>> meetingRequestWindows_;
  bool schedulingMeansKnown_ = false;
  bool onPremSchedulingEnabled_ = false;
  QString onPremSchedulingUrl_;
  bool cliAccessDialogOpen_ = false;

  // ---- application-relays.cpp / application-settings.cpp ----
  // Logs "show settings dialog" with `tab_log`, opens the dialog on the tab `select` chooses.
  void OpenSettingsDialog(const char* tab_log, void (ConfigurationDialog::*select)());
  void ReplayConfiguration(ConfigurationDialog* dialog);
  bool swappingState_ = false;
  bool sentryCanBeEnabled_ = false;
  QMap<QString, QString> inputAudioDevices_;
  QMap<QString, QString> outputAudioDevices_;
  bool alsaAdm_ = false;
  bool audioDevicesKnown_ = false;
  QString vuMeterDeviceGuid_;
  QString vuMeterDeviceName_;
  bool vuMeterNeedRestart_ = false;
  bool vuMeterDeviceKnown_ = false;
  QString ignoredReleaseVersion_;

  // ---- application-pages.cpp ----
  bool ratingAfterTranscript_ = false;
  // The rating page's half-second delay ("rating_show_timer"): requests within it show it once.
  QTimer* ratingShowTimer_ = nullptr;
};
