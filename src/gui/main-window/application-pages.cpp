// The signed-in panel's pages: the what's-new card, the tabs' wiring (their navigation is a class
// of its own), the call state's marks on the menu and the meeting button, and the menu entries
// without a state of their own.

#include <QAction>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/site-addresses.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/session-transcript-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/meeting-flow.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main-window/settings-hand-over.h"
#include "gui/main-window/window-relays.h"
#include "gui/main/news-card.h"
#include "gui/menu/menu-widget.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/settings/meeting-link-dialog.h"
#include "gui/toolkit/notification-manager.h"

void Application::WireNewsCard() {
  NewsCard* card = newsCard_;
  // An open card needs room: the tabs keep at least 100 px below it.
  connect(card, &NewsCard::ExpandedSignal, this,
          [this](bool expanded) { tabsStack_->setMinimumHeight(expanded ? 100 : 0); });
  connect(card, &NewsCard::OpenAiAppsSignal, this, &Application::ConfigurationDialogShowAdvanced);
  connect(card, &NewsCard::OpenPrivateAppsSignal, this,
          &Application::ConfigurationDialogShowPrivateApps);
  connect(card, &NewsCard::OpenCaptionsSignal, this, &Application::ConfigurationDialogShowCaptions);
}

void Application::WireTabs() {
  connect(tabs_.get(), &TabNavigation::ShowApplicationSignal, this,
          [this] { ShowApplicationPanel(std::string()); });
  connect(tabs_.get(), &TabNavigation::OutRatingDisplayedSignal, this,
          &Application::OutRatingDisplayedSignal);
  // The tabs' signals carry no click: a refresh they ask for is never the user's.
  const auto refresh = [this] { RefreshNotificationBadge(false); };
  connect(contactTab_, &ContactTabWidget::OutRefreshNotificationBadgeSignal, this, refresh);
  connect(contactTab_, &ContactTabWidget::SelectorWidgetVisibilityChangedSignal, this,
          &Application::SelectorWidgetVisibilityChanged);
  connect(sessionTab_, &SessionTabWidget::OutRefreshNotificationBadgeSignal, this, refresh);
}

void Application::SelectorWidgetVisibilityChanged(bool visible) {
  if (visible) {
    // The screen picker is up: the window steps aside, and may be picked.
    RestoreWindowCapture(winId());
    hide();
    return;
  }
  // Back out of what participants see before the window comes back.
  ExcludeWindowFromCapture(winId());
  ShowApplicationPanel(std::string());
}

void Application::SwapAccepted() {
  VLOG(kLogInfo) << "Application: a swap is accepted, velnor is displayed";
  panelSelector_->ShowSessionTab();
  VLOG(kLogInfo) << "Closing preferences window since we are swaping nc->host";
  if (settings_->Dialog()) settings_->Dialog()->close();
}

void Application::InCallStatusChanged(const Json::Value& data) {
  const std::string state = JsonMembers(data).Text("in_call_state", "");
  VLOG(kLogInfo) << "Application: in call status changed to " << state;
  const QString getLink = tr("Get meeting link");
  const QString startMeeting = tr("Start an instant meeting");
  if (state == "in_call_state_host") {
    panelSelector_->UpdateForCallState(0);
    contactTab_->RefreshRowsForCallState(false);
    remoteDesktopAction_->setEnabled(false);
    contactTab_->SetMeetingButtonEnabled(true, getLink);
    // The selector's share pill names what is shared from the start of the session on.
    emit OutGetCurrentSharingStateSignal();
  } else if (state == "in_call_state_native_client") {
    panelSelector_->UpdateForCallState(1);
    contactTab_->RefreshRowsForCallState(true);
    sessionTab_->ClearChatMessages();
    remoteDesktopAction_->setEnabled(false);
    contactTab_->SetMeetingButtonEnabled(false, startMeeting);
  } else if (state == "in_call_state_none") {
    panelSelector_->UpdateForCallState(0);
    contactTab_->RefreshRowsForCallState(false);
    remoteDesktopAction_->setEnabled(true);
    contactTab_->SetMeetingButtonEnabled(true, startMeeting);
  } else {
    contactTab_->SetMeetingButtonEnabled(true, getLink);
  }
  // The meeting's link is stale once the hosted meeting is over or another one is joined.
  MeetingLinkDialog* link = meetings_->MeetingLinkIfMade();
  if (link && link->isVisible() &&
      (state == "in_call_state_none" || state == "in_call_state_native_client")) {
    link->Close();
  }
  newsCard_->Refresh();
}

void Application::ShowApplicationPanel(const std::string& display_tab) {
  VLOG(kLogVerbose) << "Application: show application";
  if (display_tab == "contact") {
    panelSelector_->ShowContactTab();
  } else if (display_tab == "session") {
    panelSelector_->ShowSessionTab();
  }
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  // Asked for from another window (the viewer's bar): shown over it, not behind.
  raise();
  activateWindow();
}

void Application::AboutShow() {
  VLOG(kLogVerbose) << "Application: show about page";
  ShowMenuPage()->ShowAboutWidget();
}

void Application::DeviceCheckShow() {
  VLOG(kLogVerbose) << "Application: show device check";
  ShowMenuPage()->ShowDeviceCheckWidget();
}

void Application::DeviceCheckResult(const Json::Value& result) {
  VLOG(kLogVerbose) << "Application: device check result " << WriteCompactJson(result);
  MenuPage()->InDeviceCheckResult(result);
}

void Application::HelpWebsiteShow() {
  VLOG(kLogInfo) << "Application: show help website dialog";
  OpenExternalAddress(SiteAddressUrl(SiteAddress::Help), "Application");
}

void Application::CheckAndModifyUpdateUrlIfNeeded(const QString& update_url) {
  VLOG(kLogInfo) << "Application: check and modify url if needed " << update_url.toStdString();
  // Installations of the organisation's own server are updated by its administrators.
  checkUpdatesAction_->setVisible(update_url != QLatin1String("on-premises"));
  if (update_url == updateUrl_) return;
  updateUrl_ = update_url;
  // The update page checks in the background, hidden or not: it is built for the address.
  MenuPage()->SetUpdateUrl(update_url);
  emit OutUpdateUrlSignal(update_url);
}
