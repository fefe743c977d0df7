#pragma once

#include <QWindow>

// Brings a shown top-level window before other applications' windows through the window manager:
// activation on the user's behalf, and a stay-above state set and lifted by request, which keeps
// the native window as it is (changing Qt's flags on a shown window re-creates it).

// Asks the window manager to make the window the active one.
void RequestWindowActivation(WId window);
// Asks the window manager to keep the window above others, or to stop doing so. False when no
// window manager runs (nothing can keep a window above then); that is logged once.
bool SetWindowKeptAbove(WId window, bool above);
