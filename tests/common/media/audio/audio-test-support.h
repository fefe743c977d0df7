#pragma once

// What the audio device tests share: WebRTC's log read through a sink of our own, an audio
// transport that records delivered blocks and plays a square wave, a private PulseAudio with
// two sinks and a microphone made over one of them, and a recorder of a sink's monitor.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/task_queue/default_task_queue_factory.h"
#include "common/media/audio/audio-device-linux.h"
#include "modules/audio_device/audio_device_buffer.h"
#include "rtc_base/logging.h"
#include "support/child-process.h"
#include "support/private-pulse.h"

namespace audiotest {

class RtcLog : public rtc::LogSink {
 public:
  RtcLog() { rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE); }
  ~RtcLog() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }
  int CountContaining(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const auto& line : lines_) count += line.find(part) != std::string::npos;
    return count;
  }
  // The position of the first line holding `part`, -1 when none does.
  int IndexOf(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Block {
  std::vector<int16_t> samples;
  size_t frames;
  size_t channels;
  uint32_t rate;
  uint32_t delay;
};

class Transport : public webrtc::AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void* data, size_t frames, size_t, size_t channels,
                                  uint32_t rate, uint32_t delay, int32_t, uint32_t, bool,
                                  uint32_t& new_level) override;
  int32_t NeedMorePlayData(size_t frames, size_t, size_t channels, uint32_t, void* data,
                           size_t& frames_out, int64_t* elapsed, int64_t* ntp) override;
  void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}

  std::vector<Block> Blocks() const;
  size_t Count() const;
  std::atomic<int16_t> square_amplitude{0};
  std::atomic<size_t> play_requests{0};

 private:
  mutable std::mutex mutex_;
  std::vector<Block> blocks_;
  size_t phase_ = 0;
};

// A device with its AudioDeviceBuffer attached, as the module has it.
struct DeviceUnderTest {
  explicit DeviceUnderTest(std::shared_ptr<AudioFormatCheck> check = nullptr);
  ~DeviceUnderTest();
  std::unique_ptr<webrtc::TaskQueueFactory> queues;
  std::unique_ptr<webrtc::AudioDeviceBuffer> buffer;
  Transport transport;
  std::unique_ptr<AudioDeviceLinux> device;
  // Init, recording start through the buffer as the module does it.
  int32_t StartRecording();
  int32_t StartPlayout();
};

// Records a sink's monitor as mono s16 at 48 kHz into a file while it lives.
using MonitorRecording = testsupport::SourceRecording;

// Mean absolute amplitude of a stretch in dB of full scale (the device's level measure).
float LevelDb(const std::vector<int16_t>& samples, size_t channels);

// "speakers" (default) and "headset" sinks; "mic", a source remapped over headset's monitor
// (the default source); a 1 kHz square wave file of amplitude 8192 in `tone_` (-12.04 dB).
class AudioPulseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Plays the tone on `sink` until the test ends, at a short latency.
  void PlayTone(const std::string& sink);
  // Plays silence on `sink` at a short latency until the test ends. An idle null sink renders
  // in blocks of 2 s and takes a new stream's latency only at the end of its block: a stream
  // alone on it would stall for longer than the device's 500 ms wait, as no real sink does.
  void KeepBusy(const std::string& sink);
  void WaitForShortLatency(const std::string& sink);
  void TearDown() override;

  testsupport::PrivatePulse pulse_;
  std::string tone_;
  std::vector<std::unique_ptr<testsupport::ChildProcess>> players_;
  RtcLog log_;
};

}  // namespace audiotest
