#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A CLIPBOARD reader on an X connection of its own (the display DISPLAY names), as `xclip -o`
// reads: one ConvertSelection, then the INCR pieces read and deleted one by one. No process
// starts on either side, so a benchmark can time it against our own reads.
class BareClipboardReader {
 public:
  // What one request got.
  struct Read {
    bool answered = false;  // a SelectionNotify with a property came
    std::string type;       // the type of the content ("" without an answer)
    bool incr = false;
    size_t pieces = 0;
    size_t largestPiece = 0;
    std::string bytes;
  };

  // How a reader leaves a transfer in the middle.
  enum class Leave { kNever, kStopsTaking, kDestroysWindow, kDisconnects };

  // Each wait for the owner's next step gives up after `patience`.
  explicit BareClipboardReader(std::chrono::milliseconds patience = std::chrono::seconds(10));
  ~BareClipboardReader();
  BareClipboardReader(const BareClipboardReader&) = delete;
  BareClipboardReader& operator=(const BareClipboardReader&) = delete;

  bool Connected() const;

  // `target` of CLIPBOARD. `afterFirstPiece` runs once the first piece of an INCR transfer is
  // in; the reader leaves as `leave` says after `leaveAfter` pieces.
  Read Convert(const std::string& target, const std::function<void()>& afterFirstPiece = {},
               Leave leave = Leave::kNever, size_t leaveAfter = 0);

  // CLIPBOARD's owner as the server has it now.
  xcb_window_t Owner();

  // A property of our window as it is: its type's name (None when absent) and its 32-bit items.
  struct Property {
    std::string type;
    std::vector<uint32_t> items;
  };
  Property Get(const std::string& name);

  // MULTIPLE with `pairs` (target, property names) put on `list` as `listType`: true when
  // answered with the list's property.
  bool Multiple(const std::vector<std::pair<std::string, std::string>>& pairs,
                const std::string& listType, const std::string& list = "BARE_LIST");

  // Interned once per reader, as `xclip -o` does once per run.
  xcb_atom_t Atom(const std::string& name);

 private:
  std::string Name(xcb_atom_t atom);
  xcb_generic_event_t* Next();
  // Reads and deletes the property into `read`: false when it could not be read; `length` is
  // the size of what it held.
  bool Take(xcb_atom_t property, Read* read, size_t* length, xcb_atom_t* type);
  void Abandon(Leave how);

  std::chrono::milliseconds patience_;
  xcb_connection_t* c_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE, incr_ = XCB_NONE;
  std::map<std::string, xcb_atom_t> atoms_;
  std::map<xcb_atom_t, std::string> names_;
};

}  // namespace testsupport
