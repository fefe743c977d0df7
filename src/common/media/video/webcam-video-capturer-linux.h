#pragma once

#include <atomic>
#include <string>

#include "api/scoped_refptr.h"
#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "api/video/video_source_interface.h"
#include "media/base/video_adapter.h"
#include "media/base/video_broadcaster.h"
#include "modules/video_capture/video_capture.h"

// The capturer of one camera over WebRTC's capture module (V4L2, or the factory's): asks for
// 640 x 480 at 25 fps in I420, adapts frames to its sinks' wants and hands them to every sink.
class WebcamVideoCapturerLinux : public rtc::VideoSourceInterface<webrtc::VideoFrame>,
                                 public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  WebcamVideoCapturerLinux(int width, int height, int frameRate, std::string guid);
  ~WebcamVideoCapturerLinux() override;

  bool Open();
  bool Start();
  void Stop();
  void Close();
  bool IsCapturing() const { return module_ && module_->CaptureStarted(); }
  // "none" or empty: no effect. Other choices need the background remover, which this build
  // does not carry yet: they are refused with the error line and frames flow unchanged.
  void SetBackground(const std::string& background);
  bool BackgroundActive() const { return backgroundActive_; }

  void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink,
                       const rtc::VideoSinkWants& wants) override;
  void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override;
  void RequestRefreshFrame() override {}

  void OnFrame(const webrtc::VideoFrame& frame) override;

 private:
  rtc::scoped_refptr<webrtc::VideoCaptureModule> module_;
  webrtc::VideoCaptureCapability requested_;
  rtc::VideoBroadcaster broadcaster_;
  cricket::VideoAdapter adapter_;
  const int width_;
  const int height_;
  const int frameRate_;
  const std::string guid_;
  std::atomic<bool> backgroundActive_{false};
};
