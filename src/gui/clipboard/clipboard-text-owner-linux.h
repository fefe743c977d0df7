#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <QByteArray>

class X11Connection;

// Owns CLIPBOARD with a large UTF-8 text on an X connection and a thread of its own, and serves
// it in INCR pieces of about 1 MB, so that a reader takes one piece while the next is written.
// Qt sends a text below its maximum request (about 16 MB) in one property, and the reader waits
// for all of it. Offers the targets Qt offers for "text/plain". Several readers are served at
// once, each with a transfer of its own; a reader that stops taking pieces or goes away is
// dropped. Own, Release and the accessors may be called from any thread.
class ClipboardTextOwnerLinux {
 public:
  // Texts above this go through us; below it one property is as fast.
  static constexpr size_t kThreshold = 256 * 1024;
  // Bounded by the server's maximum request as well.
  static constexpr size_t kPieceBytes = 1 << 20;
  // Readers served at once; more are refused until one ends.
  static constexpr size_t kMaximumTransfers = 16;
  // As Qt's clipboard: the longest wait for a reader's next step.
  static constexpr std::chrono::milliseconds kTimeout{5000};

  ClipboardTextOwnerLinux();
  ~ClipboardTextOwnerLinux();
  ClipboardTextOwnerLinux(const ClipboardTextOwnerLinux&) = delete;
  ClipboardTextOwnerLinux& operator=(const ClipboardTextOwnerLinux&) = delete;

  // Takes CLIPBOARD with `utf8`: false without a server, or when the server gave it to nobody
  // (the caller then leaves it to Qt).
  bool Own(const QByteArray& utf8);
  // Gives CLIPBOARD up when it is still ours; transfers already under way are finished.
  void Release();
  // Our window while it owns CLIPBOARD as far as this side knows (a SelectionClear on its way
  // is not known yet: ask the server for certainty), XCB_NONE otherwise.
  uint32_t OwnerWindow() const;
  // Our window, owner or not; XCB_NONE before the first Own. A notice of the server that names
  // it tells of our own take.
  uint32_t Window() const;
  // The text while owned, else empty.
  QByteArray Text() const;
  // Transfers under way, for the tests.
  size_t Transfers() const;

 private:
  class Serving;
  enum class Command { kNone, kOwn, kRelease };

  bool Start();
  bool Run(Command command, const QByteArray& text);
  void Loop();

  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool tried_ = false;
  bool broken_ = false;
  Command command_ = Command::kNone;
  QByteArray commandText_;
  uint64_t commandSerial_ = 0;
  std::map<uint64_t, bool> results_;  // by command serial, taken by the caller
  bool stop_ = false;
  uint32_t window_ = 0;
  // What the thread publishes.
  uint32_t ownerWindow_ = 0;
  QByteArray text_;
  size_t transfers_ = 0;

  std::unique_ptr<Serving> serving_;
  int wake_ = -1;
  std::thread thread_;
};
