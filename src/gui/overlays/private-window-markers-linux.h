#pragma once

#include <functional>

#include <QPainter>
#include <QWidget>

// What the private-window outlines and badges are on X11.
namespace privatewindows {

// Override-redirect and never focused; the outline also lets the pointer through.
void PrepareOutline(QWidget* outline);
void PrepareBadge(QWidget* badge);
// Paints through `paint`; without a compositor the window's shape is first cut to what it
// paints, which then shows unblended.
void PaintCut(QWidget* widget, const std::function<void(QPainter&)>& paint);
// Always out of capture, whatever the setting says.
void ExcludeWidgetFromCapture(QWidget* widget);
// The primary monitor's top-left in root pixels.
QPoint DesktopOriginInRoot();
// Directly above the frame of the window `target`.
void PlaceDirectlyAbove(QWidget* widget, int64_t target);

}  // namespace privatewindows
