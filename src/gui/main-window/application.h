#pragma once

#include <memory>
#include <string>

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QMap>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "gui/main-window/application-signals.h"
#include "gui/main-window/link-commands.h"
#include "gui/main-window/meeting-flow.h"
#include "gui/main-window/session-relay.h"
#include "gui/main-window/tab-navigation.h"
#include "gui/toolkit/session-bar-visibility.h"

class ConfigurationDialog;
class ConnectionWidget;
class ExcludedFromCaptureQMessageBox;
class MenuWidget;
class ContactTabWidget;
class EnterpriseProfileWidget;
class MeetingLinkDialog;
class Menu;
class NewsCard;
class PanelSelectorWidget;
class QAction;
class QPushButton;
class RatingWidget;
class RejectedVersionTabWidget;
class SearchBarWidget;
class SessionRecordFinishedTabWidget;
class SessionTabWidget;
class SessionTranscriptTabWidget;
class SessionWindow;
class SettingsHandOver;
class SharedResourceManager;
class StatusProfileWidget;

// The user's one window: the sign-in pages, then the presence header with the search field and
// the menu, the panel selector, the what's-new card and the tabs. It relays between the core link
// and its children, hides to the tray when the window manager closes it and quits from its menu.
// Its meetings and its link commands are flows of their own; the session's events go on to the
// tabs through its relay, the device failures become its notices.
class Application : public ApplicationSignals,
                    public QAbstractNativeEventFilter,
                    public SessionRelay,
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
  MeetingLinkDialog* MeetingLink() { return meetings_->MeetingLink(); }
  QAction* QuitAction() const { return quitAction_; }
  // What the session tab answers: whether its own bar is on screen (the in-app notifications
  // ask, to spare the taskbar's blinking).
  bool IsSessionBarVisible() const override;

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
  void ProfileWidgetShow();

  // ---- Faces of the link commands and the meetings (application-meetings.cpp) ----
  void Command(const QString& command) { commands_->Command(command); }
  void InstantMeeting() { meetings_->InstantMeeting(); }
  void InDisplayMeetingConnectionRequestWindow(const QString& email, const QString& name,
                                               const QString& uuid) {
    meetings_->InDisplayMeetingConnectionRequestWindow(email, name, uuid);
  }
  void InMeetingSchedulingMeans(const Json::Value& means);
  void InOnPremisesMeetingSchedulingData(const Json::Value& data);
  void CliAccessRequest(const QString& nonce) { meetings_->CliAccessRequest(nonce); }
  void CliCreateMeeting() { meetings_->CliCreateMeeting(); }
  void CliAdmission(const Json::Value& message) { meetings_->CliAdmission(message); }
  void ScheduleMeetingWith(const QString& means) { meetings_->ScheduleMeetingWith(means); }
  void SendInvitationUrl(const QString& filepath = QString());

  // ---- Session events it acts on, notices (application-relays.cpp; the rest: SessionRelay) ----
  void ActiveMicroOfLocalUser();
  void InPresenters(const QMap<QString, bool>& presenters,
                    const QMap<QString, QString>& extra_titles);
  void InStatusSessionBar(const Json::Value& status_session_bar);
  void AudioInputDeviceError();
  void AudioOutputDeviceError();
  void AudioInputDeviceFallbackedToSameAsSystem();
  void AudioOutputDeviceFallbackedToSameAsSystem();
  void AudioResamplerInitError(const QString& role);
  void WebcamDeviceFallbackedToNone();
  void InShowNotification(const QString& subtitle, const QString& message, bool always_show);

  // ---- Session flags, the settings dialog (application-relays.cpp) ----
  void DurationSession(const Json::Value& duration);
  void EndSession(bool is_in_call);
  void InitUserNameLocalUser(const QString& username);
  void InvitationListRemove(const QString& token);
  void IsSaas(bool is_saas);
  void InSwappingStateSignal(bool swapping_state);
  void ConfigurationDialogShow();
  void ConfigurationDialogShowVideo();
  void ConfigurationDialogShowCaptions();
  void ConfigurationDialogShowPrivateApps();
  void ConfigurationDialogShowAdvanced();
  void ClosePreferencesWindow();
  void Back();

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
  void SettingsConfigurationUpdated(const Json::Value& configuration);
  void OutSetWebcamMuted(bool muted);
  void OnShowVideoWindow(bool show);
  void OnWebcamWindowClosed();
  void ReceivedFilesPath(const QString& received_files_path);
  void SessionRecordsPath(const QString& session_records_path);

  // ---- Call state, rating prompt, menu shortcuts, tabs and badges (application-pages.cpp) ----
  void InCallStatusChanged(const Json::Value& data);
  void ShowRatingPage() { tabs_->ShowRatingPage(); }
  void AboutShow();
  void DeviceCheckShow();
  void DeviceCheckResult(const Json::Value& result);
  void HelpWebsiteShow();
  void CheckAndModifyUpdateUrlIfNeeded(const QString& update_url);
  void ShowApplicationPanel(const std::string& display_tab = std::string());
  // Tab navigation, badges, the transcript and rating pages (tab-navigation.cpp).
  void ShowContactTabWidget() { tabs_->ShowContactTabWidget(); }
  void ShowSessionTabWidget() { tabs_->ShowSessionTabWidget(); }
  void RefreshNotificationBadge(bool is_user_click = false);
  void ReturnToPreviousTab() { tabs_->ReturnToPreviousTab(); }
  void ShowSessionTranscript(int lines) { tabs_->ShowSessionTranscript(lines); }
  void SessionTranscriptClosed() { tabs_->SessionTranscriptClosed(); }
  void RatingShow() { tabs_->RatingShow(); }
  void InShowSessionRecordingFinished() { tabs_->InShowSessionRecordingFinished(); }
  void SelectorWidgetVisibilityChanged(bool visible);
  void SwapAccepted();

 public:
  // Meeting tokens (meeting-flow.h).
  using MeetingContinuation = MeetingFlow::MeetingContinuation;
  using MeetingFailure = MeetingFlow::MeetingFailure;
  void GetMeetingToken(MeetingContinuation continuation, MeetingFailure failure = {});
  void ContactMessageNotSent(const Json::Value& data) { meetings_->ContactMessageNotSent(data); }
  void JoinMeetingByToken(const std::string& token) { meetings_->JoinMeetingByToken(token); }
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
  void WireSessionTab();
  void WireEndPages();
  void WireOwnSignals();
  bool HandleClose(QEvent* event);
  void WireNewsCard();
  // Each group's remaining child rows, made after WireOwnSignals.
  void WireCommands();
  void WireMeetings();
  void WireRelays();
  void WireTabs();

  std::unique_ptr<SettingsHandOver> settings_;
  std::unique_ptr<MeetingFlow> meetings_;
  std::unique_ptr<LinkCommands> commands_;
  std::unique_ptr<TabNavigation> tabs_;
  SharedResourceManager* sharedResourceManager_ = nullptr;
  StatusProfileWidget* statusProfileWidget_ = nullptr;
  PanelSelectorWidget* panelSelector_ = nullptr;
  ContactTabWidget* contactTab_ = nullptr;
  SessionTabWidget* sessionTab_ = nullptr;
  RejectedVersionTabWidget* rejectedVersionTab_ = nullptr;
  SessionRecordFinishedTabWidget* sessionRecordFinishedTab_ = nullptr;
  SessionTranscriptTabWidget* sessionTranscriptTab_ = nullptr;
  SearchBarWidget* searchBar_ = nullptr;
  QAction* checkUpdatesAction_ = nullptr;
  QAction* remoteDesktopAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  Menu* mainMenu_ = nullptr;
  QPushButton* menuButton_ = nullptr;
  QIcon menuIcon_;
  QIcon menuIconHover_;
  bool menuButtonHovered_ = false;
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
  QString desktopName_;
  int firstBootState_ = -1;
  int visibleWindowState_ = -1;
  int minimizedState_ = -1;
  bool displayDecided_ = false;
  bool closeFromWindowManager_ = false;
  bool isSaas_ = false;
  bool startedAtLogOn_ = false;

  // Shared by several groups.
  bool accountDashboardEnabled_ = false;
  QString updateUrl_;
  MenuWidget* menuWidget_ = nullptr;

  // ---- application-account.cpp ----
  // What belonged to the signed-in user: the profile, the avatars, the chat and the list.
  void ForgetSignedInUser();
  void SharePrimaryScreen();
  ExcludedFromCaptureQMessageBox* maintenanceBox_ = nullptr;

  // ---- application-relays.cpp / application-settings.cpp ----
  // Logs "show settings dialog" with `tab_log`, opens the dialog on the tab `select` chooses.
  void OpenSettingsDialog(const char* tab_log, void (ConfigurationDialog::*select)());
  bool swappingState_ = false;
  QString ignoredReleaseVersion_;
};
