#pragma once

#include <array>

#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "common/foundation/json-meta-type.h"

#include "common/platform/x11/desktop-geometry.h"

// The frame drawn on the local screen around what participants see: green, orange while a
// shared window moves or is covered. Keeps what is shared, decides whether to show and paints;
// the platform class places the window. Main thread only.
class SharedAreaBorder : public QWidget {
  Q_OBJECT

 public:
  explicit SharedAreaBorder(QWidget* parent = nullptr);
  ~SharedAreaBorder() override = default;

  // "ScreenArea" 1, "Window" 2, "Desktop" 3; anything else 0 (hidden).
  void SetGrabMode(const QString& mode);
  void SetSourceUnavailable(bool unavailable);
  void UpdateGeometry(const DesktopGeometry& geometry,
                      const SharableResourceDescription& resource);
  void UpdateVisibility();

  virtual void ShowBorder() = 0;
  virtual void HideBorder() = 0;
  virtual void ApplyPlacement() = 0;
  // The window's visible frame's top-left corner in desktop pixels; false when unknown.
  virtual bool GetFrameOrigin(int64_t window, QPoint* origin);

  int Mode() const { return mode_; }
  const SharableResourceDescription& Placement() const { return placement_; }
  // The pen: 4 pixels, drawn just inside the widget's edge.
  static constexpr int kPenWidth = 4;

 public slots:
  // The "show_shared_area_border" object.
  void SetShowBorderConfig(const Json::Value& config);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Paints the frame at this size; the platform class also cuts its shape from it.
  void PaintFrame(QPainter& painter, const QSize& size) const;
  // The shared resource moved to where its window's frame is now.
  SharableResourceDescription FollowedDescription();

  DesktopGeometry desktopGeometry_;
  SharableResourceDescription placement_;
  SharableResourceDescription sharedResource_;

 private:
  void FollowWindow();

  QTimer* followTimer_ = nullptr;
  bool sourceUnavailable_ = false;
  int mode_ = 0;
  std::array<bool, 4> show_ = {false, true, true, false};
};

// The window's rectangle in Qt's logical pixels for a placement R on the screen S (both in
// desktop pixels) of device pixel ratio `ratio`: a window or a portion is clipped to the screen
// and grown by the pen width plus one; a whole screen is taken as it is.
QRect BorderWindowRect(const QRect& screen, double ratio, const QRect& placement);
