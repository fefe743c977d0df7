#include "gui/clipboard/clipboard-text-reader-linux.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"

namespace {

using Clock = std::chrono::steady_clock;

// The next event, or null when `deadline` passed or the connection broke.
xcb_generic_event_t* NextEvent(xcb_connection_t* c, Clock::time_point deadline) {
  for (;;) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(c)) return event;
    if (xcb_connection_has_error(c)) return nullptr;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<long long>(left + 1, 60000)));
  }
}

// One piece of the transfer, taken off the requestor window (deleted in the same request, which
// tells an INCR owner to send the next one).
struct Piece {
  xcb_atom_t type = XCB_NONE;
  uint8_t format = 0;
  bool tooLarge = false;
  XcbReply<xcb_get_property_reply_t> reply;
  const char* Bytes() const {
    return static_cast<const char*>(xcb_get_property_value(reply.get()));
  }
  uint64_t Length() const {
    return reply ? static_cast<uint64_t>(xcb_get_property_value_length(reply.get())) : 0;
  }
};

// The piece's reply goes to `text`, which holds its bytes from then on.
void KeepPiece(Piece* piece, ClipboardTextPieces* text) {
  const char* bytes = piece->Bytes();
  const size_t size = piece->Length();
  text->Add(std::shared_ptr<void>(piece->reply.release(), std::free), bytes, size);
}

bool TakePiece(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, Piece* piece) {
  // One word more than the limit, so that a larger piece shows itself by what is left after.
  constexpr uint32_t kWords = ClipboardTextReaderLinux::kMaximumBytes / 4 + 1;
  piece->reply.reset(xcb_get_property_reply(
      c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kWords),
      nullptr));
  if (!piece->reply) return false;
  piece->type = piece->reply->type;
  piece->format = piece->reply->format;
  if (piece->reply->bytes_after > 0) {
    // Not deleted by the read: dropped here, so that the owner goes on.
    piece->tooLarge = true;
    xcb_delete_property(c, window, property);
    xcb_flush(c);
  }
  return true;
}

}  // namespace

void ClipboardTextPieces::Add(std::shared_ptr<void> reply, const char* bytes, size_t size) {
  pieces_.push_back({std::move(reply), bytes, size});
}

QByteArray ClipboardTextPieces::Join() const {
  if (pieces_.size() == 1) return QByteArray(pieces_[0].bytes, static_cast<qsizetype>(pieces_[0].size));
  size_t total = 0;
  for (const Piece& piece : pieces_) total += piece.size;
  QByteArray joined(static_cast<qsizetype>(total), Qt::Uninitialized);
  char* at = joined.data();
  for (const Piece& piece : pieces_) {
    std::memcpy(at, piece.bytes, piece.size);
    at += piece.size;
  }
  return joined;
}

ClipboardTextReaderLinux::ClipboardTextReaderLinux() = default;

ClipboardTextReaderLinux::~ClipboardTextReaderLinux() = default;

bool ClipboardTextReaderLinux::Connect() {
  if (x_ && !x_->HasError()) return true;
  // A server we could not reach leaves Qt's reader in charge; a broken connection is opened
  // once more.
  if (!x_ && tried_) return false;
  tried_ = true;
  x_ = X11Connection::Open();
  if (!x_) return false;
  clipboard_ = x_->Atom("CLIPBOARD");
  utf8_ = x_->Atom("UTF8_STRING");
  incr_ = x_->Atom("INCR");
  property_ = x_->Atom("_VELNOR_CLIPBOARD_TEXT");
  if (!clipboard_ || !utf8_ || !incr_ || !property_) {
    VLOG(kLogError) << "ClipboardTextReaderLinux: the X server refused the atoms";
    x_.reset();
    return false;
  }
  return true;
}

ClipboardTextReaderLinux::Result ClipboardTextReaderLinux::Read(ClipboardTextPieces* text,
                                                                uint64_t* received,
                                                                const PieceSink& sink) {
  text->Clear();
  if (received) *received = 0;
  if (!Connect()) return Result::kUnavailable;
  xcb_connection_t* c = x_->Get();
  // A window per read: a late answer to a read that gave up names a window that is gone.
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x_->Root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_convert_selection(c, window, clipboard_, utf8_, property_, XCB_CURRENT_TIME);
  xcb_flush(c);
  uint64_t count = 0;
  const Result result = Transfer(window, text, &count, sink);
  xcb_destroy_window(c, window);
  xcb_flush(c);
  if (received) *received = count;
  if (result != Result::kText) text->Clear();
  return result;
}

ClipboardTextReaderLinux::Result ClipboardTextReaderLinux::Transfer(uint32_t window,
                                                                    ClipboardTextPieces* text,
                                                                    uint64_t* count,
                                                                    const PieceSink& sink) {
  xcb_connection_t* c = x_->Get();
  const auto broken = [&] { return x_->HasError() ? Result::kUnavailable : Result::kNoAnswer; };
  xcb_atom_t property = XCB_NONE;
  while (property == XCB_NONE) {
    XcbReply<xcb_generic_event_t> event(NextEvent(c, Clock::now() + kTimeout));
    if (!event) return broken();
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
    if (notify->requestor != window) continue;
    if (notify->property == XCB_NONE) return Result::kRefused;
    property = notify->property;
  }
  Piece piece;
  if (!TakePiece(c, window, property, &piece)) return broken();
  if (piece.type != incr_) {
    // An owner that answers any target with its one content (xclip does) names its own type.
    if (piece.type != utf8_ || piece.format != 8) return Result::kRefused;
    *count = piece.Length();
    if (piece.tooLarge) return Result::kTooLarge;
    if (sink) sink(piece.Bytes(), piece.Length());
    KeepPiece(&piece, text);
    return Result::kText;
  }
  // INCR: the pieces follow, an empty one ends.
  bool foreign = false;
  bool tooLarge = false;
  uint64_t pieces = 0;
  for (;;) {
    XcbReply<xcb_generic_event_t> event(NextEvent(c, Clock::now() + kTimeout));
    if (!event) return broken();
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
    if (change->window != window || change->atom != property ||
        change->state != XCB_PROPERTY_NEW_VALUE) {
      continue;
    }
    if (!TakePiece(c, window, property, &piece)) return broken();
    if (piece.Length() == 0 && !piece.tooLarge) break;
    // Drained to its end, but not for ever: an owner that never ends is left.
    if (++pieces > kMaximumPieces || *count > 2 * kMaximumBytes) {
      VLOG(kLogError) << "ClipboardTextReaderLinux: a transfer in pieces that does not end, given up";
      return Result::kNoAnswer;
    }
    // Every piece is read to the end, whatever its type: an owner left in the middle of a
    // transfer may serve nobody after.
    if (piece.type != utf8_ || piece.format != 8) foreign = true;
    *count += piece.tooLarge ? kMaximumBytes : piece.Length();
    if (piece.tooLarge || *count > kMaximumBytes) tooLarge = true;
    if (!foreign && !tooLarge) {
      if (sink) sink(piece.Bytes(), piece.Length());
      KeepPiece(&piece, text);
    }
  }
  if (foreign) return Result::kRefused;
  if (tooLarge) return Result::kTooLarge;
  return Result::kText;
}
