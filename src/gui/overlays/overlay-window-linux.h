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
