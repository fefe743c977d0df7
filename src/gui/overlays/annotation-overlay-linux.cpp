#include "gui/overlays/annotation-overlay-linux.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsEffect>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/app/capture-exclusion.h"
#include "gui/overlays/annotation-widget.h"
#include "gui/toolkit/overlay-window-linux.h"

AnnotationOverlayLinux::AnnotationOverlayLinux(QWidget* parent) : AnnotationOverlay(parent) {
  VLOG(kLogVerbose) << "AnnotationOverlayLinux: create";
  overlaywindow::SetOverlayFlags(this);
  setCursor(Qt::BlankCursor);
  winId();
  overlaywindow::SyncQtRequests();
  overlaywindow::MakeClickThrough(winId());
  overlaywindow::SetOpacityProperty(winId(), 1.0);
  keeper_ = std::make_unique<overlaywindow::StackTopKeeper>(this);
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, &AnnotationOverlayLinux::PaintHeldFrame);
  FollowCompositor();
}

AnnotationOverlayLinux::~AnnotationOverlayLinux() {
  keeper_.reset();
  if (grabbed_) overlaywindow::UngrabPointer();
  VLOG(kLogVerbose) << "AnnotationOverlayLinux: destroy";
}

void AnnotationOverlayLinux::FollowCompositor() {
  const bool running = CompositingManagerRunning();
  // The shape already follows the canvases' changes: a rescan would find what it shows.
  if (followed_ && running == compositor_) return;
  followed_ = true;
  compositor_ = running;
  if (compositor_) {
    overlaywindow::ClearBoundingShape(winId());
  } else {
    static bool logged = false;
    if (!logged) {
      logged = true;
      VLOG(kLogInfo) << "AnnotationOverlayLinux: no compositor, drawings show at full opacity "
                        "until wiped";
    }
    ResetShape();
    FlushShape();
  }
  for (AnnotationWidget* canvas : Canvases()) FollowCompositor(canvas);
}

void AnnotationOverlayLinux::ResetShape() {
  QRegion painted;
  for (AnnotationWidget* canvas : Canvases()) painted += canvas->PaintedBounds();
  shape_.Reset(size(), painted);
}

void AnnotationOverlayLinux::FollowCompositor(AnnotationWidget* canvas) {
  if (canvas->graphicsEffect()) canvas->graphicsEffect()->setEnabled(compositor_);
  canvas->SetSolidEdges(compositor_ ? 0 : PaintedShape::kAlphaThreshold);
}

void AnnotationOverlayLinux::CanvasAdded(AnnotationWidget* canvas) {
  FollowCompositor(canvas);
  connect(canvas, &AnnotationWidget::CanvasChangedSignal, this,
          &AnnotationOverlayLinux::NoteCanvasChange);
}

void AnnotationOverlayLinux::NoteCanvasChange(const QRect& area, bool added) {
  if (!compositor_) shape_.Note(area, added);
}

void AnnotationOverlayLinux::FlushShape() {
  if (compositor_ || !shape_.Pending()) return;
  std::vector<const QImage*> canvases;
  for (AnnotationWidget* canvas : Canvases()) canvases.push_back(&canvas->Canvas());
  const PaintedShape::Update update = shape_.Take(canvases);
  const WId window = winId();
  if (update.set) {
    overlaywindow::CombineBoundingShape(window, overlaywindow::ShapeOp::kSet, update.painted);
    return;
  }
  // Taking the unpainted runs away and adding the painted ones never hides a painted pixel,
  // so nothing flickers between the two requests.
  overlaywindow::CombineBoundingShape(window, overlaywindow::ShapeOp::kSubtract,
                                      update.unpainted);
  overlaywindow::CombineBoundingShape(window, overlaywindow::ShapeOp::kUnion, update.painted);
}

namespace {
constexpr qint64 kFrameMs = 16;
}  // namespace

bool AnnotationOverlayLinux::event(QEvent* event) {
  if (event->type() == QEvent::UpdateRequest) {
    const qint64 since = lastFrame_.isValid() ? lastFrame_.elapsed() : kFrameMs;
    if (since < kFrameMs) {
      // Held: the changes gather in the dirty region until the frame is due.
      if (!frameTimer_.isActive()) frameTimer_.start(static_cast<int>(kFrameMs - since));
      return true;
    }
    lastFrame_.start();
  }
  return AnnotationOverlay::event(event);
}

void AnnotationOverlayLinux::PaintHeldFrame() {
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(this, &request);
}

void AnnotationOverlayLinux::paintEvent(QPaintEvent* /*event*/) { FlushShape(); }

void AnnotationOverlayLinux::UpdateGeometry(const DesktopGeometry& desktop_geometry,
                                            const SharableResourceDescription& resource) {
  const QSize before = size();
  AnnotationOverlay::UpdateGeometry(desktop_geometry, resource);
  if (size() != before) {
    // The canvases start blank at the new size.
    ResetShape();
    FlushShape();
  }
}

QPoint AnnotationOverlayLinux::DesktopOffset() const {
  return overlaywindow::DesktopOriginInRoot();
}

void AnnotationOverlayLinux::SetExcludedFromCapture(bool excluded) {
  SetWindowCaptureExcluded(winId(), excluded);
}

void AnnotationOverlayLinux::GrabInput(bool grab) {
  if (grab == grabbed_) return;
  if (grab) {
    if (!isVisible()) {
      VLOG(kLogWarning) << "AnnotationOverlayLinux: can't take the pointer while hidden";
      return;
    }
    grabbed_ = overlaywindow::GrabPointer(winId());
  } else {
    overlaywindow::UngrabPointer();
    grabbed_ = false;
  }
  // The pointer is taken by the grab; the input shape stays empty either way.
  overlaywindow::MakeClickThrough(winId());
}

void AnnotationOverlayLinux::ShowOverlay() {
  // Asked again at every change of the participant count: a shown window stays shown, click
  // through and on top (the keeper sees to that); only the compositor may have changed.
  if (isVisible()) {
    FollowCompositor();
    return;
  }
  show();
  overlaywindow::SyncQtRequests();
  overlaywindow::MakeClickThrough(winId());
  overlaywindow::RaiseToTop(winId());
  FollowCompositor();
}

void AnnotationOverlayLinux::HideOverlay() {
  repaint();
  if (grabbed_) GrabInput(false);
  hide();
}
