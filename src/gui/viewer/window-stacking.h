#pragma once

#include <QRect>
#include <QWindow>

// Brings a shown top-level window before other applications' windows through the window manager:
// activation on the user's behalf, and a stay-above state set and lifted by request, which keeps
// the native window as it is (changing Qt's flags on a shown window re-creates it).

// Asks the window manager to make the window the active one.
void RequestWindowActivation(WId window);
// Asks the window manager to keep the window above others, or to stop doing so. False when no
// window manager runs (nothing can keep a window above then); that is logged once.
bool SetWindowKeptAbove(WId window, bool above);
// Asks the window manager to place the window at `geometry` (its client area, as
// QWidget::setGeometry takes it) on Qt's own connection, in order with Qt's requests, whatever
// Qt takes the window's geometry to be.
void RequestWindowGeometry(WId window, const QRect& geometry);
