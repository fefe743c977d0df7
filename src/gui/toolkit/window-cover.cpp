/*
 * Polls the followed windows with one shared timer and emits CoverChanged when an answer differs
 * from the stored one. Follow starts the timer, and Look stops it once no followed window is left.
 */
#include "gui/toolkit/window-cover.h"

#include <QTimer>
#include <QWindow>

#include "gui/toolkit/window-stacking.h"

namespace {

constexpr int kLookIntervalMs = 1000;

}  // namespace

WindowCover* WindowCover::Instance() {
  static WindowCover* instance = new WindowCover();
  return instance;
}

WindowCover::WindowCover() : timer_(new QTimer(this)) {
  timer_->setInterval(kLookIntervalMs);
  connect(timer_, &QTimer::timeout, this, &WindowCover::Look);
}

void WindowCover::Follow(QWindow* window) {
  if (!window || covered_.contains(window)) return;
  covered_.insert(window, false);
  windows_.append(window);
  // Only the hash entry goes here; the QPointer in the list turns null by itself and Look removes
  // it.
  connect(window, &QObject::destroyed, this, [this, window] { covered_.remove(window); });
  if (!timer_->isActive()) timer_->start();
}

bool WindowCover::Covered(const QWindow* window) const {
  return covered_.value(const_cast<QWindow*>(window), false);
}

void WindowCover::Look() {
  windows_.removeAll(nullptr);
  if (windows_.isEmpty()) {
    timer_->stop();
    return;
  }
  for (QWindow* window : std::as_const(windows_)) {
    // A hidden or minimised window is out of sight anyway: no round trip for it.
    const bool shown = window->isVisible() && window->windowState() != Qt::WindowMinimized;
    // Out of sight counts as uncovered, so hiding a covered window also emits a change.
    const bool covered = shown && WindowIsCovered(window);
    if (covered_.value(window) == covered) continue;
    // Stored before the signal, so a receiver calling Covered gets the new answer.
    covered_[window] = covered;
    emit CoverChanged(window);
  }
}
