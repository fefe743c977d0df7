/*
 * Turns pointer samples into strokes on a bitmap and shows it under one common opacity. The first
 * sample paints a dot; each later one paints a curve that stops halfway to the newest control
 * point, and FlushStroke draws the open rest when the stroke ends or the tool changes. With fading
 * on, every sample restarts the delay timer; its timeout ends the stroke and starts the step
 * timer, which lowers the opacity until the drawing is cleared. Once nothing is painted or
 * pending, the owner is told.
 */
#include "gui/overlays/annotation-widget.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kFadeDelayMs = 2000;
constexpr int kFadeStepMs = 100;
constexpr float kFadeStep = 0.05f;
constexpr double kEraserWidth = 50;
constexpr double kWidthFollow = 0.3;     // of the gap to the speed's width, per sample
constexpr double kPositionFollow = 0.4;  // of the distance to the sample, per sample

std::atomic<double> time_scale{1.0};

int Scaled(int ms) {
  // At least 1 ms, since a QTimer with interval 0 fires on every pass of the event loop.
  return std::max(1, static_cast<int>(std::lround(ms * time_scale.load())));
}

}  // namespace

void AnnotationWidget::SetTimeScaleForTesting(double scale) { time_scale.store(scale); }

double AnnotationWidget::WidthForDistance(double d) {
  // A distance of 15 gives 6 - 0.5 * 3.5 = 4.25; the factor is held between 0 and 1.
  return 6 - std::min(1.0, std::max(0.0, d / 30)) * 3.5;
}

AnnotationWidget::AnnotationWidget(const QString& session_token, const QColor& colour,
                                   bool fade_away, QWidget* parent)
    : QWidget(parent), session_token_(session_token), colour_(colour), fade_away_(fade_away) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  canvas_ = BlankCanvas(size());
  fade_delay_timer_.setSingleShot(true);
  fade_delay_timer_.setTimerType(Qt::PreciseTimer);
  fade_delay_timer_.setInterval(Scaled(kFadeDelayMs));
  connect(&fade_delay_timer_, &QTimer::timeout, this, &AnnotationWidget::StartOpacityAnimation);
  fade_step_timer_.setInterval(Scaled(kFadeStepMs));
  connect(&fade_step_timer_, &QTimer::timeout, this, &AnnotationWidget::DecreaseOpacity);
  opacity_ = 1.0f;
  show();
  opacity_effect_ = new QGraphicsOpacityEffect(this);
  opacity_effect_->setOpacity(opacity_);
  setGraphicsEffect(opacity_effect_);
}

AnnotationWidget::~AnnotationWidget() = default;

QImage AnnotationWidget::BlankCanvas(const QSize& size) const {
  QImage canvas(size.expandedTo(QSize(0, 0)), QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  return canvas;
}

const QImage& AnnotationWidget::Canvas() const {
  FollowSize();
  return canvas_;
}

const QRect& AnnotationWidget::PaintedBounds() const {
  FollowSize();
  return painted_bounds_;
}

void AnnotationWidget::FollowSize() const {
  // A size change discards the drawing instead of scaling it. The check runs from const accessors
  // too, hence the mutable members and the cast for the signal.
  if (canvas_.size() == size()) return;
  canvas_ = BlankCanvas(size());
  painted_bounds_ = QRect();
  emit const_cast<AnnotationWidget*>(this)->CanvasChangedSignal(rect(), false);
}

AnnotationWidget::StrokePoint AnnotationWidget::Draw(const QPoint& point) {
  return AddStrokePoint(point, false);
}

AnnotationWidget::StrokePoint AnnotationWidget::Erase(const QPoint& point) {
  return AddStrokePoint(point, true);
}

AnnotationWidget::StrokePoint AnnotationWidget::AddStrokePoint(const QPoint& point, bool eraser) {
  FollowSize();
  // Starting a running timer restarts it, so samples of pen or eraser less than the delay apart
  // keep the fade from beginning.
  if (fade_away_) fade_delay_timer_.start();
  const QPointF p(point);
  if (stroke_ended_) {
    // A new stroke during a fade brings the whole remaining drawing back to full opacity, as one
    // effect covers the widget.
    fade_step_timer_.stop();
    opacity_ = 1.0f;
    ApplyOpacity();
    smoothed_position_ = p;
    width_ = WidthForDistance(0);
    const double w = eraser ? kEraserWidth : width_;
    DrawDot(p, eraser, w);
    stroke_ended_ = false;
    stroke_is_eraser_ = eraser;
    // All three points start on the dot, which makes the first curve a straight line out of it.
    last_raw_point_ = control_point_ = segment_start_ = p;
    segment_width_ = w;
    emit DrawStartedSignal(session_token_);
    return {p, w};
  }
  if (eraser != stroke_is_eraser_) {
    // The open half segment belongs to the old tool.
    FlushStroke();
    // The flush ended at the control point, so the new tool goes on from there. Smoothing restarts
    // because eraser samples do not update it: the pen would otherwise be pulled back to where it
    // last drew.
    segment_start_ = control_point_;
    smoothed_position_ = control_point_;
    width_ = 6;
  }
  double w;
  QPointF q;
  if (!eraser) {
    const double d = QLineF(last_raw_point_, p).length();
    // From width 6, a sample 30 pixels away has the target 2.5 and gives 6 + (2.5 - 6) * 0.3 =
    // 4.95, so the width changes gradually.
    width_ = width_ + (WidthForDistance(d) - width_) * kWidthFollow;
    w = width_;
    // A pen at x = 100 with a sample at 110 moves to 104; the line trails the pointer and evens
    // out jitter.
    smoothed_position_ = smoothed_position_ + (p - smoothed_position_) * kPositionFollow;
    q = smoothed_position_;
  } else {
    w = kEraserWidth;
    q = p;
  }
  // Curves join at midpoints between control points, where neighbours share a tangent, so the
  // stroke has no corners.
  const QPointF m((control_point_ + q) * 0.5);
  QPainterPath path(segment_start_);
  path.quadTo(control_point_, m);
  StrokePath(path, eraser, w);
  stroke_is_eraser_ = eraser;
  last_raw_point_ = p;
  control_point_ = q;
  segment_start_ = m;
  segment_width_ = w;
  return {q, w};
}

namespace {

void PreparePainter(QPainter& painter, const QColor& colour, bool eraser, double w) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QBrush(colour), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Clear mode makes the covered pixels transparent whatever the pen's colour.
  if (eraser) painter.setCompositionMode(QPainter::CompositionMode_Clear);
}

// Grown by the full width although a stroke reaches only half of it beyond its path, which leaves
// room for antialiased edges.
QRect Touched(const QRectF& bounds, double w) {
  return bounds.adjusted(-w, -w, w, w).toAlignedRect();
}

}  // namespace

void AnnotationWidget::DrawDot(const QPointF& p, bool eraser, double w) {
  {
    // The inner scope ends the painter before the signal, so a listener may read the canvas.
    QPainter painter(&canvas_);
    PreparePainter(painter, colour_, eraser, w);
    painter.drawPoint(p);
  }
  const QRect touched = Touched(QRectF(p, QSizeF(0, 0)), w);
  // Erasing never shrinks the bounds. A drawing rubbed out completely still counts as painted
  // until Clear.
  if (!eraser) painted_bounds_ |= touched & rect();
  update(touched);
  emit CanvasChangedSignal(touched, !eraser);
}

void AnnotationWidget::StrokePath(const QPainterPath& path, bool eraser, double w) {
  {
    QPainter painter(&canvas_);
    PreparePainter(painter, colour_, eraser, w);
    painter.drawPath(path);
  }
  const QRect touched = Touched(path.boundingRect(), w);
  if (!eraser) painted_bounds_ |= touched & rect();
  update(touched);
  emit CanvasChangedSignal(touched, !eraser);
}

void AnnotationWidget::FlushStroke() {
  if (stroke_ended_) return;
  QPainterPath path(segment_start_);
  path.lineTo(control_point_);
  StrokePath(path, stroke_is_eraser_, segment_width_);
}

void AnnotationWidget::EndStroke() {
  FlushStroke();
  control_point_ = QPointF(0, 0);
  segment_start_ = QPointF(0, 0);
  // Set before the check, which takes an open stroke as a reason to keep the canvas.
  stroke_ended_ = true;
  NoteIfEmptied();
}

void AnnotationWidget::SetFadeAway(bool fade) {
  if (fade == fade_away_) return;
  if (fade) {
    // The delay counts from the switch, not from the last sample.
    fade_delay_timer_.start();
  } else {
    fade_delay_timer_.stop();
    fade_step_timer_.stop();
    opacity_ = 1.0f;
    ApplyOpacity();
  }
  fade_away_ = fade;
  // Switching off may have stopped the timer that was all an empty canvas waited for.
  NoteIfEmptied();
}

void AnnotationWidget::SetSolidEdges(int threshold) {
  if (threshold == solid_edges_) return;
  solid_edges_ = threshold;
  update();
}

void AnnotationWidget::Clear() {
  FollowSize();
  canvas_.fill(Qt::transparent);
  // Only what was painted needs repainting and rescanning.
  const QRect painted = painted_bounds_;
  // Reset before the signal, so listeners already find empty bounds.
  painted_bounds_ = QRect();
  update(painted);
  emit CanvasChangedSignal(painted, false);
  // Clear leaves the timers running. If a fade is still to come, nothing is reported now, and the
  // Clear at the end of that fade does it.
  NoteIfEmptied();
}

void AnnotationWidget::NoteIfEmptied() {
  if (painted_bounds_.isEmpty() && stroke_ended_ && !fade_delay_timer_.isActive() &&
      !fade_step_timer_.isActive())
    emit EmptiedSignal(session_token_);
}

void AnnotationWidget::StartOpacityAnimation() {
  // Fading from here on: closing the stroke does not empty the canvas before the stop is said.
  fade_step_timer_.start();
  EndStroke();
  emit DrawStoppedSignal(session_token_);
}

void AnnotationWidget::DecreaseOpacity() {
  // From full opacity this takes about 20 steps, some 2 s at normal scale. Rounding can leave a
  // tiny rest, hence the test for at most 0.
  opacity_ = opacity_ - kFadeStep;
  ApplyOpacity();
  if (opacity_ <= 0.0f) {
    // Stopped before Clear, whose check would otherwise see a fade still running.
    fade_step_timer_.stop();
    Clear();
  }
}

void AnnotationWidget::ApplyOpacity() {
  if (opacity_effect_) opacity_effect_->setOpacity(std::max(0.0f, opacity_));
}

void AnnotationWidget::paintEvent(QPaintEvent* event) {
  FollowSize();
  QPainter painter(this);
  // Rectangle by rectangle: strokes of several participants far apart make a region whose
  // bounding rectangle is most of the screen.
  for (const QRect& exposed : event->region()) {
    // Outside what the pen painted every pixel is transparent.
    const QRect r = exposed & painted_bounds_;
    if (r.isEmpty()) continue;
    if (solid_edges_ <= 0) {
      painter.drawImage(r, canvas_, r);
      continue;
    }
    // Works on a copy, so the canvas keeps its soft edges for when the threshold is turned off.
    QImage part = canvas_.copy(r);
    for (int y = 0; y < part.height(); ++y) {
      auto* line = reinterpret_cast<uint32_t*>(part.scanLine(y));
      for (int x = 0; x < part.width(); ++x) {
        // The top byte is alpha. With a threshold of 128, alpha 200 becomes 255 and alpha 90
        // becomes fully transparent; the colour bits need no rescaling because the format is not
        // premultiplied.
        const bool shows = static_cast<int>(line[x] >> 24) >= solid_edges_;
        line[x] = shows ? (line[x] | 0xFF000000u) : 0u;
      }
    }
    painter.drawImage(r, part);
  }
}

void AnnotationWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FollowSize();
}
