/*
 * Supplies a call's outgoing pictures and shows the incoming ones. Open builds the camera and
 * screen sources, and Sources hands them out under the names "camera" and "screen". OnRemote picks
 * a renderer sink by those same names and puts a frame tally beside it on the track. The list of
 * remotes and the count of closed sinks share one lock, since tracks arrive on a signalling
 * thread. At the end the sinks come off their tracks before the sources are stopped, which is the
 * order the destructor follows.
 */
#include "call-video.h"

#include <chrono>

#include "api/video/i420_buffer.h"
#include "call-cameras.h"
#include "common/foundation/log-message.h"
#include "libyuv/convert.h"
#include "rtc_base/time_utils.h"

// The rate is raised to at least 1, because Run divides by it.
GrabbedScreenSource::GrabbedScreenSource(Grabber grabber, int fps)
    : grabber_(std::move(grabber)), fps_(std::max(1, fps)) {
  thread_ = std::thread([this] { Run(); });
}

GrabbedScreenSource::~GrabbedScreenSource() { Stop(); }

// Returns once the grab under way and the sleep after it are over. A second call does nothing, as
// the thread is no longer joinable, so the destructor can follow an explicit Stop.
void GrabbedScreenSource::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void GrabbedScreenSource::Run() {
  const auto period = std::chrono::microseconds(1000000 / fps_);
  auto next = std::chrono::steady_clock::now();
  bool failedBefore = false;
  while (running_) {
    const Json::Value reply = grabber_([&](const uint8_t* pixels, int32_t width, int32_t height) {
      // I420 wants even sizes.
      const int w = width & ~1, h = height & ~1;
      if (w <= 0 || h <= 0) return false;
      auto buffer = webrtc::I420Buffer::Create(w, h);
      // The stride is that of the full source row, even when a column is cut: a 1367 x 769 grab is
      // read in rows of 5468 bytes and gives a 1366 x 768 frame.
      libyuv::ARGBToI420(pixels, width * 4, buffer->MutableDataY(), buffer->StrideY(),
                         buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(),
                         buffer->StrideV(), w, h);
      OnFrame(webrtc::VideoFrame::Builder()
                  .set_video_frame_buffer(buffer)
                  .set_timestamp_us(rtc::TimeMicros())
                  .build());
      return true;
    });
    const bool ok = reply["saved"].asBool();
    if (ok) ++frames_;
    // Logged once per change, not once per frame.
    if (!ok && !failedBefore) VLOG(kLogWarning) << "GrabbedScreenSource: no frame from velnor-gui";
    failedBefore = !ok;
    // The deadline moves on from the last one, so grabbing time is not added to the period: at 10
    // fps a 30 ms grab leaves 70 ms of sleep. After a 250 ms grab the deadline is reset to now,
    // and missed frames are not made up in a burst.
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
    std::this_thread::sleep_until(next);
  }
}

void FrameTally::OnFrame(const webrtc::VideoFrame& frame) {
  width_ = frame.width();
  height_ = frame.height();
  ++frames_;
}

Json::Value FrameTally::Status() const {
  Json::Value status(Json::objectValue);
  status["frames"] = Json::UInt64(frames_.load());
  status["width"] = width_.load();
  status["height"] = height_.load();
  return status;
}

CallVideo::~CallVideo() {
  CloseSinks();
  CloseSources();
}

bool CallVideo::Open(const CallVideoOptions& options, std::string* error) {
  options_ = options;
  if (options.camera) {
    // A real camera comes first, and the still picture is then not used. Without one, the picture
    // wins over the wide pattern.
    std::string guid = FirstRealCamera();
    if (!guid.empty() && options.wideCamera) {
      *error = "a camera of this machine gives the size the capturer asks for, not 1280x720";
      return false;
    }
    if (guid.empty()) {
      InstallCallCameras();
      guid = !options.picture.empty() ? kPictureCamera
             : options.wideCamera     ? kWidePatternCamera
                                      : kPatternCamera;
      if (!options.picture.empty() && !SetCallCameraPicture(options.picture)) {
        *error = "the camera picture cannot be read";
        return false;
      }
    }
    camera_ = rtc::make_ref_counted<WebcamVideoCapturer>();
    if (!camera_->InitCaptureDevice(guid, false, 0)) {
      *error = "the camera " + guid + " cannot be opened";
      camera_ = nullptr;
      return false;
    }
    // "none" is the capturer's own choice: the remover is not called.
    if (options.background != "none" && !camera_->SetBackground(options.background))
      VLOG(kLogWarning) << "CallVideo: the background \"" << options.background << "\" failed";
    // The capturer's own view of its camera, "local", is for A's velnor-gui, and there is none
    // here: the velnor-gui of this machine is B's, whose "local" is B's user. So the view gets no
    // frame, and is taken back as soon as the capturer has offered it.
    WebcamVideoSink* selfView = camera_->CameraSink();
    camera_->RemoveSink(selfView);
    if (!camera_->StartCapture()) {
      *error = "the camera " + guid + " does not start";
      // The camera stays set here, so CloseSources still deinitialises the device that was opened.
      return false;
    }
    selfView->Unregister();
    VLOG(kLogInfo) << "CallVideo: A's own view of its camera is not velnor-gui's, taken back";
  }
  if (options.screen) {
    // Grabbing begins at construction, before any track uses the source.
    screen_ = rtc::make_ref_counted<GrabbedScreenSource>(grabber_, options.screenFps);
  }
  return true;
}

// The pointers are borrowed: the references stay with this object until CloseSources.
std::vector<std::pair<std::string, webrtc::VideoTrackSourceInterface*>> CallVideo::Sources() {
  std::vector<std::pair<std::string, webrtc::VideoTrackSourceInterface*>> sources;
  if (camera_) sources.emplace_back("camera", camera_.get());
  if (screen_) sources.emplace_back("screen", screen_.get());
  return sources;
}

void CallVideo::OnRemote(const std::string& name,
                         rtc::scoped_refptr<webrtc::VideoTrackInterface> track) {
  // The track keeps plain pointers to its sinks, so each sink lives on the heap and keeps its
  // address when this entry moves into the list.
  Remote remote{name, track, nullptr, nullptr, std::make_unique<FrameTally>()};
  if (name == "camera") {
    remote.camera = rtc::scoped_refptr<WebcamVideoSink>(new WebcamVideoSink());
    if (!remote.camera->Init("user-" + options_.remoteToken, options_.remoteToken, 0, false)) {
      VLOG(kLogError) << "CallVideo, the camera sink did not start";
      return;
    }
    track->AddOrUpdateSink(remote.camera.get(), rtc::VideoSinkWants());
    remote.camera->Register();
  } else if (name == "screen") {
    remote.screen = std::make_unique<ScreenVideoSink>();
    if (!remote.screen->Init(options_.remoteToken, options_.remoteToken + "-screen-0",
                             options_.remoteName)) {
      VLOG(kLogError) << "CallVideo, the screen sink did not start";
      return;
    }
    track->AddOrUpdateSink(remote.screen.get(), rtc::VideoSinkWants());
    remote.screen->Register();
  } else {
    VLOG(kLogWarning) << "CallVideo: a video track \"" << name << "\" nobody shows";
    return;
  }
  track->AddOrUpdateSink(remote.tally.get(), rtc::VideoSinkWants());
  VLOG(kLogInfo) << "CallVideo: the remote " << name << " goes to its renderer";
  std::lock_guard<std::mutex> lock(lock_);
  remotes_.push_back(std::move(remote));
}

void CallVideo::CloseSinks() {
  // Emptying the list under the lock lets the sinks close without holding it, and a second call
  // finds nothing to close twice.
  std::vector<Remote> remotes;
  {
    std::lock_guard<std::mutex> lock(lock_);
    remotes.swap(remotes_);
  }
  for (Remote& remote : remotes) {
    // Off the track first: no frame reaches a sink while it closes.
    remote.track->RemoveSink(remote.tally.get());
    if (remote.camera) {
      remote.track->RemoveSink(remote.camera.get());
      remote.camera->Close();
    }
    if (remote.screen) {
      remote.track->RemoveSink(remote.screen.get());
      remote.screen->Close();
    }
    std::lock_guard<std::mutex> lock(lock_);
    ++closedSinks_;
  }
}

void CallVideo::CloseSources() {
  // Stopped explicitly, since another holder of a reference would keep the source and its thread
  // alive.
  if (screen_) screen_->Stop();
  screen_ = nullptr;
  if (camera_) camera_->DeinitCaptureDevice();
  camera_ = nullptr;
}

Json::Value CallVideo::Status() {
  Json::Value status(Json::objectValue);
  status["camera"] = camera_ != nullptr && camera_->Started();
  status["screen_frames"] = Json::UInt64(screen_ ? screen_->Frames() : 0);
  std::lock_guard<std::mutex> lock(lock_);
  for (const Remote& remote : remotes_) {
    Json::Value sink(Json::objectValue);
    sink["track"] = remote.name;
    // OnRemote stores an entry only with a camera or a screen sink, so one of the two is set.
    sink["id"] = remote.camera ? remote.camera->Id() : remote.screen->Id();
    sink["received"] = remote.tally->Status();
    status["sinks"].append(sink);
  }
  status["closed_sinks"] = closedSinks_;
  return status;
}
