// The PulseAudio audio device: enumeration, naming and selection, playout and capture against a
// private server with null sinks.

#include <gtest/gtest.h>

#include <cmath>

#include "audio-test-support.h"
#include "support/wait-for.h"

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

using DeviceTest = AudioPulseTest;

TEST_F(DeviceTest, ListsHoldSinksNonMonitorSourcesAndTheLoopbackEntry) {
  ASSERT_EQ(0, pulse_.Pactl("load-module module-null-sink sink_name=desk "
                            "sink_properties=device.description=Desk"));
  DeviceUnderTest dut;
  std::vector<AudioDeviceLinux::DeviceInfo> capture;
  std::vector<AudioDeviceLinux::DeviceInfo> playout;
  ASSERT_TRUE(dut.device->GetDevices(&capture, &playout));

  ASSERT_EQ(2u, capture.size());
  EXPECT_EQ("mic", capture[0].id);
  EXPECT_EQ("Microphone", capture[0].name);
  EXPECT_TRUE(capture[0].is_default);
  EXPECT_EQ("loopback", capture[1].id);
  EXPECT_EQ("System audio loopback", capture[1].name);
  EXPECT_FALSE(capture[1].is_default);

  ASSERT_EQ(3u, playout.size());
  EXPECT_EQ("speakers", playout[0].id);
  EXPECT_TRUE(playout[0].is_default);
  EXPECT_EQ("headset", playout[1].id);
  EXPECT_FALSE(playout[1].is_default);
  EXPECT_EQ("desk", playout[2].id);
  EXPECT_EQ("Desk", playout[2].name);

  EXPECT_EQ(3, dut.device->PlayoutDevices());
  EXPECT_EQ(1, dut.device->RecordingDevices());
  char name[webrtc::kAdmMaxDeviceNameSize];
  char guid[webrtc::kAdmMaxGuidSize];
  ASSERT_EQ(0, dut.device->PlayoutDeviceName(2, name, guid));
  EXPECT_STREQ("Desk", name);
  EXPECT_STREQ("desk", guid);
  EXPECT_EQ(-1, dut.device->PlayoutDeviceName(3, name, guid));
  // 65535 is the communication device, the server's default here.
  ASSERT_EQ(0, dut.device->RecordingDeviceName(65535, name, guid));
  EXPECT_STREQ("Microphone", name);
  EXPECT_STREQ("mic", guid);
  EXPECT_EQ(1, log_.CountContaining("#rendering endpoint devices (counting all): 3"));
}

TEST_F(DeviceTest, SelectionByIdentifierAndName) {
  DeviceUnderTest dut;
  struct Case {
    bool capture;
    std::string id;
    std::string name;
    int32_t result;
  };
  const Case cases[] = {
      {false, "0", "System", 0},
      {false, "1", "System_Communication", 0},
      {false, "headset", "Headset", 0},
      {false, "gone", "Gone", -1},
      {false, "0", "Mic", -1},  // "0" names the default only with "System"
      {true, "0", "System", 0},
      {true, "1", "System_Communication", 0},
      {true, "mic", "Microphone", 0},
      {true, "speakers.monitor", "Monitor", -1},  // a monitor is no microphone
      {true, "gone", "Gone", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " / " + c.name);
    EXPECT_EQ(c.result, c.capture ? dut.device->SelectRecordingDevice(c.id, c.name)
                                  : dut.device->SelectPlayoutDevice(c.id, c.name));
  }
  EXPECT_TRUE(dut.device->IsKnownDevice(""));
  EXPECT_TRUE(dut.device->IsKnownDevice("mic"));
  EXPECT_TRUE(dut.device->IsKnownDevice("headset"));
  EXPECT_FALSE(dut.device->IsKnownDevice("gone"));
  EXPECT_EQ(1, dut.device->RecordingDeviceIndex("mic") + 1);
  EXPECT_EQ(1, dut.device->PlayoutDeviceIndex("headset"));
}

TEST_F(DeviceTest, PlayoutReachesTheChosenSinkInTenMillisecondBlocks) {
  MonitorRecording recording(pulse_, "headset.monitor");
  KeepBusy("headset");
  DeviceUnderTest dut;
  dut.transport.square_amplitude = 8192;
  ASSERT_EQ(0, dut.device->SelectPlayoutDevice("headset", "Headset"));
  ASSERT_EQ(0, dut.StartPlayout());
  EXPECT_TRUE(dut.device->Playing());
  EXPECT_EQ(0, dut.device->StartPlayout());  // a second start makes no second thread
  std::string inputs;
  pulse_.Pactl("list sink-inputs", &inputs);
  EXPECT_NE(std::string::npos, inputs.find("Velnor playout"));

  // Half a second of the square wave at the monitor, sample for sample. Counted, not timed: a
  // gap of a loaded machine (silence) must not fail it, a wrong sample does.
  size_t wave = 0;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        wave = 0;
        for (int16_t sample : recording.Samples()) wave += sample == 8192 || sample == -8192;
        return wave >= 24000;
      },
      20s, 20ms))
      << wave << " samples of the wave, " << dut.transport.play_requests << " blocks asked for";
  for (int16_t sample : recording.Samples())
    ASSERT_TRUE(sample == 0 || sample == 8192 || sample == -8192) << sample;
  uint16_t delay = 0;
  EXPECT_EQ(0, dut.device->PlayoutDelay(delay));
  EXPECT_GT(delay, 0);
  EXPECT_LT(delay, 200);

  EXPECT_EQ(0, dut.device->StopPlayout());
  EXPECT_FALSE(dut.device->Playing());
  EXPECT_FALSE(dut.device->PlayoutIsInitialized());
  EXPECT_EQ(1, log_.CountContaining("_Rendering thread is now terminated properly"));
  EXPECT_EQ(0, dut.device->StopPlayout());
}

TEST_F(DeviceTest, PlayoutIsAvailableLeavesTheStreamClosed) {
  DeviceUnderTest dut;
  ASSERT_EQ(0, dut.device->SelectPlayoutDevice("0", "System"));
  bool available = false;
  EXPECT_EQ(0, dut.device->PlayoutIsAvailable(available));
  EXPECT_TRUE(available);
  EXPECT_FALSE(dut.device->PlayoutIsInitialized());
  EXPECT_EQ(-1, dut.device->StartPlayout());
}

TEST_F(DeviceTest, MicrophoneCaptureDeliversTheToneAtItsLevel) {
  DeviceUnderTest dut;
  ASSERT_EQ(0, dut.device->SelectRecordingDevice("mic", "Microphone"));
  PlayTone("headset");
  ASSERT_EQ(0, dut.StartRecording());
  EXPECT_TRUE(dut.device->Recording());
  float level = 0;
  size_t before = 0;
  // A block that a gap of a loaded machine left partly silent measures lower: wait for a whole one.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        before = dut.transport.Count();
        level = dut.device->CaptureLevelDb();
        return std::abs(level + 12.04f) < 0.3f;
      },
      20s))
      << level << " after " << dut.transport.Count() << " blocks";
  // The level is measured before the block is handed on: wait for that block too.
  ASSERT_TRUE(testsupport::WaitFor([&] { return dut.transport.Count() > before; }, 20s));
  const std::vector<Block> blocks = dut.transport.Blocks();
  size_t loud = 0;
  for (const Block& block : blocks) {
    ASSERT_EQ(480u, block.frames);
    ASSERT_EQ(2u, block.channels);
    ASSERT_EQ(48000u, block.rate);
    // The wave arrives sample for sample; a gap of a loaded machine is silence.
    for (int16_t sample : block.samples)
      ASSERT_TRUE(sample == 0 || sample == 8192 || sample == -8192) << sample;
    loud += std::abs(LevelDb(block.samples, 2) + 12.04f) < 0.3f;
  }
  EXPECT_GT(loud, 0u);

  // Muted: blocks keep coming, all zero, and the level is silence.
  dut.device->SetCaptureMuted(true);
  const size_t muted_from = dut.transport.Count() + 2;
  ASSERT_TRUE(testsupport::WaitFor([&] { return dut.transport.Count() >= muted_from + 20; }, 20s));
  const std::vector<Block> later = dut.transport.Blocks();
  for (size_t i = muted_from; i < later.size(); ++i)
    for (int16_t sample : later[i].samples) ASSERT_EQ(0, sample) << "block " << i;
  EXPECT_EQ(AudioDeviceLinux::kSilenceDb, dut.device->CaptureLevelDb());

  EXPECT_EQ(0, dut.device->StopRecording());
  EXPECT_EQ(1, log_.CountContaining("_Capturing thread is now terminated properly"));
  EXPECT_EQ(AudioDeviceLinux::kSilenceDb, dut.device->CaptureLevelDb());
}

TEST_F(DeviceTest, LoopbackCapturesWhatTheDefaultSinkPlays) {
  DeviceUnderTest dut;
  dut.device->SetCaptureMode(AudioDeviceLinux::kCaptureLoopback);
  EXPECT_EQ(AudioDeviceLinux::kCaptureLoopback, dut.device->CaptureMode());
  ASSERT_EQ(0, dut.device->SelectRecordingDevice("loopback", "System audio loopback"));
  ASSERT_EQ(0, dut.StartRecording());
  // Without sound the timer keeps waking the thread, which finds nothing and never times out.
  PlayTone("speakers");
  // A block that a gap of a loaded machine left partly silent measures lower: wait for a whole one.
  float level = 0;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        level = dut.device->CaptureLevelDb();
        return std::abs(level + 12.04f) < 0.3f;
      },
      20s))
      << level;
  EXPECT_EQ(0, log_.CountContaining("capture event timed out"));
  // Mode 1 stops the capture and keeps the mode.
  dut.device->SetCaptureMode(1);
  EXPECT_FALSE(dut.device->Recording());
  EXPECT_EQ(AudioDeviceLinux::kCaptureLoopback, dut.device->CaptureMode());
}

TEST(AudioLevel, MeanAbsoluteAmplitudeOfChannelZero) {
  struct Case {
    int16_t first;
    int16_t second;
    float expected;
  };
  const Case cases[] = {
      {32767, -32767, 0.0f},  // full-scale square
      {327, 0, -40.02f},
      {-327, 30000, -40.02f},  // the second channel is not measured
      {0, 30000, -61.0f},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 480; ++i) {
      samples.push_back(static_cast<int16_t>(i % 2 ? c.first : -c.first));
      samples.push_back(c.second);
    }
    EXPECT_NEAR(c.expected, AudioDeviceLinux::LevelOfBlock(samples.data(), 480, 2), 0.01f);
  }
  EXPECT_EQ(-61.0f, AudioDeviceLinux::LevelOfBlock(nullptr, 0, 2));
}

}  // namespace

namespace {

// A sink or source that goes away ends the streaming thread by itself; the stop that follows
// closes what is left and answers 0.
TEST_F(DeviceTest, ARemovedSinkEndsThePlayoutThread) {
  const int module = pulse_.AddSink("spare");
  ASSERT_GE(module, 0);
  KeepBusy("spare");
  DeviceUnderTest dut;
  ASSERT_EQ(0, dut.device->SelectPlayoutDevice("spare", "Spare"));
  ASSERT_EQ(0, dut.StartPlayout());
  ASSERT_EQ(0, pulse_.Pactl("unload-module " + std::to_string(module)));
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return log_.CountContaining("rendering thread has ended pre-maturely") == 1; }));
  EXPECT_TRUE(dut.device->Playing());  // until the stop
  EXPECT_EQ(0, dut.device->StopPlayout());
  EXPECT_FALSE(dut.device->Playing());
  EXPECT_FALSE(dut.device->PlayoutIsInitialized());
}

// A server that stalls for longer than the threads' wait (as on a loaded machine) is no lost
// endpoint: both streams stay, blocks flow again once it goes on, and the threads end only at
// the stop.
TEST_F(DeviceTest, AStalledServerEndsNeitherThread) {
  PlayTone("headset");
  DeviceUnderTest dut;
  ASSERT_EQ(0, dut.device->SelectRecordingDevice("mic", "Microphone"));
  ASSERT_EQ(0, dut.device->SelectPlayoutDevice("headset", "Headset"));
  ASSERT_EQ(0, dut.StartRecording());
  ASSERT_EQ(0, dut.StartPlayout());
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return dut.transport.Count() > 10 && dut.transport.play_requests > 10; }, 20s));

  pulse_.Freeze(true);
  const bool waited_out = testsupport::WaitFor(
      [&] {
        return log_.CountContaining("capture event timed out after 0.5 seconds") > 0 &&
               log_.CountContaining("render event timed out after 0.5 seconds") > 0;
      },
      20s);
  pulse_.Freeze(false);
  ASSERT_TRUE(waited_out);
  const size_t captured = dut.transport.Count();
  const size_t played = dut.transport.play_requests;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        return dut.transport.Count() > captured + 10 && dut.transport.play_requests > played + 10;
      },
      20s))
      << dut.transport.Count() - captured << " blocks captured, "
      << dut.transport.play_requests - played << " asked for since the stall";
  EXPECT_EQ(0, log_.CountContaining("pre-maturely"));
  EXPECT_EQ(0, dut.device->StopRecording());
  EXPECT_EQ(0, dut.device->StopPlayout());
  EXPECT_EQ(1, log_.CountContaining("_Capturing thread is now terminated properly"));
  EXPECT_EQ(1, log_.CountContaining("_Rendering thread is now terminated properly"));
}

TEST_F(DeviceTest, ARemovedSourceEndsTheCaptureThread) {
  PlayTone("headset");
  DeviceUnderTest dut;
  ASSERT_EQ(0, dut.device->SelectRecordingDevice("mic", "Microphone"));
  ASSERT_EQ(0, dut.StartRecording());
  ASSERT_TRUE(testsupport::WaitFor([&] { return dut.transport.Count() > 10; }, 20s));
  ASSERT_EQ(0, pulse_.Pactl("unload-module module-remap-source"));
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return log_.CountContaining("capturing thread has ended pre-maturely") == 1; }));
  EXPECT_EQ(AudioDeviceLinux::kSilenceDb, dut.device->CaptureLevelDb());
  EXPECT_EQ(0, dut.device->StopRecording());
  EXPECT_FALSE(dut.device->Recording());
  // The identifier is gone: a new selection of it is stored but refused.
  EXPECT_EQ(-1, dut.device->SelectRecordingDevice("mic", "Microphone"));
  EXPECT_FALSE(dut.device->IsKnownDevice("mic"));
}

}  // namespace
