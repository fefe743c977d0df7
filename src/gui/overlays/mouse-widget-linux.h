#pragma once

#include <QPoint>

#include "gui/overlays/mouse-widget.h"

// The pointer window on X11: override-redirect, click-through, on top; placed at root pixels
// with one configure request per move and no round trip.
class MouseWidgetLinux : public MouseWidget {
  Q_OBJECT

 public:
  static constexpr char kArrowCursorName[] = "left_ptr";
  static constexpr char kFallbackArrow[] = ":/control/cursor";

  MouseWidgetLinux(const QString& session_token, const QString& username, const QColor& colour,
                   const QString& display_mode, bool hidden_by_privileges, QWidget* parent);
  ~MouseWidgetLinux() override;

  void SetCursorImage(const MouseCursor& cursor, int cursor_id) override;
  void ResetPage() override;
  void Move(int x, int y) override;
  void Raise() override;
  void Dim() override;
  bool IsRaised() override;
  void AdjustSize() override;
  void Show() override;
  void SetHidden(bool hidden) override;
  void SetDrawMode(bool draw) override;
  void ShowEraser(bool eraser) override;

  int AddCursorPage(const MouseCursor& cursor, int cursor_id);

  // The theme's arrow at ratio × 32 pixels (hotspot in logical pixels, picture with the ratio);
  // without a theme arrow, ":/control/cursor" with hotspot (0, 0) and false.
  static bool LoadSystemArrowCursor(double ratio, MouseCursor* record);
  // The smallest rectangle holding every pixel whose alpha is not 0; null when none.
  static QRect VisibleBounds(const QImage& picture);

  // Where the window's top-left was last placed, in root pixels.
  QPoint NativeTopLeft() const { return native_top_left_; }

 protected:
  void RerenderArrowPage() override;
  void NameVisibilityChanged() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefreshArrowCursor();
  // Where the window is and its size in pixels, told to Qt without a round trip.
  void AnnounceToQt();
  double Ratio() const;
  void Place(const QPoint& root_top_left);
  // Without a compositor the transparent pixels would show black: the window keeps only the
  // pointer's pixels and the name while it shows.
  void UpdateShape();

  double last_device_pixel_ratio_ = 0;
  QPoint native_top_left_;
  bool compositor_ = false;
  bool hearing_structure_ = true;  // Qt's own event mask, as it made the window
};
