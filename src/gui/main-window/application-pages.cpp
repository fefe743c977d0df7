// The signed-in panel's pages: the panel selector, the what's-new card, the rating page, their
// wiring, the slots that move between the tabs and keep their badges, the call state's marks on
// the menu and the meeting button, and the menu entries without a state of their own.

#include <QAction>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/site-addresses.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-transcript-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/news-card.h"
#include "gui/menu/menu-widget.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/settings/meeting-link-dialog.h"
#include "gui/toolkit/notification-manager.h"

void Application::WireRatingPage() {
  RatingWidget* rating = ratingWidget_;
  connect(rating, &RatingWidget::OutRatingIsSentSignal, this, &Application::OutRatingIsSentSignal);
  connect(rating, &RatingWidget::OutConnectionStatusSignal, this,
          &Application::OutConnectionStatusSignal);
  connect(rating, &RatingWidget::OutShowLessRatingOftenDialogSignal, this,
          &Application::OutShowLessRatingOftenDialogSignal);
  connect(rating, &RatingWidget::OutSessionTerminatedSignal, this,
          &Application::InSessionTerminatedSignal);
  connect(rating, &RatingWidget::ShowSignal, this, &Application::RatingShow);
  connect(rating, &RatingWidget::CloseSignal, this, &Application::ReturnToPreviousTab);
  connect(this, &Application::InConnectionStatusSignal, rating, &RatingWidget::InConnectionStatus);
}

void Application::WirePanelSelector() {
  PanelSelectorWidget* selector = panelSelector_;
  connect(selector, &PanelSelectorWidget::ShowContactTabWidgetSignal, this,
          &Application::ShowContactTabWidget);
  connect(selector, &PanelSelectorWidget::ShowSessionTabWidgetSignal, this,
          &Application::ShowSessionTabWidget);
  connect(selector, &PanelSelectorWidget::OutSessionRecordSignal, this,
          &Application::OutSessionRecordSignal);
  connect(this, &Application::InCurrentSharingStateSignal, selector,
          &PanelSelectorWidget::InCurrentSharingState);
  connect(this, &Application::InRecordingStateSignal, selector,
          &PanelSelectorWidget::InRecordingState);
}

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
  // Bound to the window: dropped when the window goes first.
  ratingShowTimer_ = new QTimer(this);
  ratingShowTimer_->setObjectName(QStringLiteral("rating_show_timer"));
  ratingShowTimer_->setSingleShot(true);
  ratingShowTimer_->setInterval(500);
  connect(ratingShowTimer_, &QTimer::timeout, this, [this] {
    if (tabsStack_->currentWidget() == sessionTranscriptTab_) {
      ratingAfterTranscript_ = true;
    } else {
      ShowRatingPage();
    }
  });
  // The tabs' signals carry no click: a refresh they ask for is never the user's.
  const auto refresh = [this] { RefreshNotificationBadge(false); };
  connect(contactTab_, &ContactTabWidget::OutRefreshNotificationBadgeSignal, this, refresh);
  connect(contactTab_, &ContactTabWidget::SelectorWidgetVisibilityChangedSignal, this,
          &Application::SelectorWidgetVisibilityChanged);
  connect(sessionTab_, &SessionTabWidget::OutRefreshNotificationBadgeSignal, this, refresh);
}

void Application::ShowContactTabWidget() {
  VLOG(kLogVerbose) << "Application: show contact tab";
  // The rating page just came up: it is not covered at once.
  if (showContactTabTimer_->isActive()) return;
  tabsStack_->setCurrentWidget(contactTab_);
  RefreshNotificationBadge(true);
}

void Application::ShowSessionTabWidget() {
  VLOG(kLogVerbose) << "Application: show session tab";
  tabsStack_->setCurrentWidget(sessionTab_);
  RefreshNotificationBadge(true);
}

void Application::RefreshNotificationBadge(bool is_user_click) {
  VLOG(kLogVerbose) << "Application: refresh notification";
  QWidget* current = tabsStack_->currentWidget();
  Json::Value request(Json::objectValue);
  if (current == contactTab_) {
    request["current_tab"] = "contact_tab";
  } else if (current == sessionTab_) {
    request["current_tab"] = "session_tab";
  }
  request["is_user_click"] = is_user_click;
  // A badge blinks while its tab is out of sight and stays steady on the tab the user looks at.
  if (contactTab_->HasPendingApproval(request)) {
    panelSelector_->ShowContactsBadge(current != contactTab_);
    sessionTab_->ShowContactsBadgeHook();
  } else {
    panelSelector_->HideContactsBadge();
    sessionTab_->HideContactsBadgeHook();
  }
  if (sessionTab_->HasPendingNotification(request)) {
    panelSelector_->ShowSessionBadge(current != sessionTab_);
  } else {
    panelSelector_->HideSessionBadge();
  }
}

void Application::ShowSessionTranscript(int lines) {
  VLOG(kLogVerbose) << "Application: show session transcript " << lines;
  QWidget* current = tabsStack_->currentWidget();
  if (current == contactTab_ || current == sessionTab_) {
    previousTab_ = current;
  } else if (current == ratingWidget_) {
    // The rating page comes back once the transcript is dealt with.
    ratingAfterTranscript_ = true;
  }
  sessionTranscriptTab_->SetLineCount(lines);
  tabsStack_->setCurrentWidget(sessionTranscriptTab_);
  ShowApplicationPanel(std::string());
}

void Application::SessionTranscriptClosed() {
  ReturnToPreviousTab();
  if (!ratingAfterTranscript_) return;
  ratingAfterTranscript_ = false;
  ShowRatingPage();
}

void Application::ReturnToPreviousTab() {
  if (previousTab_) tabsStack_->setCurrentWidget(previousTab_);
}

void Application::RatingShow() {
  VLOG(kLogVerbose) << "Application: show rating widget";
  ratingShowTimer_->start();
}

void Application::ShowRatingPage() {
  showContactTabTimer_->start();
  previousTab_ = contactTab_;
  tabsStack_->setCurrentWidget(ratingWidget_);
  if (isHidden() || isMinimized()) {
    NotificationManager::Instance()->NotifyIfHidden(
        tr("How was your session?"), tr("Click here to share your feedback"),
        [this] { ShowApplicationPanel(std::string()); }, /*attention=*/true);
  } else {
    ShowApplicationPanel(std::string());
  }
  emit OutRatingDisplayedSignal();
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
  if (configurationDialog_) configurationDialog_->close();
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
  if (meetingLinkDialog_ && meetingLinkDialog_->isVisible() &&
      (state == "in_call_state_none" || state == "in_call_state_native_client")) {
    meetingLinkDialog_->Close();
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
