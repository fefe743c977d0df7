#pragma once

#include <QString>

// A notice through the desktop's notification service (org.freedesktop.Notifications on the
// session bus). It outlives the process that posts it, so it can say why velnor-gui went away.
// False, logged, when no such service answers within `timeoutMs`.
bool PostDesktopNotice(const QString& summary, const QString& body, int timeoutMs = 1000);
