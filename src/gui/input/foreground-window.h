#pragma once

#include <cstdint>

// Asks the window manager to bring `window` (a top-level window id) to the foreground and give
// it the focus. Returns without waiting for the window manager; any thread.
void RequestForegroundWindow(int64_t window);

// The pointer's position in desktop coordinates (the primary monitor's top-left at 0, 0); false
// without a display.
bool ReadPointerPosition(int* x, int* y);
