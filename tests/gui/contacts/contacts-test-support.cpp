#include "contacts-test-support.h"

#include <cstdlib>
#include <optional>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "support/process-events.h"
#include "support/widget-app.h"

namespace contactstest {

QColor PixelAt(QWidget* widget, int x, int y) {
  QPixmap pixmap = widget->grab();
  pixmap.setDevicePixelRatio(1.0);
  return pixmap.toImage().pixelColor(x, y);
}

void OwnDisplayTest::SetUp() {
  testsupport::StartOwnDisplay(display_);
  if (IsSkipped() || HasFatalFailure()) return;
  App();
}

bool OwnDisplayTest::Xdo(const std::string& arguments) const {
  return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

namespace {

// Where the server has the pointer in `window`: the point inside it, when the window is on the
// path from the root down to the deepest window under the pointer (the one a press goes to, or
// one of its ancestors); nullopt when something else is there.
std::optional<QPoint> PointerInside(xcb_window_t window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  xcb_window_t under = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  while (under != XCB_WINDOW_NONE) {
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, under), nullptr);
    if (!reply) return std::nullopt;
    const QPoint inside(reply->win_x, reply->win_y);
    const xcb_window_t child = reply->child;
    free(reply);
    if (under == window) return inside;
    under = child;
  }
  return std::nullopt;
}

}  // namespace

bool OwnDisplayTest::ClickAt(QWidget* widget, const QPoint& local) const {
  // A press goes to the window the server has under the pointer, which is not always the one
  // Qt shows there: a box Qt has just hidden keeps its empty frame until the window manager
  // takes it away, and a window just framed may still be at the frame's origin for Qt, so that
  // mapToGlobal points beside it. The pointer is moved where Qt says until it rests on the
  // widget's own window at the point meant.
  QWidget* window = widget->window();
  const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
  const QPoint inWindow = widget->mapTo(window, local);
  std::optional<QPoint> inside;
  const bool there = testsupport::ProcessEventsUntil([&] {
    // No --sync: it waits for a motion that never comes when the pointer is already there.
    const QPoint global = widget->mapToGlobal(local);
    if (!Xdo("mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()))) {
      return false;
    }
    inside = PointerInside(id);
    return inside == inWindow;
  });
  if (!there) {
    ADD_FAILURE() << "the pointer never rested on the window at (" << inWindow.x() << ", "
                  << inWindow.y() << ")"
                  << (inside ? ", it was at (" + std::to_string(inside->x()) + ", " +
                                   std::to_string(inside->y()) + ")"
                             : std::string(": another window lay over it"));
    return false;
  }
  return Xdo("click 1");
}

bool OwnDisplayTest::ShowActive(QWidget* window) const {
  window->show();
  window->raise();
  window->activateWindow();
  return testsupport::ProcessEventsUntil(
      [&] { return testsupport::Exposed(window) && window->isActiveWindow(); });
}

void OwnDisplayTest::CloseNextBoxWithKey(SeenBox* seen) const {
  auto* poll = new QTimer();
  const testsupport::PrivateDisplay* display = &display_;
  QObject::connect(poll, &QTimer::timeout, [poll, seen, display] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || !box->isActiveWindow()) return;
    poll->stop();
    poll->deleteLater();
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->format = box->textFormat();
    seen->seen = true;
    display->Status("xdotool key Return >/dev/null 2>&1");
  });
  poll->start(10);
}

}  // namespace contactstest
