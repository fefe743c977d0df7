#pragma once

// The small drawing helpers the session bars' buttons share: icon pictures, the notch a badge
// sits in, the chevron, the control buttons' sheet and their hover reset.

#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

// The icon resource drawn at `size` (device-independent pixels) for the application's device
// pixel ratio; null when the resource cannot be drawn.
QPixmap IconPixmap(const QString& path, const QSize& size);
// A copy of the 16 x 16 picture with a transparent circle of radius 8 centred at (14, 14), where
// a badge is laid.
QPixmap CutBadgeNotch(const QPixmap& pixmap);
// ":/share/chevron_down" at 10 x 10.
QPixmap ChevronDownPixmap();
// The control buttons' sheet for `selector`, colour tokens resolved for the active scheme.
QString SetControlButtonStyle(const QString& selector);
// The button stops looking hovered: a menu it opened took the mouse's leave event.
void ClearButtonHover(QWidget* button);
