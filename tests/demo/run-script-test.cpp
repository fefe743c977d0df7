// scripts/run as a newcomer runs it, on the test's display with the test's build: what the
// program keeps survives to the next run in the state folder, --fresh starts clean, and a plain
// start asks velnor-updater for a pending update instead of waiting for one that is not there.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/folders.h"
#include "support/child-process.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/test-env.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start());
    state_ = testsupport::Dirs().root + "/run-state";
  }

  // scripts/run with `args` and --stop-after-start, to its end; its output in `*output`.
  int Run(const std::vector<std::string>& args, std::string* output) {
    testsupport::SpawnOptions options = display_.ChildOptions();
    options.env["VELNOR_RUN_NO_BUILD"] = "1";
    options.env["VELNOR_BUILD_DIR"] =
        fs::path(testsupport::BinPath("velnor-gui")).parent_path().parent_path().string();
    options.env["VELNOR_RUN_STATE"] = state_;
    const std::string out = testsupport::Dirs().root + "/run-" + std::to_string(++runs_) + ".txt";
    options.stdoutPath = out;
    options.stderrPath = out + ".err";
    std::vector<std::string> words = args;
    words.push_back("--stop-after-start");
    testsupport::ChildProcess run;
    if (!run.Start(testsupport::SourcePath("scripts/run"), words, options)) return -1;
    const std::optional<int> code = run.Wait(240s);
    *output = testsupport::ReadFile(out) + testsupport::ReadFile(out + ".err");
    return code.value_or(-2);
  }

  // The core stand-in's kept configuration document.
  Json::Value Kept() const {
    const std::string path = state_ + "/core-config.json";
    if (!fs::exists(path)) return Json::Value();
    return testsupport::Parse(testsupport::ReadFile(path));
  }

  testsupport::PrivateDisplay display_;
  std::string state_;
  int runs_ = 0;
};

TEST_F(RunScript, TheSignInsEmailIsKeptToTheNextRunAndFreshForgetsIt) {
  std::string output;
  ASSERT_EQ(Run({"--fresh", "--sign-in", "--quiet"}, &output), 0) << output;
  EXPECT_NE(output.find("run: signed in as demo@velnor.example"), std::string::npos) << output;
  // A plain start asked the updater, which ran beside it with its log in the state folder.
  EXPECT_NE(output.find("run: velnor-updater serves in"), std::string::npos) << output;
  std::string updaterLog;
  if (fs::is_directory(state_ + "/data/Velnor/Logs")) {
    for (const auto& entry : fs::directory_iterator(state_ + "/data/Velnor/Logs")) {
      if (entry.path().filename().string().starts_with("VELNOR_UPDATER_")) {
        updaterLog += testsupport::ReadFile(entry.path().string());
      }
    }
  }
  EXPECT_NE(updaterLog.find("PendingUpdate"), std::string::npos)
      << "velnor-updater was not asked for a pending update: " << updaterLog;
  ASSERT_EQ(Kept()["server"]["user_email"], "demo@velnor.example") << output;
  // The documents folder, where received files land, is the state's: the programs resolve it
  // from the run's configuration folder, whatever the user's own is.
  {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string before = config ? config : "";
    setenv("XDG_CONFIG_HOME", (state_ + "/config").c_str(), 1);
    std::string documents;
    const bool resolved = GetFolderPath(kFolderDocuments, documents);
    if (config) {
      setenv("XDG_CONFIG_HOME", before.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    ASSERT_TRUE(resolved);
    EXPECT_EQ(documents, state_ + "/documents/");
    EXPECT_TRUE(fs::is_directory(state_ + "/documents"));
  }

  // The next run starts from what the first kept, with the whole world (every scene loads).
  ASSERT_EQ(Run({}, &output), 0) << output;
  EXPECT_EQ(Kept()["server"]["user_email"], "demo@velnor.example") << output;

  // A fresh run starts from the default document.
  ASSERT_EQ(Run({"--fresh", "--quiet"}, &output), 0) << output;
  EXPECT_NE(output.find("starting afresh"), std::string::npos) << output;
  EXPECT_NE(Kept()["server"]["user_email"], "demo@velnor.example") << output;
}

}  // namespace
