#pragma once

#include <QPoint>
#include <QScreen>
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

// The primary monitor's top-left in root pixels: root = desktop + origin. From the monitor
// watch: no round trip unless the layout changed.
QPoint DesktopOrigin();
// The pointer in root pixels (one round trip); false when it cannot be read.
bool PointerRootPosition(QPoint* root);
// Puts the window's top-left at a root point through Qt's own connection, ordered with Qt's
// requests; flushed (Qt does not flush its connection on every turn of the loop), no round
// trip.
void PlaceAtRoot(WId window, const QPoint& root);
// Qt answers every ConfigureNotify of a top-level window with a round trip (it asks the
// server where the window is): a window we move often stops hearing its own structure events
// while it shows. Qt paints a window only after its MapNotify, so they are heard again before
// each map. One round trip.
void SetStructureNotices(WId window, bool on);
// Tells Qt where the window now is (root pixels) and its size in pixels, as a window manager
// would, with a synthetic ConfigureNotify that Qt takes without asking: its screen, and so its
// device pixel ratio, follow.
void AnnounceGeometry(WId window, const QRect& root_geometry);
// The application's screen whose native rectangle (logical top-left, logical size times its
// ratio) holds the root point; null when none.
QScreen* ScreenAtRoot(const QPoint& root);

}  // namespace overlaywindow
