/*
 * Ties the mapped frame segment to a hold on the shared capture engine, so that the engine forgets
 * a mapping before it goes. Whole compares the file's present size with the expected one and maps
 * again after Unmap. The grabber calls it before a frame and drops the mapping when the file is
 * short or a write has faulted.
 */
#include "gui/capture/x11-engine-lease.h"

#include <sys/stat.h>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/capture/grab-protocol.h"

bool X11EngineLease::OpenSegment(const std::string& name) {
  // velnor-core made the segment; we only open it.
  const bool systemLevel = ConfigManager::Instance()->BoolSetting("misc", "launch_as_service");
  if (!segment_.Init(name, kFrameSegmentSize, systemLevel, true)) {
    VLOG(kLogError) << "Create Default grabber shared memory: failed.";
    return false;
  }
  memory_ = static_cast<uint8_t*>(segment_.Map());
  if (!memory_) {
    VLOG(kLogError) << "Create Default grabber shared memory: failed, could not map the memory.";
    segment_.Release();
    return false;
  }
  return true;
}

bool X11EngineLease::AcquireEngine() {
  // Repeated calls keep one hold, which the single release in Release balances.
  if (!engine_) engine_ = X11CaptureEngine::Acquire();
  return engine_->Init();
}

void X11EngineLease::Release() {
  if (engine_) {
    // The X server may hold the segment: it lets go before we unmap it.
    engine_->ForgetSegment(memory_);
    X11CaptureEngine::Release();
    engine_ = nullptr;
  }
  memory_ = nullptr;
  segment_.Release();
}

bool X11EngineLease::Whole() {
  struct stat st {};
  // The size comes from the file itself, since a mapping keeps its length when its file shrinks.
  const bool whole = fstat(segment_.Handle(), &st) == 0 &&
                     static_cast<uint64_t>(st.st_size) >= segment_.Size();
  if (!whole) {
    if (!cutLogged_) {
      VLOG(kLogError) << owner_ << ": the frame segment was cut short; grabs fail until it has its "
                      << "size again";
    }
    cutLogged_ = true;
    return false;
  }
  cutLogged_ = false;
  if (!memory_) memory_ = static_cast<uint8_t*>(segment_.Map());
  return memory_ != nullptr;
}

void X11EngineLease::Unmap() {
  // The X server lets go of the old mapping before it goes.
  if (engine_ && memory_) engine_->ForgetSegment(memory_);
  segment_.Unmap();
  memory_ = nullptr;
}

void X11LeaseGrabber::PrepareFrameBuffer() {
  if (lease_.Ready()) SegmentWhole();
}

void X11LeaseGrabber::FrameBufferFaulted() {
  // Nothing is mapped again here; the next PrepareFrameBuffer does that if the size is right.
  if (lease_.Engine() && lease_.Memory()) DropMapping();
}

bool X11LeaseGrabber::SegmentWhole() {
  if (lease_.Whole()) return true;
  // Tested first, so a file that stays short is not let go again at each grab.
  if (lease_.Memory()) DropMapping();
  return false;
}
