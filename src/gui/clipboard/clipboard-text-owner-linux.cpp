/*
 * Owns the X11 CLIPBOARD selection from a connection and a thread of its own, and hands the text
 * to programs that ask for it. Public calls leave one command in a slot guarded by the mutex, wake
 * the thread through an eventfd and wait for the result under the command's serial. The thread's
 * loop drains X events, drops stalled readers, takes the command, and publishes copies of its
 * state for the getters. Serving does the X work: short texts go out in one property, longer ones
 * piece by piece, each sent when the reader deletes the one before.
 */
#include "gui/clipboard/clipboard-text-owner-linux.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <QString>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kBadWindow = 3;
// Pairs read from one MULTIPLE request; readers ask for a handful.
constexpr uint32_t kMaximumPairs = 64;

}  // namespace

// The thread's side: the connection, the text and the transfers, touched by the thread only.
class ClipboardTextOwnerLinux::Serving {
 public:
  explicit Serving(std::shared_ptr<X11Connection> x) : x_(std::move(x)), c_(x_->Get()) {}

  // Called by Start before the thread exists, so it runs on the caller's thread; after that the
  // connection is the thread's. False means the object is of no use and is thrown away.
  bool Open() {
    const std::pair<xcb_atom_t*, const char*> atoms[] = {
        {&clipboard_, "CLIPBOARD"},     {&targets_, "TARGETS"},
        {&multiple_, "MULTIPLE"},       {&timestamp_, "TIMESTAMP"},
        {&saveTargets_, "SAVE_TARGETS"}, {&textPlain_, "text/plain"},
        {&utf8_, "UTF8_STRING"},        {&text_, "TEXT"},
        {&incr_, "INCR"},               {&atomPair_, "ATOM_PAIR"},
        {&null_, "NULL"},               {&stamp_, "_VELNOR_CLIPBOARD_STAMP"}};
    for (const auto& [atom, name] : atoms) {
      *atom = x_->Atom(name);
      if (*atom == XCB_NONE) {
        VLOG(kLogError) << "ClipboardTextOwnerLinux: the X server refused the atoms";
        return false;
      }
    }
    // The largest property one request carries, less the request's own words.
    const uint64_t maximum = uint64_t{xcb_get_maximum_request_length(c_)} * 4;
    // The server states its limit in units of 4 bytes: 65535 units are 262140 bytes, less 64
    // leaves 262076 for a piece, unless kPieceBytes is smaller. A limit of 64 bytes or less gives
    // 0 rather than wrapping, and is refused below.
    piece_ = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, maximum > 64 ? maximum - 64 : 0));
    if (piece_ < 4096) {
      VLOG(kLogError) << "ClipboardTextOwnerLinux: the X server's requests are too small";
      return false;
    }
    window_ = xcb_generate_id(c_);
    // Own needs these events: the change of the stamp property on this window is what brings it
    // the server's time.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Never mapped, so never seen: the window exists to be named as owner and to receive requests.
    // An input-only window can hold properties, which is all that is asked of it.
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, x_->Root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_flush(c_);
    return !x_->HasError();
  }

  xcb_connection_t* Connection() const { return c_; }
  xcb_window_t Window() const { return window_; }
  bool Broken() const { return x_->HasError(); }
  uint32_t OwnerWindow() const { return owned_ ? window_ : XCB_NONE; }
  const QByteArray& Text() const { return utf8_text_; }
  size_t Transfers() const { return transfers_.size(); }

  // Gets a server time, claims the selection with it and asks the server whether the claim held.
  // The text is replaced only after that, so a failure leaves owned_ and the previous text as they
  // were.
  bool Own(const QByteArray& utf8) {
    // A server time for the ownership: the owner is asked for it (TIMESTAMP), and a request
    // made before it is refused.
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, stamp_, XCB_ATOM_INTEGER, 32, 0,
                        nullptr);
    xcb_flush(c_);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    const auto deadline = Clock::now() + kTimeout;
    while (time == XCB_CURRENT_TIME) {
      XcbReply<xcb_generic_event_t> event(Next(deadline));
      // Timeout or broken connection. The wait is bounded because callers are blocked in Run
      // meanwhile.
      if (!event) return false;
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (change->window == window_ && change->atom == stamp_) {
          time = change->time;
          continue;
        }
      }
      // Other events are handled during the wait, so readers of the previous text are still
      // answered and their transfers go on.
      Dispatch(event.get());
    }
    xcb_set_selection_owner(c_, window_, clipboard_, time);
    // The server ignores a claim older than the last change of owner and sends no error for it, so
    // asking is the only way to know.
    if (!StillOwner()) {
      VLOG(kLogWarning) << "ClipboardTextOwnerLinux: the X server did not give us the clipboard";
      return false;
    }
    owned_ = true;
    ownTime_ = time;
    utf8_text_ = utf8;
    latin1_.reset();
    return true;
  }

  void Release() {
    if (!owned_) return;
    // At our own time: a program that took the clipboard since keeps it.
    xcb_set_selection_owner(c_, XCB_NONE, clipboard_, ownTime_);
    // In effect before the caller goes on: a take of Qt's at our own time, made before the
    // server read this request, would be undone by it, and Qt would believe it owns.
    StillOwner();
    Drop();
  }

  void Dispatch(const xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client with SendEvent; masked off, both sorts
    // are treated alike.
    switch (event->response_type & 0x7f) {
      // Errors of requests whose reply nobody waits for come through the event queue with type 0.
      // For a bad window, resource_id is the window's id.
      case 0: {
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
        // A reader's window that went away between its request and our answer.
        if (error->error_code == kBadWindow) DropWindow(error->resource_id, "its window is gone");
        break;
      }
      case XCB_SELECTION_REQUEST:
        Answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
        break;
      case XCB_SELECTION_CLEAR: {
        const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        // The clear of an ownership we gave up may come after we took it again.
        if (owned_ && clear->owner == window_ && clear->selection == clipboard_ &&
            !StillOwner()) {
          VLOG(kLogInfo) << "ClipboardTextOwnerLinux: another program took the clipboard";
          Drop();
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // A deletion means the reader has taken what was there. Our own writes to the property are
        // reported as well, with the other state, and must not push out the next piece.
        if (change->state == XCB_PROPERTY_DELETE) NextPiece(change->window, change->atom);
        break;
      }
      case XCB_DESTROY_NOTIFY:
        DropWindow(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window,
                   "its window is gone");
        break;
      default:
        break;
    }
  }

  // Transfers whose reader took no piece in time are dropped; the wait until the next such
  // moment, -1 when none.
  int Expire() {
    const auto now = Clock::now();
    for (size_t i = 0; i < transfers_.size();) {
      if (transfers_[i].deadline <= now) {
        VLOG(kLogWarning) << "ClipboardTextOwnerLinux: a reader stopped taking pieces, its "
                             "transfer dropped";
        // Copied before the erase, and Unwatch comes after it, because Unwatch keeps watching any
        // window still found in transfers_.
        const xcb_window_t window = transfers_[i].window;
        transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(i));
        Unwatch(window);
      } else {
        ++i;
      }
    }
    if (transfers_.empty()) return -1;
    auto next = transfers_.front().deadline;
    for (const Transfer& t : transfers_) next = std::min(next, t.deadline);
    // The cast cuts fractions: 2.7 ms becomes 2, and the added 1 makes it 3, so poll does not wake
    // just before the deadline and spin. Expired entries are gone by now, so the result is at
    // least 1.
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1);
  }

 private:
  // One long text on its way to one reader, known by window and property together, since a reader
  // may have several at once. The deadline is renewed with each piece, so it limits a pause and
  // not the whole transfer.
  struct Transfer {
    xcb_window_t window;
    xcb_atom_t property;
    xcb_atom_t type;
    QByteArray bytes;  // shares the text's buffer
    size_t offset = 0;
    Clock::time_point deadline;
  };

  // The next event, which the caller must free, or null at the deadline or on a broken connection.
  xcb_generic_event_t* Next(Clock::time_point deadline) {
    for (;;) {
      // Asked before poll: xcb may already have read events into its own queue, and the socket
      // would then show nothing to wait for.
      if (xcb_generic_event_t* event = xcb_poll_for_event(c_)) return event;
      if (x_->HasError()) return nullptr;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left + 1));
    }
  }

  // Also a barrier: the server handles a connection's requests in order, so once this reply is
  // here, the requests sent before it have taken effect. No reply counts as not owning.
  bool StillOwner() {
    XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        c_, xcb_get_selection_owner(c_, clipboard_), nullptr));
    return owner && owner->owner == window_;
  }

  // Leaves transfers_ alone: each holds its own share of the bytes, so a reader halfway through
  // still gets the whole text it asked for.
  void Drop() {
    owned_ = false;
    utf8_text_.clear();
    latin1_.reset();
  }

  // As Qt answers STRING and TEXT: Latin-1, "?" for what it lacks; made once per text.
  const QByteArray& Latin1() {
    if (!latin1_) latin1_ = std::make_unique<QByteArray>(QString::fromUtf8(utf8_text_).toLatin1());
    return *latin1_;
  }

  // Each request gets a notify, with no property when refused; without one the reader would wait
  // until it gave up. The data is written before the notify is sent, so it is there when the
  // reader looks.
  void Answer(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = XCB_NONE;
    // A request made before we owned asks the previous owner.
    const bool ours = owned_ && request.owner == window_ && request.selection == clipboard_ &&
                      (request.time == XCB_CURRENT_TIME || request.time >= ownTime_);
    // Readers of old name no property: the target is the property then.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    if (ours) {
      // MULTIPLE takes the request's own property and not the fallback, because its list of
      // conversions is read from there; without a property there is no list.
      const bool done = request.target == multiple_
                            ? AnswerMultiple(request.requestor, request.property)
                            : Convert(request.requestor, request.target, property);
      if (done) notify.property = property;
    }
    xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(c_);
  }

  // The property holds pairs of target and property. Each pair is converted on its own, a failed
  // one gets its property replaced by none, and the list is written back so the reader sees which
  // succeeded. True thus means the list was handled, even if no pair was.
  bool AnswerMultiple(xcb_window_t requestor, xcb_atom_t property) {
    if (property == XCB_NONE) return false;
    // The length counts 32-bit words, two to a pair: 128 words for 64 pairs. A longer list shows
    // up in bytes_after and is refused whole, not answered in part.
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             kMaximumPairs * 2),
        nullptr));
    if (!reply || reply->format != 32 || reply->bytes_after > 0 ||
        (reply->type != atomPair_ && reply->type != XCB_ATOM_ATOM)) {
      VLOG(kLogWarning) << "ClipboardTextOwnerLinux: a MULTIPLE request without a usable list, "
                           "refused";
      return false;
    }
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // A last atom without a partner is left out: 7 atoms give 3 pairs. Copied because the entries
    // are changed below.
    std::vector<xcb_atom_t> pairs(values, values + count - count % 2);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      // A MULTIPLE inside the list is refused, so a list cannot lead to another list.
      const bool done = pairs[i] != multiple_ && pairs[i + 1] != XCB_NONE &&
                        Convert(requestor, pairs[i], pairs[i + 1]);
      if (!done) pairs[i + 1] = XCB_NONE;
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atomPair_, 32,
                        static_cast<uint32_t>(pairs.size()), pairs.data());
    return true;
  }

  // Puts `target` on the reader's property: false when we have no such target.
  bool Convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
    if (target == targets_) {
      // The targets Qt offers for "text/plain", in its order.
      const xcb_atom_t atoms[] = {textPlain_, utf8_,       XCB_ATOM_STRING, text_,
                                  targets_,   multiple_,   timestamp_,      saveTargets_};
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                          std::size(atoms), atoms);
      return true;
    }
    if (target == timestamp_) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32,
                          1, &ownTime_);
      return true;
    }
    if (target == saveTargets_) {
      // Nothing to save: a clipboard manager asked by us would ask for the text.
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, null_, 32, 0, nullptr);
      return true;
    }
    QByteArray bytes;
    if (target == utf8_ || target == textPlain_) {
      bytes = utf8_text_;
    } else if (target == XCB_ATOM_STRING || target == text_) {
      bytes = Latin1();
    } else {
      return false;
    }
    // Two limits: the size from which text goes in pieces, and what a single request can carry.
    // The lower one decides, so a server with small requests gets pieces earlier.
    if (static_cast<size_t>(bytes.size()) <= std::min(kThreshold, piece_)) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, target, 8,
                          static_cast<uint32_t>(bytes.size()), bytes.constData());
      return true;
    }
    return StartTransfer(requestor, property, target, bytes);
  }

  // Begins an INCR transfer: the property first receives only the type INCR and a size, and the
  // reader's deletion of it calls for the first piece. Answer sends the notify and flushes.
  bool StartTransfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                     const QByteArray& bytes) {
    // A new request on the same property ends the one before.
    for (size_t i = 0; i < transfers_.size(); ++i) {
      if (transfers_[i].window == requestor && transfers_[i].property == property) {
        transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    if (transfers_.size() >= kMaximumTransfers) {
      VLOG(kLogWarning) << "ClipboardTextOwnerLinux: " << kMaximumTransfers
                        << " readers at once already, a request refused";
      // The erase above may have ended this reader's last transfer, and then its events are no
      // longer wanted.
      Unwatch(requestor);
      return false;
    }
    if (!Watched(requestor)) {
      // Its deletions tell us to send the next piece, its end that nobody waits any more. Not
      // waited for: a window that is gone answers with an error, which drops the transfer.
      const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      // Must come before the INCR property is written: a deletion made before we listen would not
      // be reported, and the transfer would hang until its deadline.
      xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &mask);
    }
    // The reader takes this as a lower bound, so a size cut to 32 bits is still a true statement.
    const uint32_t size = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(bytes.size()), std::numeric_limits<uint32_t>::max()));
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1, &size);
    transfers_.push_back({requestor, property, type, bytes, 0, Clock::now() + kTimeout});
    return true;
  }

  // Runs once per deletion. With pieces of 100000 and a text of 250000 bytes, the deletion of the
  // INCR property brings 100000, the next ones 100000, 50000 and finally 0.
  void NextPiece(xcb_window_t window, xcb_atom_t property) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.window == window && t.property == property;
    });
    // Watching a window reports all its properties, so deletions that belong to no transfer are
    // usual here.
    if (it == transfers_.end()) return;
    const size_t size = std::min(piece_, static_cast<size_t>(it->bytes.size()) - it->offset);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property, it->type, 8,
                        static_cast<uint32_t>(size), it->bytes.constData() + it->offset);
    xcb_flush(c_);
    it->offset += size;
    it->deadline = Clock::now() + kTimeout;
    // The empty piece ends the transfer; the reader deletes it, which asks nothing more.
    if (size == 0) {
      transfers_.erase(it);
      Unwatch(window);
    }
  }

  // Does not call Unwatch: the window no longer exists, and changing its attributes would only
  // bring another error.
  void DropWindow(xcb_window_t window, const char* why) {
    const size_t before = transfers_.size();
    transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                                    [&](const Transfer& t) { return t.window == window; }),
                     transfers_.end());
    if (transfers_.size() != before) {
      VLOG(kLogWarning) << "ClipboardTextOwnerLinux: a reader's transfer dropped, " << why;
    }
  }

  // Worked out from transfers_ instead of kept as a flag, which is why entries must be erased
  // before Unwatch is called.
  bool Watched(xcb_window_t window) const {
    return std::any_of(transfers_.begin(), transfers_.end(),
                       [&](const Transfer& t) { return t.window == window; });
  }

  // The reader's events are no longer wanted once its last transfer ended.
  void Unwatch(xcb_window_t window) {
    if (Watched(window)) return;
    // The server keeps an event mask per client, so clearing ours leaves the reader's own events
    // as they are.
    const uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
  }

  // Declared before c_, which the constructor reads from it; members are initialised in the order
  // of declaration. Holding it keeps the connection open as long as c_ is used.
  std::shared_ptr<X11Connection> x_;
  xcb_connection_t* c_;
  xcb_window_t window_ = XCB_NONE;
  size_t piece_ = 0;
  xcb_atom_t clipboard_ = 0, targets_ = 0, multiple_ = 0, timestamp_ = 0, saveTargets_ = 0,
             textPlain_ = 0, utf8_ = 0, text_ = 0, incr_ = 0, atomPair_ = 0, null_ = 0,
             stamp_ = 0;
  // What we believe, not what the server knows: another program may have taken the clipboard
  // already, and this stays true until its clear event is dispatched.
  bool owned_ = false;
  xcb_timestamp_t ownTime_ = 0;
  QByteArray utf8_text_;
  std::unique_ptr<QByteArray> latin1_;
  std::vector<Transfer> transfers_;
};

ClipboardTextOwnerLinux::ClipboardTextOwnerLinux() = default;

// The flag alone would not be seen while the thread sleeps in poll, so the eventfd wakes it. The
// descriptor is closed after the join, because the thread polls and reads it to the end.
ClipboardTextOwnerLinux::~ClipboardTextOwnerLinux() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (wake_ >= 0) close(wake_);
}

bool ClipboardTextOwnerLinux::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A thread that has returned stays joinable until joined, so broken_ is needed to tell that it
  // no longer serves.
  if (tried_) return thread_.joinable() && !broken_;
  // Once: without a server of our own, large texts go through Qt.
  tried_ = true;
  std::shared_ptr<X11Connection> x = X11Connection::Open();
  if (!x) return false;
  auto serving = std::make_unique<Serving>(std::move(x));
  if (!serving->Open()) return false;
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    VLOG(kLogError) << "ClipboardTextOwnerLinux: no eventfd, large texts go through Qt";
    return false;
  }
  window_ = serving->Window();
  serving_ = std::move(serving);
  // Started last: Loop reads serving_ and wake_ without the lock, so both must be set before it
  // runs.
  thread_ = std::thread([this] { Loop(); });
  return true;
}

// Puts a command in the slot and waits for its answer. False can mean a failed command, a broken
// connection or no answer in time; in the last case the thread may still carry the command out
// later.
bool ClipboardTextOwnerLinux::Run(Command command, const QByteArray& text) {
  std::unique_lock<std::mutex> lock(mutex_);
  // One command at a time: another thread's waits for its answer first.
  done_.wait_for(lock, 2 * kTimeout, [&] { return command_ == Command::kNone || broken_; });
  // wait_for also returns on timeout, so the slot is looked at again; writing over a command not
  // yet taken would lose it.
  if (broken_ || command_ != Command::kNone) return false;
  command_ = command;
  commandText_ = text;
  // The answer is looked up by this number. If call 7 gives up and its result comes late, call 8
  // still finds only its own.
  const uint64_t serial = ++commandSerial_;
  const uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  // The thread answers at once unless the server does not: bounded like its own waits.
  done_.wait_for(lock, 2 * kTimeout, [&] { return results_.count(serial) || broken_; });
  const auto result = results_.find(serial);
  if (result == results_.end()) return false;
  const bool ok = result->second;
  results_.erase(result);
  return ok;
}

bool ClipboardTextOwnerLinux::Own(const QByteArray& utf8) {
  return Start() && Run(Command::kOwn, utf8);
}

void ClipboardTextOwnerLinux::Release() {
  {
    // In a block of its own, since Run locks the same mutex and would deadlock with it held.
    // Without an ownership the thread is not troubled at all.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable() || broken_ || ownerWindow_ == XCB_NONE) return;
  }
  Run(Command::kRelease, {});
}

// This and the other getters return the copy last published by the thread and never reach into
// Serving, whose state has no lock.
uint32_t ClipboardTextOwnerLinux::OwnerWindow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ownerWindow_;
}

uint32_t ClipboardTextOwnerLinux::Window() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_;
}

QByteArray ClipboardTextOwnerLinux::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

size_t ClipboardTextOwnerLinux::Transfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transfers_;
}

// The order of a round matters: events first, so that the state is current; then stalled
// transfers, whose next deadline sets the sleep; then at most one command; and poll only when no
// command was taken.
void ClipboardTextOwnerLinux::Loop() {
  Serving& s = *serving_;
  xcb_connection_t* c = s.Connection();
  const auto publish = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    ownerWindow_ = s.OwnerWindow();
    text_ = s.Text();
    transfers_ = s.Transfers();
  };
  for (;;) {
    // Emptied before sleeping: events already in xcb's queue do not make the socket readable.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      s.Dispatch(event);
      std::free(event);
    }
    if (s.Broken()) {
      VLOG(kLogError) << "ClipboardTextOwnerLinux: the X connection broke, large texts go "
                         "through Qt";
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock and announced, so that callers in Run stop waiting; no result is stored
      // for them and they return false.
      broken_ = true;
      ownerWindow_ = XCB_NONE;
      text_.clear();
      transfers_ = 0;
      done_.notify_all();
      return;
    }
    const int wait = s.Expire();
    Command command = Command::kNone;
    QByteArray text;
    uint64_t serial = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      if (command_ != Command::kNone) {
        command = command_;
        command_ = Command::kNone;
        text = std::move(commandText_);
        // A moved-from value is not promised to be empty, so it is set to empty here.
        commandText_ = QByteArray();
        serial = commandSerial_;
      }
    }
    publish();
    if (command != Command::kNone) {
      bool result = true;
      if (command == Command::kOwn) {
        result = s.Own(text);
      } else {
        s.Release();
      }
      // Before the result is stored: a caller whose Own has just returned must already find the
      // new owner window and text in the getters.
      publish();
      std::lock_guard<std::mutex> lock(mutex_);
      // Answers nobody waited for any more are not kept for ever.
      results_.erase(results_.begin(), results_.lower_bound(serial > 16 ? serial - 16 : 0));
      results_[serial] = result;
      done_.notify_all();
      // Waiting for replies during the command may have put events in xcb's queue, so the loop
      // drains it again before it sleeps.
      continue;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_, POLLIN, 0}};
    // With no transfers wait is -1, and only an X event or the eventfd ends the sleep.
    poll(fds, 2, wait);
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      (void)!read(wake_, &count, sizeof count);
    }
  }
}
