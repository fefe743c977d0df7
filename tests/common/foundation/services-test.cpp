/*
 * Exercises service records and processes, start at log-on, and the machine-wide secure attention
 * policy against real files and processes. A service is a JSON record plus a pid file in the
 * services folder; the tests install this very program as the service, which then runs the
 * fake_service body and reports back through files in the data folder. Log-on start is checked
 * through the desktop entry, and the policy through the registry.json store. Service tests that
 * need the process itself wait for its report before they stop it, because only then are its
 * signal settings in place.
 */
#include "common/foundation/services.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "common/foundation/folders.h"
#include "common/foundation/machine-settings.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::PathExists;
using testsupport::ThisProgram;

using testsupport::ReadFile;
using testsupport::WaitFor;
using testsupport::WriteFile;

const std::string kService = "velnor-test-service";

std::string ServicesFolder() {
  // The data folder comes with its trailing slash, so names are simply appended. The mkdir result
  // is ignored because the folder usually exists already from an earlier call.
  const std::string folder = GetAppDataFolder() + "services/";
  mkdir(folder.c_str(), 0755);
  return folder;
}

// A service body: reports its arguments, session and the end it came to.
// args[0] = "ignore-term" makes it a service that does not honour the stop control.
VELNOR_CHILD(fake_service) {
  const std::string folder = GetAppDataFolder();
  const bool ignoreTerm = !args.empty() && args[0] == "ignore-term";
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  if (ignoreTerm) {
    signal(SIGTERM, SIG_IGN);
  } else {
    // Blocking comes before the report is written. A stop that arrives between the report and
    // sigwait then stays pending, whereas the default action would end the process before it could
    // write service-stopped.
    sigprocmask(SIG_BLOCK, &term, nullptr);
  }
  std::ostringstream report;
  for (const std::string& arg : args) report << arg << "\n";
  report << "session-leader=" << (getsid(0) == getpid()) << "\n";
  char cwd[PATH_MAX] = "";
  report << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  testsupport::WriteFile(folder + "service-report.tmp", report.str());
  // The tests wait for this name to exist and read it at once. Renaming a finished file means they
  // cannot catch a half-written report.
  rename((folder + "service-report.tmp").c_str(), (folder + "service-report").c_str());
  if (ignoreTerm) {
    for (;;) pause();
  }
  int signal = 0;
  sigwait(&term, &signal);
  testsupport::WriteFile(folder + "service-stopped", "SIGTERM");
  return 0;
}

class ServicesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A failed test must not leave a service behind.
    std::string pid;
    if (PathExists(ServicesFolder() + kService + ".pid")) {
      pid = ReadFile(ServicesFolder() + kService + ".pid");
      // The guard matters because the tests put garbage into this file: atoi gives 0 for text, and
      // kill with 0 would hit the test's own process group, while 1 is init and negative numbers
      // address groups.
      if (std::atoi(pid.c_str()) > 1) kill(std::atoi(pid.c_str()), SIGKILL);
    }
  }
  void Install(std::vector<std::string> extra = {}) {
    // The service is this test program, started again with the switch that selects a child body.
    // Extra arguments follow the body's name, and arguments given at start come after them, so
    // "ignore-term" becomes args[0] in the child. The ASSERT below leaves only this helper, not
    // the calling test.
    std::vector<std::string> arguments{"--velnor-child", "fake_service"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ASSERT_TRUE(InstallService(kService, ThisProgram(), kServiceDemandStart, arguments));
  }
  int State() {
    // The query's own result is checked as well, so a state of stopped cannot come from a failed
    // query that passes unnoticed.
    int state = 0;
    EXPECT_TRUE(QueryServiceState(kService, state));
    return state;
  }
};

TEST_F(ServicesTest, StartRunsTheServiceWithItsArgumentsAndStopEndsIt) {
  Install();
  EXPECT_EQ(State(), kServiceStopped);
  ASSERT_TRUE(StartServiceWithArgument(kService, "--mode two words"));
  EXPECT_TRUE(WaitFor([&] { return State() == kServiceRunning; }));
  ASSERT_TRUE(WaitFor([] { return PathExists(GetAppDataFolder() + "service-report"); },
                      std::chrono::seconds(30)));
  // The start switch is put before the caller's argument, and "--mode two words" arrives as one
  // argument with its spaces. The last two lines show a process detached from the caller's session
  // and working folder.
  EXPECT_EQ(ReadFile(GetAppDataFolder() + "service-report"),
            "--service_manual_start\n--mode two words\nsession-leader=1\ncwd=/\n");
  EXPECT_FALSE(StartServiceWithArgument(kService, "again")) << "already running";

  ASSERT_TRUE(StopService(kService));
  EXPECT_EQ(State(), kServiceStopped);
  // No waiting is needed here: the service writes this file before it exits, and a successful
  // StopService means that it has ended.
  EXPECT_EQ(ReadFile(GetAppDataFolder() + "service-stopped"), "SIGTERM");
  EXPECT_FALSE(PathExists(ServicesFolder() + kService + ".pid"));
  EXPECT_TRUE(StopService(kService)) << "a stopped service stays stopped";
}

TEST_F(ServicesTest, RecordIsPlainJsonBesideThePidFile) {
  Install();
  ASSERT_TRUE(StartServiceWithArgument(kService, ""));
  EXPECT_TRUE(WaitFor([&] { return State() == kServiceRunning; }));
  std::istringstream record(ReadFile(ServicesFolder() + kService + ".json"));
  Json::Value value;
  record >> value;
  Json::Value expected;
  expected["executable"] = ThisProgram();
  expected["start_type"] = kServiceDemandStart;
  expected["arguments"].append("--velnor-child");
  expected["arguments"].append("fake_service");
  // The whole value is compared, so an additional field would fail the test, as would a start
  // argument that found its way into the stored arguments.
  EXPECT_EQ(value, expected);
  const pid_t pid = std::atoi(ReadFile(ServicesFolder() + kService + ".pid").c_str());
  EXPECT_GT(pid, 1);
  EXPECT_EQ(getsid(pid), pid) << "the service leads its own session";
  ASSERT_TRUE(StopService(kService));
}

TEST_F(ServicesTest, StalePidFilesCountAsStopped) {
  Install();
  testsupport::ChildProcess other;
  ASSERT_TRUE(other.Start("/bin/sleep", {"60"}));
  // Until its exec the child is still this program, which is the record's executable.
  ASSERT_TRUE(WaitFor([&] {
    char target[PATH_MAX] = "";
    std::string link = "/proc/" + std::to_string(other.Pid()) + "/exe";
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // readlink does not terminate the target, so the string is built from the returned length.
    return n > 0 && std::string(target, n) != ThisProgram();
  }));
  // In turn: a live process running a different program, text that is no number, the pid of init,
  // and an empty file. The first shows that a living pid is not enough; the process also has to be
  // running the record's executable.
  for (const std::string& content :
       {std::to_string(other.Pid()), std::string("garbage"), std::string("1"), std::string("")}) {
    WriteFile(ServicesFolder() + kService + ".pid", content);
    EXPECT_EQ(State(), kServiceStopped) << content;
  }
  EXPECT_TRUE(StopService(kService));
  EXPECT_TRUE(other.Running()) << "a process that is not the service is never signalled";
}

TEST_F(ServicesTest, AServiceThatIgnoresStopOutlivesTheWait) {
  Install({"ignore-term"});
  ASSERT_TRUE(StartServiceWithArgument(kService, "x"));
  // The report is written after SIGTERM is set to ignored. Stopping earlier could still kill the
  // process and make the stop succeed.
  ASSERT_TRUE(WaitFor([] { return PathExists(GetAppDataFolder() + "service-report"); },
                      std::chrono::seconds(30)));
  // Running out of time gives false and does not escalate to a kill. The process therefore
  // survives this test's body, and TearDown ends it through the pid file.
  EXPECT_FALSE(StopService(kService, std::chrono::milliseconds(300)));
  EXPECT_EQ(State(), kServiceRunning);
  EXPECT_FALSE(RemoveService(kService)) << "a running service keeps its record";
}

TEST_F(ServicesTest, RefusedNamesRecordsAndExecutables) {
  int state = 0;
  EXPECT_FALSE(QueryServiceState("never-installed", state));
  EXPECT_FALSE(StartServiceWithArgument("never-installed", "x"));
  EXPECT_FALSE(StopService("never-installed"));
  for (const char* name : {"", "../escape", ".hidden", "a/b", "with space"}) {
    EXPECT_FALSE(InstallService(name, ThisProgram(), kServiceDemandStart)) << name;
  }
  EXPECT_FALSE(InstallService(kService, "relative/program", kServiceDemandStart));
  // The file exists and has an absolute path, so the missing execute bits are what must get it
  // refused.
  const std::string plain = testsupport::Dirs().root + "/plain-file";
  WriteFile(plain, "not a program");
  chmod(plain.c_str(), 0644);
  EXPECT_FALSE(InstallService(kService, plain, kServiceDemandStart));
  EXPECT_FALSE(InstallService(kService, "/usr/bin", kServiceDemandStart)) << "a folder";
  // The records are written directly, past the checks of InstallService: broken JSON, a relative
  // executable, a start type given as a string, and an argument that is a number. Reading has to
  // validate the types by itself.
  for (const std::string& record :
       {std::string("{"), std::string(R"({"executable":"rel","start_type":3,"arguments":[]})"),
        std::string(R"({"executable":"/bin/true","start_type":"3","arguments":[]})"),
        std::string(R"({"executable":"/bin/true","start_type":3,"arguments":[1]})")}) {
    WriteFile(ServicesFolder() + kService + ".json", record);
    EXPECT_FALSE(QueryServiceState(kService, state)) << record;
    EXPECT_FALSE(StartServiceWithArgument(kService, "x")) << record;
  }
  // A record others may write would decide what runs: refused.
  Install();
  // Install has just replaced the broken record with a good one, so the mode is the only thing
  // left to object to.
  chmod((ServicesFolder() + kService + ".json").c_str(), 0666);
  EXPECT_FALSE(QueryServiceState(kService, state));
}

// What decides what runs (possibly as root) is checked on what is read: no link in the way, no
// folder from / down that another user may change, and a program only root (or we) can change.
TEST_F(ServicesTest, RecordsAndProgramsOthersCouldChangeAreRefused) {
  const std::string root = testsupport::Dirs().root;
  const std::string program = root + "/program";
  WriteFile(program, "#!/bin/sh\nexit 0\n");
  chmod(program.c_str(), 0755);
  const std::string realData = root + "/real-data";
  mkdir(realData.c_str(), 0755);
  // Each spoil needs a mend that fully undoes it; otherwise the next case, or the final start,
  // would be refused for a leftover reason.
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::function<void()> mend;
  };
  const std::vector<Case> cases = {
      {"data folder reached through a link",
       [&] {
         symlink(realData.c_str(), (root + "/linked-data").c_str());
         setenv("VELNOR_SYSTEM_DATA_DIR", (root + "/linked-data").c_str(), 1);
       },
       [&] {
         setenv("VELNOR_SYSTEM_DATA_DIR", testsupport::Dirs().systemData.c_str(), 1);
         unlink((root + "/linked-data").c_str());
       }},
      {"a folder above writable by others",
       [&] { chmod(testsupport::Dirs().systemData.c_str(), 0777); },
       [&] { chmod(testsupport::Dirs().systemData.c_str(), 0755); }},
  };
  for (const Case& c : cases) {
    c.spoil();
    // Installing still succeeds in the spoiled state. The refusal belongs to the reading side,
    // since a folder can be changed after the record was written.
    ASSERT_TRUE(InstallService(kService, program, kServiceDemandStart)) << c.name;
    int state = 0;
    EXPECT_FALSE(QueryServiceState(kService, state)) << c.name;
    EXPECT_FALSE(StartServiceWithArgument(kService, "x")) << c.name;
    c.mend();
  }
  // The program itself: writable by others, or (as root) owned by another user.
  ASSERT_TRUE(InstallService(kService, program, kServiceDemandStart));
  // 0757 adds just the write bit for others to the accepted 0755.
  chmod(program.c_str(), 0757);
  EXPECT_FALSE(StartServiceWithArgument(kService, "x")) << "program writable by others";
  chmod(program.c_str(), 0755);
  if (geteuid() == 0) {
    // The mode is back at 0755, so ownership alone has to cause the refusal. Changing the owner
    // takes root, hence the condition around this step.
    ASSERT_EQ(chown(program.c_str(), testsupport::NobodyUid(), 0), 0);
    EXPECT_FALSE(StartServiceWithArgument(kService, "x")) << "program of another user";
    ASSERT_EQ(chown(program.c_str(), 0, 0), 0);
  }
  EXPECT_FALSE(PathExists(ServicesFolder() + kService + ".pid"));
  // The same record and program start once everything is restored, which shows that the refusals
  // above came from the spoiled conditions and not from the setup.
  ASSERT_TRUE(StartServiceWithArgument(kService, "x")) << "all mended";
}

TEST_F(ServicesTest, StartFailsWhenTheExecutableIsGone) {
  const std::string copy = testsupport::Dirs().root + "/program-copy";
  WriteFile(copy, "#!/bin/sh\nexit 0\n");
  chmod(copy.c_str(), 0755);
  ASSERT_TRUE(InstallService(kService, copy, kServiceDemandStart));
  // The program is removed only after installing, because InstallService checks the executable too
  // and the start has to notice the loss by itself.
  unlink(copy.c_str());
  EXPECT_FALSE(StartServiceWithArgument(kService, "x"));
  EXPECT_EQ(State(), kServiceStopped);
  EXPECT_TRUE(RemoveService(kService));
  int state = 0;
  EXPECT_FALSE(QueryServiceState(kService, state));
  // Removing a service that has no record any more counts as success, unlike querying it.
  EXPECT_TRUE(RemoveService(kService));
}

TEST_F(ServicesTest, StartTypeAndAutostartInServiceMode) {
  Install();
  int type = 0;
  ASSERT_TRUE(GetServiceStartType(kService, type));
  EXPECT_EQ(type, kServiceDemandStart);
  // Begins as the opposite of the expected answer, so a call that returns true without setting the
  // output is noticed.
  bool enabled = true;
  ASSERT_TRUE(IsAutostartEnabled(true, kService, enabled));
  EXPECT_FALSE(enabled);
  ASSERT_TRUE(SetAutostart(true, kService, true));
  ASSERT_TRUE(GetServiceStartType(kService, type));
  EXPECT_EQ(type, kServiceAutoStart);
  ASSERT_TRUE(IsAutostartEnabled(true, kService, enabled));
  EXPECT_TRUE(enabled);
  // Switching autostart off goes back to demand start, so the service can still be started by
  // hand.
  ASSERT_TRUE(SetAutostart(true, kService, false));
  ASSERT_TRUE(GetServiceStartType(kService, type));
  EXPECT_EQ(type, kServiceDemandStart);
  EXPECT_FALSE(SetAutostart(true, "never-installed", true));
  EXPECT_FALSE(IsAutostartEnabled(true, "never-installed", enabled));
}

// ---- start at log-on ----------------------------------------------------------------------------

std::string AutostartEntry() {
  return testsupport::Dirs().config + "/autostart/velnor.desktop";
}

TEST(AutostartTest, EntryStartsVelnorGuiFromTheProgramFolder) {
  const std::string command = BuildAutostartCommand();
  // The quotes keep the path one argument when the program folder contains spaces.
  EXPECT_EQ(command, "\"" + GetExecutableFolder() + "velnor-gui\" --login-start");
  bool enabled = true;
  ASSERT_TRUE(IsAutostartEnabled(false, "Velnor", enabled));
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(SetAutostart(false, "Velnor", false)) << "disabling a missing entry succeeds";

  ASSERT_TRUE(SetAutostart(false, "Velnor", true));
  const std::string entry = ReadFile(AutostartEntry());
  // rfind with position 0 can match only at the very beginning, which makes this a prefix test.
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  // The newlines on both sides make this match a whole line, not a longer command that merely
  // contains this one.
  EXPECT_NE(entry.find("\nExec=" + command + "\n"), std::string::npos);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  ASSERT_TRUE(IsAutostartEnabled(false, "Velnor", enabled));
  EXPECT_TRUE(enabled);

  ASSERT_TRUE(SetAutostart(false, "Velnor", false));
  EXPECT_FALSE(PathExists(AutostartEntry()));
  ASSERT_TRUE(IsAutostartEnabled(false, "Velnor", enabled));
  EXPECT_FALSE(enabled);
}

TEST(AutostartTest, OnlyTheExactCommandCountsAsEnabled) {
  const std::string command = BuildAutostartCommand();
  const std::string head = "[Desktop Entry]\nType=Application\nName=Velnor\n";
  // A trailing carriage return is tolerated. Another folder, a missing or additional argument,
  // either of the two switch-off keys, or an Exec line that stands in another group all make the
  // entry count as disabled, although the file exists and the query succeeds.
  const struct {
    std::string entry;
    bool enabled;
  } cases[] = {
      {head + "Exec=" + command + "\n", true},
      {head + "Exec=" + command + "\r\n", true},
      {head + "Exec=\"/opt/elsewhere/velnor-gui\" --login-start\n", false},
      {head + "Exec=\"" + GetExecutableFolder() + "velnor-gui\"\n", false},
      {head + "Exec=" + command + " --extra\n", false},
      {head + "Exec=" + command + "\nHidden=true\n", false},
      {head + "Exec=" + command + "\nX-GNOME-Autostart-enabled=false\n", false},
      {head + "\n[Desktop Action other]\nExec=" + command + "\n", false},
  };
  // The entries are written directly and not through SetAutostart, so nothing else here makes the
  // folder.
  mkdir((testsupport::Dirs().config + "/autostart").c_str(), 0700);
  for (const auto& c : cases) {
    WriteFile(AutostartEntry(), c.entry);
    bool enabled = !c.enabled;
    ASSERT_TRUE(IsAutostartEnabled(false, "Velnor", enabled)) << c.entry;
    EXPECT_EQ(enabled, c.enabled) << c.entry;
  }
}

TEST(AutostartTest, ConfigFolderIsMadeWhenMissing) {
  const std::string config = testsupport::Dirs().root + "/fresh-config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ASSERT_TRUE(SetAutostart(false, "Velnor", true));
  EXPECT_TRUE(PathExists(config + "/autostart/velnor.desktop"));
  EXPECT_FALSE(SetAutostart(false, "../Velnor", true));
  // With both variables gone there is no place to look for the entry. Both calls then report
  // failure, which is different from success with enabled set to false.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(SetAutostart(false, "Velnor", true));
  bool enabled = false;
  EXPECT_FALSE(IsAutostartEnabled(false, "Velnor", enabled));
}

// ---- secure attention policy
// ----------------------------------------------------------------------

std::optional<uint32_t> Policy() {
  uint32_t value = 0;
  // A missing value becomes nullopt, which keeps it apart from a stored 0; the cases below depend
  // on that difference.
  if (!MachineSettings().ReadDword(kSasPolicyKey, kSasPolicyValue, value)) return std::nullopt;
  return value;
}

std::optional<uint32_t> Backup() {
  uint32_t value = 0;
  if (!ReadSasBackup(value)) return std::nullopt;
  return value;
}

void SetPolicy(std::optional<uint32_t> value) {
  if (value) {
    ASSERT_TRUE(MachineSettings().WriteDword(kSasPolicyKey, kSasPolicyValue, *value));
  } else {
    ASSERT_TRUE(MachineSettings().DeleteValue(kSasPolicyKey, kSasPolicyValue));
  }
}

TEST(SasPolicyTest, EnableKeepsABackupAndDisableRestoresIt) {
  using Value = std::optional<uint32_t>;
  // Enabling sets the lowest bit and saves the earlier value only if that changes something: 2
  // becomes 3 with backup 2, while 3 stays 3 without a backup. Disabling turns the 3 back into 2
  // and drops the backup. If the policy was changed in between, say to 0, disabling leaves the 0
  // alone and still drops the backup. A policy that did not exist is saved as kSasBackupMissing,
  // so it can be deleted again and is not confused with 0.
  const struct {
    const char* what;
    Value initial;
    Value enabledPolicy, enabledBackup;
    bool adminChanges;
    Value adminValue;
    Value restoredPolicy, restoredBackup;
  } cases[] = {
      {"missing", std::nullopt, 1, kSasBackupMissing, false, {}, std::nullopt, std::nullopt},
      {"two", 2, 3, 2, false, {}, 2, std::nullopt},
      {"three", 3, 3, std::nullopt, false, {}, 3, std::nullopt},
      {"zero", 0, 1, 0, false, {}, 0, std::nullopt},
      {"admin set 0", std::nullopt, 1, kSasBackupMissing, true, 0, 0, std::nullopt},
      {"admin deleted", 2, 3, 2, true, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetPolicy(c.initial);
    // A backup left over from an earlier case would be taken for this one's.
    DeleteSasBackup();
    ASSERT_TRUE(SetSoftwareSasGeneration(true));
    EXPECT_EQ(Policy(), c.enabledPolicy);
    EXPECT_EQ(Backup(), c.enabledBackup);
    // A second enable finds the policy already at 3. Saving that over the backup of 2 would lose
    // the value to restore.
    ASSERT_TRUE(SetSoftwareSasGeneration(true)) << "enabling twice";
    EXPECT_EQ(Backup(), c.enabledBackup) << "the backup is written once";
    if (c.adminChanges) SetPolicy(c.adminValue);
    ASSERT_TRUE(SetSoftwareSasGeneration(false));
    EXPECT_EQ(Policy(), c.restoredPolicy);
    EXPECT_EQ(Backup(), c.restoredBackup);
  }
}

TEST(SasPolicyTest, ValuesUseTheWindowsNames) {
  ASSERT_TRUE(SetSoftwareSasGeneration(true));
  std::istringstream in(ReadFile(GetAppDataFolder() + "registry.json"));
  Json::Value store;
  in >> store;
  // The full key path is one flat member name in the store, backslashes included, and the value
  // name lies directly under it.
  const Json::Value& policy =
      store["HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System"]
           ["SoftwareSASGeneration"];
  const Json::Value& backup =
      store["HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor"]["SoftwareSASGenerationBefore"];
  ASSERT_TRUE(policy.isUInt() && backup.isUInt());
  EXPECT_EQ(policy.asUInt(), 1u);
  // The marker for a policy that was missing is the largest 32-bit value, so it has to be stored
  // as unsigned and read back that way.
  EXPECT_EQ(backup.asUInt(), 4294967295u);
  ASSERT_TRUE(SetSoftwareSasGeneration(false));
  EXPECT_EQ(Policy(), std::nullopt);
  EXPECT_TRUE(SetSoftwareSasGeneration(false)) << "disabling without a backup changes nothing";
  EXPECT_EQ(Policy(), std::nullopt);
}

VELNOR_CHILD(enable_sas) {
  // The exit code carries the result to the parent, with 1 for a refused change.
  return SetSoftwareSasGeneration(args.at(0) == "true") ? 0 : 1;
}

TEST(SasPolicyTest, WithoutWriteAccessNothingChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  // Seeds the store while still root, so there is a file with known contents to compare
  // afterwards.
  SetPolicy(2);
  const std::string before = ReadFile(GetAppDataFolder() + "registry.json");
  for (const std::string& path :
       {testsupport::Dirs().root, testsupport::Dirs().systemData, GetAppDataFolder()}) {
    // Others may now enter these folders but not write to them, so the child gets as far as the
    // store and fails on the missing write access.
    chmod(path.c_str(), 0755);
  }
  testsupport::SpawnOptions options;
  options.uid = testsupport::NobodyUid();
  for (const char* enable : {"true", "false"}) {
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.StartChild("enable_sas", {enable}, options));
    EXPECT_EQ(child.Wait(), 1) << enable;
  }
  // Comparing the whole text also catches a rewrite that keeps the policy but alters something
  // else in the store.
  EXPECT_EQ(ReadFile(GetAppDataFolder() + "registry.json"), before);
}

}  // namespace
