// The keyboard observer's translation of keys into the remote side's key signals, driven key by
// key on keymaps compiled from rules (us, de, fr), as the hook thread would drive it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "gui/app/config-manager.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/viewer/native-client-input-observer-linux.h"

namespace {

// X keycodes (evdev + 8) of a PC keyboard.
enum Key : uint32_t {
  // The names follow the legends of a US keyboard, but the number is only a position on the board:
  // on de the kY position types z, and on fr the kQ position types a. A case for another layout
  // has to pick the position, not the letter.
  kTilde = 49,
  k1 = 10,
  kTab = 23,
  kQ = 24,
  kE = 26,
  kY = 29,
  kBracketLeft = 34,
  kCapsLock = 66,
  kA = 38,
  kLeftShift = 50,
  kZ = 52,
  kC = 54,
  kPeriod = 60,
  kLeftCtrl = 37,
  kLeftAlt = 64,
  kKeypad7 = 79,
  kNumLock = 77,
  kRightAlt = 108,
  kLeftWindows = 133,
};

struct KeyStep {
  uint32_t keycode;
  bool press;
};
KeyStep Down(uint32_t k) { return {k, true}; }
KeyStep Up(uint32_t k) { return {k, false}; }

struct KeyCase {
  const char* name;
  const char* layout;
  bool modifierKeys;
  bool active;
  std::vector<KeyStep> steps;
  std::vector<std::string> events;
  // The digit is 1 where HandleKey returned true. That is not the same as the key having been
  // sent: ctrl+c expects 1000, though C also gives down 67 and up 67.
  std::string swallowed;  // one digit per step
};

// Returns a reference that the caller must release with xkb_keymap_unref, or null when the layout
// cannot be compiled, for instance because the machine lacks the XKB data.
xkb_keymap* Keymap(xkb_context* context, const char* layout) {
  xkb_rule_names names{"evdev", "pc105", layout, "", ""};
  return xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

// Turns the three key signals into short texts in the order of their emission, so that a case
// compares one flat list. The slots capture this but are tied to the observer's lifetime, so a
// recorder must stay at its address and outlive the last key handed to the observer.
class Recorder {
 public:
  explicit Recorder(NativeClientInputObserver* observer) {
    QObject::connect(
        observer, &NativeClientInputObserver::KeyDownSignal, observer,
        [this](int key, bool special, const Json::Value& modifiers) {
          events.push_back("down " + std::to_string(key) + (special ? " s" : ""));
          last = modifiers;
        },
        Qt::DirectConnection);
    QObject::connect(
        observer, &NativeClientInputObserver::KeyUpSignal, observer,
        [this](int key, bool special, const Json::Value& modifiers) {
          events.push_back("up " + std::to_string(key) + (special ? " s" : ""));
          last = modifiers;
        },
        Qt::DirectConnection);
    QObject::connect(
        observer, &NativeClientInputObserver::KeyPressSignal, observer,
        [this](int key, const Json::Value& modifiers) {
          events.push_back("press " + std::to_string(key));
          last = modifiers;
        },
        Qt::DirectConnection);
  }
  std::vector<std::string> events;
  Json::Value last;
};

class KeyTranslationTest : public ::testing::Test {
 protected:
  void SetUp() override { context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS); }
  void TearDown() override { xkb_context_unref(context_); }
  xkb_context* context_ = nullptr;
};

TEST_F(KeyTranslationTest, EdgeCasesOnThreeLayouts) {
  // Numbers after down and up are virtual key codes, as 67 for C; those after press are character
  // codes, 97 for a and 65 for A. A press has no release event, so shift+a yields three events
  // from four steps. With Ctrl released before C, C's up is still expected ahead of Ctrl's, and
  // C's own later release adds nothing. In ctrl+alt+e the layout decides: de has the euro sign on
  // the third level and gives press 8364, us gives down 69. A dead key emits nothing itself;
  // circumflex, then e, gives the single press 234.
  const std::vector<KeyCase> cases = {
      {"ctrl+c", "us", true, true, {Down(kLeftCtrl), Down(kC), Up(kC), Up(kLeftCtrl)},
       {"down 17 s", "down 67 s", "up 67 s", "up 17 s"}, "1000"},
      {"ctrl released before c", "us", true, true,
       {Down(kLeftCtrl), Down(kC), Up(kLeftCtrl), Up(kC)},
       {"down 17 s", "down 67 s", "up 67 s", "up 17 s"}, "1000"},
      {"windows+e", "us", true, true, {Down(kLeftWindows), Down(kE), Up(kE), Up(kLeftWindows)},
       {"down 91 s", "down 69", "up 69", "up 91 s"}, "1100"},
      {"windows+period", "us", true, true,
       {Down(kLeftWindows), Down(kPeriod), Up(kPeriod), Up(kLeftWindows)},
       {"down 91 s", "down 46", "up 46", "up 91 s"}, "1100"},
      {"windows+e on de", "de", true, true,
       {Down(kLeftWindows), Down(kY), Up(kY), Up(kLeftWindows)},
       {"down 91 s", "down 90", "up 90", "up 91 s"}, "1100"},
      {"shift+a", "us", true, true, {Down(kLeftShift), Down(kA), Up(kA), Up(kLeftShift)},
       {"down 16 s", "press 65", "up 16 s"}, "1000"},
      {"altgr+e on de", "de", true, true, {Down(kRightAlt), Down(kE), Up(kE), Up(kRightAlt)},
       {"down 18 s", "press 8364", "up 18 s"}, "1000"},
      {"altgr+e on fr", "fr", true, true, {Down(kRightAlt), Down(kE), Up(kE), Up(kRightAlt)},
       {"down 18 s", "press 8364", "up 18 s"}, "1000"},
      {"ctrl+alt+e on de is altgr", "de", true, true,
       {Down(kLeftCtrl), Down(kLeftAlt), Down(kE), Up(kE), Up(kLeftAlt), Up(kLeftCtrl)},
       {"down 17 s", "down 18 s", "press 8364", "up 18 s", "up 17 s"}, "110000"},
      {"ctrl+alt+e on us has no third level", "us", true, true,
       {Down(kLeftCtrl), Down(kLeftAlt), Down(kE), Up(kE), Up(kLeftAlt), Up(kLeftCtrl)},
       {"down 17 s", "down 18 s", "down 69", "up 69", "up 18 s", "up 17 s"}, "110000"},
      {"dead circumflex on de", "de", true, true, {Down(kTilde), Up(kTilde), Down(kE), Up(kE)},
       {"press 234"}, "0000"},
      {"dead circumflex on fr", "fr", true, true,
       {Down(kBracketLeft), Up(kBracketLeft), Down(kE), Up(kE)}, {"press 234"}, "0000"},
      {"alt+tab left local", "us", false, true,
       {Down(kLeftAlt), Down(kTab), Up(kTab), Up(kLeftAlt), Down(kA), Up(kA)}, {"press 97"},
       "000000"},
      {"ctrl+c left local", "us", false, true,
       {Down(kLeftCtrl), Down(kC), Up(kC), Up(kLeftCtrl)}, {}, "0000"},
      {"caps lock", "us", true, true,
       {Down(kCapsLock), Up(kCapsLock), Down(kA), Up(kA), Down(kCapsLock), Up(kCapsLock),
        Down(kA), Up(kA)},
       {"press 65", "press 97"}, "00000000"},
      {"ctrl+z on de is the key of z", "de", true, true,
       {Down(kLeftCtrl), Down(kY), Up(kY), Up(kLeftCtrl)},
       {"down 17 s", "down 90 s", "up 90 s", "up 17 s"}, "1000"},
      {"ctrl+& on fr is the key of 1", "fr", true, true,
       {Down(kLeftCtrl), Down(k1), Up(k1), Up(kLeftCtrl)},
       {"down 17 s", "down 49 s", "up 49 s", "up 17 s"}, "1000"},
      {"ctrl+a on fr", "fr", true, true, {Down(kLeftCtrl), Down(kQ), Up(kQ), Up(kLeftCtrl)},
       {"down 17 s", "down 65 s", "up 65 s", "up 17 s"}, "1000"},
      {"keypad with and without num lock", "us", true, true,
       {Down(kKeypad7), Up(kKeypad7), Down(kNumLock), Up(kNumLock), Down(kKeypad7),
        Up(kKeypad7)},
       {"down 36 s", "up 36 s", "down 144", "up 144", "down 103 s", "up 103 s"}, "100010"},
      {"not active", "us", true, false, {Down(kLeftCtrl), Down(kC), Up(kC), Up(kLeftCtrl)}, {},
       "0000"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new observer for each case keeps held keys, lock states and a half-finished dead key out
    // of the next one.
    NativeClientInputObserverLinux observer(nullptr);
    observer.SetModifierKeysEnabled(c.modifierKeys);
    xkb_keymap* keymap = Keymap(context_, c.layout);
    ASSERT_NE(keymap, nullptr);
    observer.SetPendingKeymap(keymap, 0, 0);
    // The test gives up its reference before the first key is handled, so the observer has to hold
    // one of its own.
    xkb_keymap_unref(keymap);
    Recorder recorder(&observer);
    std::string swallowed;
    for (const KeyStep& step : c.steps) {
      swallowed += observer.HandleKey(step.keycode, step.press, c.active) ? '1' : '0';
    }
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(swallowed, c.swallowed);
  }
}

// The window manager may report the viewer active only after Alt of Alt+C has gone down: the
// shortcut still counts once C comes while active; it never fires for keys of another window.
TEST_F(KeyTranslationTest, AModifierPressedBeforeActivationCountsForTheShortcut) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "shortcuts";
  record["configuration_key"] = "chat";
  record["configuration_value"]["portable_text"] = "Alt+C";
  record["configuration_value"]["enabled"] = true;
  ConfigManager::Instance()->ApplySetting(record);
  // The setting is applied first, so that the new value is in place when the shortcuts manager is
  // told of the change.
  ShortcutsManager::Instance()->ShortcutsHasChanged("chat");
  struct Row {
    const char* name;
    bool activeAtAlt;
    bool activeAtC;
    int detected;
    // The shortcut's own key is swallowed on its press and on its release. In 0110 the first 0 is
    // Alt going down while the viewer was not active; the last is Alt's release, which is let
    // through in each of the rows.
    std::string swallowed;
  };
  for (const Row& row : {Row{"active throughout", true, true, 1, "1110"},
                         Row{"active only from C on", false, true, 1, "0110"},
                         Row{"never active", false, false, 0, "0000"}}) {
    SCOPED_TRACE(row.name);
    NativeClientInputObserverLinux observer(nullptr);
    observer.SetModifierKeysEnabled(true);
    xkb_keymap* keymap = Keymap(context_, "us");
    ASSERT_NE(keymap, nullptr);
    observer.SetPendingKeymap(keymap, 0, 0);
    xkb_keymap_unref(keymap);
    int detected = 0;
    const QMetaObject::Connection connection = QObject::connect(
        ShortcutsManager::Instance(), &ShortcutsManager::ShortcutSignal,
        [&](const Json::Value& signal) {
          if (signal["type"] == "chat" && signal["event"] == "detected") ++detected;
        });
    std::string swallowed;
    swallowed += observer.HandleKey(kLeftAlt, true, row.activeAtAlt) ? '1' : '0';
    swallowed += observer.HandleKey(kC, true, row.activeAtC) ? '1' : '0';
    swallowed += observer.HandleKey(kC, false, row.activeAtC) ? '1' : '0';
    swallowed += observer.HandleKey(kLeftAlt, false, row.activeAtC) ? '1' : '0';
    // The connection has no context object and the manager outlives the row, so it must be cut by
    // hand. Left in place, the lambda would run again in the next row and write through a
    // reference to a detected that no longer exists.
    QObject::disconnect(connection);
    EXPECT_EQ(detected, row.detected);
    EXPECT_EQ(swallowed, row.swallowed);
  }
}

// The modifier document follows the keys; AltGr counts as Ctrl with Alt, as on Windows.
TEST_F(KeyTranslationTest, ModifierDocument) {
  NativeClientInputObserverLinux observer(nullptr);
  observer.SetModifierKeysEnabled(true);
  xkb_keymap* keymap = Keymap(context_, "de");
  observer.SetPendingKeymap(keymap, 0, 0);
  xkb_keymap_unref(keymap);
  std::vector<Json::Value> documents;
  QObject::connect(
      &observer, &NativeClientInputObserver::ModifiersJsonSignal, &observer,
      [&](const Json::Value& modifiers) { documents.push_back(modifiers); }, Qt::DirectConnection);

  // Packs the five flags into digits. A member missing from the document reads as null and so
  // counts as 0.
  auto text = [](const Json::Value& m) {
    std::string t;
    for (const char* name : {"control", "shift", "command", "option", "function"}) {
      t += m[name].asBool() ? '1' : '0';
    }
    return t;
  };
  struct Row {
    KeyStep step;
    const char* document;  // control shift command option function
  };
  // One observer runs through all the rows, so each expectation builds on the keys still held.
  // AltGr pressed under Shift turns 01000 into 11010; releasing AltGr clears control and option
  // together, from 10110 to 00100.
  for (const Row& row : {Row{Down(kLeftShift), "01000"}, Row{Down(kRightAlt), "11010"},
                         Row{Up(kLeftShift), "10010"}, Row{Down(kLeftWindows), "10110"},
                         Row{Up(kRightAlt), "00100"}, Row{Up(kLeftWindows), "00000"}}) {
    observer.HandleKey(row.step.keycode, row.step.press, true);
    ASSERT_FALSE(documents.empty());
    // Each expected text differs from the one before it, so a step that sent no new document fails
    // here against the stale last one.
    EXPECT_EQ(text(documents.back()), row.document) << row.step.keycode;
  }
}

// A layout change waits for the next key, and the keys then follow the new map.
TEST_F(KeyTranslationTest, LayoutTakenAtTheNextKey) {
  NativeClientInputObserverLinux observer(nullptr);
  observer.SetModifierKeysEnabled(true);
  xkb_keymap* us = Keymap(context_, "us");
  observer.SetPendingKeymap(us, 0, 0);
  xkb_keymap_unref(us);
  Recorder recorder(&observer);
  observer.HandleKey(kY, true, true);
  observer.HandleKey(kY, false, true);
  xkb_keymap* de = Keymap(context_, "de");
  // The key is up again before the new map is handed over, so none is held across the change. The
  // same position then gives 122 (z) instead of 121 (y).
  observer.SetPendingKeymap(de, 0, 0);
  xkb_keymap_unref(de);
  observer.HandleKey(kY, true, true);
  observer.HandleKey(kY, false, true);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"press 121", "press 122"}));
}

}  // namespace
