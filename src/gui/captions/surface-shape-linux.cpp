/*
 * Sets or clears a window's mask by whether a compositing manager runs; the mask fits the size at
 * the call, so a resize needs another call.
 */
#include "gui/captions/surface-shape.h"

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include "common/platform/x11/x11-connection.h"
#include "gui/toolkit/floating-surface.h"

void CutToSurfaceUnlessComposited(QWidget* window) {
  if (CompositingManagerRunning()) {
    window->clearMask();
    return;
  }
  window->setMask(
      QRegion(FloatingSurface::SurfacePath(window->size()).toFillPolygon().toPolygon()));
}
