#include "support/process-events.h"

#include <thread>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace testsupport {

bool ProcessEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds deadline) {
  QElapsedTimer timer;
  timer.start();
  // processEvents returns at once when nothing is pending, so a bare loop keeps a core busy for
  // the whole wait, beside the window manager and the X server that the waiting tests share. The
  // loop sleeps until an event comes instead, and a short tick wakes it to look at conditions
  // that change without one (other threads, other processes).
  QTimer tick;
  // Threads without a Qt event loop of their own only look and sleep.
  const bool loop = QAbstractEventDispatcher::instance() != nullptr;
  if (loop) tick.start(10);
  while (!condition()) {
    if (timer.elapsed() >= deadline.count()) return condition();
    if (loop) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

}  // namespace testsupport
