/*
 * Works out the Qt key codes a physical key can give under the current X11 keymap and keeps them
 * in a table by virtual key. PossibleKeys fills an entry on first request through AddMapping, and
 * IsDeadKey reads only entries already filled. The private methods take no lock themselves: they
 * rely on their public callers holding mutex_, and Ready has to succeed before keymap_ is used. A
 * lost connection or an announced keymap empties the table, so that no entry outlives the keymap
 * it came from.
 */
#include "gui/input/shortcuts-key-mapper-linux.h"

#include <cstdlib>

#include <QChar>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/input/virtual-keys.h"
#include "gui/input/xkb-keymap-linux.h"

namespace {
constexpr int kUnknownKey = 0x01FFFFFF;
// These match Qt's own modifier bits, so a bit joined to a key code compares directly with a
// QKeySequence's combined value.
constexpr int kShiftBit = 0x02000000;
constexpr int kControlBit = 0x04000000;
constexpr int kAltBit = 0x08000000;
constexpr int kMetaBit = 0x10000000;

bool IsDeadKeysym(xkb_keysym_t keysym) {
  return keysym >= 0xfe50 && keysym <= 0xfe8f;
}
}  // namespace

ShortcutsKeyMapperLinux::ShortcutsKeyMapperLinux() {
  Refresh();
}

ShortcutsKeyMapperLinux::~ShortcutsKeyMapperLinux() = default;

bool ShortcutsKeyMapperLinux::Ready() {
  if (x_ && x_->HasError()) {
    // The server went away (a restarted display): a new connection, a new keymap.
    keymap_.reset();
    // The keymap goes first because it was built on this connection's handle.
    x_.reset();
    for (auto& entry : table_) entry.reset();
  }
  if (!x_) {
    x_ = X11Connection::Open();
    if (!x_) return false;
    keymap_ = std::make_unique<XkbKeymapLinux>(x_->Get());
  }
  // A new keymap announced since the last question: every entry is computed again.
  bool stale = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_->Get())) {
    keymap_->NoteEvent(event);
    // The mask drops the bit X sets on events sent by another client, leaving the bare event type.
    stale = stale || (event->response_type & 0x7f) == keymap_->XkbEventBase();
    std::free(event);
  }
  if (stale) {
    for (auto& entry : table_) entry.reset();
    keymap_->Refresh();
  }
  return keymap_->Ready();
}

void ShortcutsKeyMapperLinux::Refresh() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : table_) entry.reset();
  if (!Ready()) {
    VLOG(kLogError) << "ShortcutsKeyMapperLinux: the keyboard's keymap cannot be read";
    return;
  }
  keymap_->Refresh();
  // Entries are computed from the physical key the hooks report on first use: the same
  // virtual key sits on different keys in different layouts.
}

void ShortcutsKeyMapperLinux::AddMapping(int virtual_key, uint32_t keycode) {
  if (virtual_key <= 0 || virtual_key > 255 || table_[virtual_key]) return;
  Entry entry;
  const int table = VirtualKeyToQtKey(virtual_key);
  // Bit 0 of i stands for Shift, bit 1 for Control and bit 2 for Alt. IsDeadKey lists its
  // combinations in the same order: Control with Alt is 6 in both.
  for (int i = 0; i < 8; ++i) {
    xkb_mod_mask_t mods = 0;
    if (i & 1) mods |= keymap_->ShiftMask();
    if (i & 2) mods |= keymap_->ControlMask();
    if (i & 4) mods |= keymap_->AltMask();
    const xkb_keysym_t keysym = keymap_->KeysymUnder(keycode, mods, false);
    if (IsDeadKeysym(keysym)) entry.deadKeys |= static_cast<uint8_t>(1u << i);
    int code = table;
    // With Control a key writes a control character or nothing: the table decides.
    const uint32_t character = (i & 2) ? 0 : xkb_keysym_to_utf32(keysym);
    if (character >= 0x20 && character != 0x7F) {
      code = character <= 0xFFFF ? QChar(static_cast<char16_t>(character)).toUpper().unicode()
                                 : static_cast<int>(character);
    }
    entry.codes[i] = code == kUnknownKey ? 0 : code;
  }
  int fallback = table;
  // The ninth code lets a shortcut match by virtual key when the layout writes another character.
  // If the table has no code for virtual key 65 and the bare key writes U+0444, codes[0] is 0x424
  // and codes[8] is 65; had it written a, codes[0] would already be 65 and codes[8] stays 0.
  if (fallback == 0 || fallback == kUnknownKey) {
    fallback = virtual_key >= 0x30 && virtual_key <= 0x5A && virtual_key != entry.codes[0]
                   ? virtual_key
                   : 0;
  }
  entry.codes[8] = fallback;
  table_[virtual_key] = entry;
}

std::vector<int> ShortcutsKeyMapperLinux::PossibleKeys(int virtual_key, int scan_code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (virtual_key <= 0 || virtual_key > 255 || !Ready()) return {};
  if (!table_[virtual_key]) {
    uint32_t keycode = scan_code >= 8 ? static_cast<uint32_t>(scan_code) : 0;
    if (!keycode) {
      const uint32_t keysym = VirtualKeyToKeysym(virtual_key);
      keycode = keysym ? keymap_->AnyKeycodeOf(keysym) : 0;
    }
    if (keycode) AddMapping(virtual_key, keycode);
  }
  if (!table_[virtual_key]) return {};
  return std::vector<int>(table_[virtual_key]->codes.begin(), table_[virtual_key]->codes.end());
}

uint32_t ShortcutsKeyMapperLinux::KeycodeOf(uint32_t keysym) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Ready() ? keymap_->AnyKeycodeOf(keysym) : 0;
}

bool ShortcutsKeyMapperLinux::IsDeadKey(int virtual_key, int modifiers) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (virtual_key < 0 || virtual_key > 255 || !table_[virtual_key]) return false;
  const int combinations[8] = {
      0,       kShiftBit,           kControlBit,           kControlBit | kShiftBit,
      kAltBit, kAltBit | kShiftBit, kAltBit | kControlBit, kAltBit | kControlBit | kShiftBit};
  for (int i = 0; i < 8; ++i) {
    // A combination not listed, such as one with Meta, falls through to false.
    if (combinations[i] == modifiers) return table_[virtual_key]->deadKeys & (1u << i);
  }
  return false;
}

bool ShortcutsKeyMapperLinux::IsModifier(int virtual_key) {
  return virtual_key == 0x10 || virtual_key == 0x11 || virtual_key == 0x5B || virtual_key == 0x5C ||
         (virtual_key >= 0xA0 && virtual_key <= 0xA5);
}

// Each key IsModifier accepts needs a bit here, or its press would leave the tracked modifiers
// unchanged.
int ShortcutsKeyMapperLinux::ModifierBit(int virtual_key) {
  switch (virtual_key) {
    case 0xA4:
    case 0xA5:
      return kAltBit;
    case 0xA2:
    case 0xA3:
    case 0x11:
      return kControlBit;
    case 0xA0:
    case 0xA1:
    case 0x10:
      return kShiftBit;
    case 0x5B:
    case 0x5C:
      return kMetaBit;
    default:
      return 0;
  }
}
