#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "gui/capture/x11-excluded-windows.h"

class X11Connection;
class X11DesktopWatch;
class X11ImageReader;
enum class X11Transport;

// What a push capture copies: a rectangle of the root (`frame` pixels, sides even) of which
// `readable` lies on the screen; the rest of the frame stays black.
struct PushCrop {
  int32_t frameX = 0, frameY = 0;  // the frame's top-left corner, root pixels
  int32_t frameWidth = 0, frameHeight = 0;
  RootRect readable;
  bool operator==(const PushCrop& o) const {
    return frameX == o.frameX && frameY == o.frameY && frameWidth == o.frameWidth &&
           frameHeight == o.frameHeight && readable.x == o.readable.x &&
           readable.y == o.readable.y && readable.width == o.readable.width &&
           readable.height == o.readable.height;
  }
};

// The frame a grab asks for.
struct PushFrameRequest {
  uint8_t* frame = nullptr;
  uint64_t capacity = 0;  // bytes `frame` may hold
  int fd = -1;            // of the memory behind `frame`: the server reads into it directly
  bool drawCursor = true;
  bool fullResolution = false;
  // Nobody wrote into `frame` since the last WriteFrame: its pixels need not be copied again.
  bool frameUntouched = false;
};

// One monitor's capture of the push back-end, on an X connection of its own. A capture thread
// waits for the server's change notices (DAMAGE on the root, its bounding box against the crop)
// and copies the crop by MIT-SHM into the older of two buffers, at most 60 times a second, so
// the newest copy is always whole. A grab brings the frame segment to the newest pixels the
// cheapest way: nothing but what it painted over last time when the segment still holds them,
// the newest buffer when the thread copied since, a read straight into the segment when a
// change came that no copy holds yet. Every use of the connection's reader, the buffers and the
// window tracker happens under the owner's state lock; the thread only ever tries that lock:
// while it is busy the notices are parked, and the grab that holds the lock takes them in
// before it reads. While grabs come faster than changes (or than the thread may copy), the thread
// neither copies nor reads the notices: the grabs read every change themselves.
class X11PushCapture {
 public:
  explicit X11PushCapture(std::mutex& stateMutex);
  ~X11PushCapture();
  X11PushCapture(const X11PushCapture&) = delete;
  X11PushCapture& operator=(const X11PushCapture&) = delete;

  // True when the X server offers what the capture needs: DAMAGE, MIT-SHM and Composite.
  // `missing` names what is not there.
  static bool ServerSupported(std::string* missing);

  // Under the state lock. Opens the connection, copies the crop once and starts the thread.
  bool Start(const PushCrop& crop, X11Transport transport, bool redirected);
  // Under the state lock. Stops and joins the thread (it never waits for the lock), then lets
  // go of the server's resources.
  void Stop();

  // Under the state lock. A moved or resized crop is copied at once.
  bool SetCrop(const PushCrop& crop);
  // Under the state lock: takes in every change the server reported before this call, then
  // writes the newest copy into the request's frame with the windows excluded from capture
  // painted over and the cursor drawn; width and height after scaling.
  bool WriteFrame(const PushFrameRequest& request, int32_t* width, int32_t* height);

  // Under the state lock: `frame` is about to be unmapped; the server lets go of it first.
  void ForgetFrame(const uint8_t* frame);

  // How the grabs of this process were answered since it started, for the benchmarks: a read of
  // the whole crop, a copy of the thread's newest buffer, or neither (only the rectangles
  // painted over the frame's pixels, the cursor's, read again).
  struct Answers {
    uint64_t fullReads = 0;
    uint64_t bufferCopies = 0;
    uint64_t paintedOnly = 0;
  };
  static Answers AnswersSoFar();

 private:
  void Run();
  // Moves the connection's events into the parked list; reads the socket unless `queuedOnly`.
  void TakeEvents(bool queuedOnly);
  bool HasParked();
  // Under the state lock: applies the parked events (a change in the crop makes it dirty).
  void ProcessParked();
  void HandleEvent(const xcb_generic_event_t& event);
  // Copies the crop into the older buffer.
  bool Copy();
  // Reads the crop straight into a grab's frame.
  bool ReadInto(uint8_t* frame);
  // Reads again what the last grab painted over in `frame`.
  bool RestorePainted(uint8_t* frame);
  void NotePainted(int32_t x, int32_t y, int32_t width, int32_t height);
  // WriteFrame's step after the pixels are current: what is drawn over them.
  void DrawOverFrame(uint8_t* frame, int32_t w, int32_t h, size_t stride,
                     const xcb_query_pointer_reply_t* pointer);
  bool AllocateBuffers();
  void ReleaseBuffers();
  void Wake();

  std::mutex& stateMutex_;
  std::shared_ptr<X11Connection> x_;
  std::unique_ptr<X11ImageReader> reader_;
  // The cursor, the desktop scale and the excluded windows, kept from this connection's events.
  std::unique_ptr<X11DesktopWatch> watch_;
  bool redirected_ = false;
  uint32_t damage_ = 0;
  uint8_t damageFirstEvent_ = 0;
  PushCrop crop_;
  // Two buffers in one memory block the server writes into.
  uint8_t* buffers_ = nullptr;
  size_t buffersSize_ = 0;
  int buffersFd_ = -1;
  int latest_ = -1;  // the buffer with the newest copy
  int next_ = 0;     // the buffer the next copy goes to
  bool dirty_ = false;  // the crop changed since the newest copy
  // Copies are numbered in order (0: none). The buffers' copies, and what the last grab left in
  // its frame: the copy its pixels are, the root rectangles painted over them, and whether it
  // was scaled (then the pixels are not the copy's).
  uint64_t copies_ = 0;
  uint64_t bufferCopies_[2] = {0, 0};
  const uint8_t* frame_ = nullptr;
  uint64_t frameCopy_ = 0;
  std::vector<RootRect> painted_;
  bool frameScaled_ = false;
  std::chrono::steady_clock::time_point lastCopy_;
  std::chrono::steady_clock::time_point lastGrab_;
  std::chrono::steady_clock::time_point lastChange_;
  // Running averages of the time between grabs and between changes of the crop (a change
  // counts once until it is read): the thread copies only while grabs come slower than changes.
  std::chrono::steady_clock::duration grabInterval_{};
  std::chrono::steady_clock::duration changeInterval_{};
  // The damage subtract sent with the newest read: notices sent before the server took it
  // are in that read.
  uint32_t coveredSequence_ = 0;
  std::vector<uint8_t> scaling_;
  uint64_t fullReads_ = 0;  // ReadInto calls

  // Parked notices, taken by whoever holds the state lock.
  std::mutex parkedMutex_;
  std::vector<xcb_generic_event_t*> parked_;
  bool parkedOverflow_ = false;

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  // The thread waits without a timeout: only a wake-up brings it to copy.
  std::atomic<bool> sleepsUntilWoken_{false};
  int wakeFd_ = -1;
};

// The crop of a desktop rectangle (desktop pixels, the primary monitor's corner at 0, 0): its
// sides rounded up to even, the part on the screen readable. False when nothing of it is on
// the screen or the monitors cannot be read.
bool PushCropFor(int32_t left, int32_t top, int32_t width, int32_t height, PushCrop* crop);
