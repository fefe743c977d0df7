#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "api/scoped_refptr.h"
#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "api/video/video_source_interface.h"
#include "common/media/background-remover/background-remover.h"
#include "common_video/include/video_frame_buffer_pool.h"
#include "media/base/video_adapter.h"
#include "media/base/video_broadcaster.h"
#include "modules/video_capture/video_capture.h"

// The capturer of one camera over WebRTC's capture module (V4L2, or the factory's): asks for
// 640 x 480 at 25 fps in I420, blurs or replaces the background when asked, adapts frames to its
// sinks' wants and hands them to every sink.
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
  // Empty or containing "none": no effect; containing "blur": blur; else a built-in background
  // name or a picture's path. A choice the remover refuses (no segmentation, unreadable
  // picture) leaves the effect off and frames flow unchanged.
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
  std::unique_ptr<BackgroundRemover> remover_;
  // Frames the remover may rewrite: the module's own buffer may be shared with others.
  webrtc::VideoFrameBufferPool framePool_;
  const int width_;
  const int height_;
  const int frameRate_;
  const std::string guid_;
  std::atomic<bool> backgroundActive_{false};
};
