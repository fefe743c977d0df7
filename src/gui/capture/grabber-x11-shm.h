#pragma once

#include <cstdint>
#include <string>

#include "common/foundation/shared-memory.h"
#include "gui/capture/grabber.h"

class X11CaptureEngine;

// The basic back-end on X11: the process-wide X11CaptureEngine writes each frame straight into
// the frame segment that velnor-core created (MIT-SHM), reads covered windows from their
// Composite pixmaps and draws the cursor in. Works on every X server with MIT-SHM, and without
// it through plain GetImage.
class GrabberX11Shm : public Grabber {
  Q_OBJECT

 public:
  GrabberX11Shm();
  ~GrabberX11Shm() override;

  void StopGrab() override;

 protected:
  bool InitBackend(const std::string& segmentName, const DesktopGeometry& geometry,
                   const SharableResourceDescription& primaryScreen) override;
  void DoRelease() override;
  bool GrabFrame(const SharableResourceDescription& description, uint32_t* fourcc,
                 int32_t* width, int32_t* height, bool drawCursor, bool fullResolution,
                 bool sourceUnavailable) override;
  // Maps the segment again when a shrink has been mended.
  uint8_t* FrameBuffer() override;
  uint64_t FrameBufferSize() override { return memory_ ? segment_.Size() : 0; }
  void FrameBufferFaulted() override;

 private:
  // The segment's file still has its size; maps it again after a shrink was mended.
  bool SegmentWhole();
  void DropMapping();

  X11CaptureEngine* engine_ = nullptr;
  bool segmentShortLogged_ = false;
  SharedMemory segment_;
  uint8_t* memory_ = nullptr;
};
