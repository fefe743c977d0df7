/*
 * Decides from raw X events whether a window of another process has come to lie over ours, and
 * raises ours again. While the window is visible, the filter hands Qt's xcb events to
 * CoveredByRestack, which picks the window each one is about and rules out this process's own. The
 * filter then does the raising.
 */
#include "gui/toolkit/stack-top-keeper-linux.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include "gui/toolkit/overlay-window-linux.h"

namespace overlaywindow {

namespace {

bool IsOwnWindow(xcb_window_t window) {
  for (QWindow* own : QGuiApplication::allWindows()) {
    // handle() is tested first because winId() would create the native window of a QWindow that
    // has none yet.
    if (own->handle() && static_cast<xcb_window_t>(own->winId()) == window) return true;
  }
  return false;
}

}  // namespace

bool CoveredByRestack(WId window, const void* xcb_event) {
  const auto* event = static_cast<const xcb_generic_event_t*>(xcb_event);
  const xcb_window_t self = static_cast<xcb_window_t>(window);
  const xcb_window_t root = RootWindowId();
  xcb_window_t other = XCB_NONE;
  // The top bit only marks events sent through SendEvent: without it, 0x96 and 0x16 both count as
  // a configure notify.
  switch (event->response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY: {
      // A window restacked right above ours, or above another window of ours that may stand
      // on top of it (another window kept on top), is how ours stops being the top.
      const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      if (configure->event == root && configure->above_sibling != XCB_NONE &&
          (configure->above_sibling == self || IsOwnWindow(configure->above_sibling))) {
        other = configure->window;
      }
      break;
    }
    case XCB_CREATE_NOTIFY: {
      // New windows start at the top of the stack.
      const auto* create = reinterpret_cast<const xcb_create_notify_event_t*>(event);
      if (create->parent == root) other = create->window;
      break;
    }
    case XCB_MAP_NOTIFY: {
      const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
      if (map->event == root) other = map->window;
      break;
    }
    default:
      break;
  }
  // Our own raise comes back as a configure notify about `self`; ruling that out keeps one raise
  // from causing the next.
  return other != XCB_NONE && other != self && !IsOwnWindow(other);
}

StackTopKeeper::StackTopKeeper(QWidget* window) : window_(window) {
  WatchTopLevelRestacks();
  QCoreApplication::instance()->installNativeEventFilter(this);
}

StackTopKeeper::~StackTopKeeper() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool StackTopKeeper::nativeEventFilter(const QByteArray& event_type, void* message,
                                       qintptr* /*result*/) {
  if (!window_ || !window_->isVisible() || event_type != "xcb_generic_event_t") return false;
  // Zero until the native window exists; unlike winId(), this does not create it.
  const WId id = window_->internalWinId();
  if (id != 0 && CoveredByRestack(id, message)) RaiseToTop(id);
  return false;
}

}  // namespace overlaywindow
