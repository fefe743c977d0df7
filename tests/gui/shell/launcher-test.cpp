// The launcher's modes: which mode a command line picks, what reaches velnor-core, the running
// client, the updater and the settings file, and the exit codes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-settings-file.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/services.h"
#include "common/foundation/single-instance-helper.h"
#include "gui/shell/app-launcher-linux.h"
#include "gui/shell/launcher-settings.h"
#include "gui/app/secret-store.h"
#include "launcher-test-support.h"

using namespace launchertest;
using testsupport::Dirs;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The launcher with every mode recorded instead of run, so that the choice of mode and the
// words it hands on can be read.
class ProbeLauncher : public AppLauncherLinux {
 public:
  // Each override adds its name here and LaunchOrForward adds its arguments too, so comparing the
  // whole list checks which steps ran, their order, and that no other recorded step ran.
  std::vector<std::string> calls;
  // Answer handed out through the out parameter of PendingUpdateAvailable. The default keeps the
  // table tests on the path without an update.
  bool updateNeeded = false;
  // Result of StartUpdateInstall. False plays an updater that did not take the request, after
  // which Launch is expected to go on to LaunchOrForward.
  bool installDelivered = true;

  using AppLauncher::IsOverlayEnabled;

 protected:
  bool PendingUpdateAvailable(bool* needed) override {
    calls.push_back("PendingUpdateAvailable");
    *needed = updateNeeded;
    return true;
  }
  bool StartUpdateInstall() override {
    calls.push_back("StartUpdateInstall");
    return installDelivered;
  }
  // Joined as "payload|command", because the two can differ: the payload is the bare text for a
  // running client, the command is the whole word for a newly started core.
  bool LaunchOrForward(const std::string& payload, const std::string& command) override {
    calls.push_back("LaunchOrForward(" + payload + "|" + command + ")");
    return true;
  }
  int StopService() override {
    calls.push_back("StopService");
    return 0;
  }
  // False ends the launch at this step: the "--init" row expects Launch to return false with no
  // LaunchOrForward after it. PrepareRestart works the same way.
  bool PrepareInit() override {
    calls.push_back("PrepareInit");
    return false;
  }
  bool PrepareRestart() override {
    calls.push_back("PrepareRestart");
    return false;
  }
  // Has no result to stop on, so Launch continues to LaunchOrForward once this returns, as the
  // "--wait-and-restart" row expects.
  void WaitAndRestart() override { calls.push_back("WaitAndRestart"); }
  bool ReadConfigFile() override {
    calls.push_back("ReadConfigFile");
    return true;
  }
};

// One command line, the exact sequence of recorded steps it must cause, and what Launch must
// return.
struct ModeCase {
  std::vector<std::string> words;
  std::vector<std::string> calls;
  bool result;
};

// The rows fix the precedence: a link beats "--init", "--init" beats "--restart-gui", that beats
// "--wait-and-restart", and "--stop" beats "--config". Links and "--wait-and-restart" go on
// without the update question, while a plain start or a bare "--command=" word asks it first.
TEST(AppLauncherModes, WordsPickOneModeInPrecedenceOrder) {
  // Slashes are dropped from a link and only the first link counts, so "velnor:a/b" with
  // "velnor:c" gives payload "ab" and command --command="ab". A "--command=" word is passed on
  // unchanged while its payload loses the quotes: --command=join?x" gives payload join?x and keeps
  // the stray quote in the command. A link with a line break or a capital V is no link and ends as
  // a plain start.
  const std::vector<ModeCase> cases = {
      {{""}, {"PendingUpdateAvailable", "LaunchOrForward(|)"}, true},
      {{"--login-start"}, {"PendingUpdateAvailable", "LaunchOrForward(|)"}, true},
      {{"velnor://join?room=abc"}, {"LaunchOrForward(join?room=abc|--command=\"join?room=abc\")"}, true},
      {{"--init", "velnor:a/b", "velnor:c"}, {"LaunchOrForward(ab|--command=\"ab\")"}, true},
      {{"velnor:line\nbreak"}, {"PendingUpdateAvailable", "LaunchOrForward(|)"}, true},
      {{"Velnor:x"}, {"PendingUpdateAvailable", "LaunchOrForward(|)"}, true},
      {{"--command=\"join?x\""}, {"PendingUpdateAvailable", "LaunchOrForward(join?x|--command=\"join?x\")"}, true},
      {{"--command=join?x\"", "--command=second"}, {"PendingUpdateAvailable", "LaunchOrForward(join?x|--command=join?x\")"}, true},
      {{"--command="}, {"PendingUpdateAvailable", "LaunchOrForward(|)"}, true},
      {{"--command=\""}, {"PendingUpdateAvailable", "LaunchOrForward(|--command=\")"}, true},
      {{"--init", "--restart-gui"}, {"PrepareInit"}, false},
      {{"--restart-gui", "--wait-and-restart"}, {"PrepareRestart"}, false},
      {{"--wait-and-restart", "--command=abc", "--stop"}, {"WaitAndRestart", "LaunchOrForward(abc|--command=abc)"}, true},
      {{"--config", "--stop"}, {"StopService"}, true},
      {{"--config", "url=x"}, {"ReadConfigFile"}, true},
      {{"--INIT"}, {"PendingUpdateAvailable", "LaunchOrForward(|)"}, true},
  };
  for (const auto& c : cases) {
    // A fresh launcher for each row, as calls only grows and would otherwise carry over the steps
    // of earlier rows.
    ProbeLauncher launcher;
    bool runInterface = false;
    std::string shown;
    // The brackets make an empty word visible in a failure message, where the first row would
    // otherwise print nothing.
    for (const auto& word : c.words) shown += "[" + word + "]";
    EXPECT_EQ(launcher.Launch(c.words, &runInterface), c.result) << shown;
    EXPECT_EQ(launcher.calls, c.calls) << shown;
    // None of these modes may ask this process to run the interface itself; the flag has to stay
    // as it was passed in.
    EXPECT_FALSE(runInterface) << shown;
  }
}

TEST(AppLauncherModes, PendingUpdateDecidesWhetherTheCoreStarts) {
  {
    // The updater takes the install, so Launch returns false and LaunchOrForward must be absent:
    // the core may not start while an update is being installed.
    ProbeLauncher handedOver;
    handedOver.updateNeeded = true;
    bool runInterface = false;
    EXPECT_FALSE(handedOver.Launch({""}, &runInterface));
    EXPECT_EQ(handedOver.calls,
              (std::vector<std::string>{"PendingUpdateAvailable", "StartUpdateInstall"}));
  }
  {
    // The updater cannot be given the install, so the start goes on as if there were no update,
    // with the user's command still intact.
    ProbeLauncher postponed;
    postponed.updateNeeded = true;
    postponed.installDelivered = false;
    bool runInterface = false;
    EXPECT_TRUE(postponed.Launch({"--command=x"}, &runInterface));
    EXPECT_EQ(postponed.calls,
              (std::vector<std::string>{"PendingUpdateAvailable", "StartUpdateInstall",
                                        "LaunchOrForward(x|--command=x)"}));
  }
}

// The flag is on unless the word right after the first "--overlay" is exactly "no". A missing
// value, "maybe" and "No" leave it on, and in "no" followed by a second "--overlay yes" the first
// pair decides.
TEST(AppLauncherModes, OverlayWordDecidesTheOverlayFlag) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{""}, true},
      {{"--overlay", "no"}, false},
      {{"--overlay", "yes"}, true},
      {{"--overlay", "maybe"}, true},
      {{"--overlay"}, true},
      {{"--overlay", "No"}, true},
      {{"--overlay", "no", "--overlay", "yes"}, false},
  };
  for (const auto& [words, enabled] : cases) {
    ProbeLauncher launcher;
    bool runInterface = false;
    // The flag is taken from the words during Launch, so it can be read only afterwards. The
    // result of Launch does not matter here.
    launcher.Launch(words, &runInterface);
    EXPECT_EQ(launcher.IsOverlayEnabled(), enabled) << words.size();
  }
}

}  // namespace

// ---- Real launcher processes -----------------------------------------------------------------

namespace {

// Also the expected argv[0]: the launcher starts the core by its full path, so the expected
// command lines below begin with this value.
const std::string kCore = testsupport::BinPath("velnor-core");

std::string SettingsPath() { return Dirs().data + "/Velnor/settings.conf"; }

void WriteSettings(const std::string& text) {
  // Does nothing when the folder is already there, so a test can write the settings again for each
  // of its cases.
  std::filesystem::create_directories(Dirs().data + "/Velnor");
  WriteFile(SettingsPath(), text);
}

Json::Value ReadSettings() {
  const std::string text = ReadFile(SettingsPath());
  Json::Value document;
  ParseJsonBody(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &document);
  return document;
}

// The updater of a plain start; it answers at once, so the start does not wait for it.
class Updater : public RecordingPipe {
 public:
  explicit Updater(bool updateNeeded) : RecordingPipe(kUpdaterPipe) {
    Json::Value reply(Json::objectValue);
    reply["update_needed"] = updateNeeded;
    // The reply is set before Serve, so that even the first launcher to connect finds an answer.
    SetReply("is_update_needed", reply);
    Serve();
  }
};

class LauncherProcess : public ::testing::Test {
 protected:
  // The log pipe has to be served before a launcher runs, or the records it forwards early would
  // have no receiver.
  void SetUp() override { log_.Serve(); }
  void TearDown() override { EXPECT_TRUE(StartedCore::Stop()); }

  // Ends the stand-in of the last case and forgets its record, for the next case.
  void NextCase() {
    // Stop comes before the removal because it finds the processes to end by the pids in that
    // record.
    ASSERT_TRUE(StartedCore::Stop());
    // WaitForArgv returns the first recorded line, so an old record would be taken for the next
    // case's core.
    std::filesystem::remove(testsupport::CoreRecordPath());
  }

  // Keeps its lines for the whole test, across NextCase too. A text waited for must therefore be
  // one that an earlier launch in the same test could not have logged.
  LogRecorder log_;
};

// The words and extra environment of one launch, the complete argv the core must receive, and
// whether the updater is asked on the way.
struct CoreArgvCase {
  std::vector<std::string> words;
  std::map<std::string, std::string> env;
  std::vector<std::string> argv;
  bool asksUpdater;
};

// The core always gets "--no-service" first here, then the command, then "--login-start". That
// last argument can come from the word or from VELNOR_LOGIN_START=1, and the two must give the
// same result.
TEST_F(LauncherProcess, CoreCommandLineFollowsTheWords) {
  Updater updater(false);
  const std::vector<CoreArgvCase> cases = {
      {{}, {}, {kCore, "--no-service"}, true},
      {{"velnor://join?room=abc"}, {}, {kCore, "--no-service", "--command=\"join?room=abc\""}, false},
      {{"--command=\"join?x\"", "--login-start"}, {},
       {kCore, "--no-service", "--command=\"join?x\"", "--login-start"}, true},
      {{}, {{"VELNOR_LOGIN_START", "1"}}, {kCore, "--no-service", "--login-start"}, true},
      {{"--wait-and-restart", "--command=abc", "--set-autostart"}, {},
       {kCore, "--no-service", "--command=abc"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(empty)" : c.words.front());
    // One updater serves all the cases, so its count keeps rising and only the growth during this
    // launch says whether it was asked.
    const std::size_t asked = updater.Received().size();
    std::map<std::string, std::string> env = CoreWithoutGui();
    env.insert(c.env.begin(), c.env.end());
    EXPECT_EQ(RunGui(c.words, env).code, 0);
    // The launcher may end before the core has written its record, hence the wait. If no record
    // comes, the empty optional differs from any expected argv and the check fails.
    EXPECT_EQ(StartedCore::WaitForArgv(), c.argv);
    EXPECT_EQ(updater.Received().size() - asked, c.asksUpdater ? 1u : 0u);
    NextCase();
  }
  Json::Value expected(Json::objectValue);
  expected["type"] = "is_update_needed";
  // Must equal the version the launcher reports about itself, so a version change there needs the
  // same change here.
  expected["current_version"] = "3.7.2";
  // An assertion that stops the test, as front() on an empty list is undefined.
  ASSERT_FALSE(updater.Received().empty());
  EXPECT_EQ(updater.Received().front(), expected);
  // "--set-autostart" as the last word changes nothing.
  EXPECT_FALSE(std::filesystem::exists(Dirs().config + "/autostart/velnor.desktop"));
}

TEST_F(LauncherProcess, AutostartWordWritesTheLogOnEntry) {
  Updater updater(false);
  EXPECT_EQ(RunGui({"--set-autostart", "true"}, CoreWithoutGui()).code, 0);
  const std::string entry = ReadFile(Dirs().config + "/autostart/velnor.desktop");
  EXPECT_NE(entry.find(testsupport::BinPath("velnor-gui")), std::string::npos) << entry;
  // Writing the entry is not a mode of its own: the same launch still goes on to start the core.
  EXPECT_TRUE(StartedCore::WaitForArgv().has_value());
}

TEST_F(LauncherProcess, CoreThatCannotBeStartedFailsTheLaunch) {
  // velnor-gui alone in a folder: there is no velnor-core beside it.
  const std::string folder = Dirs().root + "/alone";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(testsupport::BinPath("velnor-gui"), folder + "/velnor-gui");
  Updater updater(false);
  GuiRunOptions how;
  how.program = folder + "/velnor-gui";
  EXPECT_EQ(RunGui({"velnor:x"}, how).code, 1);
  // WaitFor compares whole lines, so the path, the argument order and the quoting must all match.
  // The link "velnor:x" shows up as the command "x" in quotes.
  EXPECT_TRUE(log_.WaitFor("Could not start \"" + folder + "/velnor-core\" --no-service --command=\"x\""));
}

TEST_F(LauncherProcess, PendingUpdateHandedToTheUpdaterStartsNoCore) {
  Updater updater(true);
  // Exit code 1 although nothing failed: handing over the install makes Launch return false, and
  // the process reports that like any launch that did not go through.
  EXPECT_EQ(RunGui({}, CoreWithoutGui()).code, 1);
  EXPECT_TRUE(updater.WaitForCount(2));
  EXPECT_EQ(updater.Types(), (std::vector<std::string>{"is_update_needed", "start_update_install"}));
  EXPECT_EQ(updater.Received().back(), Message("start_update_install"));
  // The launcher has ended after handing over the install, so any core it spawned exists; the
  // short wait gives such a core the time to write its record, which must stay absent.
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(std::filesystem::exists(testsupport::CoreRecordPath()));
}

TEST_F(LauncherProcess, UpdaterThatCannotTakeTheInstallRequestPostponesIt) {
  Updater updater(true);
  // The pipe answers the question and then disappears, so the install request that follows finds
  // no server.
  updater.VanishAfter("is_update_needed");
  EXPECT_EQ(RunGui({}, CoreWithoutGui()).code, 0);
  EXPECT_TRUE(log_.WaitFor("AppLauncher::Launch: unable to contact the updater service to start "
                           "the update. Postpone it until next restart."));
  EXPECT_EQ(StartedCore::WaitForArgv(), (std::vector<std::string>{kCore, "--no-service"}));
  // Only the question was recorded. This confirms that the install request was lost and that the
  // core did not start for some other reason.
  EXPECT_EQ(updater.Types(), (std::vector<std::string>{"is_update_needed"}));
}

TEST_F(LauncherProcess, UpdaterAbsentOrGarbledMeansNoPendingUpdate) {
  const std::string failed =
      "AppLauncher::PendingUpdateAvailable failed: unable to retrieve information from the "
      "updater service";
  // No updater pipe exists yet in this test, so the question itself fails. The launch must still
  // succeed.
  EXPECT_EQ(RunGui({}, CoreWithoutGui()).code, 0);
  EXPECT_TRUE(log_.WaitFor(failed));
  EXPECT_TRUE(StartedCore::WaitForArgv().has_value());
  // Clears the first core's record; otherwise the second WaitForArgv would be satisfied by it at
  // once.
  NextCase();

  RecordingPipe garbled(kUpdaterPipe);
  Json::Value reply(Json::objectValue);
  // A string where a boolean is expected. It must be refused and not converted, since reading
  // "yes" as true would start an install.
  reply["update_needed"] = "yes";
  garbled.SetReply("is_update_needed", reply);
  garbled.Serve();
  EXPECT_EQ(RunGui({}, CoreWithoutGui()).code, 0);
  EXPECT_TRUE(StartedCore::WaitForArgv().has_value());
  EXPECT_EQ(garbled.Types(), (std::vector<std::string>{"is_update_needed"}));
  EXPECT_TRUE(log_.WaitFor("AppLauncher: updater reply refused: member \"update_needed\" is not a boolean"));
}

TEST_F(LauncherProcess, StopAsksTheCoreToStopItsService) {
  // The test plays the core on its service pipe. As a local object it is destroyed before
  // TearDown, in which Stop looks for a pipe of the same name.
  RecordingPipe core(kServicePipe);
  core.Serve();
  EXPECT_EQ(RunGui({"--config", "--stop"}).code, 0);
  Json::Value expected = Message("stop_service");
  expected["need_reply"] = false;
  EXPECT_TRUE(core.WaitForCount(1));
  EXPECT_EQ(core.Received(), std::vector<Json::Value>{expected});
  // "--stop" wins over "--config", so the configuration step must not have created a settings
  // file.
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(LauncherProcess, StopWithoutACoreFails) {
  EXPECT_EQ(RunGui({"--stop"}).code, 1);
  EXPECT_TRUE(log_.WaitFor("Close service: failed."));
}

// Holds the single-instance lock args[0] until killed; creates args[1] once it holds it.
VELNOR_CHILD(hold_lock) {
  SingleInstanceHelper lock;
  // On failure the child ends without creating the file, and the test's wait for that file fails
  // instead of going on without a held lock.
  if (!lock.Acquire(args.at(0)) || lock.AnotherInstanceHolds()) return 2;
  WriteFile(args.at(1), "held");
  // pause returns after a handled signal, so the loop is what keeps the lock held until the
  // process is killed.
  for (;;) pause();
}

TEST_F(LauncherProcess, WaitAndRestartWaitsForTheLocksToComeFree) {
  const std::string held = Dirs().root + "/held";
  testsupport::ChildProcess holder;
  ASSERT_TRUE(holder.StartChild("hold_lock", {"gui", held}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return std::filesystem::exists(held); }, 20s));

  testsupport::SpawnOptions options;
  options.env = CoreWithoutGui();
  testsupport::ChildProcess launcher;
  // Started directly and not through RunGui, which would block until the launcher ends, while the
  // lock is released only further down.
  ASSERT_TRUE(launcher.Start(testsupport::BinPath("velnor-gui"), {"--wait-and-restart"}, options));
  // Well below the five seconds after which the launcher gives up waiting, so it must still be
  // running here and no core may have been recorded.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(launcher.Running());
  EXPECT_FALSE(std::filesystem::exists(testsupport::CoreRecordPath()));

  holder.Kill();
  // Waiting for the killed holder makes sure it is gone before the launcher's own deadline starts.
  holder.Wait();
  EXPECT_EQ(launcher.Wait(20s), 0);
  EXPECT_EQ(StartedCore::WaitForArgv(), (std::vector<std::string>{kCore, "--no-service"}));
}

TEST_F(LauncherProcess, WaitAndRestartGivesUpAfterFiveSeconds) {
  const std::string held = Dirs().root + "/held";
  testsupport::ChildProcess holder;
  // This holder takes the "core" lock where the previous test took "gui", so the two tests
  // together show that the launcher waits for both.
  ASSERT_TRUE(holder.StartChild("hold_lock", {"core", held}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return std::filesystem::exists(held); }, 20s));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunGui({"--wait-and-restart"}, CoreWithoutGui()).code, 0);
  // Only a lower limit is checked: a slow machine makes the launch longer, which must not fail the
  // test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);
  // The launch went on: a core was started (it finds the lock held and hands over).
  EXPECT_TRUE(StartedCore::WaitForArgv().has_value());
}

}  // namespace

// ---- First configuration -----------------------------------------------------------------------

namespace {

// One configuration line with its exit code. The expected object is compared as parsed JSON, so
// member order and spacing do not matter.
struct ConfigCase {
  std::vector<std::string> words;
  int code;
  const char* server;  // the expected "server" object; null: the file is left as it was
};

TEST(FirstConfiguration, AcceptedValuesReachSettingsAndRejectedOnesChangeNothing) {
  // Holds a section besides "server" and an old url, so that the rows can show what an accepted
  // line keeps as well as what it changes.
  const std::string before = "{\"misc\":{\"launch_as_service\":false},\"server\":{\"url\":\"old\"}}";
  // One bad value refuses the whole line: a valid user_email beside room_name=ab changes nothing.
  // Words before "--config" do not count, and unknown names, words without "=" and an empty name
  // are skipped. A repeated name takes its last value. A value ends at a second "=", so url=a=b
  // stores "a". A room name of 32 characters is accepted and one of 33 refused.
  const std::vector<ConfigCase> cases = {
      {{"--config", "user_email=first.last@example.com", "room_name=ab"}, 1, nullptr},
      {{"--config", "automatically_sign_in=yes"}, 1, nullptr},
      {{"--config", "user_email=nobody@localhost"}, 1, nullptr},
      {{"--config", "user_email=o'brien@example.com"}, 1, nullptr},
      // U+2019 is admitted; a space (the pattern misread as "\x20" "19") is refused.
      {{"--config", "user_email=o brien@example.com"}, 1, nullptr},
      {{"--config", "user_email=o\xE2\x80\x99" "brien@example.com"},
       0,
       "{\"url\":\"old\",\"user_email\":\"o\xE2\x80\x99" "brien@example.com\"}"},
      {{"--config", "user_email=19 @example.com"}, 1, nullptr},
      {{"--config", "room_name=" + std::string(33, 'a')}, 1, nullptr},
      {{"--config", "room_name=with space"}, 1, nullptr},
      {{"--config", "automatically_sign_in=false", "url=", "verbose", "colour=blue", "=x",
        "room_name=first.room", "room_name=Second_Room-2"},
       0,
       R"({"automatically_sign_in":false,"room_name":"Second_Room-2","url":""})"},
      {{"url=ignored", "--config", "url=a=b", "user_email=a+b@mail.example-1.org"},
       0,
       R"({"url":"a","user_email":"a+b@mail.example-1.org"})"},
      {{"--config", "room_name=" + std::string(32, 'z'), "--config", "url=x"},
       0,
       R"({"room_name":"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz","url":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    // Accepted rows rewrite the file, so each row starts again from the same text.
    WriteSettings(before);
    // Made readable to others on purpose: the 0600 found at the end can then only come from the
    // launcher's save.
    chmod(SettingsPath().c_str(), 0644);
    EXPECT_EQ(RunGui(c.words).code, c.code);
    if (!c.server) {
      // Compared as raw text, so even a rewrite with the same values but another layout would
      // count as a change.
      EXPECT_EQ(ReadFile(SettingsPath()), before);
      continue;
    }
    Json::Value server;
    ASSERT_TRUE(ParseJsonBody(reinterpret_cast<const uint8_t*>(c.server), strlen(c.server), &server));
    const Json::Value document = ReadSettings();
    EXPECT_EQ(document["server"], server) << ReadFile(SettingsPath());
    // The save must carry over sections the command line does not touch.
    EXPECT_EQ(document["misc"]["launch_as_service"], false);
    struct stat st {};
    ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// The test itself writes no settings beforehand, so the launcher has to create the file and give
// it owner-only rights from its own defaults.
TEST(FirstConfiguration, MissingFileIsCreatedPrivate) {
  EXPECT_EQ(RunGui({"--config", "url=https://velnor.example"}).code, 0);
  EXPECT_EQ(ReadSettings()["server"]["url"], "https://velnor.example");
  struct stat st {};
  ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// One test for both, as the secret store is shared by every test of the session.
TEST(FirstConfiguration, PasswordsGoToTheSecretStoreNotTheFile) {
  std::unique_ptr<SecretStore> store = MakeSecretStore();
  // A trial write tells whether a secret store can be reached at all; without one the test is
  // skipped, not failed.
  if (!store->Put("launcher-test-probe", "x")) GTEST_SKIP() << "no Secret Service here";
  store->Remove("launcher-test-probe");
  // The store outlives single tests, so entries of an earlier run are removed first. Otherwise the
  // check that nothing was stored could find an old one.
  store->Remove("server-password");
  store->Remove("server-password-admin");

  // A rejected word later on the line stores nothing.
  std::string stored;
  // The password is valid and comes first, the room name after it is refused. Nothing may be
  // stored until every word on the line has been accepted.
  EXPECT_EQ(RunGui({"--config", "password=valid.pass", "room_name=ab"}).code, 1);
  EXPECT_FALSE(store->Get("server-password", stored));

  // The process id makes the values differ between runs, so a leftover entry cannot pass for the
  // one stored now.
  const std::string password = "abc.def_" + std::to_string(getpid());
  const std::string admin = "Admin-" + std::to_string(getpid());
  // Starts with a password in the file itself: the launcher must also take out the old clear text,
  // not just avoid writing the new one.
  WriteSettings(R"({"server":{"password":"left-in-clear","room_name":"kept.room"}})");
  EXPECT_EQ(RunGui({"--config", "password=" + password, "password_admin=" + admin}).code, 0);

  const std::string text = ReadFile(SettingsPath());
  // Searches the raw text, so a password written under any member name would be found, not only
  // one under "password".
  EXPECT_EQ(text.find(password), std::string::npos) << text;
  EXPECT_EQ(text.find(admin), std::string::npos) << text;
  EXPECT_EQ(text.find("left-in-clear"), std::string::npos) << text;
  const Json::Value server = ReadSettings()["server"];
  EXPECT_FALSE(server.isMember("password"));
  EXPECT_FALSE(server.isMember("password_admin"));
  // An unrelated member is kept. It also shows that the file was parsed, without which the two
  // missing members above would prove nothing.
  EXPECT_EQ(server["room_name"], "kept.room");

  EXPECT_TRUE(store->Get("server-password", stored));
  EXPECT_EQ(stored, password);
  EXPECT_TRUE(store->Get("server-password-admin", stored));
  EXPECT_EQ(stored, admin);
  store->Remove("server-password");
  store->Remove("server-password-admin");
}

}  // namespace

// ---- Service mode ------------------------------------------------------------------------------

namespace {

std::string ServiceArgsPath() {
  // Both the test and the service process work out this path, so they must see the same
  // VELNOR_RUNTIME_DIR to meet at the same file.
  const char* runtime = std::getenv("VELNOR_RUNTIME_DIR");
  return std::string(runtime ? runtime : "/tmp") + "/service-args.json";
}

// The core's service: records the arguments it was started with and runs until stopped.
VELNOR_CHILD(service_body) {
  Json::Value words(Json::arrayValue);
  for (const auto& word : args) words.append(word);
  // Written under another name and then renamed: the rename puts the finished file in place in one
  // step, so a waiting test cannot read half of it.
  WriteFile(ServiceArgsPath() + ".tmp", WriteCompactJson(words));
  std::filesystem::rename(ServiceArgsPath() + ".tmp", ServiceArgsPath());
  for (;;) pause();
}

std::optional<Json::Value> WaitForServiceArgs() {
  Json::Value words;
  const bool found = testsupport::WaitFor(
      [&] {
        const std::string text = ReadFile(ServiceArgsPath());
        // An absent or empty file means the service has not reported yet, so the wait goes on
        // until the text parses or 20 seconds have passed.
        return !text.empty() &&
               ParseJsonBody(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &words);
      },
      20s, 20ms);
  if (!found) return std::nullopt;
  return words;
}

Json::Value Words(const std::vector<std::string>& words) {
  Json::Value array(Json::arrayValue);
  for (const auto& word : words) array.append(word);
  return array;
}

// Service mode as an administrator: the core runs as the service "velnor" of our service
// manager, played by this test program.
class ServiceMode : public LauncherProcess {
 protected:
  void SetUp() override {
    // Skips before the base class sets anything up, which is why TearDown has to make the same
    // check.
    if (geteuid() != 0) GTEST_SKIP() << "service mode is taken as an administrator (root)";
    LauncherProcess::SetUp();
    WriteSettings(R"({"misc":{"launch_as_service":true}})");
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    // The service's program is this test binary, started with the words that run service_body.
    // readlink adds no terminating zero, so the string is built from the returned length.
    ASSERT_TRUE(InstallService("velnor", std::string(self, static_cast<std::size_t>(length)),
                               kServiceDemandStart, {"--velnor-child", "service_body"}));
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp skipped the test, and then there is no service to
    // stop.
    if (geteuid() != 0) return;
    // The leading :: picks the service manager's function. The service is stopped before the base
    // class ends the cores.
    EXPECT_TRUE(::StopService("velnor"));
    LauncherProcess::TearDown();
  }
  static int State() {
    int state = 0;
    QueryServiceState("velnor", state);
    return state;
  }
};

TEST_F(ServiceMode, StoppedServiceIsStartedWithTheCommandArgument) {
  Updater updater(false);
  EXPECT_EQ(RunGui({}).code, 0);
  // The command argument is passed even when there is no command, as an empty string, so the
  // service gets two arguments in both cases.
  EXPECT_EQ(WaitForServiceArgs(), Words({"--service_manual_start", ""}));
  EXPECT_EQ(State(), kServiceRunning);
  // A running service would be handed the link instead of being started, so it has to be stopped
  // before the second launch.
  ASSERT_TRUE(::StopService("velnor"));
  // Without the removal, WaitForServiceArgs would return the arguments of the first start.
  std::filesystem::remove(ServiceArgsPath());

  EXPECT_EQ(RunGui({"velnor://join?room=abc"}).code, 0);
  EXPECT_EQ(WaitForServiceArgs(), Words({"--service_manual_start", "--command=\"join?room=abc\""}));
  // Two launches but one question: the second carries a link, which skips the updater.
  EXPECT_EQ(updater.Types(), std::vector<std::string>{"is_update_needed"});
}

TEST_F(ServiceMode, RunningServiceHandsTheLinkToTheRunningClient) {
  ASSERT_TRUE(StartServiceWithArgument("velnor", ""));
  // Waits until the service body really runs, so that the launcher meets a running service and not
  // one still starting.
  ASSERT_TRUE(WaitForServiceArgs().has_value());
  RecordingPipe client(kApplicationPipe);
  client.Serve();

  EXPECT_EQ(RunGui({"velnor://join?room=abc"}).code, 0);
  Json::Value command = Message("command");
  command["command"] = "join?room=abc";
  // Each message is a connection of its own: the server may take them in either order.
  EXPECT_TRUE(client.WaitForCount(2));
  EXPECT_THAT(client.Received(),
              ::testing::UnorderedElementsAre(Message("second_launch_display_gui"), command));

  // Without a payload only the display request goes.
  EXPECT_EQ(RunGui({"--wait-and-restart"}).code, 0);
  EXPECT_TRUE(client.WaitForCount(3));
  EXPECT_EQ(client.Received().back(), Message("second_launch_display_gui"));
  // With the service running, no core may be started directly beside it.
  EXPECT_FALSE(std::filesystem::exists(testsupport::CoreRecordPath()));
}

// Nobody serves the application pipe here. The failed message is logged but does not change the
// exit code, as the service itself is running.
TEST_F(ServiceMode, HandOverThatFindsNoClientStillSucceeds) {
  ASSERT_TRUE(StartServiceWithArgument("velnor", ""));
  EXPECT_EQ(RunGui({"velnor:x"}).code, 0);
  EXPECT_TRUE(log_.WaitFor("Velnor_Application_CP IPCClient send message: failed."));
}

TEST_F(ServiceMode, ServiceThatCannotBeReadOrStartedFails) {
  GuiRun run = RunGui({"velnor:x", "--service", "missing"});
  EXPECT_EQ(run.code, 1);
  // Both failures in this test exit with 1, so the exact error text is what tells a status that
  // cannot be read from a start that fails.
  EXPECT_EQ(run.standardError, "Get service status: failed.\n");

  // A record whose program is gone cannot be started.
  const std::string program = Dirs().root + "/gone";
  // The program exists while the service is installed and is removed afterwards, so the record can
  // be read and only the start can fail.
  std::filesystem::copy_file("/bin/true", program);
  ASSERT_TRUE(InstallService("gone", program, kServiceDemandStart));
  std::filesystem::remove(program);
  run = RunGui({"velnor:x", "--service", "gone"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.standardError, "Start service: failed.\n");
}

TEST_F(ServiceMode, DisableServiceStartsTheCoreDirectlyInTheSameStart) {
  EXPECT_EQ(RunGui({"velnor:x", "--disable-service"}, CoreWithoutGui()).code, 0);
  EXPECT_EQ(StartedCore::WaitForArgv(),
            (std::vector<std::string>{kCore, "--no-service", "--command=\"x\""}));
  // The word changes the stored setting and takes effect in the same launch: the core starts
  // directly and the service stays stopped.
  EXPECT_EQ(ReadSettings()["misc"]["launch_as_service"], false);
  EXPECT_EQ(State(), kServiceStopped);
  struct stat st {};
  ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServiceMode, SetAutostartChangesTheServiceStartType) {
  ASSERT_TRUE(StartServiceWithArgument("velnor", ""));
  RecordingPipe client(kApplicationPipe);
  client.Serve();
  // "true" must give the automatic start type and the later "yes" must take it back to start on
  // demand. Running them in this order means the second launch has something to change.
  EXPECT_EQ(RunGui({"velnor:x", "--set-autostart", "true"}).code, 0);
  int startType = 0;
  ASSERT_TRUE(GetServiceStartType("velnor", startType));
  EXPECT_EQ(startType, kServiceAutoStart);
  EXPECT_EQ(RunGui({"velnor:x", "--set-autostart", "yes"}).code, 0);
  ASSERT_TRUE(GetServiceStartType("velnor", startType));
  EXPECT_EQ(startType, kServiceDemandStart);
  // In service mode the start type replaces the user's autostart entry, so no such file may
  // appear.
  EXPECT_FALSE(std::filesystem::exists(Dirs().config + "/autostart/velnor.desktop"));
}

}  // namespace

// ---- Service mode without administrator rights: pkexec ------------------------------------------

namespace {

// A user without administrator rights (nobody) with folders of its own, and a pkexec that
// records how it was called and answers with $FAKE_PKEXEC_EXIT.
class Elevation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    uid_ = testsupport::NobodyUid();
    // Others may pass through the test's root folder but not list it, which is enough for the
    // other user to reach its own folder inside.
    chmod(Dirs().root.c_str(), 0711);
    base_ = Dirs().root + "/nobody";
    for (const char* sub : {"run", "system", "home", "data/Velnor", "config", "state", "bin"}) {
      std::filesystem::create_directories(base_ + "/" + sub);
    }
    chmod((base_ + "/run").c_str(), 0700);
    WriteFile(base_ + "/data/Velnor/settings.conf", R"({"misc":{"launch_as_service":true}})");
    // Writes each argument on a line of its own and exits with the chosen code. It does not run
    // the command it is given, so nothing is really started as root.
    WriteFile(base_ + "/bin/pkexec",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_PKEXEC_RECORD\"\nexit \"$FAKE_PKEXEC_EXIT\"\n");
    chmod((base_ + "/bin/pkexec").c_str(), 0755);
    // Runs after all files are written, so that each of them changes owner. The iterator does not
    // visit base_ itself, hence the separate chown below.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base_)) {
      ASSERT_EQ(lchown(entry.path().c_str(), uid_, uid_), 0);
    }
    ASSERT_EQ(chown(base_.c_str(), uid_, uid_), 0);
  }
  void TearDown() override {
    // base_ stays empty when SetUp skipped, and there is nothing to end then.
    if (base_.empty()) return;
    // The stand-in started as nobody, if any.
    const std::vector<Json::Value> argv =
        testsupport::CoreRecordLines("argv", base_ + "/run/velnor-core-commands.jsonl");
    if (!argv.empty() && argv.front()["pid"].isInt()) {
      kill(argv.front()["pid"].asInt(), SIGTERM);
      EXPECT_TRUE(testsupport::WaitFor(
          [&] { return access((base_ + "/run/" + kServicePipe).c_str(), F_OK) != 0; }, 30s));
    }
  }

  // Runs the launcher as the other user with the given PATH. pkexecExit is what the fake pkexec
  // will exit with. The words hold a link, so no updater is asked.
  GuiRun Run(const std::string& pkexecExit, const std::string& path) {
    GuiRunOptions how;
    how.uid = uid_;
    how.standardErrorPath = base_ + "/stderr";
    how.env = {{"VELNOR_RUNTIME_DIR", base_ + "/run"}, {"VELNOR_SYSTEM_DATA_DIR", base_ + "/system"},
               {"HOME", base_ + "/home"}, {"XDG_DATA_HOME", base_ + "/data"},
               {"XDG_CONFIG_HOME", base_ + "/config"}, {"XDG_STATE_HOME", base_ + "/state"},
               {"PATH", path}, {"FAKE_PKEXEC_EXIT", pkexecExit},
               {"FAKE_PKEXEC_RECORD", base_ + "/pkexec-args"},
               {"VELNOR_CORE_STANDIN_ARGS", "--no-gui"}};
    // The shell in RunGui opens this file as the other user, so it is created here and handed over
    // before the launch.
    WriteFile(how.standardErrorPath, "");
    chown(how.standardErrorPath.c_str(), uid_, uid_);
    return RunGui({"velnor:x", "--service", "velnor"}, how);
  }
  Json::Value Settings() const {
    const std::string text = ReadFile(base_ + "/data/Velnor/settings.conf");
    Json::Value document;
    ParseJsonBody(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &document);
    return document;
  }
  // The fake comes first, so it is found before a pkexec installed on the system.
  std::string PathWithFakePkexec() const { return base_ + "/bin:/usr/bin:/bin"; }

  uid_t uid_ = 0;
  std::string base_;
};

// The root launcher gets the same words and a clean environment: the display and the session,
// never this user's folders (they could point root at files of the user's choosing).
TEST_F(Elevation, SameWordsGoThroughPkexecWithACleanEnvironment) {
  EXPECT_EQ(Run("0", PathWithFakePkexec()).code, 0);
  std::vector<std::string> lines;
  std::istringstream recorded(ReadFile(base_ + "/pkexec-args"));
  for (std::string line; std::getline(recorded, line);) lines.push_back(line);
  // The least a complete call can have: env, the program and its three words. It also guards
  // front() below.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "/usr/bin/env");
  // The program's path divides the record: what stands between env and it are assignments, what
  // follows are the launcher's words.
  const auto program = std::find(lines.begin(), lines.end(), testsupport::BinPath("velnor-gui"));
  ASSERT_NE(program, lines.end());
  EXPECT_EQ(std::vector<std::string>(program + 1, lines.end()),
            (std::vector<std::string>{"velnor:x", "--service", "velnor"}));
  const std::vector<std::string> environment(lines.begin() + 1, program);
  EXPECT_NE(std::find(environment.begin(), environment.end(), "VELNOR_ELEVATED_FOR_SERVICE=1"),
            environment.end());
  // Checked only where the test itself has a display, as otherwise there is nothing to pass on.
  if (const char* display = std::getenv("DISPLAY")) {
    EXPECT_NE(std::find(environment.begin(), environment.end(), std::string("DISPLAY=") + display),
              environment.end());
  }
  for (const std::string& assignment : environment) {
    for (const char* kept : {"XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "HOME=",
                             "PATH=", "VELNOR_SYSTEM_DATA_DIR=", "VELNOR_RUNTIME_DIR=",
                             "VELNOR_SYSTEM_RUNTIME_DIR="}) {
      // rfind with position 0 returns 0 only when the assignment begins with that name, so a match
      // inside a value does not count.
      EXPECT_NE(assignment.rfind(kept, 0), 0u) << assignment;
    }
  }
  // The elevated launcher is responsible for the service, so this one must leave the setting alone
  // and start no core of its own.
  EXPECT_EQ(Settings()["misc"]["launch_as_service"], true);
  EXPECT_FALSE(std::filesystem::exists(base_ + "/run/velnor-core-commands.jsonl"));
}

TEST_F(Elevation, RefusedElevationStartsTheCoreDirectly) {
  // 126 is treated as the user's refusal: service mode is switched off in the settings and the
  // core is started directly, still with the command from the link.
  GuiRun run = Run("126", PathWithFakePkexec());
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.standardError,
            "Elevation required to start Velnor as a service was refused, launching Velnor "
            "normally.\n");
  EXPECT_EQ(Settings()["misc"]["launch_as_service"], false);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return ReadFile(base_ + "/run/velnor-core-commands.jsonl").find("\"argv\"") != std::string::npos; },
      20s));
  // The record is JSON text, in which the quotes around x are escaped, so the searched text
  // contains the backslashes too.
  EXPECT_NE(ReadFile(base_ + "/run/velnor-core-commands.jsonl").find("--command=\\\"x\\\""),
            std::string::npos);
}

TEST_F(Elevation, ElevationThatFailsOrCannotBeAskedFailsTheLaunch) {
  // Unlike 126, 127 counts as a failure: the launch exits with 1 and the setting for service mode
  // is kept.
  EXPECT_EQ(Run("127", PathWithFakePkexec()).code, 1);
  EXPECT_EQ(Settings()["misc"]["launch_as_service"], true);
  // Without pkexec there is nobody to ask.
  std::filesystem::remove(base_ + "/bin/pkexec");
  // PATH is reduced to this one folder in the next run. The link keeps env available there, so
  // that pkexec is the only thing missing.
  std::filesystem::create_symlink("/usr/bin/env", base_ + "/bin/env");
  EXPECT_EQ(Run("0", base_ + "/bin").code, 1);
  EXPECT_FALSE(std::filesystem::exists(base_ + "/run/velnor-core-commands.jsonl"));
}

}  // namespace

namespace {

// The settings file is made private on its own descriptor: a link put in its place does not
// pass the chmod on to its target.
TEST(LauncherSettingsTest, MakingTheFilePrivateNeverFollowsALink) {
  const std::string folder = testsupport::Dirs().data + "/Velnor";
  std::filesystem::create_directories(folder);
  const std::string target = testsupport::Dirs().root + "/elsewhere";
  testsupport::WriteFile(target, "kept");
  // The target is readable to others, so a chmod that followed the link would show up as 0600 in
  // the check below.
  chmod(target.c_str(), 0644);
  // The link stands in place before the save, where the launcher expects its settings file.
  ASSERT_EQ(symlink(target.c_str(), (folder + "/settings.conf").c_str()), 0);
  JsonSettingsFile settings;
  settings.Set("misc", Json::Value(Json::objectValue));
  SaveUserSettings(settings);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The content must be untouched as well: the save may not write through the link any more than
  // the chmod may.
  EXPECT_EQ(testsupport::ReadFile(target), "kept");
}

}  // namespace
