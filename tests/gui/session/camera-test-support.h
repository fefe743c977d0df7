#pragma once

// The core's side of the session hubs' cameras for the tests: the core stand-in as a real
// process, steered through its control pipe.

#include <chrono>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include <json/value.h>

#include "support/child-process.h"
#include "support/core-control.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace sessiontest {

inline constexpr auto kDeadline = std::chrono::seconds(30);

// The one application of the test program, on the display the test run provides.
inline QApplication* App() {
  static int argc = 1;
  static char name[] = "session_ui_tests";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  return new QApplication(argc, argv);
}

inline Json::Value Control(const std::string& json) {
  return testsupport::CoreControl(testsupport::Parse(json));
}

// build/bin/velnor-core without velnor-gui: cameras and renderer-pipe messages only.
class CameraCore {
 public:
  ~CameraCore() { Stop(); }

  bool Start() {
    if (!process_.Start(testsupport::BinPath("velnor-core"), {"--no-gui"})) return false;
    return testsupport::WaitFor([] { return Control(R"({"type":"status"})")["status"] == "ok"; },
                                kDeadline);
  }
  // Ends the stand-in at once, as a crashing core would.
  void Kill() {
    if (!process_.Running()) return;
    process_.Kill(9);
    process_.Wait(kDeadline);
  }
  void Stop() {
    if (!process_.Running()) return;
    process_.Kill(15);
    process_.Wait(kDeadline);
  }

 private:
  testsupport::ChildProcess process_;
};

}  // namespace sessiontest
