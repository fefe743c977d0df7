/*
 * Turns a level in decibels into a row of lit and unlit cells. SetValue stores the level and
 * repaints; paintEvent gets the count from LitSegments and paints the lit cells in one common
 * colour. The colours are looked up while painting, so the colour manager's callback only has to
 * schedule an update.
 */
#include "gui/toolkit/vu-meter-widget.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "gui/toolkit/color-manager.h"

namespace {

constexpr int kSegments = 10;
constexpr int kSegmentWidth = 24;
constexpr int kSegmentHeight = 16;
constexpr int kFirstX = 2;
constexpr int kTop = 2;

// The count picks the colour for the whole lit row: red for one cell, amber for two or three,
// green from four on.
QColor FillFor(int lit) {
  if (lit <= 1) return QColor(250, 95, 87);
  if (lit <= 3) return QColor(250, 189, 46);
  return QColor(40, 201, 64);
}

}  // namespace

VuMeterWidget::VuMeterWidget(QWidget* parent) : QWidget(parent) {
  setFixedSize(244, 20);
  ColorManager::Subscribe(this, [this] { update(); }, false);
}

int VuMeterWidget::LitSegments(float level) {
  // NaN needs its own test: it compares false with everything and would reach the cast to int.
  if (std::isnan(level) || level <= -60.0f) return 0;
  // For example, -18 dB gives 42 * 10 / 60 = 7 cells.
  const double lit = (static_cast<double>(level) + 60.0) * 10.0 / 60.0;
  // Far above 0 dB the count would leave int; nothing past the widget is visible anyway.
  if (lit >= 1e6) return 1000000;
  return static_cast<int>(lit);
}

void VuMeterWidget::SetValue(float value) {
  level_ = value;
  repaint();
}

void VuMeterWidget::paintEvent(QPaintEvent*) {
  const int lit = LitSegments(level_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::gray, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // At width 244 this allows 242 / 24 + 1 = 11 cells, the last starting at x 242, so a huge count
  // costs no drawing out of sight.
  const int drawnLit = std::min(lit, (width() - kFirstX) / kSegmentWidth + 1);
  auto segment = [&](int index, const QColor& fill) {
    painter.setBrush(fill);
    painter.drawRoundedRect(
        QRectF(kFirstX + index * kSegmentWidth, kTop, kSegmentWidth, kSegmentHeight), 2.0, 2.0,
        Qt::AbsoluteSize);
  };
  const QColor fill = FillFor(lit);
  for (int i = 0; i < drawnLit; ++i) segment(i, fill);
  // Unlit cells take the surface's colour: white in the light scheme, dark in the dark one.
  const QColor unlit(ColorManager::Instance()->Color(PaletteColor::Surface));
  for (int i = lit; i < kSegments; ++i) segment(i, unlit);
}
