#pragma once

class QWindow;

// Whether the windows the window manager stacks above `window` hide all of it. False without a
// window manager's stacking list.
bool WindowIsCovered(const QWindow* window);
