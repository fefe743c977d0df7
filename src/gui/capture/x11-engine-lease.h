#pragma once

#include <cstdint>
#include <string>

#include "common/foundation/shared-memory.h"
#include "gui/capture/grabber.h"
#include "gui/capture/x11-capture-engine.h"

// What an X11 back-end holds while it serves a share: velnor-core's frame segment, mapped, and a
// hold on the process-wide basic engine (X11CaptureEngine), which writes frames straight into
// the segment and serves what the back-end itself cannot. The X server may write into the
// segment too, so the engine lets go of a mapping before it is unmapped; and another process
// may cut the segment's file short while it is mapped, so a back-end checks it (Whole) before
// it writes. Not thread-safe: its back-end serialises it.
class X11EngineLease {
 public:
  // `owner` names the back-end in the log lines.
  explicit X11EngineLease(const char* owner) : owner_(owner) {}
  ~X11EngineLease() { Release(); }
  X11EngineLease(const X11EngineLease&) = delete;
  X11EngineLease& operator=(const X11EngineLease&) = delete;

  // Opens velnor-core's frame segment `name` (never creates it) and maps it; false, logged,
  // when it cannot.
  bool OpenSegment(const std::string& name);
  // Takes a hold on the engine and sets it up (once for the process); false when the engine
  // cannot read this X server. The hold stays until Release either way.
  bool AcquireEngine();
  // Lets go of the engine's hold and of the segment; nothing when nothing is held.
  void Release();

  bool Holding() const { return engine_ || segment_.IsInitialised(); }
  bool Ready() const { return engine_ && segment_.IsInitialised(); }

  // The segment still has its whole size; maps it again when the mapping was dropped. The
  // error line comes once per cut.
  bool Whole();
  // The engine lets go of the mapping, which then goes; Whole maps the segment again.
  void Unmap();

  X11CaptureEngine* Engine() const { return engine_; }
  uint8_t* Memory() const { return memory_; }
  // Bytes Memory may hold; 0 while unmapped.
  uint64_t MappedSize() const { return memory_ ? segment_.Size() : 0; }
  FrameSegment Segment() const { return {memory_, segment_.Size(), segment_.Handle()}; }

 private:
  const char* owner_;
  SharedMemory segment_;
  uint8_t* memory_ = nullptr;
  bool cutLogged_ = false;
  X11CaptureEngine* engine_ = nullptr;
};

// A back-end whose frame buffer is its lease's segment.
class X11LeaseGrabber : public Grabber {
  Q_OBJECT

 protected:
  explicit X11LeaseGrabber(const char* owner) : lease_(owner) {}

  // Lets go of a cut segment's mapping, or maps it again when the cut has been mended.
  void PrepareFrameBuffer() override;
  uint8_t* FrameBuffer() override { return lease_.Memory(); }
  uint64_t FrameBufferSize() override { return lease_.MappedSize(); }
  void FrameBufferFaulted() override;
  // The segment's file still has its size; a mapping of a cut file faults on the next write,
  // so it is let go (DropMapping) until the size is back. Maps it again: called before a grab's
  // guard only.
  bool SegmentWhole();
  // Lets go of the mapping; a back-end whose own X connection may hold it lets go first.
  virtual void DropMapping() { lease_.Unmap(); }

  X11EngineLease lease_;
};
