// The audio device's error reports on the Application pipe, and its volume, mute and stereo
// controls against the private server's own view (pactl).

#include <gtest/gtest.h>

#include "audio-test-support.h"
#include "common/foundation/pipe-names.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"
#include "support/wait-for.h"

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

// Refuses every format of the chosen directions, as an endpoint that offers none we can use.
class Refusing : public AudioFormatCheck {
 public:
  // The flags name the directions to refuse: (false, true) lets capture pass and turns down every
  // playout format.
  Refusing(bool capture, bool render) : capture_(capture), render_(render) {}
  bool Supports(bool capture, const std::string&, uint32_t, uint16_t) override {
    // The answer is whether the format is supported, hence the negated flags. Device, rate and
    // channel count are ignored, so trying another format does not help.
    return capture ? !capture_ : !render_;
  }

 private:
  bool capture_;
  bool render_;
};

using ReportTest = AudioPulseTest;

TEST_F(ReportTest, RefusedCaptureFormatIsReportedOnceWithTheEndpointFormat) {
  testsupport::RecordingPipe application(kApplicationPipe);
  // Serving starts before the device exists, so that its first report finds a listener.
  application.Serve();
  testsupport::LogCapture log;
  DeviceUnderTest dut(std::make_shared<Refusing>(true, true));
  ASSERT_EQ(0, dut.device->SelectRecordingDevice("mic", "Microphone"));
  ASSERT_EQ(0, dut.device->SelectPlayoutDevice("headset", "Headset"));

  // The call fails, yet the device counts as initialised afterwards. Callers cannot take -1 to
  // mean that the state is unchanged.
  EXPECT_EQ(-1, dut.device->InitRecording());
  EXPECT_TRUE(dut.device->RecordingIsInitialized());
  // Counted as initialised: no second report until the stop.
  EXPECT_EQ(0, dut.device->InitRecording());
  EXPECT_EQ(-1, dut.device->InitPlayout());
  ASSERT_TRUE(application.WaitForType("audio_output_device_error"));
  // The output report is sent last. Once it is in and the total is two, a repeated input report
  // would show up in the count below.
  ASSERT_TRUE(application.WaitForCount(2));
  EXPECT_EQ(1u, application.OfType("audio_input_device_error").size());
  EXPECT_EQ(Json::Value(Json::objectValue).toStyledString(),
            [&] {
              // Works on a copy of the message: with the type removed an empty object must remain,
              // so the report carries no device details. Those go to the log, which is checked
              // next.
              Json::Value rest = application.OfType("audio_input_device_error").front();
              rest.removeMember("type");
              return rest.toStyledString();
            }());

  const std::vector<std::string> errors = log.At(kLogError);
  ASSERT_EQ(1, log.CountPrefix("Failed to initialize audio input device: "));
  for (const std::string& line : errors) {
    // Skips other errors, such as the line about the output device that was refused as well.
    if (line.rfind("Failed to initialize audio input device: ", 0) != 0) continue;
    EXPECT_NE(std::string::npos, line.find("\"device_name\":\"Microphone\"")) << line;
    EXPECT_NE(std::string::npos, line.find("\"samples_per_sec\":48000")) << line;
    EXPECT_NE(std::string::npos, line.find("\"channel_count\":2")) << line;
  }
  // The start that follows runs a thread without a stream, which ends at once.
  EXPECT_EQ(-1, dut.device->StartRecording());
  // Stopping succeeds even though the start failed, and it clears the initialised state.
  EXPECT_EQ(0, dut.device->StopRecording());
  EXPECT_FALSE(dut.device->RecordingIsInitialized());
}

TEST_F(ReportTest, ASwitchOfTheOtherDirectionSilencesTheReport) {
  struct Case {
    // The first two fields go to MarkDeviceRestart; the other two tell which direction must still
    // report. A switch silences only the direction that did not cause it.
    bool restarting;
    bool by_capture;
    bool capture_reported;
    bool render_reported;
  };
  const Case cases[] = {
      {false, false, true, true},
      {true, true, true, false},   // a capture switch: the render side stays quiet
      {true, false, false, true},  // a playout switch: the capture side stays quiet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.restarting) + std::to_string(c.by_capture));
    // A new pipe and device for each case, so counts start at zero and no restart mark carries
    // over.
    testsupport::RecordingPipe application(kApplicationPipe);
    application.Serve();
    DeviceUnderTest dut(std::make_shared<Refusing>(true, true));
    ASSERT_EQ(0, dut.device->SelectRecordingDevice("mic", "Microphone"));
    ASSERT_EQ(0, dut.device->SelectPlayoutDevice("headset", "Headset"));
    dut.device->MarkDeviceRestart(c.restarting, c.by_capture);
    // The quiet side opens with the last format tried and answers 0.
    EXPECT_EQ(c.capture_reported ? -1 : 0, dut.device->InitRecording());
    EXPECT_EQ(c.render_reported ? -1 : 0, dut.device->InitPlayout());
    // A last report that nothing silences, to know that every earlier one has arrived.
    dut.device->MarkDeviceRestart(false, false);
    // Recording counts as initialised by now, and another InitRecording would answer 0 without a
    // report. The stop makes the final one possible.
    dut.device->StopRecording();
    EXPECT_EQ(-1, dut.device->InitRecording());
    // The flags add up as 0 or 1: without a switch 1 + 1 + 1 = 3 messages, with either switch 2.
    const size_t expected = c.capture_reported + c.render_reported + 1;
    ASSERT_TRUE(application.WaitForCount(expected));
    // Checks the exact total after the wait, so that a surplus report fails the case too.
    EXPECT_EQ(expected, application.Received().size());
    EXPECT_EQ(c.render_reported ? 1u : 0u, application.OfType("audio_output_device_error").size());
  }
}

TEST_F(ReportTest, AnAbsentInterfaceIsLoggedAsACommunicationIssue) {
  testsupport::LogCapture log;
  // Only playout is refused, and no pipe server is started here, so the report has nobody to
  // receive it.
  DeviceUnderTest dut(std::make_shared<Refusing>(false, true));
  ASSERT_EQ(0, dut.device->SelectPlayoutDevice("0", "System"));
  EXPECT_EQ(-1, dut.device->InitPlayout());
  EXPECT_EQ(1, log.Count("Send audio output device error to GUI: communication issue", kLogError));
  EXPECT_EQ(1, log.CountPrefix("Failed to initialize audio output device: "));
  // "0"/"System" stores the default sink's own description as the name.
  EXPECT_EQ(1, log.CountContaining("\"device_name\":\"Null Output\""));
}

using ControlsTest = AudioPulseTest;

// Reads the front-left channel from pactl's text: from "front-left: 32897 / 50%" it skips the
// colon and space, and the number ends at the next blank. A text without that channel gives 0,
// because a search from npos finds nothing.
uint32_t SourceVolume(const testsupport::PrivatePulse& pulse, const std::string& source) {
  std::string out;
  pulse.Pactl("get-source-volume " + source, &out);
  const size_t colon = out.find(": ", out.find("front-left"));
  return colon == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(out.substr(colon + 2)));
}

// Takes the whole pactl command, so it serves sources and sinks alike. It returns the raw text, in
// which callers look for "yes" or "no".
std::string Mute(const testsupport::PrivatePulse& pulse, const std::string& what) {
  std::string out;
  pulse.Pactl(what, &out);
  return out;
}

TEST_F(ControlsTest, MicrophoneVolumeMapsOntoTheSourceVolume) {
  DeviceUnderTest dut;
  ASSERT_EQ(0, dut.device->SelectRecordingDevice("mic", "Microphone"));
  uint32_t volume = 0;
  EXPECT_EQ(-1, dut.device->SetMicrophoneVolume(100));  // before the microphone is initialised
  EXPECT_EQ(-1, dut.device->MaxMicrophoneVolume(volume));
  // Volume calls answer -1 until this has run; selecting the device is not enough.
  ASSERT_EQ(0, dut.device->InitMicrophone());
  EXPECT_EQ(0, dut.device->MaxMicrophoneVolume(volume));
  EXPECT_EQ(255u, volume);
  bool available = false;
  EXPECT_EQ(0, dut.device->MicrophoneVolumeIsAvailable(available));
  EXPECT_TRUE(available);

  struct Case {
    uint32_t volume;
    int32_t result;
    uint32_t pulse_volume;  // what pactl reads afterwards
  };
  // The order matters: the refused 256 follows 128, so reading 32897 again shows that the old
  // volume survived. 128 * 65536 / 255 is 32896.5 and a little more, hence 32897.
  const Case cases[] = {
      {255, 0, 65536},
      {128, 0, 32897},  // 128 / 255 of PA_VOLUME_NORM, rounded
      {256, -1, 32897},  // refused: nothing changes
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(c.result, dut.device->SetMicrophoneVolume(c.volume));
    EXPECT_EQ(c.pulse_volume, SourceVolume(pulse_, "mic"));
  }
  // Set from outside, so the device has to ask the server instead of repeating its last value.
  // 32768 * 255 / 65536 is 127.5, and reading cuts it to 127 where setting rounds.
  ASSERT_EQ(0, pulse_.Pactl("set-source-volume mic 32768"));
  EXPECT_EQ(0, dut.device->MicrophoneVolume(volume));
  EXPECT_EQ(127u, volume);

  EXPECT_EQ(0, dut.device->SetMicrophoneMute(true));
  // Checked on the server as well as through the device, so a mute that is merely remembered would
  // not pass.
  EXPECT_NE(std::string::npos, Mute(pulse_, "get-source-mute mic").find("yes"));
  bool muted = false;
  EXPECT_EQ(0, dut.device->MicrophoneMute(muted));
  EXPECT_TRUE(muted);
}

TEST_F(ControlsTest, LoopbackLeavesTheMicrophoneControlsAlone) {
  DeviceUnderTest dut;
  dut.device->SetCaptureMode(AudioDeviceLinux::kCaptureLoopback);
  ASSERT_EQ(0, dut.device->SelectRecordingDevice("loopback", "System audio loopback"));
  ASSERT_EQ(0, dut.device->InitMicrophone());
  // Both calls answer 0 although nothing may change. Otherwise muting the microphone during
  // loopback would silence the system audio being captured.
  EXPECT_EQ(0, dut.device->SetMicrophoneMute(true));
  EXPECT_EQ(0, dut.device->SetMicrophoneVolume(10));
  EXPECT_NE(std::string::npos, Mute(pulse_, "get-source-mute speakers.monitor").find("no"));
  EXPECT_NE(std::string::npos, Mute(pulse_, "get-sink-mute speakers").find("no"));
  // 65536 is full volume, so the 10 asked for above never reached the monitor source.
  EXPECT_EQ(65536u, SourceVolume(pulse_, "speakers.monitor"));
}

TEST_F(ControlsTest, SpeakerVolumeIsOurStreamsAndMuteIsTheSinks) {
  KeepBusy("headset");
  DeviceUnderTest dut;
  ASSERT_EQ(0, dut.device->SelectPlayoutDevice("headset", "Headset"));
  uint32_t volume = 0;
  bool available = false;
  // Before the speaker is initialised: the limits refuse, the mute check needs only a sink.
  EXPECT_EQ(-1, dut.device->MaxSpeakerVolume(volume));
  EXPECT_EQ(0, dut.device->SpeakerMuteIsAvailable(available));
  EXPECT_TRUE(available);
  ASSERT_EQ(0, dut.device->InitSpeaker());
  // There is no stream yet, so the value has to be kept and applied when playout opens. The
  // refused 256 must not replace it.
  EXPECT_EQ(0, dut.device->SetSpeakerVolume(128));
  EXPECT_EQ(-1, dut.device->SetSpeakerVolume(256));
  // Mono when stereo is off before the stream opens.
  dut.device->SetStereoPlayout(false);
  ASSERT_EQ(0, dut.device->InitPlayout());
  // Starts as true, so the false below must have been written by the call.
  bool stereo = true;
  EXPECT_EQ(0, dut.device->StereoPlayout(stereo));
  EXPECT_FALSE(stereo);
  std::string inputs;
  pulse_.Pactl("list sink-inputs", &inputs);
  const size_t ours = inputs.find("Velnor playout");
  ASSERT_NE(std::string::npos, ours);
  // Walks back from our stream's name to the nearest header, so the format and volume checked
  // below cannot come from another client's stream. pactl prints both ahead of the name.
  const size_t input = inputs.rfind("Sink Input #", ours);
  const std::string block = inputs.substr(input, ours - input);
  EXPECT_NE(std::string::npos, block.find("s16le 1ch 48000Hz")) << block;
  // The 128 set before the stream opened, on the server's scale: the same rounding as for the
  // microphone.
  EXPECT_NE(std::string::npos, block.find("32897 /")) << block;
  // Converting back gives 32897 * 255 / 65536, just over 128, so the value survives the round
  // trip.
  EXPECT_EQ(0, dut.device->SpeakerVolume(volume));
  EXPECT_EQ(128u, volume);
  EXPECT_EQ(0, dut.device->SetSpeakerVolume(255));
  EXPECT_EQ(0, dut.device->SpeakerVolume(volume));
  EXPECT_EQ(255u, volume);

  EXPECT_EQ(0, dut.device->SetSpeakerMute(true));
  // Mute acts on the selected sink as a whole, unlike the volume, which belongs to our stream. The
  // other sink must stay audible.
  EXPECT_NE(std::string::npos, Mute(pulse_, "get-sink-mute headset").find("yes"));
  bool muted = false;
  EXPECT_EQ(0, dut.device->SpeakerMute(muted));
  EXPECT_TRUE(muted);
  EXPECT_NE(std::string::npos, Mute(pulse_, "get-sink-mute speakers").find("no"));
}

TEST_F(ControlsTest, FixedAnswersOfTheDevice) {
  DeviceUnderTest dut;
  EXPECT_FALSE(dut.device->BuiltInAECIsAvailable());
  // With no built-in echo canceller on offer, a request to enable it is refused rather than
  // ignored.
  EXPECT_EQ(-1, dut.device->EnableBuiltInAEC(true));
  EXPECT_EQ(-1, dut.device->GetPlayoutUnderrunCount());
  // Nothing has been captured yet, so the level is the silence value.
  EXPECT_EQ(AudioDeviceLinux::kSilenceDb, dut.device->CaptureLevelDb());
  EXPECT_TRUE(AudioDeviceLinux::CoreAudioIsSupported());
  // Left unset here; the call has to fill it in before the comparison.
  webrtc::AudioDeviceModule::AudioLayer layer;
  EXPECT_EQ(0, dut.device->ActiveAudioLayer(layer));
  EXPECT_EQ(webrtc::AudioDeviceModule::kLinuxPulseAudio, layer);
}

}  // namespace
