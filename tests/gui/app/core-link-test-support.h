#pragma once

// Test support for the core link: a Qt application for the test process and an event loop that
// runs until a condition holds.

#include <chrono>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "common/foundation/json-meta-type.h"

namespace corelinktest {

// An application for one test (none of the core link needs widgets); an application that
// already exists is used as it is.
class ScopedApplication {
 public:
  ScopedApplication() {
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    RegisterJsonMetaType();
  }

 private:
  inline static int argc_ = 1;
  inline static char name_[] = "app_tests";
  inline static char* argv_[] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

// Runs the main thread's event loop until `condition` holds or `deadline` passes.
inline bool ProcessEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() >= deadline.count()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace corelinktest
