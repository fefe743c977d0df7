// The presenters' screens: frames pulled every 40 ms into the main view and the screen windows;
// the remote cursors over them and the local pointer's tracking.

#include <QEvent>
#include <QTimer>

#include "common/session/session-command.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-windows.h"

// Brings the renderer's ready frames to the window and keeps the screen windows in step with the
// sources that remain. Cursor marks, steering and pointer tracking are passed on to window_, while
// the user's own cursor data goes out through encoder_. Pulling ends by itself: when no source is
// left, pullTimer_ is stopped and has to be started again for the next share.
void ClientApplication::PullScreenShares() {
  if (!screenRenderer_) return;
  screenRenderer_->ForEachReadySource(
      [this](ScreenShareSource& source) { window_.OnScreenShareFrame(source); });
  const std::vector<std::string> sources = screenRenderer_->Sources();
  // An empty list is synced too, before the timer stops, so that the last windows also learn their
  // source is gone.
  window_.Screens()->SyncWithSources(sources);
  if (sources.empty()) pullTimer_->stop();
}

void ClientApplication::RefreshScreensToShow() { window_.RefreshScreensToShow(); }

void ClientApplication::ApplyCursors(const Json::Value& msg) { window_.ApplyCursors(msg); }

void ClientApplication::ApplyCursorShape(const Json::Value& msg) { window_.ApplyCursorShape(msg); }

void ClientApplication::SetSteeredRemotely(bool steered) { window_.SetSteeredRemotely(steered); }

void ClientApplication::SendCursorShape(const QString& session_token, const Json::Value& shape) {
  encoder_->SendCursorShape(session_token.toStdString(), shape);
}

void ClientApplication::BroadcastCursors(const Json::Value& cursors) {
  encoder_->BroadcastCursors(cursors);
}

bool ClientApplication::UnderPointer() const { return window_.UnderPointer(); }

void ClientApplication::LocalPointerMoved(QPointF position) { window_.LocalPointerMoved(position); }

bool ClientApplication::PointerCheckPendingForTesting() const {
  return window_.PointerTimer() && window_.PointerTimer()->isActive();
}

void ClientApplication::CheckPointer() { window_.CheckPointer(); }

bool ClientApplication::eventFilter(QObject* watched, QEvent* event) {
  // Tracking only watches: whether the event is filtered out is left to QWidget.
  window_.FilterPointerEvent(watched, event);
  return QWidget::eventFilter(watched, event);
}
