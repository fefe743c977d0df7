/*
 * Converts share modes to and from their text names and registers the capture value types with Qt,
 * so that queued signals can carry them between threads.
 */
#include "gui/capture/sharing-types.h"

std::string GrabModeName(GrabMode mode) {
  switch (mode) {
    case GrabMode::kNone:
      return "None";
    case GrabMode::kDesktop:
      return "Desktop";
    case GrabMode::kWindow:
      return "Window";
    case GrabMode::kScreenArea:
      return "ScreenArea";
  }
  return "Unknown";
}

GrabMode GrabModeFromName(const std::string& name) {
  if (name == "None") return GrabMode::kNone;
  if (name == "Desktop") return GrabMode::kDesktop;
  if (name == "Window") return GrabMode::kWindow;
  if (name == "ScreenArea") return GrabMode::kScreenArea;
  // Matching is case-sensitive, and "Unknown" itself ends here: a mode of 7 is written "Unknown"
  // and read back as -1.
  return kGrabModeUnknown;
}

void RegisterSharingMetaTypes() {
  qRegisterMetaType<DesktopGeometry>("DesktopGeometry");
  qRegisterMetaType<SharableResourceDescription>("SharableResourceDescription");
  qRegisterMetaType<GrabMode>("GrabMode");
}

void RegisterMouseCursorMetaType() { qRegisterMetaType<MouseCursor>("MouseCursor"); }
