/*
 * Keeps a small round count pinned over another widget. SetCount is the way in: for a count above
 * one it has BadgePixmap draw the disc, places it and shows it, and otherwise it hides the label.
 * The event filter installed on the anchor calls Reposition whenever the anchor moves or changes
 * size, so owners need not do so themselves. BadgePixmap reads no badge's state, which lets other
 * widgets use the same drawing at their own size.
 */
#include "gui/session/share-count-badge.h"

#include <cmath>

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {
constexpr int kBadgeDiameter = 12;
}

ShareCountBadge::ShareCountBadge(QWidget* anchor, QWidget* parent)
    : QLabel(parent), anchor_(anchor) {
  setFixedSize(kBadgeDiameter, kBadgeDiameter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  if (anchor_) anchor_->installEventFilter(this);
}

// The count is stored even when nothing is drawn, so Count() still answers 0 or 1 while the badge
// is hidden. raise() keeps the badge above siblings that overlap the anchor.
void ShareCountBadge::SetCount(int count) {
  count_ = count;
  if (count <= 1) {
    hide();
    return;
  }
  setPixmap(BadgePixmap(count, kBadgeDiameter));
  Reposition();
  show();
  raise();
}

void ShareCountBadge::Reposition() {
  if (!anchor_ || !parentWidget()) return;
  // mapTo requires the parent to be an ancestor of the anchor, not merely a neighbour.
  move(anchor_->mapTo(parentWidget(), QPoint(8, 8)));
}

bool ShareCountBadge::eventFilter(QObject* watched, QEvent* event) {
  if (watched == anchor_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    Reposition();
  }
  return QLabel::eventFilter(watched, event);
}

QPixmap ShareCountBadge::BadgePixmap(int count, int diameter) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // The pixmap holds device pixels while the painting below uses logical ones: diameter 12 at
  // ratio 1.25 gives a side of 15.
  const int side = static_cast<int>(std::lround(diameter * ratio));
  QPixmap picture(side, side);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(ColorManager::Instance()->Color(Accent)));
  painter.drawEllipse(QRectF(0, 0, diameter, diameter));
  if (count > 0) {
    const bool many = count > 9;
    QFont font = FontManager::BoldFont(12);
    // Multiplying before dividing keeps the integer arithmetic from collapsing to 0. For diameter
    // 12 this gives 7 pixels for "9+" and 9 for a single digit.
    font.setPixelSize(many ? diameter * 7 / 12 : diameter * 3 / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, diameter, diameter), Qt::AlignCenter,
                     many ? QStringLiteral("9+") : QString::number(count));
  } else {
    QPen pen(Qt::white, diameter / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF points[] = {{0.28 * diameter, 0.52 * diameter},
                              {0.44 * diameter, 0.68 * diameter},
                              {0.72 * diameter, 0.36 * diameter}};
    painter.drawPolyline(points, 3);
  }
  return picture;
}
