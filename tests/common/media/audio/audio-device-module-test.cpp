// The audio device module over a private PulseAudio: creation by layer, the interface before and
// after Init, the deferred Terminate, device switches with restart and the default checks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "audio-test-support.h"
#include "common/media/audio/audio-device-module.h"
#include "common/media/audio/input-level-transport.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

using ModuleTest = AudioPulseTest;

// Blocks reach the transport; the recording runs.
bool WaitForLevel(const InputLevelTransport& transport, float expected) {
  // Polls for up to 20 s, since a block captured while the tone is starting measures lower. For
  // -12.04 it accepts readings between -12.34 and -11.74. On timeout the caller gets false and
  // prints the last level itself.
  return testsupport::WaitFor([&] { return std::abs(transport.LevelDb() - expected) < 0.3f; },
                              20s);
}

TEST_F(ModuleTest, CreationByAudioLayer) {
  struct Case {
    int32_t layer;
    bool created;
    std::string line;
  };
  const Case cases[] = {
      {webrtc::AudioDeviceModule::kPlatformDefaultAudio, true,
       "Linux PulseAudio APIs will be utilized"},
      {webrtc::AudioDeviceModule::kLinuxPulseAudio, true, "Linux PulseAudio APIs will be utilized"},
      {webrtc::AudioDeviceModule::kWindowsCoreAudio2, false,
       "Use the CreateWindowsCoreAudioAudioDeviceModule() factory method instead for this "
       "option."},
      {webrtc::AudioDeviceModule::kLinuxAlsaAudio, false,
       "Failed to create the platform specific ADM implementation."},
      {webrtc::AudioDeviceModule::kDummyAudio, true, "Dummy Audio APIs will be utilized."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    // Opened inside the loop, before Create, so that the counts of 1 cover this case and not the
    // ones before it.
    RtcLog log;
    auto module = AudioDeviceModule::Create(c.layer, "tag " + std::to_string(c.layer));
    EXPECT_EQ(c.created, module != nullptr);
    EXPECT_EQ(1, log.CountContaining(c.line));
    EXPECT_EQ(1, log.CountContaining("AudioDeviceModule::Create\n"));
    if (!module) continue;
    EXPECT_EQ(AudioDeviceModule::kPlatformLinux, module->Platform());
    // This answers the layer as requested: the platform default stays the platform default here,
    // while ActiveAudioLayer in a later test reports PulseAudio for it.
    EXPECT_EQ(c.layer, module->PlatformAudioLayer());
    EXPECT_EQ(1, log.CountContaining("current platform is Linux"));
    EXPECT_EQ("tag " + std::to_string(c.layer), module->Tag());
    EXPECT_EQ(0, module->Init());
  }
}

TEST_F(ModuleTest, NoPulseAudioServerMeansNoModule) {
  // Points the client at a path where no server listens and expects creation itself to fail,
  // rather than a later Init. The address is copied first so that it can be put back.
  const std::string server = pulse_.Server();
  setenv("PULSE_SERVER", (testsupport::Dirs().root + "/nobody-listens").c_str(), 1);
  RtcLog log;
  auto module = AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, "");
  // Put back before the checks, because the environment belongs to the whole process and would
  // otherwise still name the dead path after this test.
  setenv("PULSE_SERVER", server.c_str(), 1);
  EXPECT_EQ(nullptr, module);
  EXPECT_EQ(1, log.CountContaining("Failed to create the platform specific ADM implementation."));
}

// Without a device of ours (the dummy layer) the owner's operations answer their neutral values.
TEST_F(ModuleTest, TheDummyDeviceHasNoneOfTheOwnersOperations) {
  auto module = AudioDeviceModule::Create(webrtc::AudioDeviceModule::kDummyAudio, "");
  ASSERT_TRUE(module);
  ASSERT_EQ(0, module->Init());
  std::vector<AudioDeviceModule::DeviceInfo> capture, playout;
  EXPECT_FALSE(module->GetDevices(&capture, &playout));
  EXPECT_FALSE(module->SelectRecordingDevice("loopback", "Loopback", false));
  EXPECT_FALSE(module->IsKnownDevice("loopback"));
  EXPECT_EQ("unknown", module->CaptureModeName());
  // An unmute request changes nothing: without a device the answer stays muted, and the level
  // stays at -61, the value a silent block measures.
  module->SetCaptureMuted(false);
  EXPECT_TRUE(module->CaptureMuted());
  EXPECT_EQ(-61.0f, module->CaptureLevelDb());
  EXPECT_EQ("", module->DefaultRecordingDeviceId(false));
}

TEST_F(ModuleTest, InterfaceOperationsBeforeInitAskNoDevice) {
  auto module = AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, "");
  ASSERT_TRUE(module);
  RtcLog log;
  webrtc::AudioDeviceModule::AudioLayer layer = webrtc::AudioDeviceModule::kDummyAudio;
  EXPECT_EQ(0, module->ActiveAudioLayer(&layer));
  EXPECT_EQ(webrtc::AudioDeviceModule::kLinuxPulseAudio, layer);
  EXPECT_FALSE(module->Initialized());
  EXPECT_EQ(-1, module->PlayoutDevices());
  EXPECT_EQ(-1, module->RecordingDevices());
  EXPECT_EQ(-1, module->InitPlayout());
  EXPECT_EQ(-1, module->StartPlayout());
  EXPECT_EQ(-1, module->InitRecording());
  EXPECT_EQ(-1, module->StartRecording());
  EXPECT_FALSE(module->Playing());
  EXPECT_FALSE(module->BuiltInAECIsAvailable());
  uint32_t volume = 77;
  EXPECT_EQ(-1, module->SpeakerVolume(&volume));
  EXPECT_EQ(77u, volume);
  EXPECT_EQ(-1, module->SetSpeakerVolume(10));
  char name[webrtc::kAdmMaxDeviceNameSize];
  EXPECT_EQ(-1, module->PlayoutDeviceName(0, name, nullptr));
  EXPECT_EQ(1, log.CountContaining("AudioDeviceModule::StartPlayout"));
  EXPECT_EQ(1, log.CountContaining("AudioDeviceModule::SetSpeakerVolume(10)"));
  EXPECT_EQ(1, log.CountContaining("AudioDeviceModule::PlayoutDeviceName(0, ...)"));
  EXPECT_EQ(1, log.CountContaining("AudioDeviceModule::Initialized: 0"));
  // An output line or a device count would show that a refused call had gone on to the device; the
  // successful PlayoutDevices in the next test logs "output: 2".
  EXPECT_EQ(0, log.CountContaining("output: "));
  EXPECT_EQ(0, log.CountContaining("AudioDeviceLinux::_DeviceListCount"));
  // Terminate without a preceding Init answers 0 and defers nothing, as there is no open device to
  // keep.
  EXPECT_EQ(0, module->Terminate());
  EXPECT_EQ(0, log.CountContaining("Terminate deferred"));
}

// Terminate keeps the device open between sessions: the next Init answers at once and what
// streamed goes on streaming.
TEST_F(ModuleTest, InitTerminateInitKeepsTheDeviceOpen) {
  KeepBusy("headset");
  // Declared before the module so that it is destroyed after it: the module's destructor stops the
  // streaming threads, which may call the transport until then.
  InputLevelTransport transport;
  auto module = AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, "");
  ASSERT_TRUE(module);
  ASSERT_EQ(0, module->RegisterAudioCallback(&transport));
  ASSERT_EQ(0, module->Init());
  EXPECT_EQ(1, log_.CountContaining("#rendering endpoint devices (counting all)"));
  EXPECT_EQ(0, module->Init());
  ASSERT_TRUE(module->SelectPlayoutDevice("headset", "Headset", false));
  ASSERT_EQ(0, module->InitPlayout());
  ASSERT_EQ(0, module->StartPlayout());
  // The second start is accepted without starting another stream. The count of 2 after the restart
  // below relies on this: one start from here and one from the restart.
  EXPECT_EQ(0, module->StartPlayout());
  EXPECT_EQ(2, module->PlayoutDevices());
  EXPECT_EQ(1, log_.CountContaining("output: 2"));

  EXPECT_EQ(0, module->Terminate());
  EXPECT_EQ(1, log_.CountContaining("AudioDeviceModule::Terminate deferred, device kept alive "
                                    "between sessions"));
  EXPECT_TRUE(module->Initialized());
  EXPECT_TRUE(module->Playing());
  EXPECT_EQ(0, module->Init());
  // Three calls to Init so far, two before Terminate and one after, but still a single
  // enumeration: the later two found the device open.
  EXPECT_EQ(3, log_.CountContaining("AudioDeviceModule::Init\n"));
  EXPECT_EQ(1, log_.CountContaining("#rendering endpoint devices (counting all)"));
  char name[webrtc::kAdmMaxDeviceNameSize];
  char guid[webrtc::kAdmMaxGuidSize];
  EXPECT_EQ(0, module->PlayoutDeviceName(1, name, guid));
  EXPECT_EQ(1, log_.CountContaining("output: guid = headset"));
  EXPECT_EQ(1, log_.CountContaining("output: name = "));
  EXPECT_EQ(-1, module->PlayoutDeviceName(1, nullptr, guid));
  EXPECT_EQ(-1, module->SetStereoPlayout(true));
  EXPECT_EQ(1, log_.CountContaining("unable to set stereo mode while playing side is initialized"));

  // A transport cannot change while audio flows; it stays attached, so a switch restarts.
  EXPECT_EQ(-1, module->RegisterAudioCallback(nullptr));
  ASSERT_TRUE(module->SelectPlayoutDevice("headset", "Headset", true));
  EXPECT_TRUE(module->Playing());
  EXPECT_EQ(2, log_.CountContaining("rendering audio stream has now started"));
  // The restart closes and reopens streams without terminating the device; that is left to the
  // destructor, which has not run yet.
  EXPECT_EQ(0, log_.CountContaining("AudioDeviceLinux::Terminate"));
}

// The tone is a square wave at 8192, a quarter of full scale, and 20 * log10(0.25) is -12.04 dB.
// Loopback capture hears it because speakers is the default sink.
TEST_F(ModuleTest, LoopbackToneReachesTheLevelTransportAtItsLevel) {
  InputLevelTransport transport;
  auto module = AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, "");
  ASSERT_TRUE(module);
  ASSERT_EQ(0, module->RegisterAudioCallback(&transport));
  ASSERT_EQ(0, module->Init());
  ASSERT_TRUE(module->SelectRecordingDevice("loopback", "System audio loopback", false));
  EXPECT_EQ("loopback", module->CaptureModeName());
  ASSERT_EQ(0, module->InitRecording());
  ASSERT_EQ(0, module->StartRecording());
  EXPECT_TRUE(module->Recording());
  PlayTone("speakers");
  EXPECT_TRUE(WaitForLevel(transport, -12.04f)) << transport.LevelDb();
  EXPECT_NEAR(-12.04f, module->CaptureLevelDb(), 0.3f);
  // The source mute captures silence.
  module->SetCaptureMuted(true);
  EXPECT_TRUE(module->CaptureMuted());
  // The flag answers at once, but the level has to be waited for, as blocks captured before the
  // mute may still arrive.
  EXPECT_TRUE(WaitForLevel(transport, -61.0f)) << transport.LevelDb();
}

TEST_F(ModuleTest, CaptureModeFollowsTheIdentifier) {
  auto module = AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, "");
  ASSERT_TRUE(module);
  ASSERT_EQ(0, module->Init());
  // The mode depends on the text of the identifier: lower-case loopback inside a longer name is
  // enough, a capital L is not. The identifiers 0 and 1 stand for defaults and both resolve to
  // mic, the default source; the other identifiers in the table resolve to themselves.
  const struct {
    std::string id;
    std::string mode;
    std::string resolved;
  } cases[] = {
      {"1", "conference", "mic"},
      {"my-loopback", "loopback", "my-loopback"},
      {"Loopback", "conference", "Loopback"},
      {"mic", "conference", "mic"},
      {"0", "conference", "mic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Selection without a restart answers true even for my-loopback, for which the fixture loads
    // no source.
    EXPECT_TRUE(module->SelectRecordingDevice(c.id, "Name", false));
    EXPECT_EQ(c.mode, module->CaptureModeName());
    EXPECT_EQ(c.id, module->RequestedRecordingId());
    EXPECT_EQ(c.resolved, module->ResolvedRecordingId());
  }
  EXPECT_TRUE(module->IsKnownDevice("loopback"));
  EXPECT_TRUE(module->IsKnownDevice("headset"));
  EXPECT_FALSE(module->IsKnownDevice("gone"));
}

// Streams both ways, then switches capture to loopback with a restart: both directions stop and
// start again, and the capture now hears what the default sink plays.
TEST_F(ModuleTest, CaptureSwitchWithRestartRestartsBothDirections) {
  // The microphone is fed from headset and the loopback from speakers. Both carry the same tone,
  // so the same level is expected before and after the switch, and it is the mode that tells which
  // source is in use.
  PlayTone("headset");
  PlayTone("speakers");
  InputLevelTransport transport;
  auto module = AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, "");
  ASSERT_TRUE(module);
  ASSERT_EQ(0, module->RegisterAudioCallback(&transport));
  ASSERT_EQ(0, module->Init());
  ASSERT_TRUE(module->SelectPlayoutDevice("headset", "Headset", false));
  ASSERT_TRUE(module->SelectRecordingDevice("mic", "Microphone", false));
  ASSERT_EQ(0, module->InitPlayout());
  ASSERT_EQ(0, module->StartPlayout());
  ASSERT_EQ(0, module->InitRecording());
  ASSERT_EQ(0, module->StartRecording());
  // The microphone hears the headset.
  ASSERT_TRUE(WaitForLevel(transport, -12.04f)) << transport.LevelDb();

  ASSERT_TRUE(module->SelectRecordingDevice("loopback", "System audio loopback", true));
  EXPECT_TRUE(module->Playing());
  EXPECT_TRUE(module->Recording());
  EXPECT_EQ("loopback", module->CaptureModeName());
  // One closed thread per direction and two starts of each: the initial start plus the one by the
  // restart.
  EXPECT_EQ(1, log_.CountContaining("webrtc_core_audio_capture_thread is now closed"));
  EXPECT_EQ(1, log_.CountContaining("webrtc_core_audio_render_thread is now closed"));
  EXPECT_EQ(2, log_.CountContaining("capture audio stream has now started"));
  EXPECT_EQ(2, log_.CountContaining("rendering audio stream has now started"));
  // Capture has to stop before playout, the same order the destructor keeps. Each message has
  // occurred once so far, so the positions compare one stop with the other.
  EXPECT_LT(log_.IndexOf("webrtc_core_audio_capture_thread is now closed"),
            log_.IndexOf("webrtc_core_audio_render_thread is now closed"));
  // Blocks of the new source: the restart set the level back to silence first.
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return std::abs(module->CaptureLevelDb() + 12.04f) < 0.3f; }, 20s))
      << module->CaptureLevelDb();
  // The flag is still set although the switch has returned and both streams run, so it cannot be
  // read as a restart in progress at this very moment.
  EXPECT_TRUE(module->RestartUnderWay());
  EXPECT_TRUE(module->RestartByCapture());
  // A playout switch restarts both directions too, and says so in the flags.
  ASSERT_TRUE(module->SelectPlayoutDevice("headset", "Headset", true));
  EXPECT_EQ(2, log_.CountContaining("webrtc_core_audio_capture_thread is now closed"));
  EXPECT_EQ(3, log_.CountContaining("capture audio stream has now started"));
  EXPECT_TRUE(module->RestartUnderWay());
  // The cause follows the latest switch: the capture switch had set it to true, this playout
  // switch sets it to false.
  EXPECT_FALSE(module->RestartByCapture());
  EXPECT_TRUE(module->Recording());
}

TEST_F(ModuleTest, SwitchWithoutTransportLeavesBothDirectionsStopped) {
  KeepBusy("headset");
  testsupport::LogCapture product_log;
  auto module = AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, "");
  ASSERT_TRUE(module);
  // Registered and taken back while idle: no transport is attached.
  InputLevelTransport transport;
  // Taking the transport back is accepted here because nothing streams yet; with a running stream
  // the same call answers -1.
  ASSERT_EQ(0, module->RegisterAudioCallback(&transport));
  ASSERT_EQ(0, module->RegisterAudioCallback(nullptr));
  ASSERT_EQ(0, module->Init());
  ASSERT_TRUE(module->SelectPlayoutDevice("headset", "Headset", false));
  ASSERT_TRUE(module->SelectRecordingDevice("mic", "Microphone", false));
  ASSERT_EQ(0, module->InitPlayout());
  ASSERT_EQ(0, module->StartPlayout());
  ASSERT_EQ(0, module->InitRecording());
  ASSERT_EQ(0, module->StartRecording());

  // The selection succeeds, so the caller learns from Playing and Recording, not from the result,
  // that nothing was started again.
  ASSERT_TRUE(module->SelectPlayoutDevice("speakers", "Speakers", true));
  EXPECT_TRUE(module->RestartUnderWay());
  EXPECT_FALSE(module->RestartByCapture());
  EXPECT_EQ(1, product_log.Count(
                   "AudioDeviceModule: not starting audio processing, no audio transport attached",
                   kLogWarning));
  EXPECT_FALSE(module->Playing());
  EXPECT_FALSE(module->Recording());
  std::string streams;
  pulse_.Pactl("list source-outputs", &streams);
  EXPECT_EQ(std::string::npos, streams.find("Velnor capture"));
}

TEST_F(ModuleTest, ADefaultIsCurrentUntilTheSystemDefaultChanges) {
  ASSERT_EQ(0, pulse_.Pactl("load-module module-remap-source master=speakers.monitor "
                            "source_name=mic2 source_properties=device.description=Second"));
  auto module = AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, "");
  ASSERT_TRUE(module);
  ASSERT_EQ(0, module->Init());
  // The identifier 0 follows the system default: it resolves to mic now, and
  // RecordingDeviceIsCurrent compares that with the default of the moment.
  ASSERT_TRUE(module->SelectRecordingDevice("0", "System", false));
  EXPECT_EQ("mic", module->ResolvedRecordingId());
  EXPECT_TRUE(module->RecordingDeviceIsCurrent(false));
  EXPECT_TRUE(module->PlayoutDeviceIsCurrent(false));  // nothing selected: no default to follow

  ASSERT_EQ(0, pulse_.Pactl("set-default-source mic2"));
  // The question does not adopt the new default: asked twice, with either argument, it answers
  // false, and the resolved id stays mic until the next selection.
  EXPECT_FALSE(module->RecordingDeviceIsCurrent(false));
  EXPECT_FALSE(module->RecordingDeviceIsCurrent(true));
  EXPECT_EQ("mic", module->ResolvedRecordingId());  // the owner selects again to follow
  ASSERT_TRUE(module->SelectRecordingDevice("0", "System", false));
  EXPECT_TRUE(module->RecordingDeviceIsCurrent(false));

  // A monitor as the default source is no readable default: the resolved id is dropped, and
  // the next default that can be read is not the one resolved.
  ASSERT_EQ(0, pulse_.Pactl("set-default-source speakers.monitor"));
  // An unreadable default counts as current, so the owner gets no reason to switch, even though
  // the resolved id is empty afterwards.
  EXPECT_TRUE(module->RecordingDeviceIsCurrent(false));
  EXPECT_EQ("", module->ResolvedRecordingId());
  ASSERT_EQ(0, pulse_.Pactl("set-default-source mic2"));
  // mic2 was the resolved source before the monitor became the default, yet it now counts as a
  // change, because the resolved id it is compared with has been emptied.
  EXPECT_FALSE(module->RecordingDeviceIsCurrent(false));

  // A device chosen by its own id stays current whatever the default.
  ASSERT_TRUE(module->SelectRecordingDevice("mic", "Microphone", false));
  // The default is still mic2 at this point, so the answer does not come from a match with it.
  EXPECT_TRUE(module->RecordingDeviceIsCurrent(false));
}

// Reads the order of shutdown from log positions, after the inner scope has destroyed the module.
// The transport is declared outside that scope because capture may call it until the destructor
// has stopped the thread.
TEST_F(ModuleTest, DestructionStopsRecordingThenPlayoutThenTerminates) {
  KeepBusy("headset");
  InputLevelTransport transport;
  {
    auto module =
        AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio, "");
    ASSERT_TRUE(module);
    ASSERT_EQ(0, module->RegisterAudioCallback(&transport));
    ASSERT_EQ(0, module->Init());
    ASSERT_TRUE(module->SelectPlayoutDevice("headset", "Headset", false));
    ASSERT_TRUE(module->SelectRecordingDevice("mic", "Microphone", false));
    ASSERT_EQ(0, module->InitPlayout());
    ASSERT_EQ(0, module->StartPlayout());
    ASSERT_EQ(0, module->InitRecording());
    ASSERT_EQ(0, module->StartRecording());
    // This Terminate is deferred and leaves the device open and streaming, so the closing messages
    // looked up below come from the destructor.
    EXPECT_EQ(0, module->Terminate());
  }
  const int destroyed = log_.IndexOf("AudioDeviceModule::~AudioDeviceModule");
  const int capture = log_.IndexOf("webrtc_core_audio_capture_thread is now closed");
  const int render = log_.IndexOf("webrtc_core_audio_render_thread is now closed");
  const int terminated = log_.IndexOf("AudioDeviceLinux::Terminate");
  // IndexOf gives -1 for a missing message. Once the first position is known to be valid, the
  // chain of comparisons also proves the others present, since -1 cannot be greater than it.
  ASSERT_NE(-1, destroyed);
  EXPECT_LT(destroyed, capture);
  EXPECT_LT(capture, render);
  EXPECT_LT(render, terminated);
  std::string streams;
  pulse_.Pactl("list source-outputs", &streams);
  EXPECT_EQ(std::string::npos, streams.find("Velnor capture"));
  pulse_.Pactl("list sink-inputs", &streams);
  EXPECT_EQ(std::string::npos, streams.find("Velnor playout"));
}

}  // namespace
