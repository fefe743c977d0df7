/*
 * Holds a lease on the capture engine and the named segment, and passes grab and stop requests on
 * to that engine. InitBackend opens the segment first and then acquires the engine; while the
 * lease is not ready, GrabFrame answers with an empty reply.
 */
#include "gui/capture/grabber-x11-shm.h"

#include "common/foundation/log-message.h"

GrabberX11Shm::GrabberX11Shm() : X11LeaseGrabber("GrabberX11Shm") {
  VLOG(kLogVerbose) << "GrabberX11Shm: create";
}

GrabberX11Shm::~GrabberX11Shm() {
  VLOG(kLogVerbose) << "GrabberX11Shm: destroy";
  // Released here because the base destructor can no longer reach this class's override.
  DoRelease();
}

bool GrabberX11Shm::InitBackend(const std::string& segmentName, const DesktopGeometry&,
                                const SharableResourceDescription&) {
  VLOG(kLogInfo) << "GrabberX11Shm: initialization of grabber default desktop";
  if (!lease_.OpenSegment(segmentName)) return false;
  if (!lease_.AcquireEngine()) {
    VLOG(kLogError) << "Init X11CaptureEngine: failed.";
    // The segment is already open at this point, so a failed start has to release the lease.
    DoRelease();
    return false;
  }
  return true;
}

void GrabberX11Shm::StopGrab() {
  VLOG(kLogInfo) << "GrabberX11Shm: stop grab";
  if (lease_.Engine()) lease_.Engine()->StopGrab();
}

GrabFrameReply GrabberX11Shm::GrabFrame(const SharableResourceDescription& description,
                                        bool drawCursor, bool fullResolution,
                                        bool sourceUnavailable) {
  // No mapping: the segment was cut short (PrepareFrameBuffer).
  if (!lease_.Ready() || !lease_.Memory()) return {};
  return lease_.Engine()->Grab(description, lease_.Segment(), drawCursor, fullResolution,
                               sourceUnavailable);
}
