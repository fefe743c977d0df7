/*
 * Merges three sources into one yes or no: the widget's own events, those of its top-level window,
 * and the cover changes WindowCover reports. They lead to Check, which works the state out afresh
 * and emits Changed only when the answer differs from the last one.
 */
#include "gui/toolkit/on-screen-watch.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "gui/toolkit/window-cover.h"

OnScreenWatch::OnScreenWatch(QWidget* widget) : QObject(widget), widget_(widget) {
  widget_->installEventFilter(this);
  connect(WindowCover::Instance(), &WindowCover::CoverChanged, this, [this](QWindow* window) {
    if (window_ && window_->windowHandle() == window) Check();
  });
  WatchWindow();
}

bool OnScreenWatch::OnScreen() const {
  if (!widget_->isVisible()) return false;
  const QWidget* window = widget_->window();
  if (window->windowState() & Qt::WindowMinimized) return false;
  return !WindowCover::Instance()->Covered(window->windowHandle());
}

bool OnScreenWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      if (watched == widget_) WatchWindow();
      Check();
      break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      Check();
      break;
    case QEvent::ParentChange:
      if (watched == widget_) WatchWindow();
      break;
    default:
      break;
  }
  return false;
}

void OnScreenWatch::WatchWindow() {
  QWidget* window = widget_->window();
  if (window != window_) {
    // When the widget was its own window, its filter stays: the constructor put it there, and the
    // widget's show and parent events are still needed.
    if (window_ && window_ != widget_) window_->removeEventFilter(this);
    window_ = window;
    if (window != widget_) window->installEventFilter(this);
  }
  // There is no handle until the native window is created; the next show tries again.
  if (window->windowHandle()) WindowCover::Instance()->Follow(window->windowHandle());
}

void OnScreenWatch::Check() {
  const bool now = OnScreen();
  if (now == last_) return;
  last_ = now;
  emit Changed();
}
