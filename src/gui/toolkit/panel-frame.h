#pragma once

class QPainter;
class QRectF;

// The session bars' panel: a rounded rectangle of radius 8 in the scheme's surface colour with a
// 1-pixel border, drawn in `rect`.
void PaintPanelFrame(QPainter* painter, const QRectF& rect);
