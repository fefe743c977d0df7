#pragma once

// Test support of the grabber: a private X server per test (pixel checks must not meet the
// windows of tests running beside them), windows painting known patterns, and a small stand-in
// for velnor-core that creates the frame segment and asks for frames on the grabber pipe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QRect>

#include <json/value.h>
#include <xcb/xcb.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "support/child-process.h"
#include "support/private-display.h"
#include "support/recording-pipe.h"

namespace capturetest {

using testsupport::PrivateDisplay;

// The colour a pattern window paints at (x, y) of its own: 0x00RRGGBB.
uint32_t PatternColour(uint32_t seed, int x, int y);

// A window of ours on the private display painting PatternColour(seed, ...) through its
// background pixmap (the server repaints it, no event loop needed).
class TestWindow {
 public:
  struct Options {
    int x = 0, y = 0, width = 200, height = 150;
    uint32_t seed = 1;
    bool overrideRedirect = true;  // false: managed by the window manager
    bool excluded = false;         // _VELNOR_EXCLUDE_FROM_CAPTURE = 1
    uint32_t pid = 0;              // _NET_WM_PID when not 0
    uint32_t solid = 0xFFFFFFFF;   // a solid colour instead of the pattern (when not all ones)
    bool probe = false;            // waits briefly and quietly
  };
  ~TestWindow();
  // Shows the window where and as large as asked; false (with a test failure unless a probe)
  // when it does not appear or the window manager gives it another size. On `connection` when
  // given (it stays open afterwards), else on a connection of its own.
  bool Create(const Options& options, xcb_connection_t* connection = nullptr);
  xcb_window_t Id() const { return window_; }
  // The client area's top-left corner in root pixels (after the window manager placed it).
  bool RootPosition(int* x, int* y);
  void Raise();
  // Moves the window (its options follow) and waits until the server has done it.
  void Move(int x, int y);
  // Sets or removes _VELNOR_EXCLUDE_FROM_CAPTURE.
  void SetExcluded(bool excluded);
  void Minimise();  // asks the window manager to iconify it
  void Restore();   // maps it again and waits until it is back in its place
  void Destroy();
  const Options& options() const { return options_; }

 private:
  xcb_connection_t* connection_ = nullptr;
  bool ownsConnection_ = true;
  xcb_window_t window_ = 0;
  Options options_;
  int placedX_ = 0, placedY_ = 0;  // where it was when minimised
};

// Waits until the server has handled everything sent so far on a fresh round trip.
void SyncDisplay();
void WarpPointer(int x, int y);
// True when the window manager stacks the client `upper` above the client `lower`.
bool StackedAbove(xcb_window_t upper, xcb_window_t lower);

// The stand-in for velnor-core: creates the frame segment and talks on a grabber pipe.
struct GrabReply {
  bool received = false;
  int32_t code = 0, ok = 0;
  uint32_t fourcc = 0;
  int32_t width = 0, height = 0, nothingShared = 0, sourceUnavailable = 0;
};
struct SizeReply {
  bool received = false;
  int32_t code = 0, ok = 0, width = 0, height = 0;
};

class CoreStandIn {
 public:
  explicit CoreStandIn(const std::string& segmentName = kGrabSegment);
  bool CreateSegment();
  bool Connect(const std::string& pipe = kGrabberPipe);
  GrabReply Grab();
  SizeReply Size();
  void Stop();
  bool SendRaw(const std::vector<uint8_t>& body);
  // One reply body, read with a deadline; empty when none arrived.
  std::vector<uint8_t> ReadReply(int timeoutMs = 20000);
  const uint8_t* Frame() const { return static_cast<const uint8_t*>(segment_.View()); }
  uint8_t* MutableFrame() { return static_cast<uint8_t*>(segment_.View()); }

 private:
  std::string segmentName_;
  SharedMemory segment_;
  IPCClient client_{true};
};

// velnor-core's Service pipe: records every message and answers {"status":"ok"}.
class ServicePipeStandIn : public testsupport::RecordingPipe {
 public:
  ServicePipeStandIn();
  // The "data" of every "set_grabber_restart_info", in order.
  std::vector<Json::Value> RestartInfos() const;
};

// The frame of a managed client (its area as xwininfo sees it grown by the window manager's
// _NET_FRAME_EXTENTS), or an unmanaged window's own area; root pixels.
QRect FrameOfWindow(const PrivateDisplay& display, int64_t window);

// True when the window is the topmost child of the root.
bool OnTopOfStack(uint64_t window);

// A fresh configuration mirror holding only "screen_sharing"/"exclude_app_from_capture" =
// `value`, or nothing for a null value.
void SetExcludeFromCaptureSetting(const Json::Value& value);

// A value for RESOURCE_MANAGER on the root ("Xft.dpi:\t144"), as xrdb would set it.
void SetXftDpi(int dpi);

}  // namespace capturetest
