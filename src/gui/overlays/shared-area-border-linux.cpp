/*
 * Shows the shared-area border as an X11 overlay window and turns placements in desktop pixels
 * into window geometry. The base class decides when to show, hide or move it and calls the
 * overrides here; its window following relies on GetFrameOrigin(). Painting goes through the base
 * class when a compositor runs, and otherwise through an opaque picture and a window mask
 * remembered in shape_. ExtraShareBorderLinux wraps one such border for an additional share and
 * forwards its calls.
 */
#include "gui/overlays/shared-area-border-linux.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/app/capture-exclusion.h"
#include "gui/capture/grabber.h"
#include "gui/toolkit/overlay-window-linux.h"

SharedAreaBorderLinux::SharedAreaBorderLinux(QWidget* parent) : SharedAreaBorder(parent) {
  VLOG(kLogVerbose) << "SharedAreaBorderLinux: create";
  overlaywindow::SetOverlayFlags(this);
  setWindowFlag(Qt::WindowTransparentForInput);
  ExcludeWindowFromCapture(winId());
  overlaywindow::SetOpacityProperty(winId(), 1.0);
  overlaywindow::MakeClickThrough(winId());
}

SharedAreaBorderLinux::~SharedAreaBorderLinux() {
  VLOG(kLogVerbose) << "SharedAreaBorderLinux: destroy";
}

// UpdateVisibility() calls this repeatedly, so a visible border returns early and is not raised
// again. The click-through shape is applied anew after show().
void SharedAreaBorderLinux::ShowBorder() {
  if (isVisible()) return;
  show();
  overlaywindow::MakeClickThrough(winId());
  overlaywindow::RaiseToTop(winId());
}

void SharedAreaBorderLinux::HideBorder() { hide(); }

// Returns false and leaves *origin untouched when the frame can't be read, in which case the base
// class keeps the last reported position.
bool SharedAreaBorderLinux::GetFrameOrigin(int64_t window, QPoint* origin) {
  int32_t x = 0, y = 0;
  if (!ReadWindowFrameOrigin(window, &x, &y)) return false;
  *origin = QPoint(x, y);
  return true;
}

// Finds the screen that the placement names and lays the window out with that screen's pixel
// ratio. If no listed screen matches, or Qt knows none at its centre, the window keeps its old
// geometry.
void SharedAreaBorderLinux::ApplyPlacement() {
  // Qt's screens are in root pixels.
  const QPoint origin = overlaywindow::DesktopOriginInRoot();
  for (const SharableResourceDescription& screen : desktopGeometry_.screens) {
    if (screen.screen_index != placement_.screen_index) continue;
    const QRect s = QRect(screen.left, screen.top, screen.width, screen.height).translated(origin);
    QScreen* qtScreen = QGuiApplication::screenAt(s.center());
    if (!qtScreen) continue;
    const QRect r =
        QRect(placement_.left, placement_.top, placement_.width, placement_.height)
            .translated(origin);
    setGeometry(BorderWindowRect(s, qtScreen->devicePixelRatio(), r));
    // A change of colour alone leaves the geometry as it was and so causes no repaint by itself;
    // update() asks for one.
    if (isVisible()) update();
    return;
  }
}

void SharedAreaBorderLinux::paintEvent(QPaintEvent* event) {
  if (CompositingManagerRunning()) {
    // A compositor has started since the last cut: the mask is dropped, and shape_ is emptied so
    // that a later cut is applied afresh.
    if (!shape_.isEmpty()) {
      shape_ = QRegion();
      clearMask();
    }
    SharedAreaBorder::paintEvent(event);
    return;
  }
  static bool logged = false;
  if (!logged) {
    logged = true;
    VLOG(kLogInfo) << "SharedAreaBorderLinux: no compositor, the border shows opaque";
  }
  // Unblended translucent pixels show black: the window keeps only what the pen paints.
  QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    PaintFrame(painter, size());
  }
  const QRegion painted = overlaywindow::PaintedRegion(picture);
  // The mask is replaced only when the painted region differs from the last one, which mostly
  // means after a resize. The input shape is then emptied again so that clicks still pass through.
  if (painted != shape_) {
    shape_ = painted;
    setMask(shape_);
    overlaywindow::MakeClickThrough(winId());
  }
  QPainter painter(this);
  // Source mode writes the picture's pixels as they are, without blending them with what the
  // window held.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, overlaywindow::OpaquePainted(picture));
}

ExtraShareBorderLinux::ExtraShareBorderLinux()
    : border_(std::make_unique<SharedAreaBorderLinux>()) {}

void ExtraShareBorderLinux::SetGrabMode(const QString& mode) { border_->SetGrabMode(mode); }

void ExtraShareBorderLinux::UpdateGeometry(const DesktopGeometry& geometry,
                                           const SharableResourceDescription& resource) {
  border_->UpdateGeometry(geometry, resource);
}

// Hides the window but keeps the border object, which lives as long as this wrapper.
void ExtraShareBorderLinux::Hide() { border_->HideBorder(); }

std::unique_ptr<ExtraShareBorder> MakeExtraShareBorder() {
  return std::make_unique<ExtraShareBorderLinux>();
}
