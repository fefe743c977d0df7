// The menu page, the account and remote-desktop flags, and the slots that only pass something on.
#include <QAction>
#include <QStackedWidget>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/app/site-addresses.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/log-bit.h"
#include "gui/main-window/settings-hand-over.h"
#include "gui/main-window/window-relays.h"
#include "gui/main/news-card.h"
#include "gui/main/status-profile-widget.h"
#include "gui/menu/menu-widget.h"
#include "gui/session/session-window.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/toolkit/notification-manager.h"

using A = Application;

// ---- The menu page ----

MenuWidget* Application::MenuPage() {
  // Builds the page on first need and never returns null. It doesn't show it: DeviceCheckResult,
  // SquirrelUpdateIsAvailable and the update address reach the page while another one is on
  // screen. ShowMenuPage is the one that switches to it.
  if (menuWidget_) return menuWidget_;
  VLOG(kLogInfo) << "Application: building the menu page";
  // Starts without a parent; the stack takes ownership when the page is added below.
  auto* menu = new MenuWidget(nullptr);
  // Set before the wiring and the emit below, so that a slot which asks for MenuPage() meanwhile
  // gets this page and doesn't build a second one.
  menuWidget_ = menu;
  using M = MenuWidget;
  connect(menu, &M::Back, this, &A::Back);
  connect(menu, &M::NewUpdateAvailable, this, &A::SetUpdateStatus);
  window_relays::MenuPage(this, menu);
  connect(menu, &M::OutNotificationUpdateSignal, this, &A::NotificationUpdateClicked);
  // Queued: the page's click handler returns before the windows go.
  connect(menu, &M::InstallerStartedSignal, this, &A::Quit, Qt::QueuedConnection);
  stack_->addWidget(menu);
  // What arrived before the page existed is given to it now, after its connections are made. This
  // goes through the window's signal, so the other listeners hear the version again too.
  if (!ignoredReleaseVersion_.isEmpty()) emit InIgnoreReleaseVersionSignal(ignoredReleaseVersion_);
  // CheckAndModifyUpdateUrlIfNeeded stores the address before it calls MenuPage(), so when that
  // call builds the page, SetUpdateUrl runs here and once more there with the same address.
  if (!updateUrl_.isEmpty()) menu->SetUpdateUrl(updateUrl_);
  return menu;
}

MenuWidget* Application::ShowMenuPage() {
  MenuWidget* menu = MenuPage();
  // Remembered only on the way in: going from the about page to the update page would otherwise
  // store the menu page as its own predecessor, and Back would stay where it is. Opened over the
  // profile page, the first Back returns to the profile and the second to the signed-in panel.
  if (stack_->currentWidget() != menu) {
    pageBeforeMenu_ = stack_->currentWidget();
    stack_->setCurrentWidget(menu);
  }
  return menu;
}

void Application::ReportIssueShow() {
  VLOG(kLogVerbose) << "Application: show report issue";
  ShowMenuPage()->ShowReportIssueWidget(PresenceState::Instance()->Email(),
                                        PresenceState::Instance()->Username());
}

void Application::RemoteDesktopShow() {
  ShowMenuPage()->ShowRemoteDesktopWidget();
}

void Application::UpdateShow() {
  VLOG(kLogVerbose) << "Application: show update dialog";
  ShowMenuPage()->ShowUpdateWidget();
}

void Application::NotificationUpdateClicked() {
  VLOG(kLogInfo) << "Application: Showing update widget from notification";
  // The notification may be clicked while the window is hidden or minimized, so it is brought up
  // first; the empty name leaves the selected tab alone.
  ShowApplicationPanel(std::string());
  UpdateShow();
}

void Application::SquirrelUpdateIsAvailable() {
  checkUpdatesAction_->setText(tr("An update is available"));
  // Builds the page if need be but doesn't show it, so the user's current page stays.
  MenuPage()->NotifyUpdateAvailable();
}

void Application::SetUpdateStatus(const QString& text) {
  checkUpdatesAction_->setText(text);
}

void Application::MenuIgnoreReleaseVersion(const QString& release_version) {
  ignoredReleaseVersion_ = release_version;
}

void Application::OpenFeedbackPlatform() {
  // A setting of our own: refused (and logged) unless it is an https address.
  OpenExternalAddress(SiteAddressUrl(SiteAddress::Feedback), "Application");
}

// ---- Account and remote-desktop flags ----

void Application::SetAccountDashboardEnabled(bool enabled) {
  VLOG(kLogInfo) << "Application: account dashboard is enabled " << Bit(enabled);
  accountDashboardEnabled_ = enabled;
  // The same OR as in IsSaas: disabling the dashboard has no effect here while isSaas_ is true.
  statusProfileWidget_->SetAccountDashboardEnabled(enabled || isSaas_);
}

void Application::SetRemoteDesktopEnabled(bool enabled) {
  VLOG(kLogVerbose) << "Application: remote desktop is enabled " << Bit(enabled);
  settings_->SetRemoteDesktopEnabled(enabled);
  emit OutRemoteDesktopEnabledSignal(enabled);
}

void Application::SettingsConfigurationUpdated(const Json::Value& configuration) {
  // A dialog that was never opened is not built for this; the news card is refreshed either way.
  if (settings_->Dialog()) settings_->Dialog()->ConfigurationUpdated(configuration);
  newsCard_->Refresh();
}

// Muting always goes through. Unmuting may build the settings dialog, unseen, to ask it for the
// selected camera; with none selected, nothing is emitted and the camera stays as it was.
void Application::OutSetWebcamMuted(bool muted) {
  if (muted) {
    emit OutSetWebcamMutedSignal(true);
    return;
  }
  // The camera goes on only when the video settings name one.
  if (SettingsDialog()->HasSelectedDevice()) emit OutSetWebcamMutedSignal(false);
}

// ---- The session hub and the session tab ----

void Application::OnShowVideoWindow(bool show) {
  if (show) {
    sessionWindow_->show();
  } else {
    sessionWindow_->close();
  }
}

void Application::OnWebcamWindowClosed() {}

void Application::ReceivedFilesPath(const QString& /*received_files_path*/) {
  VLOG(kLogVerbose) << "Application: receipt of the received file directory";
}

void Application::SessionRecordsPath(const QString& session_records_path) {
  VLOG(kLogVerbose) << "Application: receipt of the session records directory";
  sessionRecordFinishedTab_->SetRecordsFolder(session_records_path);
}

QWidget* Application::FloatingSessionBarWindow() const {
  return sessionTab_->FloatingSessionBarWindow();
}
