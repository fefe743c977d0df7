#pragma once

// The desktop-entry, executable and icon helpers that the application inspection and the
// window list share.

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

class X11Connection;

struct DesktopEntry {
  QString baseName;
  QString name;     // Name of the main group
  QString program;  // TryExec, else the first word of Exec
  QString icon;
  QString wmClass;
};

// $XDG_DATA_HOME, then $XDG_DATA_DIRS.
QStringList DataDirs();
std::vector<DesktopEntry> ReadDesktopEntries(const QStringList& dataDirs);
// The canonical path a desktop entry's program names (PATH searched); empty when none.
QString ResolveProgram(const QString& program);
// A named icon (or an icon file) at `side` pixels, from the icon themes and pixmaps.
QImage LoadNamedIcon(const QString& icon, const QStringList& dataDirs, int side);
// The canonical path of a process's executable; empty when it cannot be read.
std::string ProcessExecutable(uint32_t pid);
// The largest picture of the window's _NET_WM_ICON; null when it has none.
QImage NetWmIcon(X11Connection& x, xcb_window_t window);
// The icon of the desktop entry that names the window's class, else its executable, else whose
// file is named after the class; null when none.
QImage DesktopEntryIcon(const std::vector<DesktopEntry>& entries, const QStringList& dataDirs,
                        const std::string& executable, const QString& instance,
                        const QString& windowClass, int side);
// A plain application window: what a window without any icon of its own shows.
QImage DefaultApplicationIcon();
