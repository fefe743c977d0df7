/*
 * Represents one user of a camera in the shared registry, together with a local sink that shows
 * its picture. InitCaptureDevice acquires the camera, StartCapture and StopCapture attach and
 * detach the sinks, and DeinitCaptureDevice gives the camera back. A non-empty guid_ marks an
 * initialised capturer. Sinks wait in pending_ while stopped and stand in attached_ while started,
 * so they survive a stop and restart.
 */
#include "common/media/video/webcam-video-capturer.h"

#include "common/foundation/log-message.h"
#include "common/media/video/webcam-capturer-singleton.h"

WebcamVideoCapturer::~WebcamVideoCapturer() {
  if (!guid_.empty()) DeinitCaptureDevice();
}

bool WebcamVideoCapturer::InitCaptureDevice(const std::string& guid, bool preview, int clientKind) {
  if (!guid_.empty()) {
    VLOG(kLogWarning)
        << "WebcamVideoCapturer::InitCaptureDevice called on an already initialized capturer";
    DeinitCaptureDevice();
  }
  if (!WebcamCapturerSingleton::Acquire(guid)) return false;
  cameraSink_ = rtc::scoped_refptr<WebcamVideoSink>(new WebcamVideoSink());
  if (!cameraSink_->Init("local", "local", clientKind, preview)) {
    // Gives back the hold just acquired; guid_ is still empty, so DeinitCaptureDevice would not do
    // it later.
    cameraSink_ = nullptr;
    WebcamCapturerSingleton::Release(guid);
    return false;
  }
  pending_[cameraSink_.get()] = rtc::VideoSinkWants();
  guid_ = guid;
  return true;
}

// Stops before releasing, since the last Release erases the entry that Stop and RemoveSink need.
// Both sink maps are emptied, so sinks must be added again after a new InitCaptureDevice.
void WebcamVideoCapturer::DeinitCaptureDevice() {
  if (guid_.empty()) return;
  if (started_) StopCapture();
  if (cameraSink_) {
    // Stopped: the sink is off the camera's broadcaster, so no frame reaches it while it closes.
    cameraSink_->Close();
    cameraSink_ = nullptr;
  }
  WebcamCapturerSingleton::Release(guid_);
  attached_.clear();
  pending_.clear();
  started_ = false;
  guid_.clear();
}

bool WebcamVideoCapturer::StartCapture() {
  // Also false when already started, without the failure callback, which is kept for a camera that
  // does not start.
  if (guid_.empty() || !cameraSink_ || started_) return false;
  if (!WebcamCapturerSingleton::Start(guid_)) {
    if (startFailure_) startFailure_();
    return false;
  }
  for (const auto& [sink, wants] : pending_) {
    attached_.emplace(sink, wants);  // an attached entry keeps its wants
    WebcamCapturerSingleton::AddSink(guid_, sink, wants);
  }
  pending_.clear();
  cameraSink_->Register();
  started_ = true;
  return true;
}

void WebcamVideoCapturer::StopCapture() {
  if (guid_.empty() || !cameraSink_ || !started_) return;
  cameraSink_->Unregister();
  // Detaches only this capturer's sinks; the camera runs on if another user has started it.
  for (const auto& [sink, wants] : attached_) {
    WebcamCapturerSingleton::RemoveSink(guid_, sink);
    pending_.emplace(sink, wants);
  }
  attached_.clear();
  WebcamCapturerSingleton::Stop(guid_);
  started_ = false;
}

void WebcamVideoCapturer::SetMuted(bool muted, bool start) {
  if (muted) {
    StopCapture();
  } else if (start) {
    StartCapture();
  }
}

bool WebcamVideoCapturer::SetBackground(const std::string& background) {
  return WebcamCapturerSingleton::SetBackground(guid_, background);
}

void WebcamVideoCapturer::SetVoiceScore(double score) {
  if (cameraSink_) cameraSink_->SendVoiceScore(score);
}

void WebcamVideoCapturer::SetStartFailureCallback(std::function<void()> callback) {
  startFailure_ = std::move(callback);
}

void WebcamVideoCapturer::AddOrUpdateSink(Sink* sink, const rtc::VideoSinkWants& wants) {
  if (guid_.empty()) return;
  if (started_) {
    attached_[sink] = wants;
    WebcamCapturerSingleton::AddSink(guid_, sink, wants);
  } else {
    pending_[sink] = wants;
  }
}

void WebcamVideoCapturer::RemoveSink(Sink* sink) {
  if (guid_.empty()) return;
  // The registry is told only about a sink that was attached; one still pending is simply
  // forgotten.
  if (attached_.erase(sink) > 0) WebcamCapturerSingleton::RemoveSink(guid_, sink);
  pending_.erase(sink);
}
