/*
 * Turns the local user's X11 key and mouse events into JSON events and asks the input server what
 * to do with each. Run resets the state, attaches to the global hooks and sleeps until Stop sets
 * stopped_ and Quit wakes it; the hook callbacks do the work meanwhile. A key that is not injected
 * goes through the modifier state, the shortcuts manager, the replay check and the AltGr filter
 * before the server judges it. A callback that returns true asks for the event to be swallowed.
 */
#include "gui/input/local-user-input-observer-linux.h"

#include "common/foundation/log-message.h"
#include "common/foundation/singleton.h"
#include "gui/input/foreground-window.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/input/virtual-keys.h"

namespace {

constinit LockedInstance<LocalUserInputObserverLinux> g_instance;

bool IsControlKey(int key) {
  return key == 17 || key == 162 || key == 163;
}
bool IsAltKey(int key) {
  return key == 18 || key == 164 || key == 165;
}

Json::Value InitialModifiers() {
  Json::Value state(Json::objectValue);
  for (const char* family : {"control", "menu", "shift", "win"}) {
    state[family]["down"] = false;
    state[family]["key"] = -1;
  }
  return state;
}

Json::Value InitialAltGr() {
  Json::Value state(Json::objectValue);
  state["ctrl"] = false;
  state["alt"] = false;
  state["key"] = -1;
  return state;
}

}  // namespace

LocalUserInputObserverLinux* LocalUserInputObserverLinux::Instance() {
  return g_instance.Get([] { return new LocalUserInputObserverLinux(); });
}

void LocalUserInputObserverLinux::DeleteInstance() {
  g_instance.Delete();
}

LocalUserInputObserverLinux::LocalUserInputObserverLinux()
    : altGr_(InitialAltGr()), modifiers_(InitialModifiers()) {
  VLOG(kLogVerbose) << "LocalUserInputObserverLinux: create";
}

LocalUserInputObserverLinux::~LocalUserInputObserverLinux() {
  VLOG(kLogVerbose) << "LocalUserInputObserverLinux: destroy";
  // Stop has to run here: once the base destructor runs, the virtual Quit no longer reaches this
  // class and Run would sleep on.
  Stop();
}

void LocalUserInputObserverLinux::Quit() {
  // Stop sets stopped_ before calling this. Taking the mutex means Run is either already waiting
  // or has yet to test stopped_, so the notification cannot fall between its test and its sleep.
  std::lock_guard<std::mutex> lock(quitMutex_);
  quit_.notify_all();
}

void LocalUserInputObserverLinux::Run() {
  altGr_ = InitialAltGr();
  modifiers_ = InitialModifiers();
  // The first move's offsets count from where the pointer is now: the arbitration's own idea of
  // the local pointer starts there too, and a first move counted as none would leave it behind.
  positionKnown_ = ReadPointerPosition(&lastX_, &lastY_);
  GlobalInputHookLinux& hooks = GlobalInputHookLinux::Instance();
  // A failed attach ends the thread by itself; stopped_ makes IsRunning false, and the next Start
  // joins the ended thread before making a new one.
  if (!hooks.Attach(this, 0, true, true)) {
    stopped_ = true;
    return;
  }
  {
    std::unique_lock<std::mutex> lock(quitMutex_);
    quit_.wait(lock, [this] { return stopped_.load(); });
  }
  hooks.Detach(this);
}

void LocalUserInputObserverLinux::OnHookThreadMessage(uint32_t message) {
  if (message == GlobalInputHookLinux::kBeginFakeEvent) OnBeginFakeEvent();
  if (message == GlobalInputHookLinux::kEndFakeEvent) OnEndFakeEvent();
}

// The question is also the starting verdict, so without a server it comes back unchanged:
// "default" lets the event through, and "local_user_has_token" is not "no", so the AltGr filter
// takes nothing.
std::string LocalUserInputObserverLinux::Judge(const Json::Value& event, const char* question) {
  std::string verdict = question;
  if (server_) server_->HandleLocalUserEvent(event, &verdict);
  return verdict;
}

void LocalUserInputObserverLinux::UpdateModifierState(int key, bool down) {
  const char* family = nullptr;
  if (IsControlKey(key)) family = "control";
  if (IsAltKey(key)) family = "menu";
  if (key == 16 || key == 160 || key == 161) family = "shift";
  if (key == 91 || key == 92) family = "win";
  if (!family) return;
  modifiers_[family]["down"] = down;
  modifiers_[family]["key"] = key;
}

bool LocalUserInputObserverLinux::OnKeyboardHookEvent(const HookKeyRecord& record) {
  if (record.injected) return false;
  int key = KeysymToVirtualKey(record.keysym);
  if (key == 0 && record.keycode >= 8) key = KeyPositionToVirtualKey(record.keycode - 8);
  const bool altDown = record.state & 0x08;  // Mod1
  UpdateModifierState(key, record.press);

  Json::Value event(Json::objectValue);
  event["session_token"] = "0";
  event["type"] = record.press ? "keydown" : "keyup";
  event["privileges"] = "administrator";
  event["thread_id"] = GlobalInputHookLinux::Instance().HookThreadId();
  event["key"] = key;
  event["scan_code"] = record.keycode;
  event["flags"] = altDown ? 0x20 : 0;
  event["type_hook"] = "host_hook";
  event["modifiers"] = modifiers_;

  // Our own replays are known one by one here (the injection ledger): a real key that comes
  // while the handler is between a replay's brackets still counts for the modifiers and the
  // shortcuts (a shortcut's key typed just after the key that took the token was lost).
  bool swallow = false;
  ShortcutsManager::Instance()->OnHookEvent(event, &swallow);
  if (swallow) return true;
  if (replayInProgress_) return true;
  if (FilterAltGr(event, record.press, altDown, key)) return true;
  return Judge(event, "default") == "ignore";
}

// Follows an AltGr chord that arrives as Control, Alt, then a key, while the server answers that
// the local user lacks the token. For example, Control 162 with Alt already in the state sets
// ctrl, Alt 165 sets alt, and 81 is stored in key; the first two are swallowed and the third is
// judged with alt_gr set. The releases of 81, Control and Alt, in that order, undo the three steps
// and are swallowed too.
bool LocalUserInputObserverLinux::FilterAltGr(const Json::Value& event, bool press, bool alt_down,
                                              int key) {
  if (press) {
    if (!altGr_["ctrl"].asBool()) {
      if (IsControlKey(key) && alt_down && Judge(event, "local_user_has_token") == "no") {
        altGr_["ctrl"] = true;
        return true;
      }
      return false;
    }
    if (!altGr_["alt"].asBool()) {
      if (IsAltKey(key) && Judge(event, "local_user_has_token") == "no") {
        altGr_["alt"] = true;
        return true;
      }
      return false;
    }
    // While one key of the chord is held, further presses, its own repeats included, get the
    // normal judgement in OnKeyboardHookEvent.
    if (altGr_["key"].asInt() != -1) return false;
    if (IsControlKey(key) || IsAltKey(key)) return true;
    if (Judge(event, "local_user_has_token") != "no") return false;
    altGr_["key"] = key;
    Json::Value copy = event;
    Json::Value modifiers(Json::objectValue);
    modifiers["alt_gr"] = true;
    for (const char* family : {"control", "menu", "shift", "win"}) modifiers[family] = false;
    copy["modifiers"] = modifiers;
    return Judge(copy, "default") == "ignore";
  }
  if (altGr_["key"].asInt() != -1 && altGr_["key"].asInt() == key) {
    altGr_["key"] = -1;
    return true;
  }
  if (altGr_["ctrl"].asBool()) {
    if (IsControlKey(key)) {
      altGr_["ctrl"] = false;
      return true;
    }
    return false;
  }
  if (altGr_["alt"].asBool() && IsAltKey(key)) {
    altGr_["alt"] = false;
    return true;
  }
  return false;
}

bool LocalUserInputObserverLinux::OnMouseHookEvent(const HookMouseRecord& record) {
  const int32_t previousX = positionKnown_ ? lastX_ : record.x;
  const int32_t previousY = positionKnown_ ? lastY_ : record.y;
  // The pointer has moved whatever the verdict (X11 hooks observe): the next offsets start here.
  lastX_ = record.x;
  lastY_ = record.y;
  positionKnown_ = true;
  // Injected moves are not reported but have already updated the last position. After an injected
  // jump from x 100 to 500, a real move to 505 gives an offset of 5, not 405.
  if (record.injected) return false;
  if (replayInProgress_) return true;

  Json::Value event(Json::objectValue);
  event["session_token"] = "0";
  event["privileges"] = "administrator";
  event["x"] = record.x;
  event["y"] = record.y;
  bool button = false;
  if (record.kind == HookMouseRecord::Kind::kMove) {
    event["type"] = "mousemove";
    event["offset_x"] = record.x - previousX;
    event["offset_y"] = record.y - previousY;
  } else if (record.button == 1 || record.button == 3) {
    event["type"] = record.kind == HookMouseRecord::Kind::kButtonPress ? "mousedown" : "mouseup";
    event["btn"] = static_cast<int>(record.button);
    button = true;
  } else if ((record.button == 4 || record.button == 5) &&
             record.kind == HookMouseRecord::Kind::kButtonPress) {
    // Only the press counts, since X sends a press and a release for one wheel step; the release
    // falls to the last branch.
    event["type"] = "mousewheel";
    event["wheel"] = record.button == 4 ? 120 : -120;
    button = true;
  } else {
    return false;  // middle and extra buttons, horizontal wheel: unreported
  }
  event["modifiers"] = modifiers_;
  event["thread_id"] = GlobalInputHookLinux::Instance().HookThreadId();
  const std::string verdict = Judge(event, "default");
  // button is true for wheel steps as well: mouse_widget swallows only moves, and draw only clicks
  // and wheel steps.
  return verdict == "ignore" || (!button && verdict == "mouse_widget") ||
         (button && verdict == "draw");
}
