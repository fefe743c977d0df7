#pragma once

#include <vector>

#include <QColor>
#include <QLabel>
#include <QWidget>

#include "gui/toolkit/themed-widget.h"

class OnScreenWatch;
class QPropertyAnimation;
class QSvgRenderer;
class QTimer;

// A red badge: a 6 px dot, or a pill with a count ("99+" from 100 on). Dots can blink; every
// blinking badge of the process blinks in step on one shared timer, which exists between
// InitBlinking and ReleaseBlinking (StartBlinking, StopBlinking and ShowSteady need it).
class NotificationBadgeWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit NotificationBadgeWidget(QWidget* parent = nullptr);
  ~NotificationBadgeWidget() override;

  void SetCount(int count);
  void StartBlinking();
  void StopBlinking();
  void ShowSteady();

  static void InitBlinking();
  static void ReleaseBlinking();
  // One tick of the shared timer: every blinking badge follows the phase, then the phase flips.
  static void BlinkStep();
  static QTimer* BlinkTimer();

  int Count() const { return count_; }
  bool IsActive() const { return active_; }
  // The visible part of the badge (its text is the count).
  QLabel* Label() const { return label_; }

 protected slots:
  void ApplyTheme() override;

 private:
  void SetBadgeSize(int width, int height);
  void UpdateVisibility();
  static void KeepTimer();

  QWidget* container_ = nullptr;
  QLabel* label_ = nullptr;
  bool active_ = false;
  int count_ = 0;
};

// One filled red circle, flush left and centred vertically; the owner sets size and visibility.
class RedDotLabel : public QLabel {
 public:
  explicit RedDotLabel(int diameter, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int diameter_;
};

// A rounded progress bar whose fill carries a sweeping highlight while progress is shown and the
// bar is visible.
class ProgressBarWidget : public ThemedWidget {
  Q_OBJECT
  Q_PROPERTY(double shimmer READ Shimmer WRITE SetShimmer)

 public:
  explicit ProgressBarWidget(QWidget* parent = nullptr);

  void SetProgress(int value, int maximum);
  double Shimmer() const { return shimmer_; }
  void SetShimmer(double shimmer);
  QPropertyAnimation* ShimmerAnimation() const { return shimmerAnimation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private slots:
  void ApplyTheme() override;

 private:
  void UpdateShimmer();

  QPropertyAnimation* shimmerAnimation_ = nullptr;
  double shimmer_ = 0.0;
  int value_ = 0;
  int maximum_ = 0;
};

// A rotating ring drawn from the ":/loading/loading" picture in the palette's spinner colours.
// Start and Stop only turn it; the owner shows, hides and sizes it.
class SpinnerWidget : public ThemedWidget {
  Q_OBJECT
  Q_PROPERTY(double angle READ Angle WRITE SetAngle)

 public:
  explicit SpinnerWidget(QWidget* parent = nullptr);

  void Start();
  void Stop();
  double Angle() const { return angle_; }
  void SetAngle(double angle);
  QPropertyAnimation* Rotation() const { return rotation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void ApplyTheme() override;

 private:
  // Turns while started and on screen; paused out of sight.
  void Sync();
  void LoadPicture();

  QSvgRenderer* renderer_ = nullptr;
  QPropertyAnimation* rotation_ = nullptr;
  OnScreenWatch* watch_ = nullptr;
  bool started_ = false;
  bool picture_stale_ = true;
  double angle_ = 0.0;
};

struct SparklineThreshold {
  double value = 0.0;
  QColor colour;
};

// A 54 px high line chart of a series with its filled area, a baseline and dashed reference
// levels. A ceiling of 0 or less scales to 1.2 times the largest sample.
class SparklineWidget : public QWidget {
 public:
  explicit SparklineWidget(QWidget* parent = nullptr);

  void SetSamples(const std::vector<double>& samples, double ceiling);
  void SetColors(const QColor& line, const QColor& baseline);
  void SetThresholds(const std::vector<SparklineThreshold>& thresholds);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> samples_;
  double ceiling_ = 0.0;
  std::vector<SparklineThreshold> thresholds_;
  QColor lineColor_;
  QColor baselineColor_;
};
