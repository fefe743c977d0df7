#pragma once

#include <functional>

#include <QObject>
#include <QRect>
#include <QString>

#include "gui/viewer/screen-share-window.h"

// What the viewer application gives the screen-share windows manager: the bar to dock in a new
// window and the rectangle whose centre picks the screen a new window opens on. The manager sits
// below the bars' libraries, so it asks through these instead of knowing them.

// (session token, share key, window) -> the bar to dock, or null for none. The bar is the host's
// or the viewer's session bar, whichever role this user has in the session; the provider connects
// it to its window.
using ShareWindowBarProvider =
    std::function<QObject*(const QString& session_token, const QString& key,
                           ScreenShareWindow* window)>;
// A null rectangle: the window system places new windows.
using ShareWindowPlacementProvider = std::function<QRect()>;

// Connects a docked bar and its window: the bar's size, mode and quality choices act on the
// window, the window reports the presenter's restriction and the quality in force back. Both
// session bars (the host's and the viewer's) offer these signals and slots under one name.
template <typename Bar>
void ConnectBarToWindow(Bar* bar, ScreenShareWindow* window) {
  if (!bar || !window) return;
  using Window = ScreenShareWindow;
  QObject::connect(bar, &Bar::WindowFullscreenSignal, window, &Window::ToggleFullscreen);
  QObject::connect(bar, &Bar::WindowScaleToFitSignal, window, &Window::ScaleToFit);
  QObject::connect(bar, &Bar::WindowOriginalSizeSignal, window, &Window::ShowOriginalSize);
  QObject::connect(bar, &Bar::WindowInteractionModeSignal, window, &Window::SetInteractionMode);
  QObject::connect(bar, &Bar::WindowQualitySignal, window, &Window::AskQuality);
  QObject::connect(window, &Window::RestrictionChangedSignal, bar, &Bar::SetPresenterRestriction);
  QObject::connect(window, &Window::QualityShownSignal, bar, &Bar::SetWindowQuality);
}
