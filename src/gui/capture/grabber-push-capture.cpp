#include "gui/capture/grabber-push-capture.h"

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/capture/grab-protocol.h"
#include "gui/capture/x11-push-capture.h"

GrabberPushCapture::GrabberPushCapture() : X11LeaseGrabber("GrabberPushCapture") {
  VLOG(kLogVerbose) << "GrabberPushCapture: create";
}

GrabberPushCapture::~GrabberPushCapture() {
  VLOG(kLogVerbose) << "GrabberPushCapture: destroy";
  // The manager releases a back-end before it goes; this only covers one that never started.
  if (lease_.Holding()) DoRelease();
}

bool GrabberPushCapture::InitBackend(const std::string& segmentName, const DesktopGeometry&,
                                     const SharableResourceDescription&) {
  VLOG(kLogInfo) << "GrabberPushCapture: initialization of grabber win10 graphics capture";
  const bool service = ConfigManager::Instance()->BoolSetting("misc", "launch_as_service");
  if (service) {
    VLOG(kLogError) << "GrabberPushCapture : Windows Graphics Capture is not available when the "
                       "app runs as a service";
    return false;
  }
  std::string missing;
  if (!X11PushCapture::ServerSupported(&missing)) {
    VLOG(kLogError) << "GrabberPushCapture : Windows Graphics Capture is not supported";
    VLOG(kLogInfo) << "GrabberPushCapture: the X server lacks" << missing;
    return false;
  }
  if (!lease_.OpenSegment(segmentName)) return false;
  // The basic engine serves covered windows and the placeholder, and its Composite redirection
  // keeps the pictures that excluded windows are painted over with.
  if (!lease_.AcquireEngine()) {
    // The engine also checked that the screen's pixels are what a frame carries.
    VLOG(kLogError) << "Init X11CaptureEngine: failed.";
    DoRelease();
    return false;
  }
  redirected_ = true;
  return true;
}

void GrabberPushCapture::DoRelease() {
  VLOG(kLogVerbose) << "GrabberPushCapture: DoRelease";
  std::lock_guard<std::mutex> lock(stateMutex_);
  StopCapture();
  lease_.Release();
}

void GrabberPushCapture::StopGrab() {
  VLOG(kLogInfo) << "GrabberPushCapture: stop grab";
  std::lock_guard<std::mutex> lock(stateMutex_);
  StopCapture();
}

bool GrabberPushCapture::StartCapture(const SharableResourceDescription& d) {
  VLOG(kLogInfo) << "GrabberPushCapture : start capture";
  PushCrop crop;
  auto capture = std::make_unique<X11PushCapture>(stateMutex_);
  if (!PushCropFor(d.left, d.top, d.width, d.height, &crop) ||
      !capture->Start(crop, X11CaptureEngine::Transport(), redirected_)) {
    VLOG(kLogError) << "GrabberPushCapture : no capture item for the shared monitor";
    return false;
  }
  capture_ = std::move(capture);
  captureKind_ = d.kind;
  captureHandle_ = d.handle;
  captureScreenIndex_ = d.screen_index;
  capturing_ = true;
  stopped_ = false;
  return true;
}

void GrabberPushCapture::StopCapture() {
  if (stopped_) return;
  stopped_ = true;
  capturing_ = false;
  if (lease_.Engine()) lease_.Engine()->StopGrab();
  captureHandle_ = -1;
  captureScreenIndex_ = -1;
  // Joins the capture thread: nothing of this capture runs once this returns.
  if (capture_) capture_->Stop();
  capture_.reset();
}

bool GrabberPushCapture::NeedsRestart(const SharableResourceDescription& d) const {
  return d.kind != captureKind_ || d.handle != captureHandle_ ||
         d.screen_index != captureScreenIndex_;
}

GrabFrameReply GrabberPushCapture::WritePlaceholder(const SharableResourceDescription& d) {
  segmentTouched_ = true;
  return lease_.Engine()->Grab(d, lease_.Segment(), false, true, true);
}

void GrabberPushCapture::DropMapping() {
  segmentTouched_ = true;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (capture_) capture_->ForgetFrame(lease_.Memory());
  }
  lease_.Unmap();
}

GrabFrameReply GrabberPushCapture::GrabFrame(const SharableResourceDescription& d, bool drawCursor,
                                             bool fullResolution, bool sourceUnavailable) {
  // No mapping: the segment was cut short (PrepareFrameBuffer).
  if (!lease_.Ready() || !lease_.Memory()) return {};
  const FrameSegment segment = lease_.Segment();
  // A covered window is read from its own picture, whatever the capture does meanwhile.
  if (d.kind == ResourceKind::kWindow && d.is_covered) {
    segmentTouched_ = true;
    return lease_.Engine()->Grab(d, segment, drawCursor, fullResolution, sourceUnavailable);
  }

  GrabFrameReply frame;
  if (!sourceUnavailable) {
    // Sizes in 64 bits: a frame that does not fit is refused before anything is started.
    const int64_t w = int64_t{d.width} + (d.width & 1);
    const int64_t h = int64_t{d.height} + (d.height & 1);
    frame.fourcc = kFourccArgb;
    frame.width = static_cast<int32_t>(w);
    frame.height = static_cast<int32_t>(h);
    if (w <= 0 || h <= 0 || static_cast<uint64_t>(w * h * 4) > segment.size) {
      VLOG(kLogError) << "GrabberPushCapture: a frame of " << w << "x" << h
                      << " does not fit the segment of " << segment.size << " bytes";
      return frame;
    }
  }

  std::lock_guard<std::mutex> lock(stateMutex_);
  if (capturing_ && NeedsRestart(d)) StopCapture();
  if (!capturing_ || sourceUnavailable) {
    const bool started = capturing_ || StartCapture(d);
    // The first copy is taken while the capture starts, so only a failed start or an
    // unavailable source shows the placeholder.
    if (!started || sourceUnavailable) {
      GrabFrameReply placeholder = WritePlaceholder(d);
      placeholder.ok = started ? 1 : 0;
      return placeholder;
    }
  }
  PushCrop crop;
  if (!PushCropFor(d.left, d.top, d.width, d.height, &crop)) {
    VLOG(kLogError) << "GrabberPushCapture: the area " << d.left << "," << d.top << " "
                    << d.width << "x" << d.height << " lies off the screen";
    return frame;
  }
  const PushFrameRequest request{segment.memory, segment.size, segment.fd, drawCursor,
                                 fullResolution, !segmentTouched_.exchange(false)};
  if (!capture_->SetCrop(crop) || !capture_->WriteFrame(request, &frame.width, &frame.height)) {
    VLOG(kLogError) << "GrabberPushCapture: map of the staging texture failed";
    return frame;
  }
  frame.ok = 1;
  frame.fourcc = kFourccArgb;
  return frame;
}
