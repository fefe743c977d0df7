#pragma once

#include <functional>

#include <QObject>
#include <QRect>
#include <QString>

class ScreenShareWindow;

// What the viewer application gives the screen-share windows manager, until the application and
// the session bars exist: the bar to dock in a new window and the rectangle whose centre picks
// the screen a new window opens on.

// (session token, share key, window) -> the bar to dock, or null for none. The bar is the host's
// or the viewer's session bar, whichever role this user has in the session; the provider connects
// it to its window.
using ShareWindowBarProvider =
    std::function<QObject*(const QString& session_token, const QString& key,
                           ScreenShareWindow* window)>;
// A null rectangle: the window system places new windows.
using ShareWindowPlacementProvider = std::function<QRect()>;

// Connects a docked bar and its window by the signatures both session bars offer: the bar's size,
// mode and quality choices act on the window, the window reports the presenter's restriction and
// the quality in force back. A bar lacking a signal or slot has that connection missing. For a bar
// whose class the caller cannot see (the host's, from the viewer application); the viewer's own
// bar is connected typed.
void ConnectBarToWindow(QObject* bar, ScreenShareWindow* window);
