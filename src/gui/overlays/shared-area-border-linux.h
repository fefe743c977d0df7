#pragma once

#include <memory>

#include <QRegion>

#include "gui/capture/extra-screen-grabs.h"
#include "gui/overlays/shared-area-border.h"

// The border on X11: an override-redirect window above the others, click-through (the capture
// library's occlusion test skips it, so it never makes the shared window "covered"), out of
// capture when the setting asks, its shape cut to the frame when no compositor blends it.
class SharedAreaBorderLinux : public SharedAreaBorder {
  Q_OBJECT

 public:
  explicit SharedAreaBorderLinux(QWidget* parent = nullptr);
  ~SharedAreaBorderLinux() override;

  void ShowBorder() override;
  void HideBorder() override;
  void ApplyPlacement() override;
  bool GetFrameOrigin(int64_t window, QPoint* origin) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRegion shape_;
};

// An extra share's border, made by the factory that the tray application installs.
class ExtraShareBorderLinux : public ExtraShareBorder {
 public:
  ExtraShareBorderLinux();
  void SetGrabMode(const QString& mode) override;
  void UpdateGeometry(const DesktopGeometry& geometry,
                      const SharableResourceDescription& resource) override;
  void Hide() override;
  SharedAreaBorderLinux* Border() { return border_.get(); }

 private:
  std::unique_ptr<SharedAreaBorderLinux> border_;
};

std::unique_ptr<ExtraShareBorder> MakeExtraShareBorder();
