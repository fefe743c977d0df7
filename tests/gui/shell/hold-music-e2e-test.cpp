// The running interface hears the core's "peer_connecting" in its hold music; on a private
// PulseAudio the music plays on the core's current output, moves with it and ends with the
// setting.

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/named-event.h"
#include "common/foundation/pipe-names.h"
#include "launcher-test-support.h"
#include "support/core-standin.h"
#include "support/private-pulse.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

bool CoreLogHas(const std::string& text) {
  const std::string log = testsupport::ReadFile(Dirs().runtime + "/velnor-core.log");
  return log.find("\"" + text + "\"") != std::string::npos;
}

class HoldMusicEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the interface needs an X display";
  }
  void TearDown() override {
    if (gui_.Running()) {
      gui_.Kill(SIGTERM);
      gui_.Wait(30s);
    }
    if (core_.Running()) {
      EXPECT_TRUE(core_.Stop().has_value());
    }
  }
  testsupport::CoreStandin core_;
  testsupport::ChildProcess gui_;
};

TEST_F(HoldMusicEndToEnd, PeerConnectingReachesTheHoldMusic) {
  ASSERT_TRUE(core_.Start());
  ASSERT_TRUE(gui_.Start(testsupport::BinPath("velnor-gui"), {"--init"}));
  NamedEvent ready;
  ASSERT_TRUE(ready.Create(kGuiReadyEvent, false) && ready.Wait(60000));

  ASSERT_FALSE(testsupport::CoreSendToGui(testsupport::CoreCommand("peer_connecting")).isNull());
  EXPECT_TRUE(testsupport::WaitFor(
      [] { return CoreLogHas("HoldMusicController: someone is connecting"); }, 30s, 20ms));

  Json::Value quit(Json::objectValue);
  quit["type"] = "quit";
  Json::Value reply;
  SendPipeRequest(kApplicationPipe, quit, &reply, {.verbose = false});
  EXPECT_EQ(gui_.Wait(30s), 0);
}

// The sink the one playing stream is on; empty when nothing plays.
std::string SinkOfTheStream(const testsupport::PrivatePulse& pulse) {
  std::string inputs;
  std::string sinks;
  if (pulse.Pactl("list sink-inputs short", &inputs) != 0 ||
      pulse.Pactl("list sinks short", &sinks) != 0) {
    return {};
  }
  // "<input>\t<sink index>\t..." and "<sink index>\t<name>\t...".
  const std::size_t tab = inputs.find('\t');
  if (tab == std::string::npos) return {};
  const std::string index = inputs.substr(tab + 1, inputs.find('\t', tab + 1) - tab - 1);
  std::istringstream rows(sinks);
  std::string row;
  while (std::getline(rows, row)) {
    if (row.rfind(index + "\t", 0) != 0) continue;
    const std::size_t from = index.size() + 1;
    return row.substr(from, row.find('\t', from) - from);
  }
  return {};
}

TEST_F(HoldMusicEndToEnd, TheMusicFollowsTheCoresOutputAndItsSetting) {
  testsupport::PrivatePulse pulse;
  // Before the programs: they inherit the daemon's address.
  ASSERT_TRUE(pulse.Start({"sink_a", "sink_b"}));
  ASSERT_TRUE(core_.Start());
  ASSERT_TRUE(gui_.Start(testsupport::BinPath("velnor-gui"), {"--init"}));
  NamedEvent ready;
  ASSERT_TRUE(ready.Create(kGuiReadyEvent, false) && ready.Wait(60000));
  ASSERT_EQ(testsupport::CoreControl(R"({"type":"audio_devices",
      "input":[{"guid":"0","name":"System"}],
      "output":[{"guid":"0","name":"System"},{"guid":"sink_a","name":"Sink A"},
                {"guid":"sink_b","name":"Sink B"}]})")["status"],
            "ok");

  // Hosting alone: after its delay the music plays on the system's sink, the first.
  Json::Value session(Json::objectValue);
  session["type"] = "session_id";
  session["session_id"] = "e2e-hold-music";
  ASSERT_FALSE(testsupport::CoreSendToGui(session).isNull());
  ASSERT_TRUE(testsupport::WaitFor([&] { return SinkOfTheStream(pulse) == "sink_a"; }, 90s, 100ms));

  // The core's current output becomes Sink B: the music moves there.
  Json::Value pick(Json::objectValue);
  pick["type"] = "set_audio_output_device";
  pick["device_guid"] = "sink_b";
  pick["device_name"] = "Sink B";
  Json::Value reply;
  SendPipeRequest(kServicePipe, pick, &reply, {.verbose = false});
  EXPECT_TRUE(testsupport::WaitFor([&] { return SinkOfTheStream(pulse) == "sink_b"; }, 30s, 100ms));

  // The core reports the music switched off: it ends.
  ASSERT_EQ(
      testsupport::CoreControl(
          R"({"type":"set_config","section":"audio","key":"hold_music_enabled","value":false})")
          ["status"],
      "ok");
  EXPECT_TRUE(testsupport::WaitFor([&] { return SinkOfTheStream(pulse).empty(); }, 30s, 100ms));

  Json::Value quit(Json::objectValue);
  quit["type"] = "quit";
  SendPipeRequest(kApplicationPipe, quit, &reply, {.verbose = false});
  EXPECT_EQ(gui_.Wait(30s), 0);
}

}  // namespace
