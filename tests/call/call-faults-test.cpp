// Faults during a call: the other peer vanishes without a word, and the PulseAudio server
// restarts under both peers.

#include <dirent.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "call-test-support.h"
#include "common/foundation/pipe-frame.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using namespace std::chrono_literals;
using calltest::CallTest;

// Every file under the runtime folder, by relative path (pipes, segments, events, logs).
std::set<std::string> RuntimeFiles(const std::string& dir = testsupport::Dirs().runtime,
                                   const std::string& prefix = "") {
  std::set<std::string> files;
  DIR* folder = opendir(dir.c_str());
  if (!folder) return files;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) {
      for (const std::string& inner : RuntimeFiles(dir + "/" + name, prefix + name + "/"))
        files.insert(inner);
    } else {
      files.insert(prefix + name);
    }
  }
  closedir(folder);
  return files;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

// The threads of `pid` whose scheduling policy is not the ordinary one: "name policy" each.
std::vector<std::string> ThreadsNotOrdinary(pid_t pid) {
  std::vector<std::string> found;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (!folder) return {"no " + tasks};
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string stat = testsupport::ReadFile(tasks + "/" + entry->d_name + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;  // the thread ended meanwhile
    // After the name: state is field 3, policy field 41.
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    for (int i = 3; i <= 41 && fields >> field; ++i) {
    }
    if (field != "0") {
      const size_t start = stat.find('(');
      found.push_back(stat.substr(start + 1, end - start - 1) + " " + field);
    }
  }
  closedir(folder);
  return found;
}

class CallFaultsTest : public CallTest {};

// WebRTC asks for real-time threads; where the stand-in may have them (root), its encoders
// would take every core of a small machine from the call's own threads.
TEST_F(CallFaultsTest, EveryThreadOfACallWithACameraRunsAtTheOrdinaryPolicy) {
  Json::Value extra(Json::objectValue);
  extra["camera"] = true;
  ASSERT_EQ(StartCall(extra)["status"], "ok");
  ASSERT_TRUE(WaitConnected()) << WriteCompactJson(Status());
  // B has decoded A's camera: both ends' coders run.
  const auto cameraFrames = [&] {
    const Json::Value status = Status();
    for (const Json::Value& sink : status["video"]["sinks"])
      if (sink["track"] == "camera") return sink["received"]["frames"].asUInt64();
    return uint64_t{0};
  };
  ASSERT_TRUE(testsupport::WaitFor([&] { return cameraFrames() > 10; }, 30s, 100ms))
      << WriteCompactJson(Status());
  std::string offenders;
  for (const std::string& thread : ThreadsNotOrdinary(core_.Process().Pid()))
    offenders += thread + "; ";
  EXPECT_EQ(offenders, "");
}

TEST_F(CallFaultsTest, APeerThatVanishesFailsTheLinkAndTheCallEndsLeavingNothingBehind) {
  const std::set<std::string> before = RuntimeFiles();
  Json::Value extra(Json::objectValue);
  extra["camera"] = true;
  ASSERT_EQ(StartCall(extra)["status"], "ok");
  ASSERT_TRUE(WaitConnected()) << WriteCompactJson(Status());
  // B's camera sink is there (no renderer listens here: it waits for one).
  ASSERT_TRUE(testsupport::WaitFor([&] { return Status()["video"]["sinks"].size() == 1; }, 20s,
                                   100ms))
      << WriteCompactJson(Status());
  EXPECT_NE(RuntimeFiles(), before);

  ASSERT_EQ(testsupport::CoreControl(R"({"type":"call_vanish","peer":"a"})")["status"], "ok");
  ASSERT_TRUE(testsupport::WaitFor([&] { return !Status()["running"].asBool(); }, 30s, 100ms))
      << WriteCompactJson(Status());
  EXPECT_EQ(Status()["ended_by"], "ice failed at b");
  const std::string log = testsupport::ReadFile(testsupport::Dirs().runtime +
                                                "/velnor-core-standin.log");
  EXPECT_NE(log.find("MediaCall: b lost its link, ICE disconnected"), std::string::npos);
  EXPECT_NE(log.find("CallPeer: b ICE kIceConnectionFailed"), std::string::npos);
  // The sinks' pipes and segments, and the camera's, are gone with the call.
  EXPECT_TRUE(testsupport::WaitFor([&] { return RuntimeFiles() == before; }, 5s, 50ms))
      << "left: " << Joined(RuntimeFiles()) << "\nbefore: " << Joined(before);
  // A new call starts after it.
  ASSERT_EQ(StartCall()["status"], "ok");
  EXPECT_TRUE(WaitConnected());
}

TEST_F(CallFaultsTest, APulseAudioRestartEndsEachStreamWithOneLineAndNothingElse) {
  ASSERT_EQ(StartCall()["status"], "ok");
  ASSERT_TRUE(WaitConnected()) << WriteCompactJson(Status());
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return Status()["peers"]["a"]["blocks"].asUInt64() > 100; }, 10s, 100ms));

  for (auto& player : players_) player->Kill(9);
  players_.clear();
  ASSERT_TRUE(pulse_.Restart());
  PrepareDevices();
  // Both peers' capture and playout threads end, each saying so once; the device does not
  // reopen by itself (the owner's restart is a device switch), and nothing else breaks.
  const char* captureEnded = "Recording error: capturing thread has ended pre-maturely";
  const char* playoutEnded = "kPlayoutError message posted: rendering thread has ended";
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return CountInCoreStderr(captureEnded) == 2 && CountInCoreStderr(playoutEnded) == 2; },
      10s, 100ms))
      << testsupport::ReadFile(CoreStderrPath());
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(CountInCoreStderr(captureEnded), 2);
  EXPECT_EQ(CountInCoreStderr(playoutEnded), 2);
  const Json::Value status = Status();
  ASSERT_EQ(status["status"], "ok");
  EXPECT_TRUE(core_.Running());
  EXPECT_TRUE(status["running"].asBool());
  EXPECT_TRUE(calltest::IsConnected(status["peers"]["b"])) << WriteCompactJson(status);
  EXPECT_EQ(testsupport::CoreControl(R"({"type":"call_stop"})")["status"], "ok");
}

}  // namespace
