#pragma once

#include "gui/overlays/spotlight-widget.h"

// The ripple window on X11: override-redirect, click-through, on top, 36 × 36 logical pixels
// centred on the click (x, y logical).
class SpotlightWidgetLinux : public SpotlightWidget {
  Q_OBJECT

 public:
  SpotlightWidgetLinux(const QString& session_token, int btn, QWidget* parent, double x,
                       double y);
  ~SpotlightWidgetLinux() override;

  void Play() override;
  void Stop() override;

 protected:
  void DrawFrame(int frame) override;

 private:
  bool compositor_ = false;
};
