#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

// Where a widget of `size` placed at `position` stays inside `area`; one larger than the area
// sticks to its top-left corner.
QPoint ClampPositionInside(QPoint position, QSize size, QSize area);

// Docks a session bar in a screen-share window: a panel at the top centre that the user may drag
// anywhere inside the window, where it then stays.
class SessionBarFrame : public QWidget {
  Q_OBJECT

 public:
  SessionBarFrame(QWidget* bar, QWidget* window);

  void Reposition();
  bool MovedByUser() const { return movedByUser_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* bar_ = nullptr;
  bool dragging_ = false;
  QPoint pressOffset_;
  bool movedByUser_ = false;
};
