#include "support/process-events.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace testsupport {

bool ProcessEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds deadline) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() >= deadline.count()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace testsupport
