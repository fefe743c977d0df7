#pragma once

// velnor-gui against the core stand-in, both real processes on the test's X display; whatever
// is still running at the end of a test is ended.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/named-event.h"
#include "common/foundation/pipe-names.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace launchertest {

class ProgramsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the interface needs an X display";
  }
  void TearDown() override {
    if (gui_.Running()) {
      gui_.Kill(SIGTERM);
      gui_.Wait(std::chrono::seconds(30));
    }
    if (core_.Running()) {
      EXPECT_TRUE(core_.Stop().has_value());
    }
  }

  // A stand-in that starts no interface of its own, once its pipes are there.
  // `answers`: command type -> the stand-in's reply in place of its own (null: none).
  void StartCore(const Json::Value& answers = Json::Value(Json::objectValue),
                 const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"--no-gui"};
    if (!answers.getMemberNames().empty()) {
      const std::string path = testsupport::Dirs().root + "/answers.json";
      testsupport::WriteFile(path, WriteCompactJson(answers));
      args.insert(args.end(), {"--answers", path});
    }
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_TRUE(core_.Start(args));
  }

  void StartGui(const std::vector<std::string>& words = {"--init"},
                const std::map<std::string, std::string>& env = {}) {
    testsupport::SpawnOptions options;
    options.env = env;
    ASSERT_TRUE(gui_.Start(testsupport::BinPath("velnor-gui"), words, options));
  }

  // Waits for the interface's ready event.
  static bool WaitReady() {
    NamedEvent ready;
    return ready.Create(kGuiReadyEvent, false) && ready.Wait(60000);
  }

  testsupport::CoreStandin core_;
  testsupport::ChildProcess gui_;
};

}  // namespace launchertest
