#pragma once

#include <QObject>

class NCAppBarMenuItemWidget;
class NCAppBarZoomWidget;
class QAction;
class QMenu;
class QWidgetAction;

// The window-size entries of a session bar's menu: "Toggle fullscreen", "Scale to fit window"
// and "Original size" with its zoom; the two sizes are never checked together.
class ShareWindowSizeEntries : public QObject {
  Q_OBJECT

 public:
  // Inserted before `before`, or at the end of `menu` without it.
  ShareWindowSizeEntries(QMenu* menu, QAction* before = nullptr);

  QAction* FullscreenAction() const { return fullscreen_; }
  NCAppBarMenuItemWidget* ScaleRow() const { return scaleRow_; }
  NCAppBarZoomWidget* ZoomRow() const { return zoomRow_; }

 signals:
  void FullscreenSignal();
  void ScaleToFitSignal();
  void OriginalSizeSignal(uint zoom);

 public slots:
  void SelectScaleToFit();
  void SelectOriginalSize();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* fullscreen_ = nullptr;
  NCAppBarMenuItemWidget* scaleRow_ = nullptr;
  NCAppBarZoomWidget* zoomRow_ = nullptr;
  QWidgetAction* scaleAction_ = nullptr;
  QWidgetAction* zoomAction_ = nullptr;
};
