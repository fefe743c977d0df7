#pragma once

// Why a manager's overlays stay hidden, whatever else they would show: the grabber's mode, a
// paused share, the local mice hidden from the system. Each reason holds until it is lifted.
struct OverlayHideFlags {
  bool grabberMode = true;
  bool paused = true;
  bool miceHiddenFromOS = true;

  bool Any() const { return grabberMode || paused || miceHiddenFromOS; }

  // Sets one reason; true when that changed it.
  static bool Change(bool& reason, bool value) {
    if (reason == value) return false;
    reason = value;
    return true;
  }
};
