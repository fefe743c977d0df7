#pragma once

#include <cstddef>
#include <vector>

#include "gui/input/input-event.h"

// The keys and buttons pressed and not yet released, by the token holder or the local user:
// the releases owed when the input changes hands. A press is held once, whatever its repeats.
class HeldInputs {
 public:
  // A press is replayed only when it can be released later: the list has a bound.
  static constexpr size_t kMaximum = 64;

  // Whether `press` may be replayed: it is held already, or there is room for it. Logged once
  // each time the list fills.
  bool RoomFor(const InputEvent& press);
  void Add(const InputEvent& press);
  // Forgets the press that `release` ("mouseup" or "keyup") lets go of.
  void Remove(const InputEvent& release);
  bool Holds(InputEventType type) const;
  // A key or a button of either kind is held.
  bool Any() const { return Holds(InputEventType::kMouseDown) || Holds(InputEventType::kKeyDown); }

  const std::vector<InputEvent>& Presses() const { return presses_; }
  void Clear() { presses_.clear(); }

 private:
  bool Contains(const InputEvent& press) const;

  std::vector<InputEvent> presses_;
  bool fullLogged_ = false;
};
