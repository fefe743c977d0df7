/*
 * Replays participants' input on an X11 desktop as XTEST fake events. The Send methods open the
 * connection on first use through Connect, turn the sender's positions into root pixels and its
 * keys into keycodes, and end in FakeMotion, FakeButton or FakeKeycode, which send one event, note
 * it in the injection ledger and flush. Held modifiers, wheel remainders, a pending high
 * surrogate, remapped spare keycodes and a waiting pointer warp are carried from call to call.
 * Most of that state has no lock here, so it relies on the base class running one command at a
 * time.
 */
#include "gui/input/input-handler-linux.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

#include <QWindow>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/saturating-cast.h"
#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/window-list.h"
#include "gui/input/global-input-hook-linux.h"
#include "gui/input/injection-ledger.h"
#include "gui/input/virtual-keys.h"
#include "gui/input/xkb-keymap-linux.h"

namespace {

constexpr int kWheelStep = 120;

bool IsIn(int key, std::initializer_list<int> keys) {
  for (int k : keys) {
    if (k == key) return true;
  }
  return false;
}

// Modifier-like keys are sent before their modifier state is brought in line.
bool IsModifierLike(int key) {
  // Windows virtual-key codes: 16 to 18 are Shift, Control and Alt, 91 and 92 the Windows keys,
  // 160 to 165 the left and right variants. 46 is Delete, no modifier, but it shares the order: it
  // goes out under the modifiers held before the event's own flags are applied.
  return IsIn(key, {16, 17, 18, 46, 91, 92, 160, 161, 162, 163, 164, 165});
}

}  // namespace

InputHandlerLinux::InputHandlerLinux() : poller_("ForegroundWindowPoller") {
  poller_.SetInterval(3000);
  poller_.SetSingleShot(false);
  poller_.SetCallback([this] {
    // Emitting a signal instead of calling the slot lets Qt run the slot on this object's thread
    // even if the timer fires on another one.
    if (ElevationIsRequired()) emit ShowElevationWarningNotificationSignal();
  });
  connect(this, &InputHandlerLinux::ShowElevationWarningNotificationSignal, this,
          &InputHandlerLinux::ShowElevationWarningNotification);
  VLOG(kLogVerbose) << "InputHandlerLinux: create";
}

InputHandlerLinux::~InputHandlerLinux() {
  VLOG(kLogVerbose) << "InputHandlerLinux: destroy";
  // The order matters. The poller's callback uses this object, and the worker calls overrides of
  // this class, so both must end before its members go; the base destructor would be too late for
  // that. The spare keycodes come last because a running replay could still remap one.
  poller_.Stop();
  StopWorker();
  RestoreSpareKeycodes();
}

void InputHandlerLinux::StartElevationWatch() {
  poller_.Start();
}

void InputHandlerLinux::StopElevationWatch() {
  poller_.Stop();
}

void InputHandlerLinux::SetElevationPollIntervalForTesting(int32_t milliseconds) {
  poller_.SetInterval(milliseconds);
}

void InputHandlerLinux::ShowElevationWarningNotification() {
  const QString text =
      tr("Interacting with an elevated window while Velnor is running as a standard user results "
         "in a degraded experience.") +
      "\n" + tr("Click here for more details.");
  // The in-app notification shows this text once the notification manager exists; until
  // then the warning is logged.
  VLOG(kLogWarning) << "InputHandlerLinux: " << text.toStdString();
}

bool InputHandlerLinux::Connect() {
  if (x_) return true;
  if (connectTried_) return false;
  // Set before the attempt, so a failure is final for this object: later calls return false at
  // once instead of trying the display for every event.
  connectTried_ = true;
  x_ = X11Connection::Open();
  if (!x_) return false;
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(x_->Get(), &xcb_test_id);
  if (!xtest || !xtest->present) {
    VLOG(kLogError)
        << "InputHandlerLinux: the X server has no XTEST extension; input cannot be replayed";
    // Dropping the connection keeps the rule the other methods lean on: a non-null x_ means that
    // XTEST is present and keymap_ exists.
    x_.reset();
    return false;
  }
  xtestOpcode_ = xtest->major_opcode;
  keymap_ = std::make_unique<XkbKeymapLinux>(x_->Get());
  return true;
}

// Takes in what the server has sent without blocking, so that the keymap and the foreground state
// are current before a key is looked up. It uses x_ and keymap_ unchecked: Connect must have
// succeeded.
void InputHandlerLinux::DrainEvents() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_->Get())) {
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (change->window == x_->Root() && change->atom == activeAtom_) foreground_.stale = true;
    }
    keymap_->NoteEvent(event);
    // xcb allocates each event with malloc and leaves it to the caller to free.
    std::free(event);
  }
}

void InputHandlerLinux::RefreshLayout() {
  X11MonitorLayout layout;
  // A failed or empty read keeps the earlier box and leaves the stale flag as it was.
  if (!ReadMonitorLayout(*x_, &layout) || layout.monitors.empty()) return;
  // The extremes start inverted so that the first monitor sets all four. Monitors spanning x from
  // -1280 to 0 and from 0 to 1920 give minX -1280, maxX 1920 and a width of 3200.
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (const X11Monitor& m : layout.monitors) {
    minX = std::min(minX, m.x);
    minY = std::min(minY, m.y);
    maxX = std::max(maxX, m.x + m.width);
    maxY = std::max(maxY, m.y + m.height);
  }
  virtualRootX_ = minX;
  virtualRootY_ = minY;
  virtualWidth_ = maxX - minX;
  virtualHeight_ = maxY - minY;
  originX_ = layout.originX();
  originY_ = layout.originY();
  layoutStale_ = false;
}

bool InputHandlerLinux::RootPoint(int width, int height, float x, float y, int* root_x,
                                  int* root_y) {
  // A virtual screen of no size places nothing.
  if (width <= 0 || height <= 0 || !Connect()) return false;
  // A change in the size the sender reports is taken as a hint that the monitors changed as well,
  // so the layout is read again then and not for every move.
  if (layoutStale_ || width != lastGeometryWidth_ || height != lastGeometryHeight_) {
    RefreshLayout();
    lastGeometryWidth_ = width;
    lastGeometryHeight_ = height;
  }
  // Still zero when no layout could be read. The clamps below need a lower bound that is not above
  // the upper one, so an empty box has to stop here.
  if (virtualWidth_ <= 0 || virtualHeight_ <= 0) return false;
  // The position is scaled by its share of the sender's size: x 960 of 1920 is 0.5, which on a box
  // 3840 wide starting at -1920 gives root x 0. An x equal to the full width would land one pixel
  // past the edge, which the clamp pulls back.
  const double fx = static_cast<double>(x) / width;
  const double fy = static_cast<double>(y) / height;
  *root_x = virtualRootX_ + static_cast<int>(fx * virtualWidth_);
  *root_y = virtualRootY_ + static_cast<int>(fy * virtualHeight_);
  *root_x = std::clamp(*root_x, virtualRootX_, virtualRootX_ + virtualWidth_ - 1);
  *root_y = std::clamp(*root_y, virtualRootY_, virtualRootY_ + virtualHeight_ - 1);
  return true;
}

void InputHandlerLinux::FakeMotion(int root_x, int root_y) {
  // A participant's pointer drives now: a warp still waiting for the local user is void.
  localUserWarp_.pending = false;
  // Detail 0 makes the coordinates absolute; 1 would make them an offset from the present
  // position.
  xcb_test_fake_input(x_->Get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_->Root(),
                      static_cast<int16_t>(root_x), static_cast<int16_t>(root_y), XCB_NONE);
  // Recorded before the flush, so that the entry is in place by the time the local user's observer
  // meets the event.
  InjectionLedger::Instance().Record(InjectionLedger::Kind::kMotion, 0);
  xcb_flush(x_->Get());
}

void InputHandlerLinux::FakeButton(uint32_t logical, bool press) {
  // The server maps physical buttons to logical ones: send the physical button that gives
  // the logical one the sender meant.
  uint32_t physical = logical;
  // Asked for at each press and release, so a mapping changed in between is followed. With a
  // left-handed map of 3, 2, 1, logical button 1 is found at index 2 and physical button 3 is
  // sent. Without a reply or a match the logical number is sent unchanged.
  XcbReply<xcb_get_pointer_mapping_reply_t> mapping(
      xcb_get_pointer_mapping_reply(x_->Get(), xcb_get_pointer_mapping(x_->Get()), nullptr));
  if (mapping) {
    const uint8_t* map = xcb_get_pointer_mapping_map(mapping.get());
    const int length = xcb_get_pointer_mapping_map_length(mapping.get());
    for (int i = 0; i < length; ++i) {
      if (map[i] == logical) {
        physical = static_cast<uint32_t>(i + 1);
        break;
      }
    }
  }
  xcb_test_fake_input(x_->Get(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                      static_cast<uint8_t>(physical), XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
  // The ledger gets the physical number, the one handed to the server, not the logical one the
  // caller passed.
  InjectionLedger::Instance().Record(
      press ? InjectionLedger::Kind::kButtonPress : InjectionLedger::Kind::kButtonRelease,
      physical);
  xcb_flush(x_->Get());
}

void InputHandlerLinux::FakeKeycode(uint32_t keycode, bool press) {
  xcb_test_fake_input(x_->Get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                      static_cast<uint8_t>(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
  InjectionLedger::Instance().Record(
      press ? InjectionLedger::Kind::kKeyPress : InjectionLedger::Kind::kKeyRelease, keycode);
  xcb_flush(x_->Get());
}

void InputHandlerLinux::SendMouseMove(int width, int height, float x, float y) {
  int rx = 0, ry = 0;
  if (!RootPoint(width, height, x, y, &rx, &ry)) return;
  FakeMotion(rx, ry);
}

void InputHandlerLinux::SendMouseDown(int button, int width, int height, Json::Value modifiers,
                                      float x, float y) {
  int rx = 0, ry = 0;
  // RootPoint is tested last because it also opens the connection; the calls below use x_ without
  // checking it. Buttons above 3 are refused here, as wheel clicks have their own path.
  if (button < 1 || button > 3 || !RootPoint(width, height, x, y, &rx, &ry)) return;
  // Modifiers first, then the move, then the press: the target sees the click with the right
  // modifiers and at the right place.
  SyncModifiers(modifiers, -1, false);
  FakeMotion(rx, ry);
  FakeButton(static_cast<uint32_t>(button), true);
}

void InputHandlerLinux::SendMouseUp(int button, int width, int height, Json::Value modifiers,
                                    float x, float y) {
  int rx = 0, ry = 0;
  if (button < 1 || button > 3 || !RootPoint(width, height, x, y, &rx, &ry)) return;
  SyncModifiers(modifiers, -1, false);
  // The move comes before the release so that a drag ends where the sender let go, not where the
  // last replayed move left the pointer.
  FakeMotion(rx, ry);
  FakeButton(static_cast<uint32_t>(button), false);
}

void InputHandlerLinux::SendMouseWheel(int wheel, int delta_x, int delta_y, int width, int height,
                                       Json::Value modifiers, float x, float y) {
  int rx = 0, ry = 0;
  if (!RootPoint(width, height, x, y, &rx, &ry)) return;
  SyncModifiers(modifiers, -1, false);
  // With no delta on either axis the plain wheel amount counts as a vertical turn.
  if (delta_x == 0 && delta_y == 0) delta_y = wheel;
  FakeMotion(rx, ry);
  // Clicks of 120ths; what is left over waits for the next turn of the same wheel.
  auto clicks = [this](int* remainder, int delta, uint32_t positive, uint32_t negative) {
    *remainder += delta;
    // A remainder of 100 and a delta of 50 make 150: one click, with 30 kept. A delta of -250 from
    // zero makes two clicks the other way and keeps -10. A turn back first uses up what was left
    // from the opposite direction.
    while (*remainder >= kWheelStep || *remainder <= -kWheelStep) {
      const bool up = *remainder > 0;
      FakeButton(up ? positive : negative, true);
      FakeButton(up ? positive : negative, false);
      *remainder += up ? -kWheelStep : kWheelStep;
    }
  };
  // Positive amounts scroll right with button 7 and up with button 4. Each axis has its own
  // remainder, so small diagonal turns do not mix.
  if (delta_x != 0) clicks(&wheelRemainderX_, delta_x, 7, 6);
  if (delta_y != 0) clicks(&wheelRemainderY_, delta_y, 4, 5);
}

void InputHandlerLinux::SendKey(int key, bool release) {
  // A virtual key without a keysym is dropped before the flags below change, so they do not claim
  // a key that was never sent.
  uint32_t keysym = VirtualKeyToKeysym(key);
  if (keysym == 0 || !Connect()) return;
  DrainEvents();
  uint32_t keycode = keymap_->AnyKeycodeOf(keysym);
  // 0xA5 is the right Alt key. On layouts where it serves as AltGr it carries ISO_Level3_Shift,
  // and a search for its own keysym may find nothing.
  if (keycode == 0 && key == 0xA5) keycode = keymap_->AnyKeycodeOf(XKB_KEY_ISO_Level3_Shift);
  // 0x5C is the right Windows key, which many keyboards lack; the left one stands in for it.
  if (keycode == 0 && key == 0x5C) keycode = keymap_->AnyKeycodeOf(XKB_KEY_Super_L);
  if (keycode != 0) {
    FakeKeycode(keycode, !release);
  } else if (!release) {
    // No key has it: a spare keycode types it once, down and up.
    TypeKeysym(keysym);
  }
  const bool down = !release;
  // The neutral, left and right codes share one flag because the sender reports one flag for the
  // pair. The Windows keys are tracked one by one, as SyncModifiers handles each side separately.
  if (IsIn(key, {17, 162, 163})) controlDown_ = down;
  if (IsIn(key, {18, 164, 165})) altDown_ = down;
  if (IsIn(key, {16, 160, 161})) shiftDown_ = down;
  if (key == 91) leftWinDown_ = down;
  if (key == 92) rightWinDown_ = down;
}

// Presses or releases modifiers until the tracked flags agree with those the event carries. With
// `after` set, `key` has just been sent itself, and its own family is left out so that the sync
// does not undo it.
void InputHandlerLinux::SyncModifiers(const Json::Value& modifiers, int key, bool after) {
  // An event without modifier data leaves the held modifiers as they are; it is not read as all of
  // them released.
  if (!modifiers.isObject() || modifiers.empty()) return;
  const JsonMembers flags(modifiers);
  const bool shift = flags.Flag("shift", false);
  const bool control = flags.Flag("control", false);
  const bool command = flags.Flag("command", false);
  const bool option = flags.Flag("option", false);
  const bool function = flags.Flag("function", false);
  // SendKey's second argument means release, hence the negation: shift true while shiftDown_ is
  // false calls SendKey(16, false), a press. SendKey then updates the flag, so a repeat of the
  // same event sends nothing for Shift.
  if (!(after && IsIn(key, {16, 160, 161})) && shift != shiftDown_) SendKey(16, !shift);
  if (!(after && IsIn(key, {17, 162, 163})) && control != controlDown_) SendKey(17, !control);
  if (!after) {
    if (command != rightWinDown_) {
      SendKey(92, !command);
    } else if (command != leftWinDown_) {
      SendKey(91, !command);
    }
  } else if (key == 91) {
    if (command != rightWinDown_) SendKey(92, !command);
  } else if (key == 92) {
    if (command != leftWinDown_) SendKey(91, !command);
  } else if (command != leftWinDown_) {
    SendKey(91, !command);
  } else if (command != rightWinDown_) {
    SendKey(92, !command);
  }
  const bool native = UserAgent() == "native";
  // The option flag moves Alt just for native senders on Windows, or on a Mac while the function
  // flag is set. For other senders a mismatch between the flag and altDown_ is left alone.
  const bool optionApplies =
      native && (SenderSystem() == "Windows" || (SenderSystem() == "Mac" && function));
  if (!(after && IsIn(key, {18, 164, 165})) && option != altDown_ && optionApplies) {
    SendKey(18, !option);
  }
}

void InputHandlerLinux::SendKeyDown(int key, bool, Json::Value modifiers) {
  if (!Connect()) return;
  if (IsModifierLike(key)) {
    // Sent first so that its flag is already current when the sync runs; otherwise the sync could
    // press the neutral variant before the key itself.
    SendKey(key, false);
    SyncModifiers(modifiers, key, true);
  } else {
    // Ctrl+C arriving with control set while controlDown_ is false presses 17 first and then 67,
    // so the application sees the shortcut and not a bare letter.
    SyncModifiers(modifiers, key, false);
    SendKey(key, false);
  }
}

void InputHandlerLinux::SendKeyUp(int key, bool, Json::Value modifiers) {
  if (!Connect()) return;
  if (IsModifierLike(key)) {
    SendKey(key, true);
    SyncModifiers(modifiers, key, true);
  } else {
    // The release of an ordinary key also goes out under the modifiers its event names, the same
    // order as its press.
    SyncModifiers(modifiers, key, false);
    SendKey(key, true);
  }
}

// Takes one UTF-16 unit per call. A character beyond 0xFFFF arrives as two calls, with its high
// half kept in highSurrogate_ in between.
void InputHandlerLinux::SendCharacter(int character, Json::Value) {
  if (!Connect()) return;
  const uint16_t unit = static_cast<uint16_t>(character);
  if (character > 0xFFFF) return;
  uint32_t codepoint = unit;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    highSurrogate_ = unit;  // typed with its low half
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (highSurrogate_ == 0) return;  // a lone low half types nothing
    // For the halves 0xD83D and 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    codepoint =
        0x10000 + ((static_cast<uint32_t>(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
  }
  // Cleared by ordinary characters too, so a high half whose partner never came cannot pair with a
  // later low half.
  highSurrogate_ = 0;
  const xkb_keysym_t keysym = xkb_utf32_to_keysym(codepoint);
  if (keysym == XKB_KEY_NoSymbol) return;
  TypeKeysym(keysym);
}

// Types a keysym once, down and up. A key of the present keymap is preferred; a spare keycode is
// remapped when no key, or no reachable level of it, gives the symbol.
void InputHandlerLinux::TypeKeysym(uint32_t keysym) {
  DrainEvents();
  XkbKeymapLinux::KeyChoice choice;
  if (keymap_->FindKey(keysym, &choice)) {
    // The level's modifiers, checked against the locks in force (Caps Lock, Num Lock).
    for (xkb_mod_mask_t mask : choice.masks) {
      // A lock can change what a level yields: with Caps Lock on, Shift plus a letter may give the
      // small one where the capital is wanted. Such a mask is passed over for the next.
      if (keymap_->KeysymUnder(choice.keycode, mask, true) != keysym) continue;
      std::vector<xkb_keycode_t> keys;
      const bool wantShift = mask & keymap_->ShiftMask();
      // A Shift the participant already holds is not pressed again, as the release that follows
      // the character would let go of it too early.
      const xkb_mod_mask_t toPress = mask & ~(shiftDown_ ? keymap_->ShiftMask() : 0);
      if (!keymap_->KeysForMask(toPress, &keys)) continue;
      // The held Shift would select the wrong level, so it is lifted for this character and put
      // back afterwards. SendKey does both, which keeps shiftDown_ in step.
      const bool liftShift = shiftDown_ && !wantShift;
      if (liftShift) SendKey(16, true);
      for (xkb_keycode_t key : keys) FakeKeycode(key, true);
      FakeKeycode(choice.keycode, true);
      FakeKeycode(choice.keycode, false);
      // Released in the reverse order of pressing, like nested keys on a real keyboard.
      for (auto it = keys.rbegin(); it != keys.rend(); ++it) FakeKeycode(*it, false);
      if (liftShift) SendKey(16, false);
      return;
    }
  }
  const uint32_t keycode = SpareKeycodeFor(keysym);
  if (keycode == 0) {
    VLOG(kLogWarning) << "InputHandlerLinux: no free keycode to type a character the keymap lacks";
    return;
  }
  // The level of the spare key is 0 or 1 whatever Shift does; Caps Lock is no matter either.
  FakeKeycode(keycode, true);
  FakeKeycode(keycode, false);
}

// Returns a keycode that carries the keysym, remapping one if needed, or 0 when there is none to
// use. The list is kept with the latest use in front, so the back is the one to give up.
uint32_t InputHandlerLinux::SpareKeycodeFor(uint32_t keysym) {
  constexpr size_t kMaxSpareKeys = 16;
  auto found = std::find_if(spareKeys_.begin(), spareKeys_.end(),
                            [&](const SpareKey& spare) { return spare.keysym == keysym; });
  if (found == spareKeys_.end()) {
    SpareKey spare;
    if (spareKeys_.size() < kMaxSpareKeys) {
      // Keycodes this handler mapped have symbols now: they are not offered again.
      const std::vector<xkb_keycode_t> free = keymap_->SpareKeycodes();
      for (xkb_keycode_t keycode : free) {
        // Checked against our own list too, in case the keymap has not yet taken in an earlier
        // remapping.
        const bool ours = std::any_of(spareKeys_.begin(), spareKeys_.end(),
                                      [&](const SpareKey& key) { return key.keycode == keycode; });
        if (!ours) {
          spare.keycode = keycode;
          break;
        }
      }
    }
    // Either the pool is full or no further keycode is free. The seventeenth different symbol, for
    // example, takes over the keycode at the back; with an empty pool there is nothing to take
    // over.
    if (spare.keycode == 0) {
      if (spareKeys_.empty()) return 0;
      spare.keycode = spareKeys_.back().keycode;
      spareKeys_.pop_back();
    }
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        x_->Get(),
        xcb_get_keyboard_mapping(x_->Get(), static_cast<xcb_keycode_t>(spare.keycode), 1),
        nullptr));
    const uint8_t perKeycode = mapping ? mapping->keysyms_per_keycode : 2;
    // As wide as the server's own rows, so that symbols on higher levels are blanked as well, and
    // at least two wide for the two entries set below.
    std::vector<xcb_keysym_t> syms(std::max<uint8_t>(perKeycode, 2), XCB_NONE);
    syms[0] = keysym;
    syms[1] = keysym;
    // Not flushed here: the caller's FakeKeycode flushes on the same connection, and the server
    // handles requests in order, so the mapping is in force before the key goes down.
    xcb_change_keyboard_mapping(x_->Get(), 1, static_cast<xcb_keycode_t>(spare.keycode),
                                static_cast<uint8_t>(syms.size()), syms.data());
    spare.keysym = keysym;
    spareKeys_.insert(spareKeys_.begin(), spare);
    return spare.keycode;
  }
  // Moves the hit to the front and keeps the order of the rest: a, b, c with a hit on c becomes c,
  // a, b.
  std::rotate(spareKeys_.begin(), found, found + 1);
  return spareKeys_.front().keycode;
}

// The keyboard mapping belongs to the server and outlives this connection, so the borrowed
// keycodes are emptied explicitly. Clearing the list makes a second call do nothing.
void InputHandlerLinux::RestoreSpareKeycodes() {
  if (!x_ || spareKeys_.empty()) return;
  xcb_keysym_t none[2] = {XCB_NONE, XCB_NONE};
  for (const SpareKey& spare : spareKeys_) {
    xcb_change_keyboard_mapping(x_->Get(), 1, static_cast<xcb_keycode_t>(spare.keycode), 2, none);
  }
  xcb_flush(x_->Get());
  spareKeys_.clear();
}

void InputHandlerLinux::BeginFakeEvent(uint32_t thread_id) {
  GlobalInputHookLinux::Instance().PostThreadMessage(thread_id,
                                                     GlobalInputHookLinux::kBeginFakeEvent);
}

void InputHandlerLinux::EndFakeEvent(uint32_t thread_id) {
  GlobalInputHookLinux::Instance().PostThreadMessage(thread_id,
                                                     GlobalInputHookLinux::kEndFakeEvent);
}

void InputHandlerLinux::SetCursorPosition(const std::string& as, float x, float y) {
  if (!Connect()) return;
  if (layoutStale_) RefreshLayout();
  // The position is relative to the primary monitor: with its origin at x 1920, an x of 100
  // becomes root x 2020. The sum is saturated because converting an out-of-range double to int is
  // undefined.
  const int rootX = SaturatingInt(static_cast<double>(x) + originX_);
  const int rootY = SaturatingInt(static_cast<double>(y) + originY_);
  if (as != "local_user") {
    // A newer position for someone else replaces a warp still waiting for the local user.
    localUserWarp_.pending = false;
    WarpPointer(rootX, rootY);
    return;
  }
  // The local user's event that took the token over was observed, not swallowed: it has
  // already reached the desktop where the pointer is. A pressed button's release is still to
  // come there; warping under it would split the click, its press at one place and its release
  // at another. So the pointer goes back once no button is held, at once for a key or a wheel.
  XcbReply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(x_->Get(), xcb_query_pointer(x_->Get(), x_->Root()), nullptr));
  localUserWarp_.pending = true;
  localUserWarp_.targetX = rootX;
  localUserWarp_.targetY = rootY;
  localUserWarp_.fromX = pointer ? pointer->root_x : 0;
  localUserWarp_.fromY = pointer ? pointer->root_y : 0;
  if (!FinishLocalUserWarp()) {
    VLOG(kLogInfo) << "InputHandlerLinux: a button is held; the local user's pointer goes back "
                      "where the local user left it once the buttons are released";
  }
}

// Called once when the warp is requested and then from DoWaitingWork until it succeeds. True means
// that nothing is left to wait for.
bool InputHandlerLinux::FinishLocalUserWarp() {
  if (!localUserWarp_.pending) return true;
  constexpr uint16_t kButtons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 |
                                XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
  XcbReply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(x_->Get(), xcb_query_pointer(x_->Get(), x_->Root()), nullptr));
  // A query without a reply counts as no button held, so the warp cannot stay pending for ever on
  // a failing connection.
  if (pointer && (pointer->mask & kButtons)) return false;
  localUserWarp_.pending = false;
  int moveX = 0, moveY = 0;
  if (pointer) {
    // What the local user moved while holding the button moves their own pointer too.
    moveX = pointer->root_x - localUserWarp_.fromX;
    moveY = pointer->root_y - localUserWarp_.fromY;
  }
  WarpPointer(localUserWarp_.targetX + moveX, localUserWarp_.targetY + moveY);
  VLOG(kLogVerbose) << "InputHandlerLinux: the local user's pointer is back where the local "
                       "user left it";
  return true;
}

int32_t InputHandlerLinux::WaitingWorkIntervalMs() {
  // The pointer's buttons are asked about this often while a warp waits for their release.
  return localUserWarp_.pending ? 10 : 0;
}

void InputHandlerLinux::DoWaitingWork() {
  if (x_) FinishLocalUserWarp();
}

void InputHandlerLinux::WarpPointer(int root_x, int root_y) {
  // With the root as destination window the coordinates are absolute. Unlike FakeMotion this makes
  // no ledger entry and leaves localUserWarp_ alone.
  xcb_warp_pointer(x_->Get(), XCB_NONE, x_->Root(), 0, 0, 0, 0, static_cast<int16_t>(root_x),
                   static_cast<int16_t>(root_y));
  xcb_flush(x_->Get());
}

// Goes by the tracked flags, so it sends releases for what the replay pressed and nothing when no
// flag is set. SendKey clears each flag on the way.
void InputHandlerLinux::ReleaseRemoteModifiers() {
  if (shiftDown_) SendKey(16, true);
  if (controlDown_) SendKey(17, true);
  if (leftWinDown_) SendKey(91, true);
  if (rightWinDown_) SendKey(92, true);
  if (altDown_) SendKey(18, true);
}

void InputHandlerLinux::OnInputEventLocalUser(const InputEvent& event) {
  // The local user's event has already reached the desktop: X11 hooks observe. What is left
  // of its replay is to let go of the modifiers a participant left pressed.
  if (event.type == InputEventType::kNone || event.type == InputEventType::kMouseMove ||
      !Connect()) {
    return;
  }
  ReleaseRemoteModifiers();
}
