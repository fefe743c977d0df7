/*
 * Keeps an xkbcommon copy of the X server's core keyboard keymap and answers lookups on it both
 * ways: from a keysym to a keycode with modifiers, and back. The constructor sets up the XKB
 * extension and selects keymap events; NoteEvent marks the copy stale, and the next lookup that
 * goes through Ready reads it again. A keyboard state kept beside it supplies the active layout
 * and the locked modifiers. That state moves with the server only after FollowState; until then it
 * stays as the last Refresh found it.
 */
#include "gui/input/xkb-keymap-linux.h"

// xcb/xkb.h names a member "explicit", a C++ keyword.
#define explicit xcb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include "common/foundation/log-message.h"

namespace {
// Turns a modifier's name into its bit: index 2 gives 1u << 2 = 4. A name the keymap lacks gives
// 0, because shifting by XKB_MOD_INVALID would be undefined.
xkb_mod_mask_t MaskOf(xkb_keymap* keymap, const char* name) {
  const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
  return index == XKB_MOD_INVALID ? 0 : (1u << index);
}
}  // namespace

XkbKeymapLinux::XkbKeymapLinux(xcb_connection_t* connection) : connection_(connection) {
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  uint8_t errorBase = 0;
  // The setup returns 1 on success and fills eventBase_, which NoteEvent compares with. Without a
  // context the call is skipped and extension_ stays false, so Ready fails from then on.
  extension_ = context_ && xkb_x11_setup_xkb_extension(
                               connection_, XKB_X11_MIN_MAJOR_XKB_VERSION,
                               XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                               nullptr, nullptr, &eventBase_, &errorBase) == 1;
  if (!extension_) {
    VLOG(kLogError) << "XkbKeymapLinux: the X server has no usable XKB extension";
    return;
  }
  device_ = xkb_x11_get_core_keyboard_device_id(connection_);
  SelectEvents(false);
}

// The events are passed both as those affected and as those selected, so a call with false leaves
// an earlier choice of state notices in place.
void XkbKeymapLinux::SelectEvents(bool state) {
  const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                          (state ? XCB_XKB_EVENT_TYPE_STATE_NOTIFY : 0);
  const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                         XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                         XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                         XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  xcb_xkb_select_events(connection_, static_cast<xcb_xkb_device_spec_t>(device_), events, 0, events,
                        parts, parts, nullptr);
  // xcb only queues the request; unflushed, it could wait in the buffer while no notices come.
  xcb_flush(connection_);
}

XkbKeymapLinux::~XkbKeymapLinux() {
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

// stale_ starts true, so the first call does the first read. A failed read leaves it set and the
// next call tries again, while an older keymap still counts as ready.
bool XkbKeymapLinux::Ready() {
  if (!extension_) return false;
  if (stale_) Refresh();
  return keymap_ != nullptr;
}

bool XkbKeymapLinux::Refresh() {
  if (!extension_) return false;
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    VLOG(kLogError) << "XkbKeymapLinux: could not read the keyboard's keymap";
    return false;
  }
  // The old pair is released only after the new keymap has been read, so a failure above keeps the
  // earlier one usable. A null state is tolerated: ActiveLayout and LockedMods then give 0.
  xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, device_);
  if (state_) xkb_state_unref(state_);
  // A pointer obtained from Keymap() may die here, so it must not be kept across a call that can
  // refresh.
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  shift_ = MaskOf(keymap_, XKB_MOD_NAME_SHIFT);
  control_ = MaskOf(keymap_, XKB_MOD_NAME_CTRL);
  alt_ = MaskOf(keymap_, XKB_MOD_NAME_ALT);
  stale_ = false;
  return true;
}

void XkbKeymapLinux::FollowState() {
  if (extension_) SelectEvents(true);
}

void XkbKeymapLinux::NoteEvent(const xcb_generic_event_t* event) {
  // The mask strips the top bit, which marks events sent by another client. XKB events share one
  // event code; xkbType tells them apart.
  if (!extension_ || (event->response_type & 0x7f) != eventBase_) return;
  const auto* notice = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
  if (notice->xkbType != XCB_XKB_STATE_NOTIFY) {
    // Only the mark is set here, so a burst of map notices costs a single read at the next Ready.
    stale_ = true;
    return;
  }
  // A stale keymap is read again with the server's state of then.
  if (stale_ || !state_ || notice->deviceID != device_) return;
  // The notice carries whole values, not differences, so each one replaces the state completely.
  xkb_state_update_mask(state_, notice->baseMods, notice->latchedMods, notice->lockedMods,
                        notice->baseGroup, notice->latchedGroup, notice->lockedGroup);
}

xkb_layout_index_t XkbKeymapLinux::ActiveLayout() {
  return state_ ? xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
}

xkb_mod_mask_t XkbKeymapLinux::LockedMods() {
  return state_ ? xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED) : 0;
}

// Keycodes are tried in ascending order and the first match wins, even if a later key has the
// keysym on a lower level.
bool XkbKeymapLinux::FindKey(xkb_keysym_t keysym, KeyChoice* choice) {
  if (!Ready()) return false;
  const xkb_layout_index_t active = ActiveLayout();
  for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap_);
       keycode <= xkb_keymap_max_keycode(keymap_); ++keycode) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, keycode);
    if (layouts == 0) continue;
    // A key may have fewer layouts than the keyboard: with layout 1 active and a key of one
    // layout, 1 < 1 fails and layout 0 is used.
    const xkb_layout_index_t layout = active < layouts ? active : 0;
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, keycode, layout);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, level, &syms);
      // A level that yields several keysyms is passed over, since pressing it would type more than
      // the one wanted.
      if (count != 1 || syms[0] != keysym) continue;
      xkb_mod_mask_t masks[8];
      const size_t found =
          xkb_keymap_key_get_mods_for_level(keymap_, keycode, layout, level, masks, 8);
      choice->keycode = keycode;
      choice->masks.assign(masks, masks + found);
      // An empty list becomes the single mask 0, so a successful call leaves at least one mask to
      // choose.
      if (choice->masks.empty()) choice->masks.push_back(0);
      return true;
    }
  }
  return false;
}

xkb_keycode_t XkbKeymapLinux::AnyKeycodeOf(xkb_keysym_t keysym) {
  KeyChoice choice;
  // The active layout goes first, so its key is preferred to a lower keycode that has the keysym
  // only in another layout.
  if (FindKey(keysym, &choice)) return choice.keycode;
  if (!Ready()) return 0;
  for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap_);
       keycode <= xkb_keymap_max_keycode(keymap_); ++keycode) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, keycode);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, keycode, layout);
      for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, level, &syms);
        for (int i = 0; i < count; ++i) {
          if (syms[i] == keysym) return keycode;
        }
      }
    }
  }
  return 0;
}

xkb_keysym_t XkbKeymapLinux::KeysymUnder(xkb_keycode_t keycode, xkb_mod_mask_t mods,
                                         bool with_locks) {
  if (!Ready()) return XKB_KEY_NoSymbol;
  // A throwaway state keeps the trial modifiers out of state_, which mirrors the server.
  xkb_state* state = xkb_state_new(keymap_);
  if (!state) return XKB_KEY_NoSymbol;
  const xkb_mod_mask_t locked = with_locks ? LockedMods() : 0;
  xkb_state_update_mask(state, mods, 0, locked, 0, 0, ActiveLayout());
  const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, keycode);
  xkb_state_unref(state);
  return keysym;
}

xkb_keysym_t XkbKeymapLinux::BaseKeysym(xkb_keycode_t keycode) {
  if (!Ready()) return XKB_KEY_NoSymbol;
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, keycode);
  if (layouts == 0) return XKB_KEY_NoSymbol;
  const xkb_layout_index_t active = ActiveLayout();
  const xkb_keysym_t* syms = nullptr;
  const int count =
      xkb_keymap_key_get_syms_by_level(keymap_, keycode, active < layouts ? active : 0, 0, &syms);
  return count >= 1 ? syms[0] : XKB_KEY_NoSymbol;
}

bool XkbKeymapLinux::KeysForMask(xkb_mod_mask_t mask, std::vector<xkb_keycode_t>* keys) {
  keys->clear();
  if (!Ready()) return mask == 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    const xkb_mod_mask_t wanted = 1u << bit;
    if (!(mask & wanted)) continue;
    // The key whose press alone sets exactly this modifier.
    xkb_keycode_t found = 0;
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap_);
         keycode <= xkb_keymap_max_keycode(keymap_) && !found; ++keycode) {
      if (xkb_keymap_num_layouts_for_key(keymap_, keycode) == 0) continue;
      // Each key is tried on a fresh state, so earlier trials leave nothing pressed. The lowest
      // keycode that sets the bit wins, even if it sets others too.
      xkb_state* state = xkb_state_new(keymap_);
      xkb_state_update_key(state, keycode, XKB_KEY_DOWN);
      const xkb_mod_mask_t depressed = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
      xkb_state_unref(state);
      if (depressed & wanted) found = keycode;
    }
    // On failure, keys still holds those found for the lower bits.
    if (!found) return false;
    keys->push_back(found);
  }
  return true;
}

std::vector<xkb_keycode_t> XkbKeymapLinux::SpareKeycodes() {
  std::vector<xkb_keycode_t> spares;
  if (!Ready()) return spares;
  // The lowest keycode is left out, which also keeps the unsigned counter from wrapping below
  // zero.
  for (xkb_keycode_t keycode = xkb_keymap_max_keycode(keymap_);
       keycode > xkb_keymap_min_keycode(keymap_); --keycode) {
    // Core X keycodes are eight bits wide.
    if (keycode > 255) continue;
    if (xkb_keymap_num_layouts_for_key(keymap_, keycode) == 0) spares.push_back(keycode);
  }
  return spares;
}

uint16_t XkbKeymapLinux::CoreMods() {
  // Ready comes first because it may replace state_.
  if (!Ready() || !state_) return 0;
  // Keymaps read from an X server keep the eight real modifiers at indices 0 to 7.
  return static_cast<uint16_t>(xkb_state_serialize_mods(state_, XKB_STATE_MODS_EFFECTIVE) & 0xff);
}
