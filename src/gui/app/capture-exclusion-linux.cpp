// The capture mark on X11: the property _VELNOR_EXCLUDE_FROM_CAPTURE (CARDINAL 1) on the window.
#include "gui/app/capture-exclusion.h"

#include "gui/app/own-window-property.h"

void SetWindowCaptureExcluded(WId window, bool exclude) {
  SetOwnWindowCardinal(window, kCaptureExclusionProperty,
                       exclude ? std::optional<uint32_t>(1) : std::nullopt);
}
