// The viewer window's slots, its events, and closing the viewer.

#include <QCloseEvent>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command.h"
#include "gui/app/presence-state.h"
#include "gui/app/viewer-output-controller.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-session-bar-widget.h"

// Turns window slots and Qt events into calls on window_, and decides what is sent when the viewer
// closes. SilentlyClose sets closingSilently_ and then asks window_ to close; closeEvent reads
// that flag to leave out the normal quit, then clears it. windowClosed_ stops a repeated close
// event before a second quit or ClosedSignal. The join state, the presence state and the encoder
// are updated along the way, so the order of steps in closeEvent matters.
void ClientApplication::FullscreenClicked() { window_.FullscreenClicked(); }

void ClientApplication::ToggleActiveWindowFullscreen() { window_.ToggleActiveWindowFullscreen(); }

void ClientApplication::ForceShowNormalWindow() {
  VLOG(kLogVerbose) << "ClientApplication: show normal is forced";
}

void ClientApplication::InStartAsFullScreen(bool start_as_fullscreen) {
  window_.SetStartFullScreen(start_as_fullscreen);
}

void ClientApplication::HideViewerWindow() { window_.HideViewerWindow(); }

void ClientApplication::ScaleWindow(const Json::Value& data) { window_.ScaleWindow(data); }

void ClientApplication::ResizeAllWidgetsOfNativeClient() {
  window_.ResizeAllWidgetsOfNativeClient();
}

// The layout goes in before the base class handles the event, and AfterShown runs after it, so the
// work there finds the show event already handled.
void ClientApplication::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "ClientApplication: show event";
  window_.InstallViewerLayout();
  QWidget::showEvent(event);
  window_.AfterShown();
}

void ClientApplication::resizeEvent(QResizeEvent* event) {
  VLOG(kLogVerbose) << "ClientApplication: resize event";
  QWidget::resizeEvent(event);
  window_.ResizeAllWidgetsOfNativeClient();
}

void ClientApplication::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    VLOG(kLogInfo) << "ClientApplication: window state change event";
    // Directly connected slots run here, before QWidget has handled the state change.
    emit WindowStateChangeSignal();
  }
  QWidget::changeEvent(event);
}

void ClientApplication::InstallViewerLayout() { window_.InstallViewerLayout(); }

void ClientApplication::ActivateNextShareWindow() { window_.ActivateNextShareWindow(); }

void ClientApplication::InShowScreen(const QString& session_token) {
  window_.InShowScreen(session_token);
}

void ClientApplication::RequestClose() { window_.RequestClose(); }

bool ClientApplication::CanHideInsteadOfClosing() const {
  return window_.CanHideInsteadOfClosing(windowClosed_);
}

void ClientApplication::ShowWindowAgain() { window_.ShowWindowAgain(); }

void ClientApplication::ReopenHostWindow() { window_.ReopenHostWindow(); }

void ClientApplication::OnHostWindowClosed() { window_.OnHostWindowClosed(); }

void ClientApplication::closeEvent(QCloseEvent* event) {
  VLOG(kLogInfo) << "ClientApplication: close event received, visible " << (isVisible() ? 1 : 0)
                 << " hidden_for_audio_only " << (window_.HiddenForAudioOnly() ? 1 : 0)
                 << " waiting_for_first_sharing_state "
                 << (window_.WaitingForFirstSharingState() ? 1 : 0);
  // spontaneous() is true only for closes that come from the window system, such as a click on the
  // title bar's button. A close() made by code skips this branch and goes on to the real closing.
  // When hiding is possible, the event is ignored and no quit is sent.
  if (event->spontaneous() && CanHideInsteadOfClosing()) {
    event->ignore();
    OnHostWindowClosed();
    return;
  }
  // On false the handler ends before any flag, join state or command has changed.
  if (!window_.CloseHostPicture()) return;
  join_.SetDirectCall(false);
  PresenceState* presence = PresenceState::Instance();
  // Leaving a meeting's waiting room sends only the silent quit. Setting closingSilently_ makes
  // the block further down skip Quit, the contact message and the rating data.
  if (presence->MeetingStarted() && presence->WaitingRoom()) {
    encoder_->QuitSilently(false, false);
    join_.ClearSwap();
    presence->SetJoinUser(false, false, false, false, false);
    closingSilently_ = true;
  }
  if (windowClosed_) return;
  if (!closingSilently_) {
    // Reached only by a normal close: with closingSilently_ false and windowClosed_ false,
    // Quit(false) is sent, the end message goes out and the join is cleared. After
    // SilentlyClose(false) the flag is true and none of this happens.
    quitSent_ = true;
    encoder_->Quit(false);
    emit OutContactMessageSignal(commands_->SessionEndMessage(presence->Uid().toStdString()));
    // The user has left: the call is over here, whether or not the session's end follows
    // (its "connection stopped" then finds nothing more to clear).
    WriteRatingData();
    ClearJoin(true);
  }
  event->accept();
  join_.MoveTo(JoinState::kIdle);
  window_.ResetWindowState();
  windowClosed_ = true;
  // The window is reused for later sessions, so the flag is dropped here; left set, it would make
  // the next normal close skip its quit.
  closingSilently_ = false;
  OnShowVideoWindow(false);
  join_.SetCoreSwapping(false);
  // Emitted once the join state is idle and windowClosed_ is set, so a directly connected slot
  // sees the viewer as closed.
  emit ClosedSignal();
  Json::Value closure(Json::objectValue);
  closure["type"] = "native_client_closure";
  SendPipeRequest(kServicePipe, closure, nullptr);
}

// With call_over true only the quit is sent, through OutSessionEnd, and no close is requested
// here. With false the join user flags are cleared as well and the window is asked to close.
void ClientApplication::SilentlyClose(bool call_over) {
  VLOG(kLogVerbose) << "ClientApplication: silent closure, call over " << (call_over ? 1 : 0);
  if (call_over) {
    OutSessionEnd(true);
    return;
  }
  encoder_->QuitSilently(false, false);
  join_.ClearSwap();
  PresenceState::Instance()->SetJoinUser(false, false, false, false, false);
  // Must be set before RequestClose, because closeEvent may run inside that call and reads the
  // flag to avoid a second, normal quit.
  closingSilently_ = true;
  join_.MoveTo(JoinState::kClosing);
  RequestClose();
}

void ClientApplication::OutSessionEnd(bool call_over) {
  VLOG(kLogVerbose) << "ClientApplication: request for a quit user silently, call over "
                    << (call_over ? 1 : 0);
  // Stored in join_ before the quit is sent; closeEvent sets it back to false when the window
  // really closes.
  join_.SetDirectCall(call_over);
  encoder_->QuitSilently(true, false);
}

void ClientApplication::InQuitApplicationNativeClientEnd() {
  VLOG(kLogVerbose) << "ClientApplication: quit native client";
  // The quit is handed to the encoder before the signal, so a slot that ends the application
  // cannot run ahead of it.
  encoder_->Quit(false);
  emit OutNativeClientEndedQuitApplicationSignal();
}
