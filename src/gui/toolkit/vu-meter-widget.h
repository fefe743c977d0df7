#pragma once

#include <QWidget>

// A horizontal level meter of ten segments, 6 dB each from -60 dB; the settings' audio page
// feeds it the microphone level.
class VuMeterWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VuMeterWidget(QWidget* parent = nullptr);

  float Value() const { return level_; }
  // Lit segments for a level: truncated, not capped (above 0 dB segments run past the tenth).
  static int LitSegments(float level);

 public slots:
  // Not clamped; repaints at once, so the meter keeps up with a fast feed.
  void SetValue(float value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float level_ = -60.0f;
};
