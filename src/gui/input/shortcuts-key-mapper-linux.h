#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class X11Connection;
class XkbKeymapLinux;

// Which Qt keys a physical key can produce under the core keyboard's keymap: for each virtual
// key, the key code under each of the eight combinations of Shift, Control and Alt, plus a
// fallback. Read from xkbcommon, refreshed when the server announces a new keymap. Every public
// operation holds the lock from start to end (the hook thread asks, the main thread refreshes).
class ShortcutsKeyMapperLinux {
 public:
  ShortcutsKeyMapperLinux();
  ~ShortcutsKeyMapperLinux();

  // Forgets every entry and reads the keymap again; entries are computed on first use.
  void Refresh();
  // The nine codes of the key; `scan_code` is its X keycode when it is 8 or more, else the key
  // is found from the virtual key. Empty when the keymap cannot be read.
  std::vector<int> PossibleKeys(int virtual_key, int scan_code);
  // The X keycode that types `keysym`, 0 when none (for the passive grabs).
  uint32_t KeycodeOf(uint32_t keysym);
  bool IsDeadKey(int virtual_key, int modifiers);

  static bool IsModifier(int virtual_key);
  static int ModifierBit(int virtual_key);

 private:
  struct Entry {
    std::array<int, 9> codes{};
    uint8_t deadKeys = 0;
  };
  bool Ready();
  void AddMapping(int virtual_key, uint32_t keycode);

  std::mutex mutex_;
  std::shared_ptr<X11Connection> x_;
  std::unique_ptr<XkbKeymapLinux> keymap_;
  std::array<std::optional<Entry>, 256> table_;
};
