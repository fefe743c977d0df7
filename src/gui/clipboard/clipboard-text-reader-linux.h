#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>

class X11Connection;

// The pieces of a text as they came, kept until they are joined, which the caller does once the
// copy is on its way.
class ClipboardTextPieces {
 public:
  // `reply` holds the `size` bytes at `bytes`.
  void Add(std::shared_ptr<void> reply, const char* bytes, size_t size);
  void Clear() { pieces_.clear(); }
  QByteArray Join() const;

 private:
  struct Piece {
    std::shared_ptr<void> reply;
    const char* bytes;
    size_t size;
  };
  std::vector<Piece> pieces_;
};

// Reads another program's CLIPBOARD as UTF-8 text on an X connection of its own: one request
// for UTF8_STRING, without asking for the targets first, and an INCR transfer read chunk by
// chunk, each chunk taken and deleted in one request. Qt's reader asks for the targets, then
// the text, and wakes the GUI thread through its event thread for every chunk. GUI thread only;
// the owner must be another client (a request to our own selection would wait for ourselves).
class ClipboardTextReaderLinux {
 public:
  enum class Result {
    kText,        // `text` holds the owner's UTF8_STRING bytes
    kRefused,     // no owner, no UTF8_STRING, or an answer of another type
    kNoAnswer,    // the owner did not answer within the timeout, or never ended its pieces
    kTooLarge,    // more than kMaximumBytes; the transfer was drained, `text` is empty
    kUnavailable  // no connection of our own to the X server
  };

  // Far above any text that fits a shared clipboard (10,000,000 bytes as UTF-16).
  static constexpr uint64_t kMaximumBytes = 64ull << 20;
  // As many pieces as the limit would take in 4 KiB pieces (owners send far larger ones).
  static constexpr uint64_t kMaximumPieces = kMaximumBytes / 4096;
  // As Qt's clipboard: the longest wait for the owner's next step.
  static constexpr std::chrono::milliseconds kTimeout{5000};

  ClipboardTextReaderLinux();
  ~ClipboardTextReaderLinux();
  ClipboardTextReaderLinux(const ClipboardTextReaderLinux&) = delete;
  ClipboardTextReaderLinux& operator=(const ClipboardTextReaderLinux&) = delete;

  // Each piece of text as it comes, while the owner makes the next one.
  using PieceSink = std::function<void(const char* bytes, size_t size)>;

  // `received` gets the bytes that came, also when they were too many. `sink` sees the pieces
  // that `text` gets; they count only when the result is kText.
  Result Read(ClipboardTextPieces* text, uint64_t* received = nullptr, const PieceSink& sink = {});

 private:
  bool Connect();
  Result Transfer(uint32_t window, ClipboardTextPieces* text, uint64_t* count,
                  const PieceSink& sink);

  std::shared_ptr<X11Connection> x_;
  bool tried_ = false;  // a server we could not reach is not tried at every change
  uint32_t clipboard_ = 0;
  uint32_t utf8_ = 0;
  uint32_t incr_ = 0;
  uint32_t property_ = 0;
};
