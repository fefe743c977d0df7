#pragma once

#include <cstdint>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QImage>
#include <QRegion>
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
// Sends what Qt has queued on its own connection and waits until the server has it, so that a
// window Qt just created can be named in requests on another connection.
void SyncQtRequests();
// The primary monitor's top-left in root pixels: desktop pixels plus this are root pixels, the
// coordinates Qt's screens use. (0, 0) without a display.
QPoint DesktopOriginInRoot();
// The window's visible (bounding) shape: kSet replaces it with `rects`, kUnion adds them,
// kSubtract takes them away. Without a compositor this keeps the unpainted pixels, which would
// show black, off the screen. False without SHAPE.
enum class ShapeOp { kSet, kUnion, kSubtract };
bool CombineBoundingShape(WId window, ShapeOp op, const std::vector<QRect>& rects);
// The default visible shape again: the whole window, as under a compositor.
void ClearBoundingShape(WId window);
// An active pointer grab on `window` with a blank cursor: clicks no longer reach the windows
// beneath while the input shape stays empty. False, logged, when another client holds the
// pointer.
bool GrabPointer(WId window);
void UngrabPointer();
// The root window of the display.
uint32_t RootWindowId();
// Qt's connection hears the root's substructure notices (creation, mapping, restacking of
// every top-level window) from now on, beside what Qt selected itself. Filters that read them
// are installed after the first call; Qt itself never sees a child's ConfigureNotify.
void WatchTopLevelRestacks();

// The pixels a picture paints (alpha above zero), as a window shape: without a compositor an
// overlay keeps only these.
QRegion PaintedRegion(const QImage& picture);
// Without a compositor alpha is not blended: every painted pixel shows in its own colour at
// full strength (premultiplied pixels would otherwise show darkened).
QImage OpaquePainted(const QImage& picture);
// Restacks `window` directly above the top-level window that holds `target` (its window
// manager frame), unless only windows of this process lie between them already. False when
// the target is gone.
bool PlaceDirectlyAbove(WId window, WId target);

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
