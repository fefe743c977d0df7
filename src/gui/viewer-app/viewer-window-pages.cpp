// What the viewer window shows of the session: the host's picture, the waiting screens, the
// notices over the view.

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/session/audio-highlighter-widget.h"
#include "gui/app/join-flow.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/client-waiting-widget.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer-app/viewer-window.h"
#include "gui/viewer/connection-timeout-dialog.h"
#include "gui/viewer/viewer-notification-widget.h"

bool ViewerWindow::HostViewWanted() const {
  return !hiddenForAudioOnly_ && !waitingForFirstSharingState_ && !hostWindowClosed_;
}

// Every condition must hold: the window is on screen with the host's picture, the waiting widget
// is absent or hidden, and the user is not in a waiting room. A window already closed, as told by
// the caller, can't be hidden instead.
bool ViewerWindow::CanHideInsteadOfClosing(bool window_closed) const {
  return owner_.isVisible() && hostVideoShown_ && !window_closed &&
         !waitingForFirstSharingState_ && (!waiting_ || waiting_->isHidden()) &&
         !PresenceState::Instance()->WaitingRoom();
}

// Switches between a session with sound alone and one with the host's picture. Turning to audio
// forgets the picture and hides the window. Turning back shows the window again if it was hidden
// for audio or still waiting for the first state. A window the user closed stays closed, since
// hostWindowClosed_ is not consulted or cleared on that path.
void ViewerWindow::ApplyShareAudioOnly(bool audio_only) {
  if (audio_only) {
    if (sessionBar_) sessionBar_->SetAudioOnly(true);
    hiddenForAudioOnly_ = true;
    waitingForFirstSharingState_ = false;
    hostVideoShown_ = false;
    hostWindowClosed_ = false;
    if (sessionBar_) sessionBar_->SetHostWindowClosed(false);
    RefreshScreensToShow();
    HideViewerWindow();
    return;
  }
  // Without this test each repeated state with video would raise the window and take the focus.
  if (hiddenForAudioOnly_ || waitingForFirstSharingState_) ShowWindowAgain();
  hostVideoShown_ = true;
  RefreshScreensToShow();
  if (sessionBar_) {
    sessionBar_->SetAudioOnly(false);
    sessionBar_->HideWaiting();
  }
}

void ViewerWindow::OnHostWindowClosed() {
  VLOG(kLogInfo) << "ClientApplication: host's window closed, the session goes on";
  hostWindowClosed_ = true;
  if (sessionBar_) sessionBar_->SetHostWindowClosed(true);
  HideViewerWindow();
  RefreshScreensToShow();
}

// Clears both reasons for hiding before the window appears. A remembered full screen is used once:
// the flag is reset before FullscreenClicked, so the next call shows a normal window unless it was
// set again.
void ViewerWindow::ShowWindowAgain() {
  hiddenForAudioOnly_ = false;
  waitingForFirstSharingState_ = false;
  if (wasFullScreen_) {
    wasFullScreen_ = false;
    FullscreenClicked();
  } else {
    owner_.showNormal();
    owner_.raise();
    owner_.activateWindow();
  }
  PulseOnTop();
}

// Does nothing until a host picture has been shown. A closed window goes through ShowWindowAgain,
// while one that is merely minimized or covered is brought to the front.
void ViewerWindow::ReopenHostWindow() {
  if (!hostVideoShown_) return;
  if (hostWindowClosed_) {
    VLOG(kLogInfo) << "ClientApplication: host's window opened again";
    hostWindowClosed_ = false;
    ShowWindowAgain();
    if (sessionBar_) sessionBar_->SetHostWindowClosed(false);
    RefreshScreensToShow();
    return;
  }
  // Removes just the minimized bit, so a window that was maximized before comes back maximized.
  if (owner_.windowState() & Qt::WindowMinimized) {
    owner_.setWindowState(owner_.windowState() & ~Qt::WindowMinimized);
  }
  owner_.raise();
  owner_.activateWindow();
  PulseOnTop();
}

void ViewerWindow::ForgetHostPicture() {
  hostVideoShown_ = false;
  hostWindowClosed_ = false;
  sessionClockStarted_ = false;
}

// Drops the host's picture and returns whether the window was in use: visible, or hidden for
// audio, for the first state or by the user's closing it. If none of these holds, it returns false
// and leaves wasFullScreen_ untouched.
bool ViewerWindow::CloseHostPicture() {
  // Read before the reset below, because the result depends on the earlier value.
  const bool prior = hostWindowClosed_;
  hostVideoShown_ = false;
  hostWindowClosed_ = false;
  if (sessionBar_) sessionBar_->SetHostWindowClosed(false);
  RefreshScreensToShow();
  if (sessionBar_) sessionBar_->SetAudioOnly(false);
  if (!owner_.isVisible() && !hiddenForAudioOnly_ && !waitingForFirstSharingState_ && !prior) {
    return false;
  }
  hiddenForAudioOnly_ = false;
  wasFullScreen_ = false;
  waitingForFirstSharingState_ = false;
  return true;
}

void ViewerWindow::HideSessionWidgets() {
  if (audioNotice_) audioNotice_->hide();
  if (notification_) notification_->hide();
  if (timeoutDialog_) timeoutDialog_->hide();
  if (sessionBar_) sessionBar_->hide();
  if (waiting_) waiting_->hide();
  if (viewContainer_) viewContainer_->show();
}

void ViewerWindow::ShowWaitingScreen(const QString& message, const QString& button,
                                     bool hold_music) {
  if (waiting_) {
    // A new message hides the hold-music option: it is offered after.
    waiting_->SetMessage(message);
    waiting_->SetButtonText(button);
    if (hold_music) waiting_->SetHoldMusicOptionVisible(true);
  }
  if (viewContainer_) viewContainer_->hide();
  if (waiting_) waiting_->show();
}

// Stores the start mode in wasFullScreen_, so that ShowWindowAgain opens the window in full screen
// when the first picture arrives and startFullScreen_ is set.
void ViewerWindow::WaitForFirstPicture() {
  waitingForFirstSharingState_ = true;
  wasFullScreen_ = startFullScreen_;
  if (sessionBar_) sessionBar_->ShowWaiting();
}

void ViewerWindow::ShowConnecting(const QString& message) {
  Utils::FitToPrimaryScreen(&owner_);
  ShowWaitingScreen(message, tr("Cancel"));
  WaitForFirstPicture();
}

void ViewerWindow::OpenWaitingRoom() {
  Utils::FitToPrimaryScreen(&owner_);
  ShowWaitingScreen(tr("Waiting for the host..."), tr("Leave"), true);
}

// Clears the first-state flag, so a later state with video won't run ShowWindowAgain on its
// account and change the window a second time.
void ViewerWindow::ShowWithoutHost() {
  waitingForFirstSharingState_ = false;
  PulseOnTop();
  if (startFullScreen_) {
    FullscreenClicked();
  } else {
    owner_.showNormal();
    owner_.raise();
    owner_.activateWindow();
  }
}

// Turns the spinner on explicitly, as ShowRejectedScreen may have turned it off on the same
// widget.
void ViewerWindow::ShowHostWaitScreen() {
  if (waiting_) {
    waiting_->SetMessage(tr("Waiting for the host..."));
    waiting_->SetButtonText(tr("Leave"));
    waiting_->SetHoldMusicOptionVisible(true);
    waiting_->SetSpinnerVisible(true);
    waiting_->show();
  }
  if (viewContainer_) viewContainer_->hide();
  // A window already on screen keeps its size and isn't raised; a hidden one is brought back,
  // which also ends the audio-only and first-state flags.
  if (!owner_.isVisible()) ShowWindowAgain();
  if (sessionBar_) {
    sessionBar_->SetAudioOnly(false);
    sessionBar_->HideWaiting();
    sessionBar_->Init();
  }
}

void ViewerWindow::ShowRejectedScreen() {
  if (waiting_) {
    waiting_->SetMessage(tr("You can't join this meeting."));
    waiting_->SetButtonText(tr("Close"));
    waiting_->SetSpinnerVisible(false);
  }
  // In a visible window the new texts are enough. A hidden one has to be shown, or the user would
  // never learn of the refusal.
  if (owner_.isVisible()) return;
  ShowWindowAgain();
  if (sessionBar_) {
    sessionBar_->SetAudioOnly(false);
    sessionBar_->HideWaiting();
  }
}

void ViewerWindow::ShowConnectionTimeout() {
  if (sessionBar_) sessionBar_->hide();
  if (viewContainer_) viewContainer_->hide();
  if (waiting_) {
    waiting_->SetMessage(tr("Connection timeout."));
    waiting_->show();
  }
}

void ViewerWindow::ShowView() {
  if (waiting_) waiting_->hide();
  if (viewContainer_) viewContainer_->show();
  // A missing setting, or one that isn't a boolean, counts as true: the bar stays shown.
  const Json::Value always = ConfigManager::Instance()->Setting("session_bar", "always_show");
  if (sessionBar_) sessionBar_->SetAlwaysShown(always.isBool() ? always.asBool() : true);
}

// The dialog is built at first need and kept, since ClosePopups and HideSessionWidgets just hide
// it. While it is visible, further calls change nothing, so the name shown is that of the first
// peer.
void ViewerWindow::ShowTimeoutDialog(const QString& peer_name) {
  if (!timeoutDialog_) {
    VLOG(kLogInfo) << "ClientApplication: building the connection timeout dialog";
    timeoutDialog_ = new NCConnectionTimeoutDialog();
  }
  if (!timeoutDialog_->isVisible()) {
    timeoutDialog_->SetPeerName(peer_name);
    timeoutDialog_->show();
  }
}

void ViewerWindow::ClosePopups() {
  if (swapDialog_ && swapDialog_->isVisible()) swapDialog_->close();
  if (sessionBar_) sessionBar_->CloseAllPopups();
  if (timeoutDialog_) timeoutDialog_->hide();
}

// A notification without "show" hides the widget, and missing texts become empty ones.
void ViewerWindow::OutNotification(const Json::Value& notification) {
  if (!notification_) return;
  const JsonMembers members(notification);
  notification_->SetTexts(QString::fromStdString(members.String("title", std::string())),
                          QString::fromStdString(members.String("message", std::string())));
  notification_->setVisible(members.Bool("show", false));
}

// The two connection messages are used up here: the audio notice is active while the peer is
// disconnected. Other types go on to the session bar, which takes part in the presenter swap.
void ViewerWindow::InMessageConferencePeer(const QString& type, const Json::Value& msg) {
  if (type == "native_client_conference_peer_connected") {
    if (audioNotice_) audioNotice_->SetActive(false);
    return;
  }
  if (type == "native_client_conference_peer_disconnected") {
    if (audioNotice_) audioNotice_->SetActive(true);
    return;
  }
  if (sessionBar_) sessionBar_->InMessageConferencePeer(type, msg);
}

// A request that comes while the dialog is open is dropped, so the one being answered doesn't
// change under the user's hands.
void ViewerWindow::ShowSwapRequest(bool request_from_host, const QString& sender_name) {
  if (!swapDialog_ || swapDialog_->isVisible()) return;
  swapDialog_->SetRequest(request_from_host, sender_name);
  QWidget* active = QApplication::activeWindow();
  // The dialog opens on the screen the user is working on. With no active window of this
  // application, the primary screen is taken.
  QScreen* screen =
      active && active->screen() ? active->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    // Works on the frame, title bar included, because move() places the frame's corner. On an
    // available area of 1920 by 1040 at the origin, a frame of 400 by 300 goes to (760, 370).
    QRect frame = swapDialog_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    swapDialog_->move(frame.topLeft());
  }
  swapDialog_->show();
  swapDialog_->raise();
  swapDialog_->activateWindow();
}

// Hides the viewer and the swap dialog while the selector is up, and afterwards brings the dialog
// back.
void ViewerWindow::SelectorWidgetVisibilityChanged(bool visible) {
  if (visible) {
    owner_.hide();
    swapDialog_->hide();
    return;
  }
  swapDialog_->show();
  // The viewer returns only if no reason to keep it hidden holds, such as an audio-only session or
  // a window the user closed.
  if (HostViewWanted()) owner_.show();
}

// An anonymous join has no name to show and gets the plain text. Otherwise the sender's name
// replaces each "%1" in a copy of the named text, as the parameter itself is const.
void ViewerWindow::Notify(const QString& plain, const QString& named) {
  NotificationManager* notices = NotificationManager::Instance();
  if (join_.IsAnonymous()) {
    notices->ShowNotification(tr("Screen sharing session"), plain);
    return;
  }
  const QString name = QString::fromStdString(join_.Text("sender_username"));
  notices->ShowNotificationWithIcon(
      tr("%1's screen").arg(name), QString(named).replace("%1", name),
      NotificationManager::AvatarIcon(QString::fromStdString(join_.Text("sender_email")),
                                      name));
}

// Takes the name and e-mail from the failed request itself and not from join_, which the other
// notices read.
void ViewerWindow::NotifyJoinFailed(const Json::Value& request) {
  const JsonMembers members(request);
  const QString name = QString::fromStdString(members.String("sender_username", std::string()));
  NotificationManager::Instance()->ShowNotificationWithIcon(
      tr("%1's screen").arg(name),
      tr("Could not join %1's screen, unexpected error, please contact support.").arg(name),
      NotificationManager::AvatarIcon(
          QString::fromStdString(members.String("sender_email", std::string())), name));
}

void ViewerWindow::NotifyUnexpectedEnd(bool was_connected) {
  const QString name = QString::fromStdString(join_.Text("sender_username"));
  NotificationManager* notices = NotificationManager::Instance();
  // Without a name, texts that don't mention one are used, so no message starts with a gap.
  // was_connected separates a session that ended from one that was never joined.
  if (name.isEmpty()) {
    notices->ShowNotification(tr("Screen sharing session"),
                              was_connected ? tr("User has ended the session.")
                                            : tr("Unexpected error, please contact support."));
    return;
  }
  notices->ShowNotificationWithIcon(
      tr("%1's screen").arg(name),
      was_connected ? tr("%1 has ended the session.").arg(name)
                    : tr("Cannot join %1's screen, unexpected error.").arg(name),
      NotificationManager::AvatarIcon(QString::fromStdString(join_.Text("sender_email")), name));
}
