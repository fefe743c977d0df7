#pragma once

// Helpers of the tray application's tests: an application object for tests that need one, and a
// private X server.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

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

// A private X server, so that a test may change the screen saver or stack windows without
// touching anybody else's display.
class PrivateXServer {
 public:
  bool Start() {
    const std::string displayFile = testsupport::Dirs().root + "/xvfb-display";
    // Xvfb writes the display number to the descriptor it is given.
    const std::string command = "exec Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>" +
                                displayFile + " 2>/dev/null";
    if (!process_.Start("/bin/sh", {"-c", command})) return false;
    std::string number;
    testsupport::WaitFor(
        [&] {
          number = testsupport::ReadFile(displayFile);
          return !number.empty() && number.back() == '\n';
        },
        std::chrono::seconds(20), std::chrono::milliseconds(20));
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  const std::string& Display() const { return display_; }
  // Runs an X client tool (xset, xprop ...) against this server; its exit code.
  int Run(const std::string& program, const std::vector<std::string>& args) {
    testsupport::ChildProcess tool;
    testsupport::SpawnOptions options;
    options.env["DISPLAY"] = display_;
    if (!tool.Start(program, args, options)) return -1;
    return tool.Wait(std::chrono::seconds(30)).value_or(-1);
  }

 private:
  testsupport::ChildProcess process_;
  std::string display_;
};

}  // namespace traytest
