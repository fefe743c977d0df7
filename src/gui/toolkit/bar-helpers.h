#pragma once

// The small drawing helpers the session bars and their menus share: icon pictures, the notch a
// badge sits in, the chevron, the control buttons' sheet and icon, and their hover reset.

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

class PushButton;
class QLabel;
class QWidget;

// The resource drawn at `size` in the scheme's primary text colour, for the application's device
// pixel ratio; null when the resource cannot be drawn.
QPixmap IconPixmap(const QString& path, const QSize& size);
// A copy of the picture with a transparent disc of radius 8 centred at (14, 14), where a badge
// is laid.
QPixmap CutBadgeNotch(const QPixmap& pixmap);
// ":/share/chevron_down" at 10 x 10.
QPixmap ChevronDownPixmap();
// The control buttons' sheet for `selector`, colour tokens resolved for the active scheme.
QString SetControlButtonStyle(const QString& selector);
// Where a menu opens centred under `anchor`, 8 px below it: the anchor's global left plus half
// its width less half the menu's size-hint width (each half cut towards zero).
QPoint MenuPointBelow(const QWidget* anchor, const QWidget* menu);
// The button stops looking hovered: a menu it opened took the mouse's leave event. Null ignored.
void ClearButtonHover(QWidget* button);
// The bars' 34 x 28 plain button (pointing-hand cursor) holding one 16 x 16 icon label, centred
// and transparent to the mouse, returned through `icon`.
PushButton* MakeIconButton(QWidget* parent, QLabel** icon);
// A 16 x 16 icon in the primary text colour and the control buttons' sheet. Null ignored.
void SetPushButtonIcon(PushButton* button, const QString& path);
