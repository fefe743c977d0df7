#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QImage>
#include <xcb/xcb.h>

#include "gui/capture/grab-protocol.h"
#include "gui/capture/sharing-types.h"

class X11Connection;
class X11DesktopWatch;
class X11ImageReader;
enum class X11Transport;

// The current cursor as XFixes reports it.
struct X11CursorPicture {
  QImage image;  // ARGB, not premultiplied
  int32_t hotspotX = 0, hotspotY = 0;
  uint32_t serial = 0;  // changes whenever the cursor does
  int32_t x = 0, y = 0;  // the pointer, root pixels
};

// A mapped frame segment that the engine writes into.
struct FrameSegment {
  uint8_t* memory = nullptr;
  uint64_t size = 0;
  int fd = -1;  // lets the X server write into it directly
};

// The basic X11 capture engine: MIT-SHM reads of the screen straight into the frame segment,
// a covered window read from its Composite pixmap, the XFixes cursor drawn in, windows marked
// as excluded from capture painted over, and a placeholder picture while the shared window is
// minimised. One instance serves the process, shared by the back-ends' leases; its mutex
// serialises every operation, so shares that use it take turns.
class X11CaptureEngine {
 public:
  virtual ~X11CaptureEngine();

  // Opens the engine's own X connection, checks the pixel format, redirects the top-level
  // windows (automatic: the screen is unchanged) and loads the placeholder. Once; false when
  // the X server cannot be used for capture.
  bool Init();

  // Writes one frame of `description` into `segment`: ok, FourCC, and width and height of the
  // frame after scaling. The frame's size is checked against the segment before anything is
  // written.
  GrabFrameReply Grab(const SharableResourceDescription& description, const FrameSegment& segment,
                      bool drawCursor, bool fullResolution, bool sourceUnavailable);
  // Drops the per-capture resources; the next grab sets them up again.
  void StopGrab();
  // The segment is about to be unmapped: the X server must let go of it first.
  void ForgetSegment(const uint8_t* memory);

  // The current cursor: its picture (ARGB, not premultiplied) and hotspot. False without
  // XFixes or a server.
  static bool CursorImage(QImage* image, int32_t* hotspotX, int32_t* hotspotY);
  // The same with the cursor's serial and the pointer's position, read in the same request.
  static bool CurrentCursor(X11CursorPicture* cursor);

  // How pixels travel (tests and benchmarks force the copying paths); for engines created
  // afterwards.
  static void SetTransport(X11Transport transport);
  static X11Transport Transport();

  static constexpr int kPlaceholderWidth = 1280;
  static constexpr int kPlaceholderHeight = 720;

 private:
  // Holds are taken through a lease (X11EngineLease). The process-wide engine: created by the
  // first Acquire, deleted by the Release that drops the last hold.
  friend class X11EngineLease;
  static X11CaptureEngine* Acquire();
  static void Release();

  X11CaptureEngine();
  bool Configure(const SharableResourceDescription& description, const FrameSegment& segment);
  bool CaptureScreenRect(const SharableResourceDescription& description, int32_t width,
                         int32_t height, const FrameSegment& segment);
  bool CaptureWindow(const SharableResourceDescription& description, int32_t width,
                     int32_t height, const FrameSegment& segment, int32_t* frameWidth,
                     int32_t* frameHeight, int32_t* originX, int32_t* originY);
  void DrawCursor(int32_t pointerX, int32_t pointerY, uint8_t* frame, int32_t frameWidth,
                  int32_t frameHeight, int32_t originX, int32_t originY);
  // What frames need besides the pixels is kept from the server's events, which this
  // connection hears while a capture is configured.
  void Watch(bool on);
  void TakeEvents();

  std::shared_ptr<X11Connection> x_;
  std::unique_ptr<X11ImageReader> reader_;
  // The cursor, the desktop scale and the excluded windows, kept from this connection's events.
  std::unique_ptr<X11DesktopWatch> watch_;
  bool redirected_ = false;
  bool watching_ = false;
  // Configuration key: what the last configuration was for.
  int32_t keyTop_ = 0, keyLeft_ = 0, keyWidth_ = 0, keyHeight_ = 0;
  int64_t keyScreen_ = -1;
  int64_t captureWindow_ = 0;
  bool configured_ = false;
  const uint8_t* configuredSegment_ = nullptr;
  // Desktop to root: the primary monitor's root position, from the monitor watch.
  int32_t originX_ = 0, originY_ = 0;
  std::vector<uint8_t> scaling_;
  std::mutex mutex_;
  std::atomic<bool> initialised_{false};
  QImage placeholder_;
};
