#pragma once

// The call's pictures: A's camera (the media engine's capture source over a camera of this
// machine or the stand-in's, with its background effect) and A's screen (the frames velnor-gui
// grabs for the core, at the rate asked); and, at B, what arrives of them, handed to velnor-gui's
// renderers through the frame sinks: cameras to the session hub, screens to the screen windows.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "api/media_stream_interface.h"
#include "api/scoped_refptr.h"
#include "common/media/video/screen-video-sink.h"
#include "common/media/video/webcam-video-capturer.h"
#include "common/media/video/webcam-video-sink.h"
#include "frame-grab.h"
#include "media/base/adapted_video_track_source.h"

// The screen as a video track source: a thread grabs a frame from velnor-gui at the asked rate.
class GrabbedScreenSource : public rtc::AdaptedVideoTrackSource {
 public:
  using Grabber = std::function<Json::Value(const FrameGrab::FrameUse&)>;
  GrabbedScreenSource(Grabber grabber, int fps);
  ~GrabbedScreenSource() override;
  void Stop();
  uint64_t Frames() const { return frames_.load(); }

  SourceState state() const override { return kLive; }
  bool remote() const override { return false; }
  bool is_screencast() const override { return true; }
  absl::optional<bool> needs_denoising() const override { return false; }

 private:
  void Run();

  Grabber grabber_;
  const int fps_;
  std::atomic<bool> running_{true};
  std::atomic<uint64_t> frames_{0};
  std::thread thread_;
};

// Counts the frames of a received track, as many as its other sinks are handed.
class FrameTally : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void OnFrame(const webrtc::VideoFrame& frame) override;
  Json::Value Status() const;

 private:
  std::atomic<uint64_t> frames_{0};
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
};

struct CallVideoOptions {
  bool camera = false;
  bool wideCamera = false;  // the stand-in's 1280 x 720 pattern in place of 640 x 480
  std::string background = "none";  // "none", "blur" or a picture
  std::string picture;              // a still picture as the camera (else the pattern)
  bool screen = false;
  int screenFps = 10;
  std::string remoteToken = "peer-a";
  std::string remoteName = "Peer A";
};

class CallVideo {
 public:
  explicit CallVideo(GrabbedScreenSource::Grabber grabber) : grabber_(std::move(grabber)) {}
  ~CallVideo();
  CallVideo(const CallVideo&) = delete;
  CallVideo& operator=(const CallVideo&) = delete;

  // Opens and starts A's sources; false with `error`.
  bool Open(const CallVideoOptions& options, std::string* error);
  std::vector<std::pair<std::string, webrtc::VideoTrackSourceInterface*>> Sources();
  // A track B received: a sink for it, registered with velnor-gui's renderer.
  void OnRemote(const std::string& name, rtc::scoped_refptr<webrtc::VideoTrackInterface> track);
  // Takes the sinks off their tracks and closes them (the renderers drop their sources).
  void CloseSinks();
  // Stops and lets go of A's sources. After the peer connections are gone.
  void CloseSources();
  Json::Value Status();

 private:
  struct Remote {
    std::string name;
    rtc::scoped_refptr<webrtc::VideoTrackInterface> track;
    rtc::scoped_refptr<WebcamVideoSink> camera;
    std::unique_ptr<ScreenVideoSink> screen;
    std::unique_ptr<FrameTally> tally;
  };

  GrabbedScreenSource::Grabber grabber_;
  CallVideoOptions options_;
  rtc::scoped_refptr<WebcamVideoCapturer> camera_;
  rtc::scoped_refptr<GrabbedScreenSource> screen_;
  std::mutex lock_;  // the remotes, added on B's signalling thread
  std::vector<Remote> remotes_;
  int closedSinks_ = 0;
};
