#include "gui/capture/grabber-x11-shm.h"

#include <sys/stat.h>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/x11-capture-engine.h"

GrabberX11Shm::GrabberX11Shm() { VLOG(kLogVerbose) << "GrabberX11Shm: create"; }

GrabberX11Shm::~GrabberX11Shm() {
  VLOG(kLogVerbose) << "GrabberX11Shm: destroy";
  DoRelease();
}

bool GrabberX11Shm::InitBackend(const std::string& segmentName, const DesktopGeometry&,
                                const SharableResourceDescription&) {
  VLOG(kLogInfo) << "GrabberX11Shm: initialization of grabber default desktop";
  memory_ = OpenFrameSegment(segment_, segmentName);
  if (!memory_) return false;
  engine_ = X11CaptureEngine::Acquire();
  if (!engine_) {
    VLOG(kLogError) << "Get X11CaptureEngine instance: failed.";
    DoRelease();
    return false;
  }
  if (!engine_->Init()) {
    VLOG(kLogError) << "Init X11CaptureEngine: failed.";
    DoRelease();
    return false;
  }
  return true;
}

void GrabberX11Shm::DoRelease() {
  if (engine_) {
    // The X server may hold the segment: it lets go before we unmap it.
    engine_->ForgetSegment(memory_);
    X11CaptureEngine::Release();
    engine_ = nullptr;
  }
  memory_ = nullptr;
  segment_.Release();
}

void GrabberX11Shm::StopGrab() {
  VLOG(kLogInfo) << "GrabberX11Shm: stop grab";
  if (engine_) engine_->StopGrab();
}

bool GrabberX11Shm::SegmentWhole() {
  if (FrameSegmentWhole(segment_, &memory_, &segmentShortLogged_, "GrabberX11Shm")) return true;
  // A mapping of a cut file faults on the next write: let go of it until the size is back.
  if (memory_) DropMapping();
  return false;
}

void GrabberX11Shm::DropMapping() {
  // The X server lets go of the old mapping before it goes.
  engine_->ForgetSegment(memory_);
  segment_.Unmap();
  memory_ = nullptr;
}

bool GrabberX11Shm::GrabFrame(const SharableResourceDescription& description, uint32_t* fourcc,
                              int32_t* width, int32_t* height, bool drawCursor,
                              bool fullResolution, bool sourceUnavailable) {
  if (!engine_ || !segment_.IsInitialised()) return false;
  // Another process may shorten the segment's file: writing past its end raises SIGBUS.
  if (!SegmentWhole()) return false;
  const FrameSegment segment{memory_, segment_.Size(), segment_.Handle()};
  return engine_->Grab(description, segment, fourcc, width, height, drawCursor, fullResolution,
                       sourceUnavailable);
}

uint8_t* GrabberX11Shm::FrameBuffer() {
  if (!memory_ && engine_ && segment_.IsInitialised()) SegmentWhole();
  return memory_;
}

void GrabberX11Shm::FrameBufferFaulted() {
  if (engine_ && memory_) DropMapping();
}
