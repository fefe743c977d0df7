#include "gui/capture/grabber-push-capture.h"

#include <sys/stat.h>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/capture/grab-protocol.h"
#include "gui/capture/x11-capture-engine.h"
#include "gui/capture/x11-push-capture.h"

GrabberPushCapture::GrabberPushCapture() { VLOG(kLogVerbose) << "GrabberPushCapture: create"; }

GrabberPushCapture::~GrabberPushCapture() {
  VLOG(kLogVerbose) << "GrabberPushCapture: destroy";
  // The manager releases a back-end before it goes; this only covers one that never started.
  if (engine_ || segment_.IsInitialised()) DoRelease();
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
  memory_ = OpenFrameSegment(segment_, segmentName);
  if (!memory_) return false;
  // The basic engine serves covered windows and the placeholder, and its Composite redirection
  // keeps the pictures that excluded windows are painted over with.
  engine_ = X11CaptureEngine::Acquire();
  if (!engine_->Init()) {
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
  if (engine_) {
    // The X server may hold the segment: it lets go before we unmap it.
    engine_->ForgetSegment(memory_);
    X11CaptureEngine::Release();
    engine_ = nullptr;
  }
  memory_ = nullptr;
  segment_.Release();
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
  if (engine_) engine_->StopGrab();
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

bool GrabberPushCapture::WritePlaceholder(const SharableResourceDescription& d, uint32_t* fourcc,
                                          int32_t* width, int32_t* height) {
  segmentTouched_ = true;
  const FrameSegment segment{memory_, segment_.Size(), segment_.Handle()};
  return engine_->Grab(d, segment, fourcc, width, height, false, true, true);
}

bool GrabberPushCapture::SegmentWhole() {
  if (FrameSegmentWhole(segment_, &memory_, &segmentShortLogged_, "GrabberPushCapture")) return true;
  // A mapping of a cut file faults on the next write: let go of it until the size is back.
  if (memory_) DropMapping();
  return false;
}

void GrabberPushCapture::DropMapping() {
  segmentTouched_ = true;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (capture_) capture_->ForgetFrame(memory_);
  }
  engine_->ForgetSegment(memory_);
  segment_.Unmap();
  memory_ = nullptr;
}

bool GrabberPushCapture::GrabFrame(const SharableResourceDescription& d, uint32_t* fourcc,
                                   int32_t* width, int32_t* height, bool drawCursor,
                                   bool fullResolution, bool sourceUnavailable) {
  if (!engine_ || !segment_.IsInitialised()) return false;
  // Another process may shorten the segment's file: writing past its end raises SIGBUS.
  if (!SegmentWhole()) return false;
  // A covered window is read from its own picture, whatever the capture does meanwhile.
  if (d.kind == ResourceKind::kWindow && d.is_covered) {
    segmentTouched_ = true;
    const FrameSegment segment{memory_, segment_.Size(), segment_.Handle()};
    return engine_->Grab(d, segment, fourcc, width, height, drawCursor, fullResolution,
                         sourceUnavailable);
  }

  if (!sourceUnavailable) {
    // Sizes in 64 bits: a frame that does not fit is refused before anything is started.
    const int64_t w = int64_t{d.width} + (d.width & 1);
    const int64_t h = int64_t{d.height} + (d.height & 1);
    *fourcc = kFourccArgb;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    if (w <= 0 || h <= 0 || static_cast<uint64_t>(w * h * 4) > segment_.Size()) {
      VLOG(kLogError) << "GrabberPushCapture: a frame of " << w << "x" << h
                      << " does not fit the segment of " << segment_.Size() << " bytes";
      return false;
    }
  }

  std::lock_guard<std::mutex> lock(stateMutex_);
  if (capturing_ && NeedsRestart(d)) StopCapture();
  if (!capturing_ || sourceUnavailable) {
    const bool started = capturing_ || StartCapture(d);
    // The first copy is taken while the capture starts, so only a failed start or an
    // unavailable source shows the placeholder.
    if (!started || sourceUnavailable) {
      WritePlaceholder(d, fourcc, width, height);
      return started;
    }
  }
  PushCrop crop;
  if (!PushCropFor(d.left, d.top, d.width, d.height, &crop)) {
    VLOG(kLogError) << "GrabberPushCapture: the area " << d.left << "," << d.top << " "
                    << d.width << "x" << d.height << " lies off the screen";
    return false;
  }
  const PushFrameRequest request{memory_, segment_.Size(), segment_.Handle(), drawCursor,
                                 fullResolution, !segmentTouched_.exchange(false)};
  if (!capture_->SetCrop(crop) || !capture_->WriteFrame(request, width, height)) {
    VLOG(kLogError) << "GrabberPushCapture: map of the staging texture failed";
    return false;
  }
  *fourcc = kFourccArgb;
  return true;
}

uint8_t* GrabberPushCapture::FrameBuffer() {
  if (!memory_ && engine_ && segment_.IsInitialised()) SegmentWhole();
  return memory_;
}

void GrabberPushCapture::FrameBufferFaulted() {
  if (engine_ && memory_) DropMapping();
}
