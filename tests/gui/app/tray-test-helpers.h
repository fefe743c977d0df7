#pragma once

// Helpers of the tray application's tests: an application object for tests that need one.

#include <memory>

#include <QCoreApplication>

namespace traytest {

// The test's application object, unless the process already has one.
template <typename App>
class ScopedApp {
 public:
  ScopedApp() {
    if (!QCoreApplication::instance()) app_ = std::make_unique<App>(argc_, argv_);
  }

 private:
  inline static int argc_ = 1;
  inline static char name_[] = "app_tests";
  inline static char* argv_[] = {name_, nullptr};
  std::unique_ptr<App> app_;
};

}  // namespace traytest
