#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class X11Connection;

// Keys that the program itself types (the system emoji shortcut, not a participant's replay):
// XTest on the caller's connection, every event entered in the injection ledger before it is
// sent, so that the local user's observer knows it for ours.
class KeyInjectorLinux {
 public:
  struct KeyEvent {
    uint8_t keycode = 0;
    bool press = true;
  };

  explicit KeyInjectorLinux(std::shared_ptr<X11Connection> x);

  // False without a connection or without the XTEST extension (then nothing is sent).
  bool Ready() const { return ready_; }
  // The first keycode of the core keymap that has `keysym`, its base level preferred; 0 when
  // no key has it.
  uint8_t KeycodeOf(uint32_t keysym) const;
  // Sends the events in order; for each, whether the server accepted it.
  std::vector<bool> Send(const std::vector<KeyEvent>& events);

 private:
  std::shared_ptr<X11Connection> x_;
  bool ready_ = false;
};
