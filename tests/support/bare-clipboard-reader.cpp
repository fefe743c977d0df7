/*
 * Requests the X clipboard over an xcb connection of its own and records how the owner answers,
 * including transfers in pieces (INCR). Convert and Multiple send a request from a window made in
 * the constructor and wait in Next for the owner's SelectionNotify. Take then fetches and deletes
 * the property, and that deletion is what asks an INCR owner for the next piece. The patience
 * limits each wait for an event, not a whole transfer. Once Abandon has run, the window or the
 * connection is gone and the reader can make no further transfer.
 */
#include "support/bare-clipboard-reader.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

BareClipboardReader::BareClipboardReader(std::chrono::milliseconds patience)
    : patience_(patience), c_(xcb_connect(nullptr, nullptr)) {
  // xcb_connect returns an object even when it fails, so the error is tested and not the pointer.
  // That object still has to be released, which the destructor does.
  if (xcb_connection_has_error(c_)) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  clipboard_ = Atom("CLIPBOARD");
  incr_ = Atom("INCR");
  window_ = xcb_generate_id(c_);
  // Without this mask the server would send no PropertyNotify, and Convert would wait in vain for
  // the pieces of an INCR transfer.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c_);
}

// The pointer is null if Abandon has already disconnected.
BareClipboardReader::~BareClipboardReader() {
  if (c_) xcb_disconnect(c_);
}

bool BareClipboardReader::Connected() const { return c_ && !xcb_connection_has_error(c_); }

// An unset "answered" means a refusal or no answer in time. If a later wait runs out, the bytes
// gathered so far are returned.
BareClipboardReader::Read BareClipboardReader::Convert(
    const std::string& target, const std::function<void()>& afterFirstPiece, Leave leave,
    size_t leaveAfter) {
  Read read;
  if (!Connected()) return read;
  const xcb_atom_t property = Atom("BARE_READ");
  xcb_convert_selection(c_, window_, clipboard_, Atom(target), property, XCB_CURRENT_TIME);
  xcb_flush(c_);
  for (;;) {
    xcb_generic_event_t* e = Next();
    if (!e) return read;
    // The top bit marks an event sent by another client, as the owner's SelectionNotify is: 159 &
    // 0x7f = 31, the plain event number.
    const bool notify = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
    const xcb_atom_t notified =
        notify ? reinterpret_cast<xcb_selection_notify_event_t*>(e)->property : XCB_NONE;
    free(e);
    // The owner writes the property before it notifies, so the PropertyNotify of that first write
    // is dropped here and not mistaken for a piece below.
    if (!notify) continue;
    if (notified == XCB_NONE) return read;
    break;
  }
  read.answered = true;
  size_t length = 0;
  xcb_atom_t type = XCB_NONE;
  // The type's name is asked for once, not for every piece.
  const auto named = [&] {
    if (type != XCB_NONE) read.type = Name(type);
    return read;
  };
  if (!Take(property, &read, &length, &type)) return named();
  if (!read.incr) return named();
  for (;;) {
    xcb_generic_event_t* e = Next();
    if (!e) return named();
    // Take's own deletions raise PropertyNotify too, with the state "deleted"; only a new value
    // means that a piece is there.
    const bool fresh = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                       reinterpret_cast<xcb_property_notify_event_t*>(e)->state ==
                           XCB_PROPERTY_NEW_VALUE;
    free(e);
    if (!fresh) continue;
    // Tested before the piece is taken. With leaveAfter = 2, two pieces are read and the third is
    // left lying in the property.
    if (leave != Leave::kNever && read.pieces == leaveAfter) {
      // Called for the type's name, which has to be asked for while the connection still exists.
      named();
      Abandon(leave);
      return read;
    }
    // An empty piece ends an INCR transfer. Take has deleted it by now, which tells the owner that
    // the end was seen.
    if (!Take(property, &read, &length, &type) || length == 0) return named();
    if (read.pieces == 1 && afterFirstPiece) afterFirstPiece();
  }
}

// XCB_NONE stands for no owner as well as for a failed request.
xcb_window_t BareClipboardReader::Owner() {
  if (!Connected()) return XCB_NONE;
  xcb_get_selection_owner_reply_t* r =
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
  const xcb_window_t owner = r ? r->owner : XCB_NONE;
  free(r);
  return owner;
}

// Leaves the property in place, unlike Take, and reads at most 1024 units of four bytes. Items are
// filled for format 32 alone: a value of 16 bytes gives 4.
BareClipboardReader::Property BareClipboardReader::Get(const std::string& name) {
  Property p;
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window_, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
      nullptr);
  if (!r) return p;
  p.type = Name(r->type);
  if (r->format == 32) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    p.items.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  free(r);
  return p;
}

// Writes the pairs as one flat list, so two pairs become four atoms: target, property, target,
// property. True means the owner answered the request as a whole; what became of a single pair has
// to be read from its property with Get.
bool BareClipboardReader::Multiple(const std::vector<std::pair<std::string, std::string>>& pairs,
                                   const std::string& listType, const std::string& list) {
  std::vector<uint32_t> atoms;
  for (const auto& [target, property] : pairs) {
    atoms.push_back(Atom(target));
    atoms.push_back(Atom(property));
  }
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom(list), Atom(listType), 32,
                      static_cast<uint32_t>(atoms.size()), atoms.data());
  xcb_convert_selection(c_, window_, clipboard_, Atom("MULTIPLE"), Atom(list), XCB_CURRENT_TIME);
  xcb_flush(c_);
  for (;;) {
    xcb_generic_event_t* e = Next();
    if (!e) return false;
    if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
      const bool answered =
          reinterpret_cast<xcb_selection_notify_event_t*>(e)->property != XCB_NONE;
      free(e);
      return answered;
    }
    free(e);
  }
}

xcb_atom_t BareClipboardReader::Atom(const std::string& name) {
  if (auto known = atoms_.find(name); known != atoms_.end()) return known->second;
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = r ? r->atom : XCB_NONE;
  free(r);
  // A failed lookup is not remembered, so a later call asks the server again.
  if (atom != XCB_NONE) atoms_[name] = atom;
  return atom;
}

std::string BareClipboardReader::Name(xcb_atom_t atom) {
  if (auto known = names_.find(atom); known != names_.end()) return known->second;
  xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
  // Atom 0, the type of a property that does not exist, has no name; the server answers with an
  // error and the result is "None".
  std::string name = r ? std::string(xcb_get_atom_name_name(r),
                                     static_cast<size_t>(xcb_get_atom_name_name_length(r)))
                       : "None";
  if (r) names_[atom] = name;
  free(r);
  return name;
}

// Returns null when the patience runs out or the connection breaks; otherwise the caller frees the
// event. The deadline is fixed at the start, so early wake-ups do not prolong the wait.
xcb_generic_event_t* BareClipboardReader::Next() {
  const auto deadline = Clock::now() + patience_;
  for (;;) {
    // The queue comes before the socket: an event read in while waiting for some reply is already
    // queued, and poll() would not wake for it.
    if (xcb_generic_event_t* e = xcb_poll_for_event(c_)) return e;
    if (xcb_connection_has_error(c_)) return nullptr;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
}

bool BareClipboardReader::Take(xcb_atom_t property, Read* read, size_t* length,
                               xcb_atom_t* type) {
  // Fetches and deletes in one request. The length counts units of four bytes, so the limit is
  // just under 4 GiB; the server deletes only when nothing is left unread.
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c_, xcb_get_property(c_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x3fffffff),
      nullptr);
  if (!r) return false;
  *length = static_cast<size_t>(xcb_get_property_value_length(r));
  // An INCR property announces a transfer and holds no clipboard data, so its bytes are not
  // appended and the type stays unset until a piece arrives.
  if (r->type == incr_) {
    read->incr = true;
  } else {
    *type = r->type;
    read->bytes.append(static_cast<const char*>(xcb_get_property_value(r)), *length);
    // A value sent whole leaves the piece count at 0, and so does the empty piece that ends a
    // transfer.
    if (read->incr && *length > 0) {
      ++read->pieces;
      read->largestPiece = std::max(read->largestPiece, *length);
    }
  }
  free(r);
  return true;
}

void BareClipboardReader::Abandon(Leave how) {
  if (how == Leave::kDestroysWindow) {
    xcb_destroy_window(c_, window_);
    // The reply itself is not needed. Waiting for it ensures that the server has handled the
    // destruction before this returns.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  } else if (how == Leave::kDisconnects) {
    xcb_disconnect(c_);
    // Keeps the destructor from disconnecting twice and makes Connected() false.
    c_ = nullptr;
  }
}

}  // namespace testsupport
