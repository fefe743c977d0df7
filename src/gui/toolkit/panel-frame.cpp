/*
 * Fills and then outlines a panel in the colours ColorManager gives at the call, so a scheme
 * change needs only a repaint.
 */
#include "gui/toolkit/panel-frame.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include "gui/toolkit/color-manager.h"

void PaintPanelFrame(QPainter* painter, const QRectF& rect) {
  ColorManager* colors = ColorManager::Instance();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // No pen for the fill: the border is stroked separately, shifted inwards.
  painter->setPen(Qt::NoPen);
  painter->setBrush(QColor(colors->Color(Surface)));
  painter->drawRoundedRect(rect, 8, 8);
  QPen pen(QColor(colors->Color(Border)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // Half a pixel in: the 1-pixel line falls on whole pixels.
  painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter->restore();
}
