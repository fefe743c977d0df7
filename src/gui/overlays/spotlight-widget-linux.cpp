/*
 * Puts the click ripple in an X11 window centred on the click. Play draws frame 0 before showing
 * it, and the base class's timer then reaches DrawFrame here for the later pictures. Without a
 * compositing manager, each picture also becomes the window's shape.
 */
#include "gui/overlays/spotlight-widget-linux.h"

#include <cmath>

#include <QBitmap>
#include <QPixmap>
#include <QRegion>
#include <QTimer>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/toolkit/overlay-window-linux.h"

SpotlightWidgetLinux::SpotlightWidgetLinux(const QString& session_token, int btn,
                                           QWidget* parent, double x, double y)
    : SpotlightWidget(session_token, btn, parent, x, y) {
  VLOG(kLogVerbose) << "SpotlightWidgetLinux: create";
  overlaywindow::SetOverlayFlags(this);
  setWindowFlag(Qt::WindowTransparentForInput);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  compositor_ = CompositingManagerRunning();
  setGeometry(static_cast<int>(std::trunc(x - kSide / 2.0)),
              static_cast<int>(std::trunc(y - kSide / 2.0)), kSide, kSide);
  overlaywindow::MakeClickThrough(winId());
  overlaywindow::RaiseToTop(winId());
}

SpotlightWidgetLinux::~SpotlightWidgetLinux() {
  VLOG(kLogVerbose) << "SpotlightWidgetLinux: destroy";
}

void SpotlightWidgetLinux::Play() {
  StartTimeline();
  show();
  overlaywindow::MakeClickThrough(winId());
  overlaywindow::RaiseToTop(winId());
  PlayClickSound();
}

void SpotlightWidgetLinux::Stop() {
  timer_->stop();
  hide();
}

void SpotlightWidgetLinux::DrawFrame(int frame) {
  SpotlightWidget::DrawFrame(frame);
  if (compositor_) return;
  // Without a compositor the transparent pixels would show black: keep the ring's pixels.
  QImage picture = pixmap().toImage();
  // The picture is in device pixels, 72 a side at ratio 2, while a widget's mask is in logical
  // ones, hence the scaling to kSide.
  QBitmap mask = QBitmap::fromImage(
      picture.createAlphaMask().scaled(kSide, kSide, Qt::IgnoreAspectRatio,
                                       Qt::FastTransformation));
  QRegion ring(mask);
  // Qt takes an empty region as no mask at all, which would show the whole square; one pixel
  // stands in for it.
  setMask(ring.isEmpty() ? QRegion(0, 0, 1, 1) : ring);
}
