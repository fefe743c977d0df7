#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPainterPath;

// One participant's drawing inside an annotation overlay: pointer samples become smoothed
// quadratic strokes whose width follows the pen's speed, the eraser punches transparent holes,
// and with fade away on the drawing fades out 2 s after the last sample and is wiped.
// Main thread only.
class AnnotationWidget : public QWidget {
  Q_OBJECT

 public:
  // A stroke point as reported to the overlay.
  struct StrokePoint {
    QPointF position;
    double width = 0;
  };

  AnnotationWidget(const QString& session_token, const QColor& colour, bool fade_away,
                   QWidget* parent);
  ~AnnotationWidget() override;

  StrokePoint Draw(const QPoint& point);
  StrokePoint Erase(const QPoint& point);
  void EndStroke();
  void SetFadeAway(bool fade);

  const QString& SessionToken() const { return session_token_; }
  const QColor& Colour() const { return colour_; }
  // The drawing as painted so far, 32-bit ARGB at the widget's logical size.
  const QImage& Canvas() const;
  // Where the pen painted since the canvas was last blank (the eraser may have taken some).
  const QRect& PaintedBounds() const;
  float Opacity() const { return opacity_; }
  bool FadeAway() const { return fade_away_; }

  // Without a compositor nothing blends: each pixel then shows either fully (alpha from
  // `threshold` on) or not at all, so antialiased edges do not show dark. 0 turns it off.
  void SetSolidEdges(int threshold);

  // 6 pixels for a pen at rest, 2.5 from 30 pixels per sample on.
  static double WidthForDistance(double d);

  // Scales the 2 s pause and the 100 ms fade steps of canvases created afterwards; for tests
  // that wait for a fade. 1 is the real timing.
  static void SetTimeScaleForTesting(double scale);

 public slots:
  void Clear();

 signals:
  void DrawStartedSignal(const QString& session_token);
  void DrawStoppedSignal(const QString& session_token);
  // Pixels of `area` changed: `added` when paint may have appeared there, else it only went.
  void CanvasChangedSignal(const QRect& area, bool added);
  // Nothing is painted and nothing waits: no stroke in progress, no fade to come. The owner
  // may let the canvas go; a new one behaves the same from the next sample on.
  void EmptiedSignal(const QString& session_token);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void StartOpacityAnimation();
  void DecreaseOpacity();

 private:
  StrokePoint AddStrokePoint(const QPoint& point, bool eraser);
  void DrawDot(const QPointF& p, bool eraser, double w);
  void StrokePath(const QPainterPath& path, bool eraser, double w);
  void FlushStroke();
  void ApplyOpacity();
  QImage BlankCanvas(const QSize& size) const;
  // A hidden widget gets its resize event only when shown: the canvas follows the size as
  // soon as it is used.
  void FollowSize() const;
  void NoteIfEmptied();

  QString session_token_;
  QPointF control_point_;
  QPointF segment_start_;
  double segment_width_ = 0;
  QPointF last_raw_point_;
  QPointF smoothed_position_;
  double width_ = 6;
  bool stroke_is_eraser_ = false;
  bool stroke_ended_ = true;
  float opacity_ = 1.0f;
  QColor colour_;
  mutable QImage canvas_;
  mutable QRect painted_bounds_;
  QTimer fade_delay_timer_;
  QTimer fade_step_timer_;
  QGraphicsOpacityEffect* opacity_effect_ = nullptr;  // owned by the widget once installed
  bool fade_away_ = true;
  int solid_edges_ = 0;
};
