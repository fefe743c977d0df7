// The hook thread's half of the keyboard observer on X11: the modifier state, the decision to
// leave a key to the local system, and the translation of a key into the remote side's
// key-down, key-up and key-press signals.

#include <algorithm>
#include <cstdlib>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "common/foundation/log-message.h"
#include "gui/input/shortcuts-key-mapper-linux.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/input/virtual-keys.h"
#include "gui/viewer/native-client-input-observer-linux.h"

namespace {

// Windows virtual-key codes, in which this half of the observer identifies keys; X11 keycodes and
// keysyms are translated to them first.
constexpr int kShift = 16;
constexpr int kControl = 17;
constexpr int kAlt = 18;
constexpr int kCapsLock = 20;
constexpr int kLeftWindows = 91;
constexpr int kRightWindows = 92;

// Left and right Shift, Ctrl and Alt count as the generic keys.
int Fold(int vk) {
  switch (vk) {
    case 160:
    case 161:
      return kShift;
    case 162:
    case 163:
      return kControl;
    case 164:
    case 165:
      return kAlt;
    // The Windows keys are not folded: 91 and 92 stay apart, which is why callers test both.
    default:
      return vk;
  }
}

// The keys sent as special keys: modifiers, navigation and editing keys, the keypad, F1 to F24,
// the Windows and Applications keys. Space and Caps Lock are not among them.
bool IsSpecialKey(int vk) {
  switch (vk) {
    case 160: case 161: case 16: case 162: case 163: case 17: case 164: case 165: case 18:
    case 37: case 38: case 39: case 40: case 9: case 8: case 13: case 43: case 19: case 27:
    case 12: case 46: case 36: case 33: case 34: case 35: case 41: case 44: case 45: case 47:
    case 3: case 91: case 92: case 93:
      return true;
    default:
      // The ranges are the keypad operators (106 to 111), the keypad digits (96 to 105) and F1 to
      // F24 (112 to 135).
      return (vk >= 106 && vk <= 111) || (vk >= 96 && vk <= 105) || (vk >= 112 && vk <= 135);
  }
}

// Keypad keysyms of the navigation level (Num Lock off), which the shared table leaves out.
int KeypadVirtualKey(uint32_t keysym) {
  // Gives the codes of the ordinary navigation keys, so keypad Home becomes 0x24 just like Home. 0
  // means the keysym is not one of these and the caller must look further.
  switch (keysym) {
    case XKB_KEY_KP_Home: return 0x24;
    case XKB_KEY_KP_Left: return 0x25;
    case XKB_KEY_KP_Up: return 0x26;
    case XKB_KEY_KP_Right: return 0x27;
    case XKB_KEY_KP_Down: return 0x28;
    case XKB_KEY_KP_Prior: return 0x21;
    case XKB_KEY_KP_Next: return 0x22;
    case XKB_KEY_KP_End: return 0x23;
    case XKB_KEY_KP_Begin: return 0x0C;
    case XKB_KEY_KP_Insert: return 0x2D;
    case XKB_KEY_KP_Delete: return 0x2E;
    case XKB_KEY_KP_Enter: return 0x0D;
    default: return 0;
  }
}

// The block of keypad keysyms, digits and operators included, whatever Num Lock says.
bool IsKeypadKeysym(uint32_t keysym) { return keysym >= 0xff80 && keysym <= 0xffbd; }

bool IsDeadKeysym(uint32_t keysym) {
  return keysym >= XKB_KEY_dead_grave && keysym <= XKB_KEY_dead_longsolidusoverlay;
}

void AppendUtf16(char32_t c, std::u16string* text) {
  if (c <= 0xFFFF) {
    text->push_back(static_cast<char16_t>(c));
  } else if (c <= 0x10FFFF) {
    // Beyond 16 bits a character takes a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
    // 0x3D give 0xD83D and whose lower bits 0x200 give 0xDE00. Values above 0x10FFFF append
    // nothing.
    c -= 0x10000;
    text->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    text->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// One composed result may hold several characters, so the whole string is converted to UTF-16
// units.
void AppendUtf8(const char* utf8, std::u16string* text) {
  const QString decoded = QString::fromUtf8(utf8);
  for (QChar c : decoded) text->push_back(c.unicode());
}

// A modifier the keymap lacks yields an empty mask, which changes nothing when combined with
// others.
xkb_mod_mask_t ModMask(xkb_keymap* keymap, const char* name) {
  const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
  return index == XKB_MOD_INVALID ? 0 : (xkb_mod_mask_t{1} << index);
}

}  // namespace

bool NativeClientInputObserverLinux::OnKeyboardHookEvent(const HookKeyRecord& record) {
  return HandleKey(record.keycode, record.press, IsActive(), record.keysym);
}

bool NativeClientInputObserverLinux::OnMouseHookEvent(const HookMouseRecord&) { return false; }

void NativeClientInputObserverLinux::OnHookThreadMessage(uint32_t) {}

// Runs a key through fixed stages: drop what is no real key, update the modifiers, offer the key
// to the shortcuts, then translate it for the remote side. Key and modifier state is tracked while
// inactive too, so that it is right when the view becomes active.
bool NativeClientInputObserverLinux::HandleKey(uint32_t keycode, bool press, bool active,
                                               uint32_t hook_keysym) {
  // Guards the index into downKeys_.
  if (keycode >= downKeys_.size()) return false;
  // A release of a key not held (xdotool releases a modifier twice) is no key at all.
  if (!press && !downKeys_[keycode]) return false;
  downKeys_[keycode] = press;
  // Combinations pending from an earlier active spell are forgotten, so releasing their modifier
  // later emits no key-ups for them.
  if (!active) {
    ctrlCombos_.clear();
    altCombos_.clear();
    windowsCombos_.clear();
  }
  // This also sets lastVirtualKey_, so it must run before the next line reads it.
  UpdateModifiers(keycode, press, hook_keysym);
  const int vk = lastVirtualKey_;
  if (vk <= 0 || vk > 255) return false;
  if (press) {
    if (!active) {
      // The window manager may tell us of the activation after the keys that follow it: a
      // modifier held from before still counts for the shortcut pressed once we are active.
      if (ShortcutsKeyMapperLinux::IsModifier(vk)) OfferToShortcuts("keydown", vk, false);
      return false;
    }
    // Shortcuts come first: a press they take is not sent to the remote side.
    if (OfferToShortcuts("keydown", vk)) return true;
    return TranslateKey(vk, keycode, true, LeaveLocal(vk));
  }
  if (OfferToShortcuts("keyup", vk)) return true;
  if (!active) return false;
  // Presses left to the local system were recorded by folded code, so the release is looked up the
  // same way. The remote side never saw that press and must not get a key-up; erase also drops the
  // duplicates that key repeat adds.
  const uint16_t folded = static_cast<uint16_t>(Fold(vk));
  if (std::find(leftLocalKeys_.begin(), leftLocalKeys_.end(), folded) != leftLocalKeys_.end()) {
    std::erase(leftLocalKeys_, folded);
    return false;
  }
  // The result is ignored on purpose of the return below: a release reports false even where
  // TranslateKey gives true.
  TranslateKey(vk, keycode, false, false);
  return false;
}

// The manager answers through the pointer; without an answer the key counts as not taken.
bool NativeClientInputObserverLinux::OfferToShortcuts(const char* type, int vk, bool focused) {
  Json::Value event(Json::objectValue);
  event["type"] = type;
  event["type_hook"] = "native_client_hook";
  event["key"] = vk;
  event["focused"] = focused;
  bool taken = false;
  ShortcutsManager::Instance()->OnHookEvent(event, &taken);
  return taken;
}

// Identifies the key rather than the character: outside the keypad it reads the unshifted level of
// the active layout, so Shift+1 on a US layout is still the 1 key and not "!". Without a keymap
// the hook's keysym has to do.
int NativeClientInputObserverLinux::VirtualKeyOf(uint32_t keycode, uint32_t hook_keysym) const {
  uint32_t keysym = hook_keysym;
  if (keymap_ && state_) {
    const xkb_keysym_t shown = xkb_state_key_get_one_sym(state_, keycode);
    if (IsKeypadKeysym(shown)) {
      // The keypad's keys mean what Num Lock makes of them.
      if (const int vk = KeypadVirtualKey(shown)) return vk;
      // A keypad digit or operator keeps the keysym Num Lock selected and goes on to the shared
      // table.
      keysym = shown;
    } else {
      const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
      const xkb_keysym_t* syms = nullptr;
      if (layout != XKB_LAYOUT_INVALID &&
          xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) > 0) {
        keysym = syms[0];
      }
    }
  }
  if (const int vk = KeypadVirtualKey(keysym)) return vk;
  return KeyEventVirtualKey(keysym, keycode);
}

void NativeClientInputObserverLinux::UpdateModifiers(uint32_t keycode, bool down,
                                                     uint32_t hook_keysym) {
  // A layout switch takes effect before the key is read, so this key already has its meaning in
  // the new layout.
  ApplyPendingLayout();
  // The key's meaning before its own press or release changes the state.
  const int vk = VirtualKeyOf(keycode, hook_keysym);
  lastVirtualKey_ = vk;
  bool levelThree = false;
  if (keymap_ && state_) {
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
    const xkb_keysym_t* syms = nullptr;
    // Looks for the AltGr key by its unshifted keysym, before the key changes the state.
    levelThree = layout != XKB_LAYOUT_INVALID &&
                 xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) > 0 &&
                 syms[0] == XKB_KEY_ISO_Level3_Shift;
    xkb_state_update_key(state_, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  } else {
    levelThree = hook_keysym == XKB_KEY_ISO_Level3_Shift;
  }
  if (levelThree) altGr_ = down;
  // Stored under the folded code: left Ctrl (162) lands in slot 17, the one asked for with
  // kControl.
  if (vk > 0 && vk < 256) keyState_[Fold(vk)] = down ? 0x80 : 0;

  const bool capsLocked =
      state_ && xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
  Json::Value modifiers(Json::objectValue);
  // AltGr is reported as Ctrl, in line with Windows, where AltGr acts as Ctrl with Alt.
  modifiers["control"] = IsDown(kControl) || altGr_;
  modifiers["shift"] = IsDown(kShift);
  modifiers["command"] = IsDown(kLeftWindows) || IsDown(kRightWindows);
  modifiers["option"] = IsDown(kAlt);
  modifiers["function"] = false;
  modifiers_ = modifiers;
  emit ModifiersJsonSignal(modifiers_);
  // Done last because a Caps Lock press has just written 0x80 to this same slot, which is to hold
  // the lock state instead.
  keyState_[kCapsLock] = capsLocked ? 1 : 0;
}

// Takes over a layout change left in pendingLayout_, under the mutex that guards it. A pending
// keymap replaces keymap and state; without one, only the group of the current keymap changes.
void NativeClientInputObserverLinux::ApplyPendingLayout() {
  std::lock_guard<std::mutex> lock(layoutMutex_);
  if (!layoutChanged_) return;
  xkb_keymap* keymap = pendingLayout_.keymap ? pendingLayout_.keymap : keymap_;
  if (!keymap) {
    layoutChanged_ = false;
    return;
  }
  const uint32_t group = pendingLayout_.group;
  const char* name = xkb_keymap_layout_get_name(keymap, group);
  const std::string layoutName = name ? name : "";
  if (pendingLayout_.keymap) {
    // The new state is built before the old one is released, so a failure leaves the previous
    // layout working.
    xkb_state* fresh = xkb_state_new(keymap);
    if (!fresh) {
      VLOG(kLogError) << "NativeClientInputObserverLinux: activate keyboard " << layoutName
                      << " failed";
      return;  // the flag stays: the next key tries again
    }
    // The fresh state takes over the locks, such as Caps Lock and Num Lock, but starts with no
    // modifier held.
    xkb_state_update_mask(fresh, 0, 0, pendingLayout_.lockedMods, 0, 0, group);
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = fresh;
    // Ownership has passed to keymap_, so the pending pointer is cleared lest the keymap be
    // released twice.
    pendingLayout_.keymap = nullptr;
  } else if (state_) {
    // The call replaces the whole mask, so the current modifiers are read back and passed in
    // again; otherwise a held Shift would be lost.
    xkb_state_update_mask(state_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED), 0, 0, group);
  }
  // A sequence begun with a dead key of the old layout must not continue in the new one.
  if (composeState_) xkb_compose_state_reset(composeState_);
  layoutChanged_ = false;
  VLOG(kLogInfo) << "NativeClientInputObserverLinux: active keyboard layout name is "
                 << layoutName;
}

// True means the key belongs to the local system. With modifier keys forwarded and no session bar
// popup open, nothing does. Otherwise Ctrl, Alt and the Windows keys stay local, and so does a key
// pressed with them: for Ctrl+C, first Ctrl and then C. Shift alone does not count.
bool NativeClientInputObserverLinux::LeaveLocal(int vk) const {
  if (ModifierKeysEnabled() && !sessionBarPopupOpen_.load()) return false;
  if (vk == kControl || vk == kAlt || vk == kLeftWindows || vk == kRightWindows ||
      (vk >= 162 && vk <= 165)) {
    return true;
  }
  return modifiers_["control"].asBool() || modifiers_["command"].asBool() ||
         modifiers_["option"].asBool();
}

// Finds what the key types and appends it to text. kDead means a sequence is under way and nothing
// is typed yet; kNone means the key has no character and the caller should send it as a key.
NativeClientInputObserverLinux::CharacterResult NativeClientInputObserverLinux::Characters(
    uint32_t keycode, bool ctrl_and_alt, bool compose, std::u16string* text) {
  if (!keymap_ || !state_) return CharacterResult::kNone;
  xkb_keysym_t keysym = XKB_KEY_NoSymbol;
  if (ctrl_and_alt) {
    // Ctrl with Alt is AltGr on Windows: the key's third level, when it has one.
    xkb_state* levels = xkb_state_new(keymap_);
    if (!levels) return CharacterResult::kNone;
    // Ctrl and Alt are removed and Mod5, the usual third-level modifier, is added in a scratch
    // state, so the real state stays untouched.
    const xkb_mod_mask_t cleared = ModMask(keymap_, XKB_MOD_NAME_CTRL) |
                                   ModMask(keymap_, XKB_MOD_NAME_ALT);
    const xkb_mod_mask_t depressed =
        (xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED) & ~cleared) |
        ModMask(keymap_, "Mod5");
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
    xkb_state_update_mask(levels, depressed, 0,
                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED), 0, 0,
                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    // Levels count from 0, so 2 is the third. On a German layout Ctrl+Alt+Q gives "@"; a key
    // without a third level keeps no symbol and ends as kNone.
    if (layout != XKB_LAYOUT_INVALID && xkb_state_key_get_level(levels, keycode, layout) >= 2) {
      keysym = xkb_state_key_get_one_sym(levels, keycode);
    }
    xkb_state_unref(levels);
  } else {
    keysym = xkb_state_key_get_one_sym(state_, keycode);
  }
  if (keysym == XKB_KEY_NoSymbol) return CharacterResult::kNone;

  // Only presses are fed, as feeding the release as well would advance the sequence twice. Keys
  // such as Shift are ignored by the compose table and do not break a sequence.
  if (compose && composeState_ && xkb_compose_state_feed(composeState_, keysym) ==
                                      XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(composeState_)) {
      case XKB_COMPOSE_COMPOSING:
        return CharacterResult::kDead;
      // For example, a dead acute followed by e arrives here as "é". The reset lets the next key
      // start afresh.
      case XKB_COMPOSE_COMPOSED: {
        char utf8[64] = {};
        xkb_compose_state_get_utf8(composeState_, utf8, sizeof(utf8));
        xkb_compose_state_reset(composeState_);
        AppendUtf8(utf8, text);
        return text->empty() ? CharacterResult::kNone : CharacterResult::kText;
      }
      case XKB_COMPOSE_CANCELLED:
        // The sequence broke: the key types what it types alone.
        xkb_compose_state_reset(composeState_);
        break;
      case XKB_COMPOSE_NOTHING:
        break;
    }
  }
  if (IsDeadKeysym(keysym)) return CharacterResult::kDead;
  const uint32_t character = xkb_keysym_to_utf32(keysym);
  if (character == 0) return CharacterResult::kNone;
  AppendUtf16(character, text);
  return CharacterResult::kText;
}

// The character the key has in the current layout with no modifier or lock applied:
// Windows+Shift+E still gives "e". Characters beyond 16 bits count as none, and the caller then
// uses the virtual key.
uint32_t NativeClientInputObserverLinux::LayoutOnlyCharacter(uint32_t keycode) {
  if (!keymap_ || !state_) return 0;
  xkb_state* plain = xkb_state_new(keymap_);
  if (!plain) return 0;
  xkb_state_update_mask(plain, 0, 0, 0, 0, 0,
                        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
  const uint32_t character = xkb_keysym_to_utf32(xkb_state_key_get_one_sym(plain, keycode));
  xkb_state_unref(plain);
  return character <= 0xFFFF ? character : 0;
}

// Releases the keys still held in a combination when its modifier goes up, so that none stays down
// on the remote side.
void NativeClientInputObserverLinux::EmitKeyUpsOf(std::vector<uint16_t>* combos) {
  for (uint16_t key : *combos) emit KeyUpSignal(key, true, modifiers_);
  combos->clear();
}

// Sorts a key into one of three paths: special keys, keys that type text, and combinations with a
// modifier. The result is true for special keys not left local and for Windows key combinations,
// false for the rest.
bool NativeClientInputObserverLinux::TranslateKey(int vk, uint32_t keycode, bool down,
                                                  bool leave_local) {
  const int key = Fold(vk);
  const bool ctrl = IsDown(kControl) || altGr_;
  const bool alt = IsDown(kAlt);
  const bool windows = IsDown(kLeftWindows) || IsDown(kRightWindows);
  const bool ctrlOnly = ctrl && !alt && !windows;
  const bool altOnly = alt && !ctrl && !windows;

  // Not sent as a key; the lock already shows in the characters typed.
  if (key == kCapsLock) return false;

  if (IsSpecialKey(key)) {
    if (down && !leave_local) {
      emit KeyDownSignal(key, true, modifiers_);
      return true;
    }
    if (down) {
      // Remembered so that HandleKey withholds the matching release.
      leftLocalKeys_.push_back(static_cast<uint16_t>(key));
      return false;
    }
    // The keys of the combination go up before their modifier does.
    if (key == kControl) EmitKeyUpsOf(&ctrlCombos_);
    if (key == kAlt) EmitKeyUpsOf(&altCombos_);
    if (key == kLeftWindows || key == kRightWindows) EmitKeyUpsOf(&windowsCombos_);
    emit KeyUpSignal(key, true, modifiers_);
    return true;
  }

  // Text is typed with no modifier but Shift, or with Ctrl and Alt together, which stand for
  // AltGr.
  if (!ctrlOnly && !altOnly && !windows) {
    std::u16string text;
    switch (Characters(keycode, ctrl && alt, down, &text)) {
      case CharacterResult::kText:
        // A key press is complete in itself, so the release of a text key sends nothing. A
        // character beyond 16 bits goes out as two signals.
        if (down) {
          for (char16_t unit : text) emit KeyPressSignal(unit, modifiers_);
        }
        return false;
      case CharacterResult::kDead:
        return false;
      case CharacterResult::kNone:
        if (!down) {
          emit KeyUpSignal(key, false, modifiers_);
        } else if (leave_local) {
          leftLocalKeys_.push_back(static_cast<uint16_t>(key));
        } else {
          emit KeyDownSignal(key, false, modifiers_);
        }
        return false;
    }
  }

  const uint16_t combo = static_cast<uint16_t>(key);
  if (down) {
    if (leave_local) {
      leftLocalKeys_.push_back(combo);
      return false;
    }
    if (ctrlOnly || altOnly) {
      (ctrlOnly ? ctrlCombos_ : altCombos_).push_back(combo);
      emit KeyDownSignal(key, true, modifiers_);
      return false;
    }
    windowsCombos_.push_back(combo);
    uint32_t character = LayoutOnlyCharacter(keycode);
    // Letters go as capitals, matching their virtual-key codes: "e" (0x65) becomes "E" (0x45).
    if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
    if (character) {
      emit KeyDownSignal(static_cast<int>(character), false, modifiers_);
    } else {
      emit KeyDownSignal(key, true, modifiers_);
    }
    return true;
  }
  if (ctrlOnly || altOnly) {
    std::erase(ctrlOnly ? ctrlCombos_ : altCombos_, combo);
    emit KeyUpSignal(key, true, modifiers_);
    return false;
  }
  std::erase(windowsCombos_, combo);
  // Derived just as for the press, so that down and up name the same key.
  uint32_t character = LayoutOnlyCharacter(keycode);
  if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
  if (character) {
    emit KeyUpSignal(static_cast<int>(character), false, modifiers_);
  } else {
    emit KeyUpSignal(key, true, modifiers_);
  }
  return true;
}
