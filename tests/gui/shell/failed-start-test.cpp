// velnor-gui that cannot reach or start its core: it says so in one line on standard error and
// keeps its log records in a file of its own, since no core takes them.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/foundation/pipe-names.h"
#include "launcher-test-support.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

std::string LogsFolder() {
  return Dirs().data + "/Velnor/Logs/";
}

std::vector<std::string> LocalLogFiles() {
  std::vector<std::string> files;
  if (!std::filesystem::exists(LogsFolder())) return files;
  for (const auto& entry : std::filesystem::directory_iterator(LogsFolder())) {
    files.push_back(entry.path().string());
  }
  return files;
}

// Answers "no update" at once, so that a plain start goes straight on to the core.
class NoUpdate : public RecordingPipe {
 public:
  NoUpdate() : RecordingPipe(kUpdaterPipe) {
    Json::Value reply(Json::objectValue);
    reply["update_needed"] = false;
    SetReply("is_update_needed", reply);
    Serve();
  }
};

struct FailedStartCase {
  const char* name;
  std::vector<std::string> words;
  std::string stderrStart;  // after "velnor-gui: "
  std::string recordLine;   // a record the local log file must hold
};

TEST(FailedStart, OneLineOnStandardErrorAndTheRecordsInALocalLogFile) {
  // velnor-gui alone in a folder: there is no velnor-core beside it to start.
  const std::string folder = Dirs().root + "/alone";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(testsupport::BinPath("velnor-gui"), folder + "/velnor-gui");
  const std::string servicePipe = Dirs().runtime + "/" + kServicePipe;
  const std::vector<FailedStartCase> cases = {
      {"plain start",
       {},
       "cannot start the core " + folder + "/velnor-core (execve " + folder +
           "/velnor-core: No such file or directory)",
       "Could not start \"" + folder + "/velnor-core\" --no-service"},
      {"interface without a core",
       {"--init"},
       "cannot reach the core: nothing answers on " + servicePipe + ". \"--init\" is for the core",
       "AppLauncher: can't init config manager"},
      {"stop without a core",
       {"--stop"},
       "--stop: the core is not running (nothing serves " + servicePipe + ")",
       "Close service: failed."},
  };
  NoUpdate updater;
  // "<local time> | <severity word> | <text>"
  const std::regex lineFormat(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \| [a-z]+ \| .*)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(LogsFolder());
    GuiRunOptions how;
    how.program = folder + "/velnor-gui";
    const GuiRun run = RunGui(c.words, how);
    EXPECT_EQ(run.code, 1);

    const std::vector<std::string> files = LocalLogFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = files.front();
    EXPECT_TRUE(std::regex_match(std::filesystem::path(file).filename().string(),
                                 std::regex(R"(VelnorGui_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)")))
        << file;
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // One line: what failed and what to do, then where the log is.
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1)
        << run.standardError;
    EXPECT_EQ(run.standardError.rfind("velnor-gui: " + c.stderrStart, 0), 0u) << run.standardError;
    EXPECT_NE(run.standardError.find("(log: " + file + ")\n"), std::string::npos)
        << run.standardError;

    std::istringstream log(testsupport::ReadFile(file));
    bool found = false;
    for (std::string line; std::getline(log, line);) {
      EXPECT_TRUE(std::regex_match(line, lineFormat)) << line;
      found = found || line.ends_with(" | " + c.recordLine);
    }
    EXPECT_TRUE(found) << testsupport::ReadFile(file);
  }
}

TEST(FailedStart, RecordsGoToTheCoreAndNoFileWhenTheLogPipeIsThere) {
  LogRecorder core;
  core.Serve();
  const GuiRun run = RunGui({"--stop"});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(core.WaitFor("Close service: failed."));
  EXPECT_TRUE(LocalLogFiles().empty());
  EXPECT_EQ(run.standardError.rfind("velnor-gui: --stop: the core is not running", 0), 0u)
      << run.standardError;
  EXPECT_EQ(run.standardError.find("(log: "), std::string::npos) << run.standardError;
}

// A full disk: the log file can be made but takes no line. The failure line says so instead of
// naming an empty file as the place that says why.
TEST(FailedStart, AFullDiskIsSaidInsteadOfAnEmptyLog) {
  const std::string folder = Dirs().root + "/alone";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(testsupport::BinPath("velnor-gui"), folder + "/velnor-gui");
  std::filesystem::create_directories(LogsFolder());
  // The logs folder on a file system of 16 KiB, filled, in a mount namespace of velnor-gui's own.
  const std::string wrapper = Dirs().root + "/on-a-full-disk";
  testsupport::WriteFile(wrapper,
                         "#!/bin/sh\n"
                         "logs=\"$1\"; shift\n"
                         "exec unshare -m$( [ \"$(id -u)\" = 0 ] || echo r) sh -c '"
                         "mount -t tmpfs -o size=16k,mode=0700 tmpfs \"$0\" || exit 9; "
                         "cat /dev/zero >\"$0/fill\" 2>/dev/null; exec \"$@\"' \"$logs\" \"$@\"\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  NoUpdate updater;
  GuiRunOptions how;
  how.program = wrapper;
  const GuiRun run = RunGui({LogsFolder(), folder + "/velnor-gui"}, how);
  ASSERT_NE(run.code, 9) << "no mount namespace here: " << run.standardError;
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1)
      << run.standardError;
  EXPECT_EQ(run.standardError.rfind("velnor-gui: cannot start the core " + folder + "/velnor-core", 0),
            0u)
      << run.standardError;
  const std::regex said(R"(\(the log /.*/VelnorGui_[-_0-9]+\.log could not be written: No space left on device\)\n$)");
  EXPECT_TRUE(std::regex_search(run.standardError, said)) << run.standardError;
  EXPECT_EQ(run.standardError.find("(log: "), std::string::npos) << run.standardError;
}

}  // namespace
