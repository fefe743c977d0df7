// What the viewer application tells the controller about the session, and the bars' clicks that
// only relay: each change reaches every bar.

#include <QAction>
#include <QPushButton>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/nc-global-data.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/session/device-split-button.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/app-bar-menu-item-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "gui/viewer/presenter-restriction-widget.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/users-list-widget.h"

// Puts the controller and every bar back to their starting state. It can run again for a later
// session, so whatever one session leaves behind in a bar or flag has to be reset here.
void NCSessionBarWidget::Init() {
  VLOG(kLogInfo) << "NCSessionBarWidget: initialization of native client panel";
  if (!client_window) return;
  // Runs once in the controller's life. The flag is cleared only after the window check above, so
  // a call made without a client window does not use up the first run.
  if (first_init) {
    media_->AssumeMicMuted();
    emit OutGetAudioInputMutedSignal();
    emit OutGetWebcamMutedSignal();
    first_init = false;
  }
  // Undoes an earlier drag: UpdatePositionAndSize at the end then centres the bar again instead of
  // keeping its last place.
  centred = true;
  host_window_closed = false;
  screen_windows_open = false;

  users_list->Initialize();
  chat_->Panel()->Clear();
  statistics_->Dialog()->Reset();
  statistics_->Dialog()->SetPresenterName(QString());
  participants_->ForgetSessionOwner();

  for (NativeSessionControlBar* bar : bars) {
    bar->ProductAvatar()->SetName("VELNOR", Qt::transparent, false);
    bar->AdminShareWidget()->SetHostName("VELNOR");
    bar->AdminShareWidget()->SetHostDisplayName(QString());
    bar->SetAdministrator(false);
    bar->RestrictionWidget()->SetMode("control");
  }
  sharing_->ForgetRestriction();
  privileges_->AssumeCurrentHost();
  // A toolbar hidden during an earlier session comes back for the new one.
  if (toolbar_hidden) {
    toolbar_hidden = false;
    show();
  }
  // Sent even when the toolbar was not hidden, so listeners get the state on each start.
  emit OutToolBarShownSignal(true);

  for (NativeSessionControlBar* bar : bars) bar->TitleLabel()->SetText(QString());
  floating_bar->ShowUsersIcon(false);
  for (NativeSessionControlBar* bar : bars) bar->SetMicMuted(true);

  // The count is kept as a property of the timer. Starting the timer renews only its interval, so
  // the count has to be set back to 0 separately.
  duration_timer->setProperty("duration", 0u);
  duration_timer->start();

  // The one entry here whose starting state comes from the user's configuration instead of a fixed
  // value.
  const bool modifierKeys =
      ConfigManager::Instance()->BoolSetting("native_client", "enable_modifier_keys");
  for (NativeSessionControlBar* bar : bars) {
    bar->ZoomRow()->SetZoom(100, false);
    bar->ModifierKeysAction()->setChecked(modifierKeys);
    // Scaling to fit and a fixed zoom are alternatives. Fitting is the starting choice, so the
    // zoom row is left unchecked although its value was just set to 100.
    bar->ScaleToFitRow()->SetChecked(true);
    bar->ZoomRow()->SetChecked(false);
  }
  chat_->ClearUnread();
  for (NativeSessionControlBar* bar : bars) bar->QualityBadge()->SetQuality(5);
  // Comes last because the titles and icons changed above can alter the size the bar asks for.
  UpdatePositionAndSize();
}

// The camera button is usable only between this call and InSessionTerminated, which disables it
// again.
void NCSessionBarWidget::InSessionStarted() {
  for (NativeSessionControlBar* bar : bars) bar->CamButton()->setEnabled(true);
}

void NCSessionBarWidget::InSessionTerminated() {
  for (NativeSessionControlBar* bar : bars) bar->CamButton()->setEnabled(false);
  if (floating_bar) floating_bar->CamButton()->setEnabled(false);
  // Both flags are cleared before SetAudioOnly(false), which decides from them whether the
  // floating window stays. If host_window_closed were still true with no screen window or hub
  // open, the floating window would be wanted after the session's end.
  host_window_closed = false;
  screen_windows_open = false;
  SetAudioOnly(false);
  emit OutClearParticipantsSignal();
  emit ShowVideoWindowSignal(false);
}

void NCSessionBarWidget::SessionOwner(const Json::Value& user_description) {
  participants_->SessionOwner(user_description);
}

void NCSessionBarWidget::ApplyParticipantToWindowBar(const QString& session_token,
                                                     NativeSessionControlBar* bar) {
  participants_->ApplyParticipantToWindowBar(session_token, bar);
}

QString NCSessionBarWidget::ContactEmailOf(const QString& session_token) const {
  return participants_->ContactEmailOf(session_token);
}

QString NCSessionBarWidget::UserNameOf(const QString& session_token) const {
  return participants_->UserNameOf(session_token);
}

void NCSessionBarWidget::ApplyAudioInputMuted(bool muted, bool by_user) {
  media_->ApplyAudioInputMuted(muted, by_user);
}

void NCSessionBarWidget::ApplyWebcamMuted(bool muted) { media_->ApplyWebcamMuted(muted); }

// The flag is stored first because both calls at the end read it. The floating window is updated
// before the entry text, since that text can depend on whether the window is visible.
void NCSessionBarWidget::SetHostWindowClosed(bool closed) {
  if (closed == host_window_closed) return;
  host_window_closed = closed;
  for (NativeSessionControlBar* bar : bars) bar->SetHostWindowClosed(closed);
  UpdateFloatingWindow();
  RefreshToolBarActionText();
}

// Unlike the host window's state, this is not passed on to the bars; here it affects only the
// floating window and the text of the toolbar entry.
void NCSessionBarWidget::SetScreenWindowsOpen(bool open) {
  if (open == screen_windows_open) return;
  screen_windows_open = open;
  UpdateFloatingWindow();
  RefreshToolBarActionText();
}

// There is no test for an unchanged value, so a repeated call does the whole update again. The
// value is kept even without a client window, though nothing is redrawn then.
void NCSessionBarWidget::SetAudioOnly(bool only) {
  audio_only = only;
  if (!client_window) return;
  if (only && statistics_->Dialog()->isVisible()) statistics_->Dialog()->close();
  // The floating bar is left out because it is the one shown in audio-only mode, so it keeps its
  // normal form.
  for (NativeSessionControlBar* bar : bars) {
    if (bar != floating_bar) bar->SetAudioOnly(only);
  }
  UpdateFloatingWindow();
  RefreshToolBarActionText();
  // A zero timer runs once control is back in the event loop, after the current changes to the
  // bars are done. With this object as context, the call is dropped if the controller is destroyed
  // first.
  QTimer::singleShot(0, this, &NCSessionBarWidget::UpdatePositionAndSize);
}

// The text is set before audio-only mode is switched on, because that step can bring up the
// floating window, which then appears with the text in place.
void NCSessionBarWidget::ShowWaiting() {
  if (!floating_bar) return;
  floating_bar->SetWaitingText(true, QString());
  SetAudioOnly(true);
}

// Takes away only the text. Audio-only mode stays on until something calls SetAudioOnly(false).
void NCSessionBarWidget::HideWaiting() {
  if (floating_bar) floating_bar->SetWaitingText(false, QString());
}

void NCSessionBarWidget::SetOwnShare(const Json::Value& sharing) { sharing_->SetOwnShare(sharing); }

bool NCSessionBarWidget::IsOwnShareActive() const { return sharing_->IsOwnShareActive(); }

void NCSessionBarWidget::SetPresenterGrabType(const QString& session_token,
                                              const QString& grab_type) {
  statistics_->SetPresenterGrabType(session_token, grab_type);
}

// Builds one key and label pair for each entry of the map and hands the list to every bar. The
// flags in the map go to the participant list; the loop below reads only the keys.
void NCSessionBarWidget::SetScreens(const QMap<QString, bool>& shown,
                                    const QMap<QString, QString>& titles) {
  if (!users_list) return;
  users_list->SetScreenShares(shown);
  QList<QPair<QString, QString>> list;
  // QMap runs in key order, so the same screens give the same list each time and the comparison
  // below is meaningful. The keys are compared as text: "10" comes before "2".
  for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
    const QString& key = it.key();
    QString label;
    // A supplied title wins, even an empty one. Next, key "0" stands for the host, whose name
    // comes from the global data, and any other key is looked up as a participant. With keys "0"
    // and "a7" and a title "Screen 2" for "a7", the list holds the host's user name, then "Screen
    // 2".
    if (titles.contains(key)) {
      label = titles.value(key);
    } else if (key == "0") {
      label = JsonMembers(NCGlobalData::Instance()->Host()).QStringOf("username");
    } else {
      label = UserNameOf(key);
    }
    list.append({key, label});
  }
  // The comparison only keeps the log short; the bars are given the list whether it changed or
  // not.
  if (list != screens) {
    QStringList keys;
    for (const auto& screen : list) keys.append(screen.first);
    VLOG(kLogInfo) << "NCSessionBarWidget: screens to show " << keys.join(", ").toStdString()
                   << " on " << bars.size() << " bars";
  }
  // Kept so that SyncBarState can hand the current screens to a bar that is added later.
  screens = list;
  for (NativeSessionControlBar* bar : bars) bar->SetScreens(screens);
}

// Opening the chat counts as reading it, so the unread mark and the blinking of the application
// are cleared. Closing leaves both alone.
void NCSessionBarWidget::OnChatDockToggled(bool open) {
  chat_->SetOpen(open);
  if (open) RefreshChatSessionNotificationBadge();
}

void NCSessionBarWidget::RefreshChatSessionNotificationBadge() {
  chat_->ClearUnread();
  NotificationManager::Instance()->StopAppBlinking();
}

// The flag is set before UpdateFloatingWindow, which hides the floating window as long as the
// session hub is shown.
void NCSessionBarWidget::OnVideoWindowShown() {
  session_window_shown = true;
  for (NativeSessionControlBar* bar : bars) {
    bar->SessionHubAction()->setText(tr("Hide session hub"));
    bar->SetSessionHubShown(true);
  }
  UpdateFloatingWindow();
  RefreshToolBarActionText();
}

// The reverse of OnVideoWindowShown: with the hub gone the floating window may return, for
// instance in audio-only mode with no screen window open.
void NCSessionBarWidget::OnVideoWindowClosed() {
  session_window_shown = false;
  for (NativeSessionControlBar* bar : bars) {
    bar->SessionHubAction()->setText(tr("Show session hub"));
    bar->SetSessionHubShown(false);
  }
  UpdateFloatingWindow();
  RefreshToolBarActionText();
}

void NCSessionBarWidget::OwnRestrictionChanged(const QString& mode) {
  sharing_->OwnRestrictionChanged(mode);
}

// A quality picked on one bar is first shown on all of the owner's screen bars, so their menus
// agree, and is then sent on.
void NCSessionBarWidget::SessionQuality(const QString& quality) {
  for (NativeSessionControlBar* bar : OwnerScreenBars())
    bar->QualityWidget()->SelectQuality(quality);
  emit OutSessionQualitySignal(quality);
}

// Called when the mode is changed on one of the bars that ConnectBar links to it, and repeats that
// mode on all the bars that are not standalone before passing it on.
void NCSessionBarWidget::InteractionModeChanged(const Json::Value& mode) {
  for (NativeSessionControlBar* bar : NonStandaloneBars()) {
    bar->InteractionModeWidget()->ApplyInteractionMode(mode);
  }
  emit OutInteractionModeChangedSignal(mode);
}

// Adds a side effect to one request. The message itself is relayed separately by ConnectBar's
// other connection to the same signal, so it must not be sent again here.
void NCSessionBarWidget::OnOutMessageSignal(const Json::Value& data) {
  if (JsonMembers(data).QStringOf("type") == "share_nothing_request")
    emit OutSetAudioInputMutedSignal(false, true);
}

void NCSessionBarWidget::RequestSwap(bool request_from_host) {
  // A second request while the dialog shows must not stack another.
  if (!NCSwapSessionDialog::SwapSessionDialogVisible()) emit RequestSwapSignal(request_from_host);
}

// Stands for a request that does not come from the host, as with the bars' own buttons.
void NCSessionBarWidget::RequestSwap() { RequestSwap(false); }

void NCSessionBarWidget::ReleaseMicStatusItem() {}

// One slot serves the buttons of all bars and finds the bar through sender(). A direct call, not
// made through a signal, has no sender and does nothing.
void NCSessionBarWidget::MoreMenuOpen() {
  auto* button = qobject_cast<QPushButton*>(sender());
  if (!button) return;
  for (NativeSessionControlBar* bar : bars) {
    if (bar->MoreButton() != button) continue;
    bar->MoreMenu()->popup(MenuPointBelow(button, bar->MoreMenu()));
    // popup() returns at once without waiting for the menu to close, so the hover is cleared while
    // the menu is open.
    ClearButtonHover(button);
    return;
  }
}

// Both the fit row and the zoom row arrive here, and the sender is what tells them apart, so this
// has to be called through a signal.
void NCSessionBarWidget::ScaleWindow() { window_scale_->ScaleWindow(sender()); }

void NCSessionBarWidget::RefreshToolBarActionText() {
  bool shown;
  // In this case the floating window stands in for the toolbar, so its real visibility decides the
  // text. Otherwise the stored choice decides: in audio-only mode with a screen window open and
  // toolbar_hidden false, the entry reads "Hide toolbar".
  if ((audio_only || host_window_closed) && !screen_windows_open) {
    shown = IsToolbarVisible();
  } else {
    shown = !toolbar_hidden;
  }
  const QString text = shown ? tr("Hide toolbar") : tr("Show toolbar");
  for (NativeSessionControlBar* bar : bars) bar->ToolbarAction()->setText(text);
}

// isVisible() is also false while a parent window is hidden, so the result tells whether the bar
// is really shown, not just whether it was asked to be.
bool NCSessionBarWidget::IsToolbarVisible() const {
  if (audio_only || host_window_closed) return floating_window && floating_window->isVisible();
  return isVisible();
}
