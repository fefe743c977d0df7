// Cloaking on X11: _NET_WM_WINDOW_OPACITY (CARDINAL, 0 transparent) on the top-level window.
#include "gui/toolkit/window-reveal.h"

#include "gui/app/own-window-property.h"

void SetNativeWindowCloaked(WId window, bool cloaked) {
  SetOwnWindowCardinal(window, "_NET_WM_WINDOW_OPACITY",
                       cloaked ? std::optional<uint32_t>(0) : std::nullopt);
}
