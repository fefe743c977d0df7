/*
 * Matches key events from several hooks against the configured shortcuts, and reports matches and
 * setting changes through ShortcutSignal. OnHookEvent keeps a KeyTracker per kind of hook, gets a
 * key's possible Qt codes from the mapper and lets MatchShortcut compare them with shortcuts_.
 * ShortcutsHasChanged stores a new sequence and rebuilds the X11 key grabs. mutex_ guards the
 * sequences and trackers; filterMutex_ guards the host filter and, when both are held, is taken
 * second.
 */
#include "gui/input/shortcuts-manager.h"

#include <set>
#include <sstream>

#include <xkbcommon/xkbcommon.h>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/input/global-input-hook-linux.h"
#include "gui/input/shortcuts-key-mapper-linux.h"
#include "gui/input/virtual-keys.h"

namespace {

// The keysym of a Qt key: a layout-independent key through the virtual-key tables, a
// character through its lower-case form.
uint32_t QtKeyToKeysym(int qt_key) {
  // Qt gives letters their upper-case code, while an unshifted key types the lower-case one: 65
  // becomes 97, the keysym of a.
  if (qt_key < 0x01000000) {
    return xkb_utf32_to_keysym(QChar::toLower(static_cast<char32_t>(qt_key)));
  }
  for (int key = 1; key < 256; ++key) {
    if (VirtualKeyToQtKey(key) == qt_key) return VirtualKeyToKeysym(key);
  }
  return 0;
}

}  // namespace

ShortcutsManager* ShortcutsManager::Instance() {
  static ShortcutsManager* instance = new ShortcutsManager();
  return instance;
}

ShortcutsManager::ShortcutsManager() : mapper_(std::make_unique<ShortcutsKeyMapperLinux>()) {
  // The input controller connects the mirror's ShortcutsHasChangedSignal to ShortcutsHasChanged
  // before the mirror's start-up replay; the tray application connects the presence state's
  // OutInCallStatusChangedSignal to InCallStatusChanged.
}

ShortcutsManager::~ShortcutsManager() = default;

QKeySequence ShortcutsManager::Sequence(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return id >= 0 && id < static_cast<int>(kShortcutCount) ? shortcuts_[id] : QKeySequence();
}

void ShortcutsManager::OnHookEvent(const Json::Value& event, bool* swallow) {
  *swallow = false;
  if (!event.isObject()) return;
  const JsonMembers members(event);
  const std::string type = members.String("type", "");
  const int key = members.Int("key", 0);
  const int scanCode = members.Int("scan_code", 0);
  const std::string hook = members.String("type_hook", "");
  const bool focused = members.Bool("focused", true);

  std::lock_guard<std::mutex> lock(mutex_);
  // Kept apart so that a modifier held in one hook's stream does not complete a shortcut in
  // another's.
  KeyTracker& tracker = hook == "host_hook"            ? hostTracker_
                        : hook == "native_client_hook" ? viewerTracker_
                                                       : otherTracker_;
  if (type == "keydown") {
    if (ShortcutsKeyMapperLinux::IsModifier(key)) {
      tracker.modifiers |= ShortcutsKeyMapperLinux::ModifierBit(key);
    } else {
      tracker.candidates = mapper_->PossibleKeys(key, scanCode);
    }
    // For Ctrl+T, key 162 sets 0x04000000 and T brings 84 among its candidates, giving 0x04000054.
    // Candidates stay while only modifiers change, so pressing Control after T matches as well.
    if (MatchShortcut(tracker, hook, focused)) {
      *swallow = true;
      tracker.completed = true;
      tracker.lastKey = key;
    } else {
      tracker.lastKey = -1;
    }
  } else if (type == "keyup") {
    if (ShortcutsKeyMapperLinux::IsModifier(key)) {
      tracker.modifiers &= ~ShortcutsKeyMapperLinux::ModifierBit(key);
    } else {
      // The release of the key that completed a shortcut gets the same answer as its press. A
      // later keydown that matches nothing sets lastKey to -1 and ends this.
      if (tracker.completed && key == tracker.lastKey) *swallow = true;
      tracker.candidates.clear();
    }
  }
}

// Needs mutex_ held by the caller. ShortcutSignal is emitted under that lock, so a directly
// connected slot must not call a method that takes mutex_, such as Sequence.
bool ShortcutsManager::MatchShortcut(const KeyTracker& tracker, const std::string& hook,
                                     bool focused) {
  const int scopeBit = hook == "host_hook"            ? kShortcutScopeHostSession
                       : hook == "native_client_hook" ? kShortcutScopeViewerSession
                                                      : 0;
  if (scopeBit == 0) return false;
  const auto definitions = GetShortcutDefinitions();
  for (int candidate : tracker.candidates) {
    const int combination = tracker.modifiers | candidate;
    for (const ShortcutDefinition& row : definitions) {
      if (!(row.scope & scopeBit)) continue;
      if (!focused && row.id != 17) continue;
      const QKeySequence& sequence = shortcuts_[row.id];
      if (sequence.isEmpty() || sequence[0].toCombined() != combination) continue;
      if (hook == "host_hook" && (row.scope & kShortcutScopeViewerSession)) {
        std::lock_guard<std::mutex> filterLock(filterMutex_);
        // A true answer ends the whole search, so the remaining rows and candidates are not tried
        // either.
        if (hostHookFilter_ && hostHookFilter_()) return false;
      }
      Json::Value signal(Json::objectValue);
      signal["type"] = row.key;
      signal["event"] = "detected";
      signal["hook"] = hook;
      emit ShortcutSignal(signal);
      return true;
    }
  }
  return false;
}

void ShortcutsManager::ShortcutsHasChanged(const std::string& key) {
  const Json::Value member = ConfigManager::Instance()->Setting("shortcuts", key);
  if (member.isNull() || ((member.isObject() || member.isArray()) && member.empty()) ||
      !member.isObject()) {
    VLOG(kLogError) << "ShortcutManager: could not retrieve key " << key << " of shortcuts list";
    return;
  }
  const Json::Value& text = member["portable_text"];
  const std::string portable = text.isString() ? text.asString() : std::string();
  if (portable.empty()) {
    VLOG(kLogError) << "ShortcutManager: could not retrieve portable text of key " << key
                    << " of shortcuts list";
    return;
  }
  // A disabled shortcut is stored as an empty sequence, which MatchShortcut and UpdateGrabs both
  // skip.
  bool enabled = true;
  if (member["enabled"].isBool()) enabled = member["enabled"].asBool();
  // Stored in Qt's portable notation, so it reads the same whatever the interface's language.
  const QKeySequence sequence =
      enabled ? QKeySequence(QString::fromStdString(portable), QKeySequence::PortableText)
              : QKeySequence();
  if (const ShortcutDefinition* row = FindShortcutDefinition(key)) {
    std::lock_guard<std::mutex> lock(mutex_);
    shortcuts_[row->id] = sequence;
  }
  // UpdateGrabs locks mutex_ itself, so the block above has to release it first; one thread cannot
  // lock a std::mutex twice.
  UpdateGrabs();
  Json::Value signal(Json::objectValue);
  signal["type"] = key;
  signal["event"] = "changed";
  signal["enabled"] = enabled;
  emit ShortcutSignal(signal);
}

void ShortcutsManager::UpdateGrabs() {
  std::set<std::pair<uint32_t, uint16_t>> grabs;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const ShortcutDefinition& row : GetShortcutDefinitions()) {
    if (!(row.scope & kShortcutScopeHostSession) || shortcuts_[row.id].isEmpty()) continue;
    const QKeyCombination combination = shortcuts_[row.id][0];
    const uint32_t keycode = mapper_->KeycodeOf(QtKeyToKeysym(combination.key()));
    // A key the current keymap cannot type has no keycode to grab.
    if (keycode == 0) continue;
    // Shift, Control, Alt and Meta are taken as the X modifiers Shift, Control, Mod1 and Mod4;
    // Control with Alt gives 0x04 | 0x08 = 0x0C.
    uint16_t mods = 0;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ShiftModifier) mods |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier) mods |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier) mods |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier) mods |= XCB_MOD_MASK_4;
    grabs.insert({keycode, mods});
  }
  GlobalInputHookLinux::Instance().SetGrabbedKeys(grabs);
}

// Whatever the new status, tracking starts afresh: a modifier still held counts again only after
// another keydown.
void ShortcutsManager::InCallStatusChanged(const Json::Value&) {
  std::lock_guard<std::mutex> lock(mutex_);
  hostTracker_ = KeyTracker();
  viewerTracker_ = KeyTracker();
  otherTracker_ = KeyTracker();
}

// Returns whether qt_key is among the codes the physical key can give. Modifiers play no part, and
// an unreadable keymap gives an empty list and so false.
bool ShortcutsManager::QtKeyToNative(int qt_key, int virtual_key, int scan_code) {
  const std::vector<int> keys = mapper_->PossibleKeys(virtual_key, scan_code);
  for (int key : keys) {
    if (key == qt_key) return true;
  }
  std::ostringstream list;
  for (size_t i = 0; i < keys.size(); ++i) list << (i ? "," : "") << keys[i];
  VLOG(kLogWarning) << "ShortcutsManager: shortcut none valid with qt key " << qt_key
                    << " native virtual key " << virtual_key << " and native scan code "
                    << scan_code << " list qt key code possible " << list.str();
  return false;
}

void ShortcutsManager::RefreshKeyboardLayout() {
  mapper_->Refresh();
}

// MatchShortcut calls the filter with both filterMutex_ and mutex_ held, so it must not call back
// into methods here that take either.
void ShortcutsManager::SetHostHookFilter(std::function<bool()> filter) {
  std::lock_guard<std::mutex> lock(filterMutex_);
  hostHookFilter_ = std::move(filter);
}
