#pragma once

// The media engine's audio device module: WebRTC's module interface over the PulseAudio device
// (or WebRTC's dummy device), plus what one long-lived device of a collaboration client needs:
// selection by identifier with "0"/"1" for the defaults and "loopback" capture, switches that
// stop and restart both directions, the "is the default still current" checks, the source mute
// and the capture level, and a Terminate that keeps the device open between sessions.
//
// WebRTC's AudioDeviceBuffer checks (fatally: tg_owt is built with DCHECKs) that the transport
// registration, the starts and stops, and so the switches with restart and the destruction of
// an initialised module, all come from the thread that created the module: create it on the
// engine's worker thread and drive it there. The owner's queries may come from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/scoped_refptr.h"
#include "api/task_queue/task_queue_factory.h"
#include "common/media/audio/audio-device-linux.h"
#include "modules/audio_device/audio_device_buffer.h"
#include "modules/audio_device/audio_device_generic.h"
#include "modules/audio_device/include/audio_device.h"

class AudioDeviceModule : public webrtc::AudioDeviceModule {
 public:
  using DeviceInfo = AudioDeviceLinux::DeviceInfo;
  enum PlatformType { kPlatformNotSupported = 0, kPlatformLinux = 3 };
  static constexpr float kSilenceDb = AudioDeviceLinux::kSilenceDb;

  // The only way to make a module; none when the layer has no device here.
  static rtc::scoped_refptr<AudioDeviceModule> Create(int32_t audio_layer,
                                                      const std::string& tag);

  // WebRTC's module interface.
  int32_t ActiveAudioLayer(AudioLayer* audio_layer) const override;
  int32_t RegisterAudioCallback(webrtc::AudioTransport* audio_callback) override;
  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override;
  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                            char guid[webrtc::kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                              char guid[webrtc::kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(WindowsDeviceType device) override;
  int32_t PlayoutIsAvailable(bool* available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool* available) override;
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
  int32_t SpeakerVolumeIsAvailable(bool* available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t* volume) const override;
  int32_t MaxSpeakerVolume(uint32_t* max_volume) const override;
  int32_t MinSpeakerVolume(uint32_t* min_volume) const override;
  int32_t MicrophoneVolumeIsAvailable(bool* available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t* volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t* max_volume) const override;
  int32_t MinMicrophoneVolume(uint32_t* min_volume) const override;
  int32_t SpeakerMuteIsAvailable(bool* available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool* enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool* available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool* enabled) const override;
  int32_t StereoPlayoutIsAvailable(bool* available) const override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool* enabled) const override;
  int32_t StereoRecordingIsAvailable(bool* available) const override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool* enabled) const override;
  int32_t PlayoutDelay(uint16_t* delay_ms) const override;
  bool BuiltInAECIsAvailable() const override;
  bool BuiltInAGCIsAvailable() const override;
  bool BuiltInNSIsAvailable() const override;
  int32_t EnableBuiltInAEC(bool enable) override;
  int32_t EnableBuiltInAGC(bool enable) override;
  int32_t EnableBuiltInNS(bool enable) override;
  int32_t GetPlayoutUnderrunCount() const override { return -1; }

  // Beyond the interface, for the owner.
  bool GetDevices(std::vector<DeviceInfo>* capture, std::vector<DeviceInfo>* playout);
  bool SelectRecordingDevice(const std::string& id, const std::string& name, bool restart);
  bool SelectPlayoutDevice(const std::string& id, const std::string& name, bool restart);
  std::string DefaultRecordingDeviceId(bool communications);
  std::string DefaultPlayoutDeviceId(bool communications);
  bool RecordingDeviceIsCurrent(bool communications);
  bool PlayoutDeviceIsCurrent(bool communications);
  bool IsKnownDevice(const std::string& id);
  std::string CaptureModeName();
  void SetCaptureMuted(bool muted);
  // Virtual so that a test can stand in for the capture it reads.
  virtual bool CaptureMuted();
  virtual float CaptureLevelDb();
  void StartAudioProcessing();
  void StopAudio();
  void MarkDeviceRestart(bool restarting, bool capture_changed);
  // The device's two flags as the last switch left them; false without a device of ours.
  bool RestartUnderWay() const;
  bool RestartByCapture() const;
  void SetTag(const std::string& tag);
  std::string Tag() const;

  int32_t CheckPlatform();
  int32_t CreatePlatformSpecificObjects();
  int32_t AttachAudioBuffer();
  int32_t Platform() const;
  int32_t PlatformAudioLayer() const;

  // The selections as they stand, for the owner's checks.
  std::string RequestedRecordingId();
  std::string ResolvedRecordingId();
  std::string RequestedPlayoutId();
  std::string ResolvedPlayoutId();

 protected:
  // Only inside WebRTC's reference-counting wrapper (Create, or a test's stand-in).
  explicit AudioDeviceModule(int32_t audio_layer);
  ~AudioDeviceModule() override;

 private:
  struct Selection {
    std::string requested;
    std::string resolved;
    std::string name;
  };
  // One value asked of the device: logged under `name` with its answer (quietly when `name`
  // is null); -1 before Init, as when the device fails.
  template <typename T, typename Query>
  int32_t Ask(const char* name, Query query, T* value) const;
  bool Select(bool capture, const std::string& id, const std::string& name, bool restart);
  bool IsCurrent(bool capture, bool communications);
  void StopRecordingAndBuffer();
  void StopPlayoutAndBuffer();
  void RestartPlayout();
  void RestartRecording();

  const int32_t audio_layer_;
  int32_t platform_type_ = kPlatformNotSupported;
  bool initialized_ = false;
  std::unique_ptr<webrtc::TaskQueueFactory> task_queue_factory_;
  webrtc::AudioDeviceBuffer audio_device_buffer_;
  std::unique_ptr<webrtc::AudioDeviceGeneric> audio_device_;
  // The same device when it is ours: the operations beyond WebRTC's interface need it.
  AudioDeviceLinux* linux_device_ = nullptr;
  std::atomic<bool> transport_attached_{false};
  Selection capture_;
  std::mutex capture_lock_;
  Selection playout_;
  std::mutex playout_lock_;
  bool capture_muted_ = false;
  std::mutex mute_lock_;
  mutable std::mutex tag_lock_;
  std::string tag_;
};
