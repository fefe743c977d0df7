#pragma once

#include <QWindow>

// Keeps the program's own windows out of what participants see. Ours are marked for our
// grabbers, which show what lies beneath a marked window.

// Marks the window when "screen_sharing"/"exclude_app_from_capture" (true when absent) asks for
// it; else does nothing. The setting is read afresh on every call.
void ExcludeWindowFromCapture(WId window);
// Unmarks the window when that setting is true; else does nothing.
void RestoreWindowCapture(WId window);
// "screen_sharing"/"exclude_app_from_capture" as read now: true when absent or not a flag.
bool CaptureExclusionWanted();
// Marks or unmarks the window whatever the setting says.
void SetWindowCaptureExcluded(WId window, bool exclude);

// The window property that carries the mark (CARDINAL 1 while excluded).
inline constexpr const char kCaptureExclusionProperty[] = "_VELNOR_EXCLUDE_FROM_CAPTURE";
