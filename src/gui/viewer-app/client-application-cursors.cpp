// Remote cursors, spotlights and drawings over the shown screens; the local pointer's tracking.

#include <cmath>
#include <optional>

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/cursor-overlay.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/remote-marks.h"
#include "gui/viewer/screen-share-windows.h"

// Draws remote cursors, spotlights and drawings on the screen they belong to, and tracks whether
// the local pointer is over a screen shown here. A message is read into marks and routed by share
// id if it has one, otherwise by token, where "0" means the main view. For the pointer,
// eventFilter notes the window and the last known position, LocalPointerMoved supplies newer
// positions and starts the timer, and CheckPointer compares the two to notice a pointer that left
// without a leave event.
void ClientApplication::ApplyCursors(const Json::Value& msg) {
  const RemoteMarks marks = ReadRemoteMarks(msg, cursorShapes_);
  if (marks.token.empty()) return;
  const QString token = QString::fromStdString(marks.token);
  QString key;
  if (!marks.shareId.isEmpty()) {
    key = screenWindows_->FindShareKey(token, marks.shareId);
    // An unknown share id drops the marks; falling back to the token could draw them on another
    // screen.
    if (key.isEmpty()) return;
  } else if (marks.token == "0") {
    if (!view_) return;
    view_->SetCursors(marks.cursors, marks.names, marks.remoteWidth);
    view_->SetSpotlights(marks.spotlights);
    view_->SetDrawing(marks.drawing, marks.drawingFades);
    return;
  } else {
    key = token;
  }
  screenWindows_->SetCursors(key, marks.cursors, marks.names, marks.remoteWidth);
  screenWindows_->SetSpotlights(key, marks.spotlights);
  screenWindows_->SetDrawing(key, marks.drawing, marks.drawingFades);
}

void ClientApplication::ApplyCursorShape(const Json::Value& msg) {
  const std::optional<PointerLook> look = ReadPointerLook(msg, cursorShapes_);
  // jsoncpp accepts a text key only on objects and null, hence the test; the null singleton is
  // static, so the reference stays valid.
  const Json::Value& token = msg.isObject() ? msg["session_token"] : Json::Value::nullSingleton();
  const std::string session = token.isString() ? token.asString() : std::string();
  if (session == "0" && view_) view_->SetCursorShape(look ? &*look : nullptr);
  if (!session.empty()) screenWindows_->SetCursorShape(QString::fromStdString(session), look);
}

void ClientApplication::SetSteeredRemotely(bool steered) {
  if (steered == steeredRemotely_) return;
  VLOG(kLogInfo) << "ClientApplication: steered remotely " << (steered ? 1 : 0);
  steeredRemotely_ = steered;
  // The main view forwards nothing either while someone else steers this desktop.
  if (view_) view_->SetSteeredRemotely(steered);
  screenWindows_->SetSteeredRemotely(steered);
}

void ClientApplication::SendCursorShape(const QString& session_token, const Json::Value& shape) {
  encoder_->SendCursorShape(session_token.toStdString(), shape);
}

void ClientApplication::BroadcastCursors(const Json::Value& cursors) {
  encoder_->BroadcastCursors(cursors);
}

bool ClientApplication::UnderPointer() const {
  // A hidden window doesn't count, even if it got no leave event.
  return pointerWindow_ && pointerWindow_->isVisible();
}

void ClientApplication::LocalPointerMoved(QPointF position) {
  pointerPosition_ = position;
  if (UnderPointer()) {
    // Starting a running QTimer would restart its countdown, and steady movement could then put
    // off the check forever.
    if (pointerTimer_ && !pointerTimer_->isActive()) pointerTimer_->start();
  } else {
    SetPointerWindow(nullptr);
  }
}

bool ClientApplication::PointerCheckPendingForTesting() const {
  return pointerTimer_ && pointerTimer_->isActive();
}

void ClientApplication::CheckPointer() {
  // A window event less than 100 ms old shows the pointer is still there, so the check is only
  // postponed.
  if (windowEventClock_.isValid() && windowEventClock_.elapsed() < 100) {
    if (UnderPointer() && pointerTimer_) pointerTimer_->start();
    return;
  }
  const QPointF d = pointerPosition_ - positionAtWindowEvent_;
  // A move of 12 by 16 is exactly 20 and lets the window go; 12 by 15 is about 19.2 and keeps it.
  if (std::hypot(d.x(), d.y()) >= 20) SetPointerWindow(nullptr);
}

void ClientApplication::SetPointerWindow(QWindow* window) {
  pointerWindow_ = window;
  const bool over = UnderPointer();
  // Passing straight from one visible window to another changes pointerWindow_ but emits nothing.
  if (over == pointerOver_) return;
  pointerOver_ = over;
  VLOG(kLogVerbose) << "ClientApplication: pointer " << (over ? "over" : "away from")
                    << " a screen we show";
  emit OutPointerOverScreensChangedSignal();
}

bool ClientApplication::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Enter || type == QEvent::Leave || type == QEvent::MouseMove) {
    auto* window = qobject_cast<QWindow*>(watched);
    if (window && (window == windowHandle() ||
                   (screenWindows_ && screenWindows_->OwnsWindowHandle(window)))) {
      if (type == QEvent::Leave) {
        // The new window's enter may come before the old one's leave, which must not clear the new
        // window.
        if (window == pointerWindow_) SetPointerWindow(nullptr);
      } else {
        windowEventClock_.restart();
        positionAtWindowEvent_ = pointerPosition_;
        SetPointerWindow(window);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}
