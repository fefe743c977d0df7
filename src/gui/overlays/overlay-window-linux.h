#pragma once

#include <QWidget>

// What every overlay window is on X11: never managed by the window manager, above the other
// windows, transparent to the pointer, and as opaque as the compositor is told.
namespace overlaywindow {

// Frameless, override-redirect, above the others, never focused; before the first show.
void SetOverlayFlags(QWidget* widget);
// An empty input shape: pointer events reach the windows beneath. False without SHAPE.
bool MakeClickThrough(WId window);
// Override-redirect windows are never raised by the window manager: restack above every
// sibling.
void RaiseToTop(WId window);
// _NET_WM_WINDOW_OPACITY, 0 to 1.
void SetOpacityProperty(WId window, double opacity);
// A compositing manager owns _NET_WM_CM_S0: translucent pixels blend; without one they show
// black, and windows cut their shape to what they paint.
bool CompositorRunning();

}  // namespace overlaywindow

class QImage;
class QPoint;
class QRegion;

namespace overlaywindow {

// The pixels a picture paints (alpha above zero), as a window shape: without a compositor an
// overlay keeps only these.
QRegion PaintedRegion(const QImage& picture);
// Restacks `window` directly above the top-level window that holds `target` (its window
// manager frame), unless only windows of this process lie between them already. False when
// the target is gone.
bool PlaceDirectlyAbove(WId window, WId target);

}  // namespace overlaywindow

namespace overlaywindow {

// Without a compositor alpha is not blended: every painted pixel shows in its own colour at
// full strength (premultiplied pixels would otherwise show darkened).
QImage OpaquePainted(const QImage& picture);

}  // namespace overlaywindow

namespace overlaywindow {

// The primary monitor's top-left in root pixels: desktop pixels plus it are root pixels, the
// coordinates Qt's screens use. (0, 0) without a display.
QPoint DesktopOrigin();

}  // namespace overlaywindow
