#pragma once

#include <cstdint>
#include <string>

#include "gui/capture/x11-engine-lease.h"

// The basic back-end on X11: the process-wide X11CaptureEngine writes each frame straight into
// the frame segment that velnor-core created (MIT-SHM), reads covered windows from their
// Composite pixmaps and draws the cursor in. Works on every X server with MIT-SHM, and without
// it through plain GetImage.
class GrabberX11Shm : public X11LeaseGrabber {
  Q_OBJECT

 public:
  GrabberX11Shm();
  ~GrabberX11Shm() override;

  void StopGrab() override;

 protected:
  bool InitBackend(const std::string& segmentName, const DesktopGeometry& geometry,
                   const SharableResourceDescription& primaryScreen) override;
  void DoRelease() override { lease_.Release(); }
  GrabFrameReply GrabFrame(const SharableResourceDescription& description, bool drawCursor,
                           bool fullResolution, bool sourceUnavailable) override;
};
