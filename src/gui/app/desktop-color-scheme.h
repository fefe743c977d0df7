#pragma once

#include <functional>

class QObject;

// The desktop's light/dark preference, in ColorManager's values: 0 unknown, 1 light, 2 dark.
// The settings portal's "color-scheme" (org.freedesktop.appearance) decides when a portal
// answers; the lightness of the application palette's window colour stands in otherwise.

// The portal's answer alone (0 without a portal or a preference); works before the application
// object exists.
int ReadPortalColorScheme();
// The application palette's; 0 before the application object exists.
int ReadPaletteColorScheme();
// Hands every later change of the desktop's preference to `receiver` for as long as `context`
// lives (main thread). Palette changes count only while the portal states no preference.
void FollowDesktopColorScheme(QObject* context, bool portalAnswers,
                              std::function<void(int scheme)> receiver);
