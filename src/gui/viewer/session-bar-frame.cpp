/*
 * Holds a bar widget in a fixed-height panel laid over its window without a layout, so the frame
 * has to place itself. Reposition is the one place that sizes and docks it: top centre at first,
 * then, once a drag has set movedByUser_, wherever the user left it, clamped to the window. Window
 * resizes and the bar's layout requests reach it through an event filter on both objects, while
 * the mouse handlers move the frame directly.
 */
#include "gui/viewer/session-bar-frame.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/panel-frame.h"

QPoint ClampPositionInside(QPoint position, QSize size, QSize area) {
  // The floor of 0 keeps std::clamp's bounds in order, which it requires. A 400 px widget in a 300
  // px area would give -100; with 0 it lands at the left edge.
  const int maxX = std::max(0, area.width() - size.width());
  const int maxY = std::max(0, area.height() - size.height());
  return QPoint(std::clamp(position.x(), 0, maxX), std::clamp(position.y(), 0, maxY));
}

SessionBarFrame::SessionBarFrame(QWidget* bar, QWidget* window) : QWidget(window), bar_(bar) {
  setFixedHeight(56);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  if (bar_) {
    layout->addWidget(bar_);
    bar_->installEventFilter(this);
  }
  if (window) window->installEventFilter(this);
  // The panel's colours are the scheme's: nothing else repaints it when the scheme changes.
  ColorManager::Subscribe(this, [this] { update(); }, false);
  Reposition();
  raise();
}

void SessionBarFrame::Reposition() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  adjustSize();
  const QPoint to = movedByUser_ ? ClampPositionInside(pos(), size(), parent->size())
                                 : QPoint((parent->width() - width()) / 2, 0);
  move(to);
  raise();
}

void SessionBarFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  dragging_ = true;
  pressOffset_ = event->position().toPoint();
  event->accept();
}

void SessionBarFrame::mouseMoveEvent(QMouseEvent* event) {
  QWidget* parent = parentWidget();
  if (!dragging_ || !parent) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  movedByUser_ = true;
  // The event position is local to the moving frame, so it is mapped to the window first. With the
  // frame at (100, 0), a press at (10, 5) and the pointer now at local (30, 5), the result is
  // (120, 0).
  const QPoint at = mapToParent(event->position().toPoint()) - pressOffset_;
  move(ClampPositionInside(at, size(), parent->size()));
  event->accept();
}

void SessionBarFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void SessionBarFrame::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  PaintPanelFrame(&painter, QRectF(rect().adjusted(4, 4, -4, -4)));
  painter.end();
  QWidget::paintEvent(event);
}

bool SessionBarFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    Reposition();
  } else if (watched == bar_ && event->type() == QEvent::LayoutRequest) {
    // Once the bar has taken its new size.
    QMetaObject::invokeMethod(this, &SessionBarFrame::Reposition, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}
