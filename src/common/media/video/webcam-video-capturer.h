#pragma once

#include <functional>
#include <map>
#include <string>

#include "api/media_stream_interface.h"
#include "api/notifier.h"
#include "api/scoped_refptr.h"
#include "common/media/video/webcam-video-sink.h"

// One capture source for one camera, as the media engine sees it: keeps its sinks while the
// camera is stopped and attaches them to the registry's capturer while it runs, and shows the
// local camera in the local renderer as the participant "local" through its camera frame sink.
// Callers serialise all calls (one owner thread). Make it with rtc::make_ref_counted.
class WebcamVideoCapturer : public webrtc::Notifier<webrtc::VideoTrackSourceInterface> {
 public:
  using Sink = rtc::VideoSinkInterface<webrtc::VideoFrame>;

  // clientKind 1 selects the viewer's renderer, preview the settings' preview.
  bool InitCaptureDevice(const std::string& guid, bool preview, int clientKind);
  void DeinitCaptureDevice();
  bool StartCapture();
  void StopCapture();
  // Muted stops; not muted starts only when `start` is set.
  void SetMuted(bool muted, bool start);
  bool SetBackground(const std::string& background);
  void SetVoiceScore(double score);
  // Called when a StartCapture cannot start the camera; the pending sinks stay pending.
  void SetStartFailureCallback(std::function<void()> callback);

  const std::string& DeviceGuid() const { return guid_; }
  bool Started() const { return started_; }
  // The camera frame sink, null before InitCaptureDevice.
  WebcamVideoSink* CameraSink() const { return cameraSink_.get(); }
  bool IsAttached(Sink* sink) const { return attached_.count(sink) > 0; }
  bool IsPending(Sink* sink) const { return pending_.count(sink) > 0; }

  // The track source interface.
  void AddOrUpdateSink(Sink* sink, const rtc::VideoSinkWants& wants) override;
  void RemoveSink(Sink* sink) override;
  void RequestRefreshFrame() override {}
  SourceState state() const override { return kInitializing; }
  bool remote() const override { return false; }
  bool is_screencast() const override { return false; }
  absl::optional<bool> needs_denoising() const override { return absl::nullopt; }
  bool GetStats(Stats*) override { return false; }
  bool SupportsEncodedOutput() const override { return false; }
  void GenerateKeyFrame() override {}
  void AddEncodedSink(rtc::VideoSinkInterface<webrtc::RecordableEncodedFrame>*) override {}
  void RemoveEncodedSink(rtc::VideoSinkInterface<webrtc::RecordableEncodedFrame>*) override {}

 protected:
  ~WebcamVideoCapturer() override;

 private:
  std::string guid_;
  bool started_ = false;
  rtc::scoped_refptr<WebcamVideoSink> cameraSink_;
  std::map<Sink*, rtc::VideoSinkWants> attached_;
  std::map<Sink*, rtc::VideoSinkWants> pending_;
  std::function<void()> startFailure_;
};
