#pragma once

#include <cstdint>
#include <vector>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

// The core keyboard's keymap as xkbcommon reads it from the server, kept on one connection and
// read again when the server announces a new keymap (NoteEvent). Belongs to one thread.
class XkbKeymapLinux {
 public:
  explicit XkbKeymapLinux(xcb_connection_t* connection);
  ~XkbKeymapLinux();
  XkbKeymapLinux(const XkbKeymapLinux&) = delete;
  XkbKeymapLinux& operator=(const XkbKeymapLinux&) = delete;

  // False without the XKB extension or when the keymap cannot be read.
  bool Ready();
  // Reads the keymap and the server's keyboard state again.
  bool Refresh();
  // An event of the connection: an XKB map or keyboard change marks the keymap stale; once
  // FollowState was called, the server's state notices keep the state in step.
  void NoteEvent(const xcb_generic_event_t* event);
  // Asks the server for its keyboard state notices on this connection. Unlike key events they
  // come whoever grabs the keyboard, each before any later key event.
  void FollowState();
  uint8_t XkbEventBase() const { return eventBase_; }

  // A key typing `keysym` in the active layout: its keycode and the modifier masks of the level
  // (each mask one way to reach it), lowest level first. False when no key has it.
  struct KeyChoice {
    xkb_keycode_t keycode = 0;
    std::vector<xkb_mod_mask_t> masks;
  };
  bool FindKey(xkb_keysym_t keysym, KeyChoice* choice);
  // Any key that has `keysym` on any level of any layout; 0 when none.
  xkb_keycode_t AnyKeycodeOf(xkb_keysym_t keysym);
  // The keysym of `keycode` in the active layout under exactly `mods` (locked modifiers of the
  // server's state taken into account when `with_locks`).
  xkb_keysym_t KeysymUnder(xkb_keycode_t keycode, xkb_mod_mask_t mods, bool with_locks);
  // The level-0 keysym of a keycode in the active layout.
  xkb_keysym_t BaseKeysym(xkb_keycode_t keycode);
  // Keys to press for `mask`, one per modifier bit, in bit order; false when a bit has no key.
  bool KeysForMask(xkb_mod_mask_t mask, std::vector<xkb_keycode_t>* keys);
  // Keycodes without any symbol, for keysyms that no key has, highest first (the least likely
  // to exist on a real keyboard); empty when none is free.
  std::vector<xkb_keycode_t> SpareKeycodes();
  xkb_mod_mask_t LockedMods();
  // The core modifier state (Shift, Lock, Control, Mod1 to Mod5 in the low eight bits), as the
  // last state notice told it (FollowState).
  uint16_t CoreMods();

  xkb_mod_mask_t ShiftMask() const { return shift_; }
  xkb_mod_mask_t ControlMask() const { return control_; }
  xkb_mod_mask_t AltMask() const { return alt_; }
  xkb_keymap* Keymap() const { return keymap_; }

 private:
  xkb_layout_index_t ActiveLayout();
  void SelectEvents(bool state);

  xcb_connection_t* connection_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  int32_t device_ = -1;
  uint8_t eventBase_ = 0;
  bool extension_ = false;
  bool stale_ = true;
  xkb_mod_mask_t shift_ = 0, control_ = 0, alt_ = 0;
};
