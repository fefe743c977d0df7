/*
 * Compares two of Qt's records whenever the watched window shows: the focus window of the window
 * layer and the active window of the widgets. If the first names this window and the second does
 * not, the second is set.
 */
#include "gui/toolkit/window-activation.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "common/foundation/log-message.h"

void ShownWindowActivation::Install(QWidget* window) {
  if (!window) return;
  window->installEventFilter(new ShownWindowActivation(window));
}

ShownWindowActivation::ShownWindowActivation(QWidget* window) : QObject(window), window_(window) {}

bool ShownWindowActivation::eventFilter(QObject* watched, QEvent* event) {
  // isWindow() is asked at each show, as a widget can be given a parent later.
  if (watched != window_ || event->type() != QEvent::Show || !window_->isWindow()) return false;
  const QWindow* handle = window_->windowHandle();
  // While a menu or another popup is open, Qt leaves the activation alone on purpose.
  if (!handle || QGuiApplication::focusWindow() != handle || QApplication::activePopupWidget() ||
      QApplication::activeWindow() == window_) {
    return false;
  }
  VLOG(kLogVerbose) << "ShownWindowActivation: a window shown again while it kept the focus "
                       "is the active window again";
  QApplication::setActiveWindow(window_);
  // False lets the show event go on to the window.
  return false;
}
