/*
 * Keeps the list of presses that still await a release. RoomFor decides whether another press
 * fits, Add stores it once and Remove drops it, and they all compare entries through SamePress, so
 * position, modifiers and sender play no part in the match.
 */
#include "gui/input/held-inputs.h"

#include "common/foundation/log-message.h"

namespace {

// The same key or button pressed.
bool SamePress(const InputEvent& a, const InputEvent& b) {
  if (a.type != b.type) return false;
  // Empty optionals compare equal, so two presses without a button number are the same press.
  if (a.type == InputEventType::kMouseDown) return a.button == b.button;
  if (a.type == InputEventType::kKeyDown) return a.key == b.key;
  return false;
}

}  // namespace

bool HeldInputs::RoomFor(const InputEvent& press) {
  if (presses_.size() < kMaximum) {
    // Below the bound the log is armed again, so the next time the list fills is reported too.
    fullLogged_ = false;
    return true;
  }
  // A repeat of a held key passes even at 64 entries, because Add will not grow the list for it.
  if (Contains(press)) return true;
  if (!fullLogged_) {
    VLOG(kLogWarning) << "InputMessageIPCServer: press refused: " << kMaximum
                      << " keys and buttons are held";
    fullLogged_ = true;
  }
  return false;
}

void HeldInputs::Add(const InputEvent& press) {
  if (!Contains(press)) presses_.push_back(press);
}

void HeldInputs::Remove(const InputEvent& release) {
  // The release taken as the press it lets go of.
  InputEvent press = release;
  if (release.type == InputEventType::kMouseUp) press.type = InputEventType::kMouseDown;
  if (release.type == InputEventType::kKeyUp) press.type = InputEventType::kKeyDown;
  for (auto it = presses_.begin(); it != presses_.end(); ++it) {
    if (SamePress(*it, press)) {
      presses_.erase(it);
      return;
    }
  }
}

bool HeldInputs::Holds(InputEventType type) const {
  for (const InputEvent& held : presses_) {
    if (held.type == type) return true;
  }
  return false;
}

bool HeldInputs::Contains(const InputEvent& press) const {
  for (const InputEvent& held : presses_) {
    if (SamePress(held, press)) return true;
  }
  return false;
}
