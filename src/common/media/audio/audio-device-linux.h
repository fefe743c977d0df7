#pragma once

// The media engine's platform audio device over PulseAudio: render endpoints are sinks, capture
// endpoints are the sources that are not monitors, loopback records the default sink's monitor.
// One capture and one render thread of the device's own move 10 ms blocks of 16-bit PCM between
// the streams and WebRTC's AudioDeviceBuffer; the stream callbacks only wake them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/media/audio/audio-device-linux-controls.h"
#include "common/media/audio/audio-device-linux-endpoints.h"
#include "common/media/audio/audio-device-linux-wake.h"
#include "common/media/audio/pulse-connection-linux.h"
#include "modules/audio_device/audio_device_generic.h"

// Whether a stream format may be used. PulseAudio converts every format, so the device's own
// check accepts all; a test hands in one that refuses, to reach the device error report.
class AudioFormatCheck {
 public:
  virtual ~AudioFormatCheck() = default;
  virtual bool Supports(bool capture, const std::string& device, uint32_t rate,
                        uint16_t channels) = 0;
};

class AudioDeviceLinux : public webrtc::AudioDeviceGeneric {
 public:
  using DeviceInfo = AudioDeviceLinuxEndpoints::DeviceInfo;
  static constexpr int32_t kCaptureLoopback = 2;
  static constexpr int32_t kCaptureConference = 3;
  static constexpr float kSilenceDb = -61.0f;

  explicit AudioDeviceLinux(std::shared_ptr<AudioFormatCheck> format_check = nullptr);
  ~AudioDeviceLinux() override;

  // True when a PulseAudio server answers.
  static bool CoreAudioIsSupported();

  int32_t ActiveAudioLayer(webrtc::AudioDeviceModule::AudioLayer& audio_layer) const override;
  InitStatus Init() override;
  int32_t Terminate() override;
  bool Initialized() const override;

  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                            char guid[webrtc::kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                              char guid[webrtc::kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(webrtc::AudioDeviceModule::WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(webrtc::AudioDeviceModule::WindowsDeviceType device) override;

  int32_t PlayoutIsAvailable(bool& available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool& available) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;

  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;

  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;

  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& max_volume) const override;
  int32_t MinSpeakerVolume(uint32_t& min_volume) const override;
  int32_t MicrophoneVolumeIsAvailable(bool& available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t& volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t& max_volume) const override;
  int32_t MinMicrophoneVolume(uint32_t& min_volume) const override;
  int32_t SpeakerMuteIsAvailable(bool& available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool& enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool& available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool& enabled) const override;
  int32_t StereoPlayoutIsAvailable(bool& available) override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool& enabled) const override;
  int32_t StereoRecordingIsAvailable(bool& available) override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool& enabled) const override;

  int32_t PlayoutDelay(uint16_t& delay_ms) const override;
  bool BuiltInAECIsAvailable() const override;
  bool BuiltInAGCIsAvailable() const override;
  bool BuiltInNSIsAvailable() const override;
  int32_t EnableBuiltInAEC(bool enable) override;
  int32_t EnableBuiltInAGC(bool enable) override;
  int32_t EnableBuiltInNS(bool enable) override;
  int32_t GetPlayoutUnderrunCount() const override;
  void AttachAudioBuffer(webrtc::AudioDeviceBuffer* audio_buffer) override;

  // Beyond the generic interface, for the audio device module.
  bool GetDevices(std::vector<DeviceInfo>* capture, std::vector<DeviceInfo>* playout);
  std::string DefaultRecordingDeviceId(int role);
  std::string DefaultRecordingDeviceName(int role);
  std::string DefaultPlayoutDeviceId(int role);
  std::string DefaultPlayoutDeviceName(int role);
  int16_t RecordingDeviceIndex(const std::string& id);
  int16_t PlayoutDeviceIndex(const std::string& id);
  bool IsKnownDevice(const std::string& id);
  int32_t SelectRecordingDevice(const std::string& id, const std::string& name);
  int32_t SelectPlayoutDevice(const std::string& id, const std::string& name);
  int32_t CaptureMode() const { return capture_mode_; }
  void SetCaptureMode(int32_t mode);
  void SetCaptureMuted(bool muted) { capture_muted_ = muted; }
  float CaptureLevelDb() const;
  void MarkDeviceRestart(bool restarting, bool capture_change);
  bool RestartUnderWay() const { return restart_under_way_; }
  bool RestartByCapture() const { return restart_by_capture_; }
  int32_t RestartPlayout();
  int32_t RestartRecording();
  void StopPlayoutAndBuffer();
  void StopRecordingAndBuffer();

  // The capture level of a block: channel 0's mean absolute amplitude in dB of full scale.
  static float LevelOfBlock(const int16_t* samples, size_t frames, size_t channels);

 private:
  using Direction = AudioDeviceLinuxEndpoints::Direction;
  static constexpr Direction kRender = AudioDeviceLinuxEndpoints::kRender;
  static constexpr Direction kCapture = AudioDeviceLinuxEndpoints::kCapture;
  using StreamSide = AudioStreamSide;
  StreamSide& SideOf(bool capture) { return capture ? capture_ : render_; }

  int32_t InitSpeakerLocked();
  int32_t InitMicrophoneLocked();
  bool Negotiate(bool capture, uint32_t* rate, uint16_t* channels);
  void ReportDeviceError(bool capture);
  bool ConnectStream(bool capture, uint32_t rate, uint16_t channels);
  void ReleaseStream(bool capture);
  void CorkStream(pa_stream* stream, bool cork);

  // The capture thread's frames not yet handed on in 10 ms blocks.
  struct CaptureSync {
    std::vector<uint8_t> bytes;
    size_t fill = 0;      // frames
    size_t capacity = 0;  // frames
    uint32_t block = 0;   // frames in 10 ms
    uint32_t frame = 0;   // bytes in a frame
  };
  void DoCaptureThread();
  // After a wait without a wake-up: true while the side's stream is still connected (a slow
  // or briefly stalled server), false once the endpoint or the server is gone. Takes and
  // releases the main lock.
  bool StreamStillConnected(std::unique_lock<std::mutex>& lock, bool capture);
  // One wait of a side's thread for `wake` (its stream's wake-up or the loopback timer), up to
  // 0.5 s: asked to shut down, woken (the wake-up reset), stalled but still connected (wait
  // again; `stalled` keeps the warning to the first of a row), or failed.
  enum class StreamWait { kShutdown, kWoken, kStalled, kFailed };
  StreamWait WaitForStream(std::unique_lock<std::mutex>& lock, bool capture, int wake,
                           bool& stalled);
  // Takes in what the stream holds and hands on its whole blocks until it is empty. False on
  // a failure: the lock is then held after a failed read and released otherwise.
  bool DrainCapture(std::unique_lock<std::mutex>& lock, CaptureSync& sync, bool muted);
  // Under the main lock: appends one fragment of the stream (silence when muted).
  bool ReadCaptureFragment(CaptureSync& sync, bool muted, size_t* bytes, int32_t* latency);
  // Hands the whole blocks to the buffer, releasing the lock meanwhile; false (the lock
  // released) when the stream went away.
  bool DeliverCaptureBlocks(std::unique_lock<std::mutex>& lock, CaptureSync& sync, int32_t latency);
  void DoRenderThread();
  // StartRecording (`capture`) and StartPlayout: starts the side's thread unless it runs, and
  // waits up to 1 s for the thread to report that it started; playing or recording is then set.
  int32_t StartStreamThread(bool capture);
  // Under the main lock: the stream's first buffer of silence.
  bool PrimeRenderStream(std::vector<uint8_t>& samples, uint32_t frame);
  // Under the main lock (released while the buffer works): `blocks` blocks to the stream;
  // false, the lock held, on a failure.
  bool WriteRenderBlocks(std::unique_lock<std::mutex>& lock, std::vector<uint8_t>& samples,
                         size_t blocks, uint32_t block, uint32_t frame);
  void SetCaptureLevel(float level);

  static void OnStreamState(pa_stream* stream, void* self);
  static void OnStreamDone(pa_stream* stream, int success, void* self);
  static void OnStreamRequest(pa_stream* stream, size_t bytes, void* fd);

  std::shared_ptr<AudioFormatCheck> format_check_;
  PulseConnection pulse_;
  webrtc::AudioDeviceBuffer* audio_buffer_ = nullptr;
  mutable std::mutex main_lock_;

  StreamSide render_{PulseKind::kSink, {}, nullptr, false, 2, {2, 1, 0}, 2};
  StreamSide capture_{PulseKind::kSource, {}, nullptr, false, 2, {2, 1, 4}, 3};

  std::unique_ptr<AudioDeviceLinuxWake> render_wake_;
  std::unique_ptr<AudioDeviceLinuxWake> capture_wake_;
  std::thread render_thread_;
  std::thread capture_thread_;

  uint32_t play_frame_size_ = 0;
  uint32_t play_sample_rate_ = 0;
  uint32_t play_block_size_ = 0;
  uint32_t play_buffer_frames_ = 0;
  int32_t play_delay_ms_ = 0;
  uint32_t rec_delay_ms_ = 0;
  uint64_t written_frames_ = 0;
  uint64_t read_frames_ = 0;
  uint32_t rec_frame_size_ = 0;
  uint32_t rec_sample_rate_ = 0;
  uint32_t rec_block_size_ = 0;
  uint32_t rec_buffer_frames_ = 0;

  bool initialized_ = false;
  bool recording_ = false;
  bool playing_ = false;
  bool rec_is_initialized_ = false;
  bool play_is_initialized_ = false;

  std::atomic<int32_t> capture_mode_{kCaptureConference};
  AudioDeviceLinuxEndpoints endpoints_{pulse_, main_lock_};
  AudioDeviceLinuxControls controls_{pulse_, main_lock_, capture_mode_};
  std::atomic<bool> capture_muted_{false};
  std::atomic<bool> restart_under_way_{false};
  std::atomic<bool> restart_by_capture_{false};
  mutable std::mutex level_lock_;
  float capture_level_ = kSilenceDb;
};
