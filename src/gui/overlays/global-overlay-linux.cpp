#include "gui/overlays/global-overlay-linux.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/input/input-handler.h"
#include "gui/toolkit/overlay-window-linux.h"
#include "gui/toolkit/stack-top-keeper-linux.h"

GlobalOverlayLinux::GlobalOverlayLinux() { VLOG(kLogVerbose) << "GlobalOverlayLinux: create"; }

GlobalOverlayLinux::~GlobalOverlayLinux() {
  VLOG(kLogVerbose) << "GlobalOverlayLinux: destroy";
  if (!window_) return;
  QCoreApplication::instance()->removeNativeEventFilter(this);
  // X reuses window ids: a later window of ours must not pass as this overlay.
  if (input_handler_) input_handler_->RemoveIgnoredHandle(id_);
  delete window_;
  window_ = nullptr;
}

bool GlobalOverlayLinux::Init(InputHandler* input_handler) {
  if (window_) return false;
  window_ = new QWidget();
  overlaywindow::SetOverlayFlags(window_);
  window_->setWindowFlag(Qt::WindowTransparentForInput);
  window_->setAttribute(Qt::WA_TranslucentBackground);
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  window_->setFocusPolicy(Qt::NoFocus);
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) window_->setGeometry(primary->geometry());
  id_ = window_->winId();
  overlaywindow::SyncQtRequests();
  overlaywindow::SetOpacityProperty(id_, 1.0);
  // It paints nothing: without a compositor its transparent pixels would show black, so it
  // shows no pixel at all and only holds its place in the stacking order.
  if (!CompositingManagerRunning())
    overlaywindow::CombineBoundingShape(id_, overlaywindow::ShapeOp::kSet, {});
  window_->show();
  overlaywindow::SyncQtRequests();
  overlaywindow::MakeClickThrough(id_);
  overlaywindow::RaiseToTop(id_);
  overlaywindow::WatchTopLevelRestacks();
  input_handler_ = input_handler;
  if (input_handler_) input_handler_->AddIgnoredHandle(id_);
  QCoreApplication::instance()->installNativeEventFilter(this);
  return true;
}

bool GlobalOverlayLinux::nativeEventFilter(const QByteArray& event_type, void* message,
                                           qintptr* /*result*/) {
  if (!window_ || event_type != "xcb_generic_event_t") return false;
  if (!overlaywindow::CoveredByRestack(id_, message)) return false;
  overlaywindow::RaiseToTop(id_);
  if (!window_->isVisible()) window_->show();
  return false;
}
