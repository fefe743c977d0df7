#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

class PushButton;

// One of the eight square handles on the selection's edges; it reports where the user drags
// its centre and re-centres itself on its point of every new selection.
class ControlPointWidget : public QWidget {
  Q_OBJECT

 public:
  ControlPointWidget(QWidget* parent, float rx, float ry);

  float RelativeX() const { return rx_; }
  float RelativeY() const { return ry_; }

 signals:
  // The handle's new centre in the parent's coordinates.
  void ControlPointMovedSignal(QPoint pos);

 public slots:
  void RectChanged(QRect rect);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  float rx_;
  float ry_;
  QPoint pressPoint_{-1, -1};
};

// The overlay that covers one screen while the user picks the portion to share: the outside
// dimmed, the selection outlined in dashes, eight handles, and a grip panel with "Share" and
// "Cancel". The last rectangle of each screen is remembered in "screen_portion"/"saved_rects"
// through its owner. The owner (the share menu) deletes it after either answer.
//
// Application-modal and grabbing pointer and keyboard while shown. Without a compositor its
// shape leaves the selection open, so the desktop shows through it and the dimmed outside is
// opaque.
class ScreenAreaSelectorWidget : public QWidget {
  Q_OBJECT

 public:
  // The panel in the selection's centre; a selection is never smaller.
  static constexpr int kPanelWidth = 200;
  static constexpr int kPanelHeight = 120;

  explicit ScreenAreaSelectorWidget(QWidget* parent = nullptr);
  ~ScreenAreaSelectorWidget() override;

  // The screen's rectangle in desktop pixels, as the sharing information gives it.
  void ShowOnScreen(int screenIndex, int left, int top, int width, int height);

  QRect Selection() const { return selection_; }
  int ScreenIndex() const { return screenIndex_; }
  PushButton* ShareButton() const { return shareButton_; }
  PushButton* CancelButton() const { return cancelButton_; }
  QWidget* ButtonPanel() const { return panel_; }
  QWidget* SelectionFrame() const { return frame_; }
  const QList<ControlPointWidget*>& Handles() const { return handles_; }

  // One screen as Qt sees it: logical geometry and device pixel ratio.
  struct ScreenScale {
    QRect geometry;
    qreal ratio = 1.0;
  };
  static QList<ScreenScale> ApplicationScreens();
  // A point on the logical coordinates of the first screen whose native extent (logical
  // top-left, logical size times the ratio) holds it, with that screen's ratio; none when no
  // screen does.
  static std::optional<std::pair<QPointF, qreal>> MapToLogical(const QPointF& point,
                                                               const QList<ScreenScale>& screens);
  // What "Share" reports: the selection scaled by the ratio from the screen's origin, as
  // QRect(left, top, width, height) in desktop pixels.
  static QRect ReportedArea(const QPointF& origin, qreal ratio, const QRect& selection);
  // The saved rectangle of a screen from the configuration mirror, if one fits `bounds`.
  static std::optional<QRect> LoadSavedRect(int screenIndex, const QRect& bounds);
  // The saved rectangles with this screen's entry replaced or added; none when the rectangle
  // is not kept (negative index or corner, smaller than the panel).
  static std::optional<Json::Value> SavedRectsWith(const Json::Value& saved, int screenIndex,
                                                   const QRect& rect);

 signals:
  void OutSaveScreenAreaRectsSignal(Json::Value rects);
  void OutChangeSharedScreenAreaSignal(int screen_index, QRect area);
  void CancelSignal();
  void RectChangedSignal(QRect rect);

 public slots:
  void ClickOnValidateButton();
  void ClickOnCancelButton();
  void ControlPointMoved(QPoint pos);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayoutSelection();
  void SaveRect(int screenIndex, const QRect& rect);
  void UpdateShape();
  void Grab();
  void Ungrab();

  QList<ControlPointWidget*> handles_;
  QWidget* frame_ = nullptr;
  QWidget* panel_ = nullptr;
  PushButton* shareButton_ = nullptr;
  PushButton* cancelButton_ = nullptr;
  QRect selection_;
  int screenIndex_ = -1;
  QPoint pressPoint_;
  bool compositor_ = false;
  bool grabbed_ = false;
  QObject* escapeFilter_ = nullptr;
};
