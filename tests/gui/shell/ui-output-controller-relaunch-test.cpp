// The start-mode switch: the configuration change, the new velnor-gui and who runs it, and the
// running instance's stop.

#include "gui/shell/ui-output-controller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QSignalSpy>

#include "output-commands-test-support.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using namespace std::chrono_literals;
using namespace outputtest;

// Adds a shell script in the place of velnor-gui to the fixture with the test core. Each start
// appends one line to a record file, so a test can tell how often the program was started and by
// whom.
class RelaunchTest : public OutputCommandsTest {
 protected:
  void SetUp() override {
    OutputCommandsTest::SetUp();
    // A stand-in velnor-gui that notes who ran it, with which arguments and environment ("none
    // inherited": ours; "console": the console user's own).
    const std::string root = testsupport::Dirs().root;
    folder_ = root + "/bin/";
    record_ = root + "/out/record";
    std::filesystem::create_directories(folder_);
    std::filesystem::create_directories(root + "/out");
    // A line has the form uid|arguments|mark, for example "1000|--wait-and-restart --set-autostart
    // true|none inherited". The mark is "none" when RELAUNCH_MARK is unset, and " inherited" is
    // added when VELNOR_RUNTIME_DIR is set. Because of >> a second start adds a line instead of
    // hiding the first.
    testsupport::WriteFile(folder_ + "velnor-gui",
                           "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$(id -u)\" \"$*\" "
                           "\"${RELAUNCH_MARK:-none}${VELNOR_RUNTIME_DIR:+ inherited}\" >> " +
                               record_ + "\n");
    chmod((folder_ + "velnor-gui").c_str(), 0755);
    // Another user must reach both folders.
    chmod(root.c_str(), 0711);
    chmod(folder_.c_str(), 0755);
    // The record is created by whichever user runs the script, so that user needs write access to
    // the folder.
    chmod((root + "/out").c_str(), 0777);
    controller_.SetRelaunchProgramFolder(folder_);
  }

  // Waits up to 30 seconds for the given number of lines, then returns all that are there. A
  // timeout is not reported here but shows in the caller's comparison, and so does a surplus line.
  std::vector<std::string> Records(size_t count) {
    testsupport::WaitFor(
        [&] {
          const std::string text = testsupport::ReadFile(record_);
          return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
        },
        30s);
    std::vector<std::string> lines;
    std::string text = testsupport::ReadFile(record_);
    // Takes one line at a time off the front, so "a\nb\n" gives "a" and "b". A last line without
    // its line end is left out as unfinished.
    for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
      lines.push_back(text.substr(0, end));
    }
    return lines;
  }

  // A console user: `uid` with an environment of their own.
  static ConsoleUserLookup ConsoleUser(uid_t uid, int* asked) {
    // Keeps the pointer, so the caller's counter must live as long as the controller may call the
    // lookup.
    return [uid, asked]() -> std::optional<ConsoleSessionUser> {
      ++*asked;
      ConsoleSessionUser user;
      user.account.uid = uid;
      user.account.gid = uid == 0 ? 0 : uid;
      // This list replaces the inherited environment, so it needs a PATH of its own for the script
      // to find "id".
      user.environment = {"PATH=/usr/bin:/bin", "RELAUNCH_MARK=console"};
      return user;
    };
  }

  std::string folder_;
  std::string record_;
};

TEST_F(RelaunchTest, ServiceModeStartsTheNewInstanceAsThisUserThenAsksToStop) {
  int asked = 0;
  // The lookup would offer this same user, so the uid in the record cannot show which route was
  // taken. The counter and the "none inherited" mark do.
  controller_.SetConsoleUserLookup(ConsoleUser(getuid(), &asked));
  QSignalSpy quit(&controller_, &UiOutputController::QuitSignal);
  controller_.SaveLaunchAsService(true, true);
  EXPECT_EQ(core_.Settled(),
            std::vector<std::string>{UpdateWith(R"({"misc":{"launch_as_service":true}})")});
  EXPECT_EQ(Records(1),
            std::vector<std::string>{std::to_string(getuid()) +
                                     "|--wait-and-restart --set-autostart true|none inherited"});
  EXPECT_EQ(asked, 0) << "never a console user's process in service mode";
  EXPECT_EQ(quit.count(), 1);
  EXPECT_TRUE(log_.Has(
      "UiOutputController: sending to core save launch as service 1 autostart is 1", kLogInfo));
}

TEST_F(RelaunchTest, PlainModeWithoutAConsoleUserStartsAsThisUser) {
  int asked = 0;
  controller_.SetConsoleUserLookup([&asked]() -> std::optional<ConsoleSessionUser> {
    ++asked;
    return std::nullopt;
  });
  QSignalSpy quit(&controller_, &UiOutputController::QuitSignal);
  controller_.SaveLaunchAsService(false, false);
  // Without a console user the start falls back to this user and its environment, and the
  // arguments lack --disable-service, unlike in the console user's case below.
  EXPECT_EQ(Records(1),
            std::vector<std::string>{std::to_string(getuid()) +
                                     "|--wait-and-restart --set-autostart false|none inherited"});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(quit.count(), 1);
}

TEST_F(RelaunchTest, PlainModeStartsTheConsoleUsersInstanceInTheirEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << "only root starts programs as another user";
  int asked = 0;
  const uid_t nobody = testsupport::NobodyUid();
  controller_.SetConsoleUserLookup(ConsoleUser(nobody, &asked));
  QSignalSpy quit(&controller_, &UiOutputController::QuitSignal);
  controller_.SaveLaunchAsService(false, true);
  // The mark is "console" without " inherited", so none of this process's runtime directory
  // setting leaks into the other user's instance.
  EXPECT_EQ(Records(1),
            std::vector<std::string>{std::to_string(nobody) +
                                     "|--wait-and-restart --set-autostart true --disable-service|"
                                     "console"});
  EXPECT_EQ(quit.count(), 1);
}

TEST_F(RelaunchTest, FailedStartIsLoggedAndThisInstanceKeepsRunning) {
  controller_.SetRelaunchProgramFolder(testsupport::Dirs().root + "/empty/");
  // With no console user, the start is tried as this user, so the missing program is the only
  // reason for it to fail.
  controller_.SetConsoleUserLookup([] { return std::optional<ConsoleSessionUser>(); });
  QSignalSpy quit(&controller_, &UiOutputController::QuitSignal);
  controller_.SaveLaunchAsService(false, false);
  EXPECT_TRUE(log_.Has("Could not start \"" + testsupport::Dirs().root +
                           "/empty/velnor-gui\" --wait-and-restart --set-autostart false",
                       kLogError));
  // The quit signal depends on a successful start; otherwise the user would be left with no
  // instance at all.
  EXPECT_EQ(quit.count(), 0);
}

TEST_F(RelaunchTest, RefusedConfigurationChangeStartsNothing) {
  QSignalSpy quit(&controller_, &UiOutputController::QuitSignal);
  core_.SetAnswer(SerialCore::Answer::kError);
  controller_.SaveLaunchAsService(true, false);
  // Only the refused configuration change reached the core.
  EXPECT_EQ(core_.Settled().size(), 1u);
  EXPECT_EQ(quit.count(), 0);
  // The one start that follows is the only one ever made.
  core_.SetAnswer(SerialCore::Answer::kOk);
  // The same call is repeated with a core that accepts. Had the refused one started a program as
  // well, its line could turn up here as a second record.
  controller_.SaveLaunchAsService(true, false);
  EXPECT_EQ(Records(1),
            std::vector<std::string>{std::to_string(getuid()) +
                                     "|--wait-and-restart --set-autostart false|none inherited"});
  EXPECT_EQ(quit.count(), 1);
}

}  // namespace
