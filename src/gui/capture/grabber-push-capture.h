#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "gui/capture/x11-engine-lease.h"

class X11PushCapture;

// The push back-end (grab type 3): started by the first grab, a capture thread for the
// monitor of the shared resource keeps the newest copy of its crop, taken on every change the
// X server reports (DAMAGE), and a grab writes that copy into the frame segment. Covered
// windows and the placeholder picture go through the basic engine (X11CaptureEngine). Refused
// when velnor-core runs as a service and on servers without DAMAGE, MIT-SHM or Composite.
//
// Threads: grabs on the grabber pipe's client threads under the base's mutex, then the state
// mutex; the capture thread only ever tries the state mutex (see X11PushCapture).
class GrabberPushCapture : public X11LeaseGrabber {
  Q_OBJECT

 public:
  GrabberPushCapture();
  ~GrabberPushCapture() override;

  void StopGrab() override;

 protected:
  bool InitBackend(const std::string& segmentName, const DesktopGeometry& geometry,
                   const SharableResourceDescription& primaryScreen) override;
  void DoRelease() override;
  GrabFrameReply GrabFrame(const SharableResourceDescription& description, bool drawCursor,
                           bool fullResolution, bool sourceUnavailable) override;
  void FramePaintedOver() override { segmentTouched_ = true; }
  // The capture's connection lets go of the segment too.
  void DropMapping() override;

 private:
  // Under the state mutex.
  bool StartCapture(const SharableResourceDescription& description);
  void StopCapture();
  bool NeedsRestart(const SharableResourceDescription& description) const;
  GrabFrameReply WritePlaceholder(const SharableResourceDescription& description);
  bool redirected_ = false;

  std::mutex stateMutex_;
  std::unique_ptr<X11PushCapture> capture_;
  ResourceKind captureKind_ = ResourceKind::kScreen;
  int64_t captureHandle_ = -1;
  int64_t captureScreenIndex_ = -1;
  std::atomic<bool> stopped_{true};
  std::atomic<bool> capturing_{false};
  // Something else than the capture wrote into the segment since the capture's last frame.
  std::atomic<bool> segmentTouched_{true};
};
