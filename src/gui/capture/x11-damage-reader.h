#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

#include <QRegion>

#include "gui/capture/x11-excluded-windows.h"

class X11Connection;
class X11DesktopWatch;
class X11ImageReader;

// The pointer as the damage reader last saw it: position in root pixels and the cursor's
// premultiplied ARGB picture.
struct X11PointerState {
  int32_t x = 0, y = 0;
  int32_t hotspotX = 0, hotspotY = 0;
  int32_t width = 0, height = 0;
  const uint32_t* pixels = nullptr;  // valid until the next call
};

// Watches one rectangle of the root that lies wholly on one RandR monitor and reports which
// parts of it changed, from the DAMAGE extension. On a connection of its own, which also hears
// the cursor's changes (XFixes), the desktop scale (RESOURCE_MANAGER) and the top-level windows
// (for the ones excluded from capture). Not thread-safe: its owner serialises it.
class X11DamageReader {
 public:
  X11DamageReader();
  ~X11DamageReader();
  X11DamageReader(const X11DamageReader&) = delete;
  X11DamageReader& operator=(const X11DamageReader&) = delete;

  // False (logged) without a server, DAMAGE or XFixes, or when no monitor holds `area`.
  bool Init(const RootRect& area);
  void Release();

  // The parts of the area that changed since the last call (root pixels), waiting at most
  // `timeoutMs` for the first change: the whole area on the first call, nothing when the wait
  // ended quietly. The windows excluded from capture are always among them, since what lies
  // under them changes unseen. False when the connection broke.
  // With `pointer` the pointer's position is asked in the same batch (GetPointer reads it).
  bool GetFrame(int timeoutMs, std::vector<RootRect>* changed, bool pointer = false);
  // Reads `rect` of the root into `destination` (rows `stride` bytes apart) and paints over the
  // excluded windows in it.
  bool Read(const RootRect& rect, uint8_t* destination, size_t stride);
  // Lets the server write straight into a mapped segment (`fd` stays ours); Read into it then
  // needs no copy when its rows are packed.
  void AttachSegment(uint8_t* memory, uint64_t size, int fd);
  void DetachSegment(const uint8_t* memory);
  // The pointer and the current cursor; false when either cannot be read.
  bool GetPointer(X11PointerState* pointer);
  // The desktop's scale (Xft.dpi / 96) unless full resolution is asked, kept from the events.
  double ScaleFactor(bool fullResolution);

  const RootRect& Area() const { return area_; }

  // Tests play a server on which no monitor holds the shared rectangle: Init refuses.
  static void SetRefusedForTests(bool refused);

 private:
  void TakeEvents();

  std::shared_ptr<X11Connection> x_;
  std::unique_ptr<X11ImageReader> reader_;
  // The cursor, the desktop scale and the excluded windows, kept from this connection's events.
  std::unique_ptr<X11DesktopWatch> watch_;
  RootRect area_;
  uint32_t damage_ = 0;
  uint8_t damageFirstEvent_ = 0;
  bool redirected_ = false;
  bool first_ = true;
  bool damaged_ = false;
  QRegion damageRegion_;  // the changes reported since the last frame, root pixels
  bool pointerAsked_ = false;
  xcb_query_pointer_cookie_t pointerCookie_{};
  std::vector<RootRect> excludedBefore_;  // the excluded windows of the last frame
};
