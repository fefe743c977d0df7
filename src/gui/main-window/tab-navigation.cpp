// The signed-in page's tab navigation: the tabs, the page to return to, the badges, and the
// transcript and rating pages at a session's end.
#include "gui/main-window/tab-navigation.h"

#include <QStackedWidget>
#include <QTimer>

#include "common/foundation/log-message.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/session-transcript-tab-widget.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/toolkit/notification-manager.h"

TabNavigation::TabNavigation(QWidget* window, const Pages& pages) : window_(window), pages_(pages) {
  showContactTabTimer_ = new QTimer(window);
  showContactTabTimer_->setSingleShot(true);
  showContactTabTimer_->setInterval(500);
  // Bound to the window: dropped when the window goes first.
  ratingShowTimer_ = new QTimer(window);
  ratingShowTimer_->setObjectName(QStringLiteral("rating_show_timer"));
  ratingShowTimer_->setSingleShot(true);
  ratingShowTimer_->setInterval(500);
  connect(ratingShowTimer_, &QTimer::timeout, this, [this] {
    if (pages_.tabs->currentWidget() == pages_.transcript) {
      ratingAfterTranscript_ = true;
    } else {
      ShowRatingPage();
    }
  });
}

void TabNavigation::ShowContactTabWidget() {
  VLOG(kLogVerbose) << "Application: show contact tab";
  // The rating or the transcript page just came up: it is not covered at once. The session's
  // end may return to the contacts just after its captions offered the transcript, which would
  // then be gone unsaved; the contacts come once the transcript is dealt with.
  if (showContactTabTimer_->isActive()) {
    if (pages_.tabs->currentWidget() == pages_.transcript) previousTab_ = pages_.contacts;
    return;
  }
  pages_.tabs->setCurrentWidget(pages_.contacts);
  RefreshNotificationBadge(true);
}

void TabNavigation::ShowSessionTabWidget() {
  VLOG(kLogVerbose) << "Application: show session tab";
  pages_.tabs->setCurrentWidget(pages_.session);
  RefreshNotificationBadge(true);
}

void TabNavigation::RefreshNotificationBadge(bool is_user_click) {
  VLOG(kLogVerbose) << "Application: refresh notification";
  QWidget* current = pages_.tabs->currentWidget();
  Json::Value request(Json::objectValue);
  if (current == pages_.contacts) {
    request["current_tab"] = "contact_tab";
  } else if (current == pages_.session) {
    request["current_tab"] = "session_tab";
  }
  request["is_user_click"] = is_user_click;
  // A badge blinks while its tab is out of sight and stays steady on the tab the user looks at.
  if (pages_.contacts->HasPendingApproval(request)) {
    pages_.selector->ShowContactsBadge(current != pages_.contacts);
    pages_.session->ShowContactsBadgeHook();
  } else {
    pages_.selector->HideContactsBadge();
    pages_.session->HideContactsBadgeHook();
  }
  if (pages_.session->HasPendingNotification(request)) {
    pages_.selector->ShowSessionBadge(current != pages_.session);
  } else {
    pages_.selector->HideSessionBadge();
  }
}

void TabNavigation::ShowSessionTranscript(int lines) {
  VLOG(kLogVerbose) << "Application: show session transcript " << lines;
  QWidget* current = pages_.tabs->currentWidget();
  if (current == pages_.contacts || current == pages_.session) {
    previousTab_ = current;
  } else if (current == pages_.rating) {
    // The rating page comes back once the transcript is dealt with.
    ratingAfterTranscript_ = true;
  }
  pages_.transcript->SetLineCount(lines);
  pages_.tabs->setCurrentWidget(pages_.transcript);
  showContactTabTimer_->start();
  emit ShowApplicationSignal();
}

void TabNavigation::SessionTranscriptClosed() {
  ReturnToPreviousTab();
  if (!ratingAfterTranscript_) return;
  ratingAfterTranscript_ = false;
  ShowRatingPage();
}

void TabNavigation::ReturnToPreviousTab() {
  if (previousTab_) pages_.tabs->setCurrentWidget(previousTab_);
}

void TabNavigation::RatingShow() {
  VLOG(kLogVerbose) << "Application: show rating widget";
  ratingShowTimer_->start();
}

void TabNavigation::ShowRatingPage() {
  showContactTabTimer_->start();
  previousTab_ = pages_.contacts;
  pages_.tabs->setCurrentWidget(pages_.rating);
  if (window_->isHidden() || window_->isMinimized()) {
    NotificationManager::Instance()->NotifyIfHidden(
        tr("How was your session?"), tr("Click here to share your feedback"),
        [this] { emit ShowApplicationSignal(); }, /*attention=*/true);
  } else {
    emit ShowApplicationSignal();
  }
  emit OutRatingDisplayedSignal();
}

void TabNavigation::InShowSessionRecordingFinished() {
  QWidget* current = pages_.tabs->currentWidget();
  // The record page returns to a tab; another page (rating, transcript) keeps its own return.
  if (current == pages_.contacts || current == pages_.session) previousTab_ = current;
  pages_.tabs->setCurrentWidget(pages_.recordFinished);
  emit ShowApplicationSignal();
}
