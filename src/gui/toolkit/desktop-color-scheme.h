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
// The portal's answer, else the palette's.
int ReadDesktopColorScheme();
// Hands every later change of the desktop's preference to `receiver` for as long as `context`
// lives (main thread), except while an explicit scheme is set. Palette changes count only while
// the portal states no preference.
void FollowDesktopColorScheme(QObject* context, bool portalAnswers,
                              std::function<void(int scheme)> receiver);

// The application's own choice, which overrides the desktop's (what Qt 6.5 calls the
// colour-scheme hint): 1 or 2 makes that scheme active and holds it against desktop changes;
// 0 clears it and the desktop's scheme applies again. Main thread.
void SetExplicitColorScheme(int scheme);
// 0 while none is set.
int ExplicitColorScheme();
