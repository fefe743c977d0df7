/*
 * Cloaks a top-level window at its show event and lifts the cloak after a paint, on hiding or when
 * the time limit runs out, whichever comes first.
 */
#include "gui/toolkit/window-reveal.h"

#include <QEvent>
#include <QTimer>

void WindowReveal::Install(QObject* watched) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return;
  widget->installEventFilter(new WindowReveal(widget));
}

WindowReveal::WindowReveal(QWidget* window) : QObject(window), window_(window) {}

void WindowReveal::SetCloaked(bool cloaked) {
  // Asking for the id creates the native window when it does not exist yet.
  SetNativeWindowCloaked(window_->winId(), cloaked);
  cloaked_ = cloaked;
}

void WindowReveal::UncloakIfCloaked() {
  if (cloaked_) SetCloaked(false);
}

bool WindowReveal::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Show:
      if (window_->isWindow() && !cloaked_) {
        SetCloaked(true);
        // Covers a window that gets no paint event; if the cloak is already off, it does nothing.
        QTimer::singleShot(kMaximumCloakMs, this, &WindowReveal::UncloakIfCloaked);
      }
      break;
    case QEvent::Paint:
      // The filter runs before the widget handles the paint, so the zero timer puts the uncloaking
      // off until the event loop runs again.
      if (cloaked_) QTimer::singleShot(0, this, &WindowReveal::UncloakIfCloaked);
      break;
    case QEvent::Hide:
      if (cloaked_) SetCloaked(false);
      break;
    default:
      break;
  }
  return false;
}
