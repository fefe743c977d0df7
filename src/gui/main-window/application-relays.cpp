// The main window's receivers of the core's session events that its own parts act on (the rest go
// on to the tabs through its session relay), its notices, its flags and the settings dialog.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/chat/system-emoji-panel.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/log-bit.h"
#include "gui/main-window/meeting-flow.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main-window/settings-hand-over.h"
#include "gui/main-window/window-notices.h"
#include "gui/main-window/window-relays.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/main/news-card.h"
#include "gui/main/status-profile-widget.h"
#include "gui/menu/menu-widget.h"
#include "gui/session/session-window.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/toolkit/notification-manager.h"

using A = Application;

// Runs once the settings hand-over, both tabs and the session window exist, since their pointers
// are read while connecting. The settings news goes to the hand-over because the dialog itself is
// built on first use and may not exist when a signal arrives.
void Application::WireRelays() {
  SettingsHandOver* settings = settings_.get();
  using S = SettingsHandOver;
  connect(this, &A::InAudioDevicesSignal, settings, &S::SettingsAudioDevices);
  connect(this, &A::InConfigManagerErrorSignal, settings, &S::SettingsConfigManagerError);
  connect(this, &A::InConfigManagerOkSignal, settings, &S::SettingsConfigManagerOk);
  connect(this, &A::InSetVuMeterAudioInputDeviceSignal, settings,
          &S::SettingsVuMeterAudioInputDevice);
  connect(this, &A::InInputVuMeterSignal, settings, &S::SettingsInputVuMeter);
  connect(this, &A::InSentryCanBeEnabledSignal, settings, &S::SettingsSentryCanBeEnabled);
  // Kept by the window for a menu page that is built later. MenuPage emits this same signal again,
  // so the slot also hears its own stored value, which changes nothing.
  connect(this, &A::InIgnoreReleaseVersionSignal, this, &A::MenuIgnoreReleaseVersion);
  connect(contactTab_, &ContactTabWidget::OutInvitationListRemoveSignal, this,
          &A::InvitationListRemove);
  connect(contactTab_, &ContactTabWidget::OutActiveMicroOfLocalUserSignal, this,
          &A::ActiveMicroOfLocalUser);
  connect(contactTab_, &ContactTabWidget::OutOpenEmojiPickerSignal, this, &A::EmojiPickerTriggered);
  connect(sessionTab_, &SessionTabWidget::OutOpenEmojiPickerSignal, this, &A::EmojiPickerTriggered);
  connect(sessionTab_, &SessionTabWidget::OutSetWebcamMutedSignal, this, &A::OutSetWebcamMuted);
  connect(sessionTab_, &SessionTabWidget::OutEndSessionSignal, this, &A::EndSession);
  connect(sessionTab_, &SessionTabWidget::ShowVideoWindowSignal, this, &A::OnShowVideoWindow);
  connect(sessionWindow_, &SessionWindow::OnClosedSignal, this, &A::OnWebcamWindowClosed);
  connect(this, &A::InReceivedFilesPathSignal, this, &A::ReceivedFilesPath);
  connect(this, &A::InSessionRecordsPathSignal, this, &A::SessionRecordsPath);
}

// ---- The session tab ----

void Application::ActiveMicroOfLocalUser() {
  VLOG(kLogVerbose) << "Application: active micro of local user";
  sessionTab_->ActivateMicrophone();
}

void Application::InPresenters(const QMap<QString, bool>& presenters,
                               const QMap<QString, QString>& extra_titles) {
  sessionTab_->SetPresenters(presenters, extra_titles);
}

void Application::InStatusSessionBar(const Json::Value& status_session_bar) {
  sessionTab_->InStatusSessionBar(status_session_bar);
}

void Application::DurationSession(const Json::Value& duration) {
  sessionTab_->SetSessionDuration(duration);
  panelSelector_->SetSessionDuration(duration);
  // The tab and the selector take the whole JSON value, while the rating page gets just the text
  // of its "duration" member.
  ratingWidget_->KeepSessionDuration(JsonMembers(duration).QStringOf("duration"));
}

// The contacts tab ends its side first, then the request goes to the core link. The flag passes
// through unchanged and arrives there as quit_vn, so its meaning has to stay the same at both
// ends.
void Application::EndSession(bool is_in_call) {
  VLOG(kLogInfo) << "Application: end session and quit velnor is " << Bit(is_in_call);
  contactTab_->EndSessionHost();
  emit OutEndSessionSignal(is_in_call);
}

// ---- Notices ----

void Application::AudioInputDeviceError() {
  window_notices::AudioInputDeviceError();
}

void Application::AudioOutputDeviceError() {
  window_notices::AudioOutputDeviceError();
}

void Application::AudioInputDeviceFallbackedToSameAsSystem() {
  window_notices::AudioInputDeviceFallbackedToSameAsSystem();
}

void Application::AudioOutputDeviceFallbackedToSameAsSystem() {
  window_notices::AudioOutputDeviceFallbackedToSameAsSystem();
}

void Application::AudioResamplerInitError(const QString& role) {
  window_notices::AudioResamplerInitError(role);
}

void Application::WebcamDeviceFallbackedToNone() {
  window_notices::WebcamDeviceFallbackedToNone();
}

void Application::InShowNotification(const QString& subtitle, const QString& message,
                                     bool always_show) {
  window_notices::Show(subtitle, message, always_show);
}

// ---- Flags and identity ----

void Application::InitUserNameLocalUser(const QString& username) {
  VLOG(kLogVerbose) << "Application: initialization of the local user name "
                    << username.toStdString();
  emit OutInitUserNameLocalUserSignal(username);
}

// Puts the removal on the signal that brings invitation messages in, so its listeners handle it
// like one from the core. Token "abc" becomes {"type": "remove", "token": "abc"}. The request
// OutRemoveInvitationSignal is not emitted here.
void Application::InvitationListRemove(const QString& token) {
  VLOG(kLogVerbose) << "Application: deleting an invitation from the contact list";
  Json::Value removal(Json::objectValue);
  removal["type"] = "remove";
  removal["token"] = token.toStdString();
  emit InMessageInvitationSignal(removal);
}

// Needs the meeting flow from WireCommands. The flag is stored first because ProfileWidgetShow and
// SetAccountDashboardEnabled read it later.
void Application::IsSaas(bool is_saas) {
  VLOG(kLogInfo) << "Application: is saas " << Bit(is_saas);
  isSaas_ = is_saas;
  meetings_->SetSaas(is_saas);
  // The two flags arrive separately and in either order, so both setters pass on the OR of them.
  // With the dashboard already enabled, a later is_saas of false leaves it enabled; passing
  // is_saas alone would switch it off.
  statusProfileWidget_->SetAccountDashboardEnabled(is_saas || accountDashboardEnabled_);
  newsCard_->SetFeedbackEnabled(is_saas);
}

// An ordinary method in spite of its name: it stores the flag and emits nothing.
void Application::InSwappingStateSignal(bool swapping_state) {
  swappingState_ = swapping_state;
}

// ---- The settings dialog ----

ConfigurationDialog* Application::SettingsDialog() {
  // Builds the dialog on the first call and returns the same one from then on. Callers that only
  // want to update or close an existing dialog ask settings_->Dialog() instead, which is null
  // until then.
  if (ConfigurationDialog* built = settings_->Dialog()) return built;
  VLOG(kLogInfo) << "Application: building the settings dialog";
  // The window is the parent, so Qt deletes the dialog together with it.
  auto* dialog = new ConfigurationDialog(this);
  using D = ConfigurationDialog;
  window_relays::SettingsDialog(this, dialog);
  connect(dialog, &D::OutAudioInputDeviceFallbackedToSameAsSystemSignal, this,
          &A::AudioInputDeviceFallbackedToSameAsSystem);
  connect(dialog, &D::OutAudioOutputDeviceFallbackedToSameAsSystemSignal, this,
          &A::AudioOutputDeviceFallbackedToSameAsSystem);
  connect(dialog, &D::OutWebcamDeviceFallbackedToNone, this, &A::WebcamDeviceFallbackedToNone);
  // The device check is a page of the main window, so the dialog is closed before that page is
  // shown. Dialog() is used without a null test because the signal comes from the dialog itself,
  // once it has been adopted.
  connect(dialog, &D::OutDeviceCheckSignal, this, [this] {
    settings_->Dialog()->close();
    DeviceCheckShow();
  });
  // From here on settings_->Dialog() is expected to return this dialog; the test at the top
  // depends on it, or each call would build another. It comes after the wiring, so the dialog
  // isn't reachable that way before its signals are connected.
  settings_->Adopt(dialog);
  return dialog;
}

// Every way into the settings ends here. The text is appended to the log line as it is, which is
// why the callers start theirs with a comma: ", video tab" logs "show settings dialog, video tab".
// A null select leaves the tab as Init() sets it.
void Application::OpenSettingsDialog(const char* tab_log, void (ConfigurationDialog::*select)()) {
  VLOG(kLogVerbose) << "Application: show settings dialog" << tab_log;
  ConfigurationDialog* dialog = SettingsDialog();
  // Runs at every opening, not just the first. The tab is chosen after it, so that Init() can't
  // undo the choice, and before Show(), so that the dialog opens on the right tab.
  dialog->Init();
  if (select) (dialog->*select)();
  dialog->Show();
}

void Application::ConfigurationDialogShow() {
  OpenSettingsDialog("", nullptr);
}

void Application::ConfigurationDialogShowVideo() {
  OpenSettingsDialog(", video tab", &ConfigurationDialog::ShowVideoTab);
}

void Application::ConfigurationDialogShowCaptions() {
  OpenSettingsDialog(", captions tab", &ConfigurationDialog::ShowCaptionsTab);
}

void Application::ConfigurationDialogShowPrivateApps() {
  OpenSettingsDialog(", private apps tab", &ConfigurationDialog::ShowPrivateAppsTab);
}

void Application::ConfigurationDialogShowAdvanced() {
  OpenSettingsDialog(", advanced tab", &ConfigurationDialog::ShowAdvancedTab);
}

void Application::ClosePreferencesWindow() {
  VLOG(kLogInfo) << "Closing preferences window since we are swaping host->nc or nc->nc";
  // Asks for the existing dialog; SettingsDialog() would build one merely to close it.
  if (settings_->Dialog()) settings_->Dialog()->close();
}

// Leaves the menu page or the profile page and does nothing on other pages, so a stray Back can't
// move the user off the sign-in pages, for instance.
void Application::Back() {
  QWidget* current = stack_->currentWidget();
  // menuWidget_ is null until the menu page is first needed, and an empty stack's current widget
  // is null as well; the extra test keeps those two nulls from passing for a match.
  if (current != enterpriseProfileWidget_ && (!menuWidget_ || current != menuWidget_)) return;
  // The page that was left for the menu or the profile page; the signed-in panel when unknown.
  stack_->setCurrentWidget(pageBeforeMenu_ ? pageBeforeMenu_ : signedInPanel_);
  // Used up by one Back: without the reset, a later Back with no page remembered would return to
  // this old one instead of the signed-in panel.
  pageBeforeMenu_ = nullptr;
}

void Application::EmojiPickerTriggered() {
  OpenSystemEmojiPanel();
}
