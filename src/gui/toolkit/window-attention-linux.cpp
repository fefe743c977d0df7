// Attention on X11: Qt's alert sets the window manager's demands-attention state; stopping clears
// it together with the urgency hint through our own connection.
#include "gui/toolkit/window-attention.h"

#include <cstdlib>

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>

#include "common/platform/x11/x11-attention.h"
#include "common/platform/x11/x11-connection.h"

namespace {

// Qt's own requests on the window (its alert among them) reach the server before ours: they
// travel on another connection.
void SyncQtConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()),
                                      nullptr));
}

void SetAttention(QWidget* window, bool demands) {
  if (!window || !window->testAttribute(Qt::WA_WState_Created)) return;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return;
  SyncQtConnection();
  SetWindowDemandsAttention(*x, static_cast<xcb_window_t>(window->winId()), demands);
}

}  // namespace

void StartWindowAttention(QWidget* window) {
  if (!window) return;
  // As Qt's alert: an active window that is not minimized needs no attention.
  QWidget* top = window->window();
  if (top->isActiveWindow() && !(top->windowState() & Qt::WindowMinimized)) return;
  QApplication::alert(window, 0);
  // Qt remembers its alert until the window is focused and would skip a second one after our
  // stop cleared the state behind its back: state it ourselves as well.
  SetAttention(window, true);
}

void StopWindowAttention(QWidget* window) { SetAttention(window, false); }
