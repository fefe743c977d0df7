// The viewer window: full screen, scaling, moving between screens, hiding and closing.

#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/presence-state.h"
#include "gui/app/viewer-output-controller.h"
#include "gui/session/audio-highlighter-widget.h"
#include "gui/session/session-window.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/client-waiting-widget.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/viewer-notification-widget.h"
#include "gui/viewer/window-stacking.h"

namespace {

// The full-screen border style bit has no X11 counterpart: the window manager draws no border
// around a full-screen window anyway.
void NoteBorderStyle() {
  static bool logged = false;
  if (logged) return;
  logged = true;
  VLOG(kLogInfo) << "ClientApplication: no border style for full screen on X11, left to the "
                    "window manager";
}

std::string TypeOf(const Json::Value& setting) {
  if (setting.isObject() && setting["type"].isString()) return setting["type"].asString();
  return "scale_to_fit_window";
}

}  // namespace

void ClientApplication::PulseOnTop() {
  if (!isVisible()) show();
  SetWindowKeptAbove(winId(), true);
  QTimer::singleShot(1000, this, [this] { SetWindowKeptAbove(winId(), false); });
}

void ClientApplication::FullscreenClicked() {
  VLOG(kLogVerbose) << "ClientApplication: fullscreen clicked";
  NoteBorderStyle();
  if (isFullScreen()) {
    showNormal();
    if (fitAfterFullScreen_ && startFullScreen_) {
      Utils::FitToPrimaryScreen(this);
      fitAfterFullScreen_ = false;
    }
    return;
  }
  showFullScreen();
}

void ClientApplication::ToggleActiveWindowFullscreen() {
  if (isActiveWindow()) {
    FullscreenClicked();
    return;
  }
  for (ScreenShareWindow* window : screenWindows_->VisibleWindows()) {
    if (window->isActiveWindow()) {
      window->ToggleFullscreen();
      return;
    }
  }
}

void ClientApplication::ForceShowNormalWindow() {
  VLOG(kLogVerbose) << "ClientApplication: show normal is forced";
}

void ClientApplication::InStartAsFullScreen(bool start_as_fullscreen) {
  startFullScreen_ = start_as_fullscreen;
}

void ClientApplication::HideViewerWindow() {
  if (!isVisible()) return;
  wasFullScreen_ = isFullScreen();
  if (wasFullScreen_) FullscreenClicked();
  hide();
}

void ClientApplication::ScaleWindow(const Json::Value& data) {
  const bool given = !data.isNull() && !((data.isObject() || data.isArray()) && data.empty());
  if (given) scaleSetting_ = data;
  const std::string type = TypeOf(scaleSetting_);
  const bool audioOnly = view_ && view_->IsAudioOnly();
  if (type == "scale_to_fit_window" || audioOnly) {
    VLOG(kLogVerbose) << "ClientApplication: scale to fit window ";
    if (viewContainer_) {
      viewContainer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      viewContainer_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    if (view_) {
      view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      view_->setMinimumSize(0, 0);
      view_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
  } else if (type == "scale_original_size" && view_) {
    const Json::Value& v = scaleSetting_["value"];
    const int value = v.isInt() ? v.asInt() : 100;
    const double ratio = devicePixelRatioF();
    const NativeClientWidget::FrameSize frame = view_->LastFrameSize();
    const int w = static_cast<int>(frame.width * (value / 100.0) / ratio);
    const int h = static_cast<int>(frame.height * (value / 100.0) / ratio);
    VLOG(kLogInfo) << "ClientApplication: scale window, value " << value << "% , and video size ("
                   << w << ", " << h << ")";
    view_->setFixedSize(w, h);
    view_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!isFullScreen()) {
      const QRect a = screen() ? screen()->availableGeometry() : QRect();
      if (w < a.width() && h < a.height()) {
        PlaceWindow(QRect(static_cast<int>((a.width() - std::max(w, 800)) * 0.5 + a.x()),
                          static_cast<int>((a.height() - std::max(h, 600)) * 0.5 + a.y()), w, h));
      } else {
        PlaceWindow(QRect(a.x() + a.width() / 18, a.y() + a.height() / 18, 16 * a.width() / 18,
                          16 * a.height() / 18));
      }
    }
  }
  ResizeAllWidgetsOfNativeClient();
}

// Qt asks the window manager only for a geometry other than the one it last heard of, and that
// can be an earlier place: the window's first place (the same as a large picture's) reported by
// the window manager after a later request. Qt would then drop the request and the window keep
// the other place; the window manager is asked directly in that case.
void ClientApplication::PlaceWindow(const QRect& wanted) {
  const QRect target(wanted.topLeft(),
                     wanted.size().expandedTo(minimumSize()).boundedTo(maximumSize()));
  if (geometry() != target) {
    setGeometry(target);
    return;
  }
  if (isVisible()) RequestWindowGeometry(winId(), target);
}

void ClientApplication::ResizeAllWidgetsOfNativeClient() {
  VLOG(kLogVerbose) << "ClientApplication: resize all widgets of native client " << width() << " "
                    << height();
  const bool audioOnly = view_ && view_->IsAudioOnly();
  if (!audioOnly && view_ && viewContainer_ && TypeOf(scaleSetting_) == "scale_original_size") {
    const int slack = isFullScreen() ? 2 : 0;
    viewContainer_->setHorizontalScrollBarPolicy(view_->width() > width() + slack
                                                     ? Qt::ScrollBarAlwaysOn
                                                     : Qt::ScrollBarAlwaysOff);
    viewContainer_->setVerticalScrollBarPolicy(view_->height() > height() + slack
                                                   ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
  }
  if (sessionBar_) sessionBar_->UpdatePositionAndSize();
  if (audioNotice_) {
    const QSize hint = audioNotice_->sizeHint();
    audioNotice_->setGeometry(width() - hint.width(), 0, hint.width(), hint.height());
  }
}

void ClientApplication::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "ClientApplication: show event";
  InstallViewerLayout();
  QWidget::showEvent(event);
  ExcludeWindowFromCapture(winId());
  ResizeAllWidgetsOfNativeClient();
}

void ClientApplication::resizeEvent(QResizeEvent* event) {
  VLOG(kLogVerbose) << "ClientApplication: resize event";
  QWidget::resizeEvent(event);
  ResizeAllWidgetsOfNativeClient();
}

void ClientApplication::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    VLOG(kLogInfo) << "ClientApplication: window state change event";
    emit WindowStateChangeSignal();
  }
  QWidget::changeEvent(event);
}

void ClientApplication::InstallViewerLayout() {
  if (layout() || !layout_) return;
  VLOG(kLogVerbose) << "ClientApplication: installing the native client layout";
  setLayout(layout_);
  if (sessionBar_) sessionBar_->raise();
  if (audioNotice_) audioNotice_->raise();
  if (notification_) notification_->raise();
}

void ClientApplication::ActivateNextShareWindow() {
  QList<QWidget*> windows;
  if (isVisible()) windows.append(this);
  for (ScreenShareWindow* window : screenWindows_->VisibleWindows()) windows.append(window);
  if (windows.isEmpty()) return;
  int active = -1;
  for (int i = 0; i < windows.size(); ++i) {
    if (windows[i]->isActiveWindow()) {
      active = i;
      break;
    }
  }
  QWidget* chosen = windows[active < 0 ? 0 : (active + 1) % windows.size()];
  if (chosen == this) {
    ReopenHostWindow();
  } else {
    static_cast<ScreenShareWindow*>(chosen)->BringToFront();
  }
}

void ClientApplication::InShowScreen(const QString& session_token) {
  if (session_token == "0") {
    ReopenHostWindow();
    return;
  }
  screenWindows_->ShowScreen(session_token);
}

void ClientApplication::RequestClose() {
  if (isVisible()) {
    close();
    return;
  }
  VLOG(kLogInfo) << "ClientApplication: closing a window that is not on screen";
  QCloseEvent event;
  QApplication::sendEvent(this, &event);
}

bool ClientApplication::CanHideInsteadOfClosing() const {
  return isVisible() && hostVideoShown_ && !windowClosed_ && !waitingForFirstSharingState_ &&
         (!waiting_ || waiting_->isHidden()) && !PresenceState::Instance()->WaitingRoom();
}

void ClientApplication::closeEvent(QCloseEvent* event) {
  VLOG(kLogInfo) << "ClientApplication: close event received, visible " << (isVisible() ? 1 : 0)
                 << " hidden_for_audio_only " << (hiddenForAudioOnly_ ? 1 : 0)
                 << " waiting_for_first_sharing_state " << (waitingForFirstSharingState_ ? 1 : 0);
  if (event->spontaneous() && CanHideInsteadOfClosing()) {
    event->ignore();
    OnHostWindowClosed();
    return;
  }
  const bool prior = hostWindowClosed_;
  hostVideoShown_ = false;
  hostWindowClosed_ = false;
  if (sessionBar_) sessionBar_->SetHostWindowClosed(false);
  RefreshScreensToShow();
  if (sessionBar_) sessionBar_->SetAudioOnly(false);
  if (!isVisible() && !hiddenForAudioOnly_ && !waitingForFirstSharingState_ && !prior) return;
  hiddenForAudioOnly_ = false;
  wasFullScreen_ = false;
  waitingForFirstSharingState_ = false;
  join_.SetDirectCall(false);
  PresenceState* presence = PresenceState::Instance();
  if (presence->MeetingStarted() && presence->WaitingRoom()) {
    encoder_->QuitSilently(false, false);
    join_.ClearSwap();
    presence->SetJoinUser(false, false, false, false, false);
    closingSilently_ = true;
  }
  if (windowClosed_) return;
  if (!closingSilently_) {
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
  NoteBorderStyle();
  setWindowState(Qt::WindowNoState);
  windowClosed_ = true;
  closingSilently_ = false;
  OnShowVideoWindow(false);
  join_.SetCoreSwapping(false);
  emit ClosedSignal();
  Json::Value closure(Json::objectValue);
  closure["type"] = "native_client_closure";
  SendPipeRequest(kServicePipe, closure, nullptr);
}

void ClientApplication::SilentlyClose(bool call_over) {
  VLOG(kLogVerbose) << "ClientApplication: silent closure, call over " << (call_over ? 1 : 0);
  if (call_over) {
    OutSessionEnd(true);
    return;
  }
  encoder_->QuitSilently(false, false);
  join_.ClearSwap();
  PresenceState::Instance()->SetJoinUser(false, false, false, false, false);
  closingSilently_ = true;
  join_.MoveTo(JoinState::kClosing);
  RequestClose();
}

void ClientApplication::OutSessionEnd(bool call_over) {
  VLOG(kLogVerbose) << "ClientApplication: request for a quit user silently, call over "
                    << (call_over ? 1 : 0);
  join_.SetDirectCall(call_over);
  encoder_->QuitSilently(true, false);
}

void ClientApplication::InQuitApplicationNativeClientEnd() {
  VLOG(kLogVerbose) << "ClientApplication: quit native client";
  encoder_->Quit(false);
  emit OutNativeClientEndedQuitApplicationSignal();
}
