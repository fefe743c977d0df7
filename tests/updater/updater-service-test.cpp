// The program's life: plain and service starts, the ways it stops, its log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <filesystem>

#include "common/foundation/services.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/updater-harness.h"

namespace {

using namespace updatertest;
namespace fs = std::filesystem;

constexpr char kServiceName[] = "VelnorUpdaterService";

// lstat looks at the path entry itself and opens nothing, so a socket file left behind by a dead
// process still counts as present. A failed lstat reads as absent.
bool PipeExists(const UpdaterPlaces& places) {
  struct stat st {};
  return lstat(places.Pipe().c_str(), &st) == 0;
}

// Whether `first` occurs in `text` and `second` after it.
bool InOrder(const std::string& text, const std::string& first, const std::string& second) {
  // The search for `second` begins past the end of `first`, so overlapping texts do not count.
  // Taking the earliest `first` is enough, because whatever follows a later one follows this one
  // too.
  const std::size_t at = text.find(first);
  return at != std::string::npos && text.find(second, at + first.size()) != std::string::npos;
}

class UpdaterServiceTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the key with the install path is written before a process is
  // started.
  void SetUp() override {
    Json::Value key(Json::objectValue);
    key["InstallPath"] = "/opt/velnor";
    WriteUpdaterKey(updater_.Places(), key);
  }

  std::string Log() const { return ReadLog(updater_.Places().LogFolder()); }

  Updater updater_;
};

// `message` is JSON text that goes through Message() before it is sent. `name` becomes the end of
// the gtest name, so it must be unique in the suite and hold only letters, digits or underscores.
struct StopCase {
  const char* name;
  const char* message;
  // True makes the test wait for an answer and compare it whole; false sends without asking for
  // one.
  bool replies;
};

class UpdaterStopServiceTest : public UpdaterServiceTest,
                               public ::testing::WithParamInterface<StopCase> {};

TEST_P(UpdaterStopServiceTest, StopServiceEndsTheProcessCleanly) {
  ASSERT_TRUE(updater_.Start());
  ASSERT_TRUE(updater_.WaitReady());
  Json::Value reply;
  if (GetParam().replies) {
    ASSERT_TRUE(Send(Message(GetParam().message), &reply));
    EXPECT_EQ(reply, Message(R"({"status":"ok"})"));
  } else {
    ASSERT_TRUE(Send(Message(GetParam().message)));
  }
  // Wait gives an optional exit code, and an empty optional is not equal to 0, so a process that
  // is still running fails here as well as one that ends with an error.
  EXPECT_EQ(updater_.Wait(), 0);
  EXPECT_FALSE(PipeExists(updater_.Places()));
  // The log is read only after the process has ended, so the lines of its shutdown can be expected
  // in it.
  const std::string log = Log();
  EXPECT_TRUE(InOrder(log, "UpdaterManager: SetStopping", "UpdaterManager: SetStopped"));
  // This line belongs to the SIGTERM path, tested below. Its absence shows that the message ended
  // the process without going through the signal.
  EXPECT_EQ(CountOf(log, "Windows Service is asked to be stopped..."), 0);
}

// A missing "need_reply" and an explicit false are separate cases with the same expectation: only
// true brings a reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, UpdaterStopServiceTest,
    ::testing::Values(StopCase{"Silent", R"({"type":"stop_service"})", false},
                      StopCase{"Flag", R"({"type":"stop_service","need_reply":true})", true},
                      StopCase{"NoFlag", R"({"type":"stop_service","need_reply":false})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterServiceTest, SigtermEndsTheProcessCleanly) {
  ASSERT_TRUE(updater_.Start());
  ASSERT_TRUE(updater_.WaitReady());
  // The signal is held back until the ready line is in the log, so it meets an updater that has
  // logged its whole start.
  ASSERT_TRUE(WaitForLog(updater_.Places().LogFolder(), "Updater ready"));
  updater_.Process().Kill(SIGTERM);
  EXPECT_EQ(updater_.Wait(), 0);
  EXPECT_FALSE(PipeExists(updater_.Places()));
  const std::string log = Log();
  EXPECT_TRUE(
      InOrder(log, "Windows Service is asked to be stopped...", "UpdaterManager: SetStopping"));
  EXPECT_TRUE(InOrder(log, "UpdaterManager: SetStopping", "UpdaterManager: SetStopped"));
}

TEST_F(UpdaterServiceTest, LogStartsWithTheMachineHeader) {
  ASSERT_TRUE(updater_.Start());
  ASSERT_TRUE(updater_.WaitReady());
  ASSERT_TRUE(Send(Message(R"({"type":"stop_service"})")));
  ASSERT_EQ(updater_.Wait(), 0);

  const std::vector<std::string> files = LogFiles(updater_.Places().LogFolder());
  // Exactly one file is required because files[0] is taken for the entire log below.
  ASSERT_EQ(files.size(), 1u);
  const std::string log = testsupport::ReadFile(files[0]);
  // rfind with position 0 can match only at index 0, which makes it a test for how the text
  // starts.
  EXPECT_EQ(log.rfind("Version Velnor updater: 1.0 ", 0), 0u) << log;
  // The header is cut at the first statement's " | UPDATER | " mark. Whatever that statement has
  // in front of the mark is still part of `header`, which does not disturb the searches below.
  const std::size_t firstStatement = log.find(" | UPDATER | ");
  ASSERT_NE(firstStatement, std::string::npos);
  const std::string header = log.substr(0, firstStatement);
  // The leading newline in each item demands that it opens a line of its own.
  for (const char* item : {"\nCPU type : ", "\nNumber of Cores: ", "\nPercent of memory in use: ",
                           "\nPhysical memory: Total(", "\nOS: "}) {
    EXPECT_NE(header.find(item), std::string::npos) << item;
  }
  // The updater has no display: it claims no monitors rather than zero of them.
  EXPECT_EQ(header.find("Monitor"), std::string::npos) << header;
  // Default settings: info and above, in "Logs" of the data folder.
  EXPECT_NE(log.find(" | UPDATER | INFO    | Updater ready\n"), std::string::npos);
  EXPECT_EQ(log.find(" | VERBOSE | "), std::string::npos);
}

TEST_F(UpdaterServiceTest, WithoutASwitchOutsideTheServiceManagerNothingRuns) {
  // No argument at all, the switch with one letter too many, and the switch in the wrong case: the
  // match must be exact, not by prefix and not blind to case.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--no-servicex"}, {"--No-Service"}}) {
    Updater updater;
    ASSERT_TRUE(updater.Start(args));
    EXPECT_EQ(updater.Wait(), 1);
    EXPECT_FALSE(PipeExists(updater.Places()));
  }
  // Nothing was started through updater_ itself. The counts of 3 rely on the three local updaters
  // writing to the same log folder that Log() reads.
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Version Velnor updater: "), 3);
  EXPECT_EQ(CountOf(log, "not started by the service manager"), 3);
}

TEST_F(UpdaterServiceTest, NoServiceSwitchCountsAnywhere) {
  // The switch stands between two other arguments, so looking at only the first or the last one
  // would miss it.
  ASSERT_TRUE(updater_.Start({"--verbose", "--no-service", "extra"}));
  ASSERT_TRUE(updater_.WaitReady());
  Json::Value reply;
  ASSERT_TRUE(Send(Message(R"({"type":"is_update_needed","current_version":"3.7.1"})"), &reply));
  EXPECT_EQ(reply, Message(R"({"update_needed":false})"));
  ASSERT_TRUE(Send(Message(R"({"type":"stop_service"})")));
  EXPECT_EQ(updater_.Wait(), 0);
}

TEST_F(UpdaterServiceTest, RunsUnderTheServiceManager) {
  // updater_ starts nothing in this test. The service manager launches the binary, and updater_
  // lends only its places and its ready check.
  ASSERT_TRUE(
      InstallService(kServiceName, testsupport::BinPath("velnor-updater"), kServiceDemandStart));
  ASSERT_TRUE(StartServiceWithArgument(kServiceName, ""));
  ASSERT_TRUE(updater_.WaitReady());
  int state = 0;
  ASSERT_TRUE(QueryServiceState(kServiceName, state));
  EXPECT_EQ(state, kServiceRunning);
  Json::Value reply;
  ASSERT_TRUE(Send(Message(R"({"type":"is_update_needed","current_version":"3.7.1"})"), &reply));
  EXPECT_EQ(reply, Message(R"({"update_needed":false})"));

  // The service manager's stop is SIGTERM.
  ASSERT_TRUE(StopService(kServiceName));
  // The state is read once, without polling, so the test relies on StopService returning after the
  // service has ended.
  ASSERT_TRUE(QueryServiceState(kServiceName, state));
  EXPECT_EQ(state, kServiceStopped);
  EXPECT_FALSE(PipeExists(updater_.Places()));
  EXPECT_TRUE(
      InOrder(Log(), "Windows Service is asked to be stopped...", "UpdaterManager: SetStopped"));
}

TEST_F(UpdaterServiceTest, StopServiceEndsTheServiceToo) {
  ASSERT_TRUE(
      InstallService(kServiceName, testsupport::BinPath("velnor-updater"), kServiceDemandStart));
  ASSERT_TRUE(StartServiceWithArgument(kServiceName, ""));
  ASSERT_TRUE(updater_.WaitReady());
  Json::Value reply;
  ASSERT_TRUE(Send(Message(R"({"type":"stop_service","need_reply":true})"), &reply));
  EXPECT_EQ(reply["status"], "ok");
  // The process ends itself here and no call waits for it, so the service manager's view is polled
  // until it reports the service stopped.
  EXPECT_TRUE(testsupport::WaitFor(
      [] {
        int state = 0;
        return QueryServiceState(kServiceName, state) && state == kServiceStopped;
      },
      kDeadline));
  EXPECT_TRUE(WaitForLog(updater_.Places().LogFolder(), "UpdaterManager: SetStopped"));
}

// One updater per system runtime folder: a second one says why in one line and ends, and the
// first keeps its socket and serves on; its own stop then removes it.
TEST_F(UpdaterServiceTest, ASecondUpdaterOnTheSameFolderEndsAndLeavesTheFirstServing) {
  // Both updaters get the same places and so compete for one socket path.
  const UpdaterPlaces places = updater_.Places();
  Updater first(places);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.WaitReady());
  struct stat before {};
  ASSERT_EQ(lstat(places.Pipe().c_str(), &before), 0);

  Updater second(places);
  testsupport::SpawnOptions options;
  options.stderrPath = places.home + "/second-updater-stderr.txt";
  ASSERT_TRUE(second.Start({"--no-service"}, options));
  const std::optional<int> exit = second.Wait();
  // This must be an ASSERT: the next line reads *exit, which is undefined on an empty optional.
  ASSERT_TRUE(exit.has_value()) << "the second updater still runs";
  EXPECT_NE(*exit, 0);
  const std::string said = testsupport::ReadFile(options.stderrPath);
  EXPECT_EQ(CountOf(said, "\n"), 1) << said;
  EXPECT_NE(said.find("another velnor-updater already serves " + places.Pipe()),
            std::string::npos)
      << said;

  struct stat after {};
  ASSERT_EQ(lstat(places.Pipe().c_str(), &after), 0) << "the first updater's socket is gone";
  // The path existing is not enough. An updater that removed the socket and bound a new one would
  // leave the same name, usually with another inode number.
  EXPECT_EQ(after.st_ino, before.st_ino);
  Json::Value reply;
  ASSERT_TRUE(Send(Message(R"({"type":"is_update_needed","current_version":"3.7.1"})"), &reply));
  EXPECT_EQ(reply, Message(R"({"update_needed":false})"));
  ASSERT_TRUE(Send(Message(R"({"type":"stop_service"})")));
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_FALSE(PipeExists(places));
}

}  // namespace
