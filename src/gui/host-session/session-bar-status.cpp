// What a session bar shows of the running session: who it is with, recording, other presenters'
// screens, the entries that follow the tab, the onboarding tips, and the start and end of the
// host call.

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/interaction-mode-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/main/onboarding.h"
#include "gui/session/device-split-button.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"

namespace {

// These keys tie a tip's whole life together: ShowOnboardingCallouts shows a tip under its key,
// the seen check of the share tip uses it, and hideEvent takes the tip down by the same key and
// anchor widget.
const QString kShareCallout = QStringLiteral("host_select_share");
const QString kModeCallout = QStringLiteral("host_interaction_mode");


}  // namespace

// Takes the bar from waiting to one known guest. A null record is logged and changes nothing, so
// participantState_ 1 goes with a non-null singleUser_, which ChangeUserName later edits.
void SessionBarWidget::SetSingleUserJoined(const Json::Value& user) {
  if (user.isNull()) {
    VLOG(kLogError) << "SessionBarWidget: only one user status failed";
    return;
  }
  VLOG(kLogVerbose) << "SessionBarWidget: status of only user joined " << WriteCompactJson(user);
  const JsonMembers members(user);
  const QString username = members.QStringOf("username");
  if (Floating()) {
    waitingWidget_->hide();
    avatar_->show();
    controlBar_->SetTitleVisible(true);
    setWindowTitle(tr("Sharing with %1").arg(username));
    nameLabel_->SetText(username);
    controlBar_->ShowGroupIcon(false);
    avatar_->SetUser(members.QStringOf("email"), username, Qt::transparent, false);
  } else if (!standalone_) {
    recordingStatus_->hide();
  }
  // 0 means no one has joined since EnterHostCall, 1 a single guest whose record is in
  // singleUser_, 2 several guests and no record. The tips wait until it leaves 0.
  participantState_ = 1;
  singleUser_ = user;
  chatAction_->setEnabled(true);
  recordAction_->setEnabled(true);
  UpdatePositionAndSize();
  ScheduleOnboardingCallouts();
}

// The title, the name label and the group icon stand for the group here, so the single guest's
// record is dropped: with state 2 a later ChangeUserName changes the label but leaves the avatar
// alone.
void SessionBarWidget::SetUsersJoined(int count) {
  VLOG(kLogVerbose) << "SessionBarWidget: status of many user joined count is " << count;
  if (Floating()) {
    waitingWidget_->hide();
    controlBar_->SetTitleVisible(true);
    setWindowTitle(tr("Sharing with %1 users").arg(count));
    nameLabel_->SetText(QStringLiteral("%1 users").arg(count));
    controlBar_->ShowGroupIcon(true);
  }
  participantState_ = 2;
  singleUser_ = Json::Value();
  chatAction_->setEnabled(true);
  recordAction_->setEnabled(true);
  UpdatePositionAndSize();
  ScheduleOnboardingCallouts();
}

// Undone by SetSingleUserJoined or SetUsersJoined, which hide the waiting widget and bring the
// title back. A standalone bar that does not float is left as it is.
void SessionBarWidget::ShowFloatingWaitingLayout(const QString& title) {
  if (Floating()) {
    controlBar_->SetTitleVisible(false);
    waitingWidget_->show();
    avatar_->hide();
    controlBar_->UsersIcon()->hide();
    setWindowTitle(title);
  } else if (!standalone_) {
    recordingStatus_->hide();
  }
}

// Common end of the four waiting states: chat is open before anyone arrives, but recording stays
// off until a join turns it on.
void SessionBarWidget::AfterWaiting() {
  chatAction_->setEnabled(true);
  recordAction_->setEnabled(false);
  UpdatePositionAndSize();
}

void SessionBarWidget::SetSingleUserWaiting(const Json::Value& invitation) {
  if (invitation.isNull()) {
    VLOG(kLogError) << "SessionBarWidget: status of only user waiting failed";
    return;
  }
  VLOG(kLogVerbose) << "SessionBarWidget: status of only user waiting " << WriteCompactJson(invitation);
  ShowFloatingWaitingLayout(tr("Waiting for %1").arg(JsonMembers(invitation).QStringOf("username")));
  AfterWaiting();
}

void SessionBarWidget::SetUsersWaiting(int count) {
  VLOG(kLogVerbose) << "SessionBarWidget: status of many user waiting count is " << count;
  ShowFloatingWaitingLayout(tr("Waiting for %1 users").arg(count));
  AfterWaiting();
}

void SessionBarWidget::SetWaitingForSlackUsers() {
  VLOG(kLogVerbose) << "SessionBarWidget: set waiting for Slack users status";
  ShowFloatingWaitingLayout(tr("Waiting for participants"));
  AfterWaiting();
}

void SessionBarWidget::SetWaitingForTeamsUsers() {
  VLOG(kLogVerbose) << "SessionBarWidget: set waiting for MSTeams users status";
  ShowFloatingWaitingLayout(tr("Waiting for participants"));
  AfterWaiting();
}

// The new name is written into the kept record too, so the avatar is redrawn with the email it
// already had.
void SessionBarWidget::ChangeUserName(const QString& name) {
  if (!Floating()) return;
  nameLabel_->SetText(name);
  if (participantState_ == 1) {
    singleUser_["username"] = name.toStdString();
    avatar_->SetUser(JsonMembers(singleUser_).QStringOf("email"), name, Qt::transparent, false);
  }
  UpdatePositionAndSize();
}

// The state is kept as a property of the action, where OutSessionRecord and ShowStatusText read
// it. A state other than "started" or "stopped" is stored but leaves the dot, the text and the
// pill as they were.
void SessionBarWidget::SetRecordState(const QString& state, bool enable) {
  recordAction_->setProperty("state", state);
  if (state == QLatin1String("started")) {
    recordingDot_->show();
    recordingDot_->setToolTip(tr("The session is currently being recorded"));
    recordAction_->setText(tr("Stop session recording"));
    FilterRecordingPill(true);
  } else if (state == QLatin1String("stopped")) {
    recordingDot_->hide();
    recordingDot_->setToolTip(QString());
    recordAction_->setText(tr("Record session"));
    FilterRecordingPill(false);
  }
  // False does not disable the action, it only leaves it as it stands, for example still off after
  // OutSessionRecord.
  if (enable) recordAction_->setEnabled(true);
}

void SessionBarWidget::OutSessionRecord() {
  VLOG(kLogVerbose) << "SessionBarWidget: OutSessionRecord";
  // The record shortcut calls this method directly, so a disabled action does not stop it; the
  // count of users has to.
  if (PresenceState::Instance()->UsersCount() == 0) return;
  // Turned off before the request goes out, so a second click cannot send another one.
  // SetRecordState with enable, or a join, turns it on again.
  recordAction_->setEnabled(false);
  // Read once into a copy: if a slot changes the state during the first emit, the second test
  // still sees the old one, and one call sends at most one request.
  const QString state = recordAction_->property("state").toString();
  if (state == QLatin1String("stopped")) emit OutSessionRecordSignal(QStringLiteral("start_request"));
  if (state == QLatin1String("started")) emit OutSessionRecordSignal(QStringLiteral("stop_request"));
}

void SessionBarWidget::SetStatusText(const QString& text) {
  if (!standalone_) return;
  statusText_ = text;
  const int before = recordingTime_->width();
  ShowStatusText();
  // The width the new text asks for, but no less than the label's minimum. With a width of 60
  // before, a hint of 52 and a minimum of 60 the result is 60, so a text that changes often does
  // not cause a layout each time.
  const int preferred = std::max(recordingTime_->sizeHint().width(), recordingTime_->minimumWidth());
  if (preferred != before) UpdatePositionAndSize();
}

void SessionBarWidget::ShowStatusText() {
  // Without the hover test a new status text would overwrite "Stop" under the pointer. The state
  // is tested as well because event_type can still say "enter" after recording has stopped and the
  // filter is gone.
  const bool hovered = recordAction_->property("state").toString() == QLatin1String("started") &&
                       recordingStatus_->property("event_type").toString() == QLatin1String("enter");
  recordingTime_->setText(hovered ? tr("Stop") : statusText_);
}

void SessionBarWidget::FilterRecordingPill(bool filter) {
  if (filter == filteringPill_) return;
  filteringPill_ = filter;
  if (filter) {
    recordingStatus_->installEventFilter(this);
  } else {
    recordingStatus_->removeEventFilter(this);
  }
}

// While recording, the pill is a stop button; its events still reach it.
bool SessionBarWidget::RecordingPillEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
      recordingStatus_->setProperty("event_type", QStringLiteral("enter"));
      recordingTime_->setText(tr("Stop"));
      break;
    case QEvent::Leave:
      recordingStatus_->setProperty("event_type", QStringLiteral("leave"));
      recordingTime_->setText(statusText_);
      break;
    case QEvent::MouseButtonRelease:
      recordingStatus_->setProperty("event_type", QStringLiteral("mouse_button_release"));
      emit OutSessionRecordSignal(QStringLiteral("stop_request"));
      // Further clicks on the pill send nothing until SetRecordState reports "started" again and
      // puts the filter back. The event_type just set is no longer "enter", so the next status
      // text replaces "Stop".
      FilterRecordingPill(false);
      break;
    default:
      break;
  }
  return false;
}

bool SessionBarWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == recordingStatus_ && filteringPill_) return RecordingPillEvent(event);
  return QWidget::eventFilter(watched, event);
}

void SessionBarWidget::SetPresenterScreens(const QList<QPair<QString, QString>>& screens) {
  presenterScreens_ = screens;
  RebuildPresenterEntries();
}

void SessionBarWidget::SetShownScreen(const QString& key) {
  shownScreenKey_ = key;
  RebuildPresenterEntries();
}

// Builds the entries anew from the list and the shown key, so either setter may be called first.
// The entries sit above the menu's permanent ones.
void SessionBarWidget::RebuildPresenterEntries() {
  for (QAction* item : std::as_const(presenterItems_)) {
    moreMenu_->removeAction(item);
    // Deleted later, not at once, since the rebuild may run inside the triggered signal of one of
    // these very actions.
    item->deleteLater();
  }
  presenterItems_.clear();
  // Taken after the old entries are gone, so the first action left is a permanent one. Inserting
  // each new entry before it keeps the list's order; with an empty menu the null pointer makes
  // them append.
  const QList<QAction*> existing = moreMenu_->actions();
  QAction* first = existing.isEmpty() ? nullptr : existing.first();
  // With no screen shown, the entry left out is the one under this bar's own window owner token.
  // For keys a, b, c with b shown, the menu gets a and c, and the share count is 2.
  const QString skipped = shownScreenKey_.isEmpty() ? windowOwnerToken_ : shownScreenKey_;
  int made = 0;
  for (const auto& [key, title] : std::as_const(presenterScreens_)) {
    if (key == skipped) continue;
    const QString text =
        key.contains('/') ? tr("Show %1").arg(title) : tr("Show %1's screen").arg(title);
    auto* action = new QAction(text, moreMenu_);
    action->setFont(FontManager::RegularFont(14));
    // The key is copied into the lambda, because the list it comes from may be replaced before the
    // entry is clicked.
    connect(action, &QAction::triggered, this, [this, key = key] { emit ShowScreenSignal(key); });
    moreMenu_->insertAction(first, action);
    presenterItems_.append(action);
    ++made;
  }
  controlBar_->SetShareCount(made);
  // The separator joins the list as well, so the next rebuild removes it with the entries.
  if (made > 0) presenterItems_.append(moreMenu_->insertSeparator(first));
}

void SessionBarWidget::SetSessionHubShown(bool shown) {
  sessionHubShown_ = shown;
  hubAction_->setText(shown ? tr("Hide session hub") : tr("Show session hub"));
  controlBar_->SetSessionHubShown(shown);
}

void SessionBarWidget::SetToolBarShown(bool shown) {
  toolbarAction_->setText(shown ? tr("Hide toolbar") : tr("Show toolbar"));
}

void SessionBarWidget::HideOrShowToolBar() {
  // The toolbar shortcut ends here too, and outside a host call it does nothing.
  if (sessionActive_) emit OutHideOrShowToolBarSignal();
}

void SessionBarWidget::AddChatNotification() {
  controlBar_->HubBadge()->StartBlinking();
  ++unreadChat_;
  chatAction_->setText(tr("Chat") + QStringLiteral(" (%1)").arg(unreadChat_));
}

void SessionBarWidget::ClearChatNotifications() {
  controlBar_->HubBadge()->StopBlinking();
  unreadChat_ = 0;
  chatAction_->setText(tr("Chat"));
}

// Follows the badge and not the unread count; AddChatNotification and ClearChatNotifications
// change both together.
bool SessionBarWidget::HasChatNotification() const {
  return controlBar_->HubBadge()->IsActive();
}

void SessionBarWidget::ScheduleOnboardingCallouts() {
  // Each join and each show starts its own timer, so several may be pending; the conditions are
  // therefore tested when a timer fires. The timer is bound to this bar and dies with it.
  QTimer::singleShot(1000, this, &SessionBarWidget::ShowOnboardingCallouts);
}

void SessionBarWidget::ShowOnboardingCallouts() {
  if (windowBar_ || !sessionActive_ || participantState_ == 0 || !isVisible()) return;
  // The callback is handed to the tip and may be called after the bar is gone, hence the guarded
  // pointer.
  QPointer<SessionBarWidget> self(this);
  const auto again = [self] {
    if (self) self->ScheduleOnboardingCallouts();
  };
  // One tip at a time: the mode tip gets its turn only when the share button is hidden or its tip
  // has been seen. The callback schedules another round, which leads from the first to the second.
  if (shareButton_->isVisible() && !Onboarding::IsSeen(kShareCallout)) {
    Onboarding::ShowCallout(kShareCallout, tr("Choose what you share"),
                            tr("Share a screen, an area of it or a single app, and switch at any "
                               "time."),
                            shareButton_, again);
  } else if (interactionMode_->isVisible()) {
    Onboarding::ShowCallout(kModeCallout, tr("Let your guests interact"),
                            tr("Choose whether they can control your screen, draw on it or point "
                               "at something, or only watch."),
                            interactionMode_, again);
  }
}

void SessionBarWidget::EnterHostCall() {
  participantState_ = 0;
  singleUser_ = Json::Value();
  // Set before Show, which does not raise a floating window outside an active session.
  sessionActive_ = true;
  // A floating bar appears by itself only if the setting is a boolean true; a missing value or one
  // of another type counts as off.
  const Json::Value alwaysShow = ConfigManager::Instance()->Setting("session_bar", "always_show");
  if (Floating() && !(alwaysShow.isBool() && alwaysShow.asBool())) return;
  Show();
}

void SessionBarWidget::LeaveHostCall() {
  sessionActive_ = false;
  recordAction_->setEnabled(false);
  avatar_->SetName(QStringLiteral("VELNOR"), Qt::transparent, false);
  Close();
}

// With a window of its own the bar is raised through that window, and only during a session;
// otherwise the widget itself is shown.
void SessionBarWidget::Show() {
  if (!window_) {
    // A window bar not docked yet would flash up as a window of its own; its frame shows it.
    if (windowBar_ && !parentWidget()) return;
    show();
    return;
  }
  if (sessionActive_) window_->ShowOnTop(false);
}

void SessionBarWidget::Close() {
  VLOG(kLogVerbose) << "SessionBarWidget: close session bar";
  if (moreMenu_->isVisible()) moreMenu_->close();
  if (window_) {
    window_->HideAndRemember();
  } else {
    hide();
  }
}

void SessionBarWidget::UpdatePositionAndSize() {
  // The setters call this last, once their texts and icons are in place, so that the window is
  // laid out around the new content. Bars without a floating window need nothing here.
  if (Floating() && window_) window_->Relayout();
}

void SessionBarWidget::ScreenParametersChanged() {
  if (window_ && window_->isVisible()) window_->OnScreensChanged();
}

void SessionBarWidget::InSessionStarted() {
  camButton_->setEnabled(true);
}

void SessionBarWidget::InSessionTerminated() {
  camButton_->setEnabled(false);
  shareButton_->CloseScreenAreaSelector();
}

void SessionBarWidget::closeEvent(QCloseEvent* event) {
  VLOG(kLogVerbose) << "SessionBarWidget: close event";
  QWidget::closeEvent(event);
}

void SessionBarWidget::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "SessionBarWidget: show event";
  QWidget::showEvent(event);
  ScheduleOnboardingCallouts();
}

void SessionBarWidget::hideEvent(QHideEvent* event) {
  // Both tips are anchored to widgets of this bar, so they go when it does. showEvent schedules
  // them afresh.
  Onboarding::HideCallout(kShareCallout, shareButton_);
  Onboarding::HideCallout(kModeCallout, interactionMode_);
  // A menu of a hidden bar would hang in the air.
  if (moreMenu_->isVisible()) moreMenu_->hide();
  QWidget::hideEvent(event);
}
