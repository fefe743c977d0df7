/*
 * Drives an audio device against a private PulseAudio server and keeps what passes through it.
 * SetUp turns the monitor of headset into the default microphone, so sound played to headset comes
 * back through capture. Player processes feed a known square wave or silence into a sink. The
 * transport stores captured blocks under a mutex, because a streaming thread adds them while the
 * test reads, and it answers playout requests with a square wave of its own.
 */
#include "audio-test-support.h"

#include <cmath>
#include <cstring>

#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace audiotest {

namespace {

// Writes the low byte first, as WAV files need: 48000 is 0xBB80 and becomes 80 BB 00 00 in four
// bytes.
void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// 20 s of a 1 kHz square wave, 48 kHz stereo s16, both channels at +-8192.
std::string SquareWav() {
  const uint32_t frames = 48000 * 20;
  const uint32_t data_bytes = frames * 4;
  std::string wav = "RIFF";
  // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the fmt chunk and 8 of the data
  // header, which makes 36, plus the samples.
  PutLe(&wav, 36 + data_bytes, 4);
  wav += "WAVEfmt ";
  PutLe(&wav, 16, 4);
  PutLe(&wav, 1, 2);
  PutLe(&wav, 2, 2);
  PutLe(&wav, 48000, 4);
  PutLe(&wav, 48000 * 4, 4);
  PutLe(&wav, 4, 2);
  PutLe(&wav, 16, 2);
  wav += "data";
  PutLe(&wav, data_bytes, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    // The sign flips after 24 frames, so a period is 48 frames, or 1 ms at 48 kHz.
    const int16_t value = (i / 24) % 2 ? -8192 : 8192;
    PutLe(&wav, static_cast<uint16_t>(value), 2);
    PutLe(&wav, static_cast<uint16_t>(value), 2);
  }
  return wav;
}

}  // namespace

int32_t Transport::RecordedDataIsAvailable(const void* data, size_t frames, size_t,
                                           size_t channels, uint32_t rate, uint32_t delay,
                                           int32_t, uint32_t, bool, uint32_t& new_level) {
  new_level = 0;
  Block block{std::vector<int16_t>(frames * channels), frames, channels, rate, delay};
  std::memcpy(block.samples.data(), data, frames * channels * 2);
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_.push_back(std::move(block));
  return 0;
}

int32_t Transport::NeedMorePlayData(size_t frames, size_t, size_t channels, uint32_t,
                                    void* data, size_t& frames_out, int64_t* elapsed,
                                    int64_t* ntp) {
  auto* samples = static_cast<int16_t*>(data);
  const int16_t amplitude = square_amplitude;
  // phase_ carries on from block to block, so the wave has no jump at a block boundary whatever
  // the block size.
  for (size_t i = 0; i < frames; ++i, ++phase_) {
    const int16_t value = (phase_ / 24) % 2 ? static_cast<int16_t>(-amplitude) : amplitude;
    for (size_t c = 0; c < channels; ++c) samples[i * channels + c] = value;
  }
  frames_out = frames * channels;  // samples of all channels, as WebRTC counts them
  *elapsed = 0;
  *ntp = 0;
  ++play_requests;
  return 0;
}

std::vector<Block> Transport::Blocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_;
}

size_t Transport::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.size();
}

DeviceUnderTest::DeviceUnderTest(std::shared_ptr<AudioFormatCheck> check)
    : queues(webrtc::CreateDefaultTaskQueueFactory()),
      buffer(std::make_unique<webrtc::AudioDeviceBuffer>(queues.get())),
      device(std::make_unique<AudioDeviceLinux>(std::move(check))) {
  buffer->RegisterAudioCallback(&transport);
  device->AttachAudioBuffer(buffer.get());
  device->Init();
}

// Both streams stop before Terminate, and the device goes before the buffer, to which it was given
// a bare pointer.
DeviceUnderTest::~DeviceUnderTest() {
  device->StopRecordingAndBuffer();
  device->StopPlayoutAndBuffer();
  device->Terminate();
  device.reset();
}

int32_t DeviceUnderTest::StartRecording() {
  device->InitMicrophone();
  device->SetStereoRecording(true);
  if (device->InitRecording() != 0) return -1;
  // The buffer starts before the device, so it is ready when the first block arrives.
  buffer->StartRecording();
  return device->StartRecording();
}

int32_t DeviceUnderTest::StartPlayout() {
  device->InitSpeaker();
  device->SetStereoPlayout(true);
  if (device->InitPlayout() != 0) return -1;
  buffer->StartPlayout();
  return device->StartPlayout();
}

float LevelDb(const std::vector<int16_t>& samples, size_t channels) {
  return AudioDeviceLinux::LevelOfBlock(samples.data(), samples.size() / channels, channels);
}

void AudioPulseTest::SetUp() {
  ASSERT_TRUE(pulse_.Start({"speakers", "headset"}));
  ASSERT_EQ(0, pulse_.Pactl("load-module module-remap-source master=headset.monitor "
                            "source_name=mic source_properties=device.description=Microphone"));
  ASSERT_EQ(0, pulse_.Pactl("set-default-source mic"));
  tone_ = testsupport::Dirs().root + "/square.wav";
  testsupport::WriteFile(tone_, SquareWav());
}

void AudioPulseTest::PlayTone(const std::string& sink) {
  auto player = std::make_unique<testsupport::ChildProcess>();
  // A failed assertion returns from this helper alone; the calling test goes on.
  ASSERT_TRUE(player->Start("/usr/bin/paplay", {"--latency-msec=10", "--device=" + sink, tone_},
                            pulse_.ClientOptions()));
  players_.push_back(std::move(player));
  WaitForShortLatency(sink);
}

void AudioPulseTest::KeepBusy(const std::string& sink) {
  auto player = std::make_unique<testsupport::ChildProcess>();
  // /dev/zero never ends, so the sink stays busy with silence until TearDown, unlike the tone,
  // which lasts 20 s.
  ASSERT_TRUE(player->Start(
      "/usr/bin/pacat",
      {"--playback", "--latency-msec=10", "--device=" + sink, "/dev/zero"}, pulse_.ClientOptions()));
  players_.push_back(std::move(player));
  WaitForShortLatency(sink);
}

void AudioPulseTest::WaitForShortLatency(const std::string& sink) {
  ASSERT_TRUE(pulse_.WaitForShortLatency(sink)) << sink << " keeps its idle latency";
}

void AudioPulseTest::TearDown() {
  // The players are ended while pulse_ still exists, with SIGTERM and up to 5 s each to exit.
  for (auto& player : players_) {
    player->Kill(15);
    player->Wait(5s);
  }
}

}  // namespace audiotest
