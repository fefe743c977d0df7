#pragma once

#include <QImage>
#include <QLabel>
#include <QString>

class QTimer;

// One click ripple: four pictures of the ripple sprite, then a hold, then it reports that it has
// finished. The platform makes it a click-through window centred on the click.
class SpotlightWidget : public QLabel {
  Q_OBJECT

 public:
  static constexpr int kSide = 36;  // logical pixels
  static constexpr int kFrameMs = 50;
  static constexpr int kHoldMs = 1000;  // frame 3 stays; the ripple ends at 1200 ms
  static constexpr char kRipple[] = ":/spotlight/click_ripple";

  SpotlightWidget(const QString& session_token, int btn, QWidget* parent, double x, double y);
  ~SpotlightWidget() override;

  // Shows frame 0 and starts the timeline, with the click sound when asked for.
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual void SetExcludedFromCapture(bool excluded);
  // The timeline without a window or a sound: a ripple made while the overlays are hidden still
  // ends on time.
  void PlayHidden();

  // The sprite's frame in the accent (left) or critical (right) colour at the ratio.
  static QImage RenderClickRipple(bool right, int frame, double ratio);

  const QString& SessionToken() const { return session_token_; }
  const QString& Button() const { return button_; }
  int Frame() const { return frame_; }

 signals:
  void SpotlightMovieFinishedSignal(const QString& session_token);

 public slots:
  void ChangeImage();

 protected:
  virtual void DrawFrame(int frame);
  void PlayClickSound();
  void StartTimeline();

  QString session_token_;
  QString button_;
  int frame_ = 0;
  QTimer* timer_ = nullptr;
};
