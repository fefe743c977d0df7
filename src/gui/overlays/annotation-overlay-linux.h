#pragma once

#include <memory>

#include <QElapsedTimer>
#include <QTimer>

#include "gui/overlays/annotation-overlay.h"
#include "gui/overlays/painted-shape.h"
#include "gui/toolkit/stack-top-keeper-linux.h"

// The annotation overlay as an X11 window: override-redirect above the others, an empty input
// shape always (the pointer passes through), the pointer taken by an active grab while the
// host draws; back on top whenever another client's window goes over it. Without a compositor
// its visible shape is cut to the painted pixels as they repaint, and the fade shows at full
// opacity until the wipe.
class AnnotationOverlayLinux : public AnnotationOverlay {
  Q_OBJECT

 public:
  explicit AnnotationOverlayLinux(QWidget* parent = nullptr);
  ~AnnotationOverlayLinux() override;

  void UpdateGeometry(const DesktopGeometry& desktop_geometry,
                      const SharableResourceDescription& resource) override;
  void SetExcludedFromCapture(bool excluded) override;
  void ShowOverlay() override;
  void HideOverlay() override;

  bool InputGrabbed() const { return grabbed_; }
  bool ShapedToPaint() const { return !compositor_; }

 public slots:
  void GrabInput(bool grab) override;

 protected:
  QPoint DesktopOffset() const override;
  void CanvasAdded(AnnotationWidget* canvas) override;
  void paintEvent(QPaintEvent* event) override;
  // Repaints at most once a frame (16 ms): samples arrive up to a thousand times a second per
  // participant, and each repaint (and, without a compositor, each shape update, for which the
  // X server reclips every window beneath) costs far more than the sample.
  bool event(QEvent* event) override;

 private:
  void NoteCanvasChange(const QRect& area, bool added);
  // The whole shape is set again at the next flush, from the canvases' painted bounds alone.
  void ResetShape();
  void FlushShape();
  // Delivers the repaint held back by event().
  void PaintHeldFrame();
  // Follows a compositor that came or went since the last look; nothing when it stayed.
  void FollowCompositor();
  void FollowCompositor(AnnotationWidget* canvas);

  bool compositor_ = false;
  bool followed_ = false;
  bool grabbed_ = false;
  PaintedShape shape_;
  QElapsedTimer lastFrame_;
  QTimer frameTimer_;
  // A window mapped after the overlay (a window the user opens while sharing) would hide the
  // strokes from the screen and the shared frames.
  std::unique_ptr<overlaywindow::StackTopKeeper> keeper_;
};
