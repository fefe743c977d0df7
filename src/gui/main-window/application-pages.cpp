// The signed-in panel's pages: the panel selector, the what's-new card, the rating page, their
// wiring and the slots that move between the tabs.

#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-end-pages.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/news-card.h"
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

void Application::ShowContactTabWidget() {
  VLOG(kLogVerbose) << "Application: show contact tab";
  if (showContactTabTimer_->isActive()) return;
  tabsStack_->setCurrentWidget(contactTab_);
}

void Application::ShowSessionTabWidget() {
  VLOG(kLogVerbose) << "Application: show session tab";
  tabsStack_->setCurrentWidget(sessionTab_);
}

void Application::ShowSessionTranscript(int lines) {
  VLOG(kLogVerbose) << "Application: show session transcript " << lines;
  sessionTranscriptTab_->SetLineCount(lines);
  previousTab_ = tabsStack_->currentWidget();
  tabsStack_->setCurrentWidget(sessionTranscriptTab_);
}

void Application::SessionTranscriptClosed() {
  ReturnToPreviousTab();
}

void Application::ReturnToPreviousTab() {
  if (previousTab_) tabsStack_->setCurrentWidget(previousTab_);
}

void Application::RatingShow() {
  VLOG(kLogVerbose) << "Application: show rating widget";
  // Bound to the window: dropped when the window goes first.
  QTimer::singleShot(500, this, &Application::ShowRatingPage);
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

void Application::InCallStatusChanged(const Json::Value& data) {
  const std::string state = JsonMembers(data).Text("in_call_state", "");
  VLOG(kLogInfo) << "Application: in call status changed to " << state;
  if (state == "in_call_state_native_client") {
    panelSelector_->UpdateForCallState(1);
  } else if (state == "in_call_state_host") {
    panelSelector_->UpdateForCallState(0);
    // The selector's share pill names what is shared from the start of the session on.
    emit OutGetCurrentSharingStateSignal();
  } else if (state == "in_call_state_none") {
    panelSelector_->UpdateForCallState(0);
  }
  newsCard_->Refresh();
}

void Application::ShowApplicationPanel(const std::string& application) {
  VLOG(kLogVerbose) << "Application: show application";
  if (application == "contact") {
    panelSelector_->ShowContactTab();
  } else if (application == "session") {
    panelSelector_->ShowSessionTab();
  }
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
}

void Application::AboutShow() {
  VLOG(kLogVerbose) << "Application: show about page";
}

void Application::HelpWebsiteShow() {
  VLOG(kLogVerbose) << "Application: show help website";
}

void Application::DeviceCheckShow() {
  VLOG(kLogVerbose) << "Application: show device check";
}

void Application::DeviceCheckResult(const Json::Value& result) {
  VLOG(kLogVerbose) << "Application: device check result " << WriteCompactJson(result);
}

void Application::CheckAndModifyUpdateUrlIfNeeded(const QString& update_url) {
  VLOG(kLogVerbose) << "Application: update address " << update_url.toStdString();
}

void Application::WireTabs() {}

void Application::RefreshNotificationBadge(bool /*is_user_click*/) {}

void Application::SelectorWidgetVisibilityChanged(bool /*visible*/) {}

void Application::SwapAccepted() {}
