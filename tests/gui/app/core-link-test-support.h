#pragma once

// Test support for the core link: a Qt application for the test process.

#include <memory>

#include <QCoreApplication>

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

}  // namespace corelinktest
