/*
 * Draws small status indicators: a notification badge, a red dot, a progress bar, a spinner and a
 * sparkline. The badge is a styled label, and blinking badges share one list, timer and phase, so
 * changes to the list are followed by KeepTimer, which starts or stops the timer. The other
 * widgets paint themselves from stored values, which their setters change before asking for a
 * repaint. The progress bar and the spinner are driven by endless property animations that run
 * only while there is something to see.
 */
#include "gui/toolkit/indicators.h"

#include <algorithm>

#include <QFile>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/on-screen-watch.h"

namespace {

// Shared by every badge; touched on the GUI thread only.
QList<NotificationBadgeWidget*> blinkingBadges;
// Null outside InitBlinking and ReleaseBlinking; KeepTimer relies on that to do nothing then.
QTimer* blinkTimer = nullptr;
// Holds the phase the next BlinkStep will show, because each step applies it first and flips it
// afterwards.
bool blinkPhaseOn = true;

constexpr int kDot = 6;
constexpr int kPillHeight = 14;

QColor PaletteQColor(PaletteColor color) { return QColor(ColorManager::Instance()->Color(color)); }

QVBoxLayout* CentredLayout(QWidget* owner) {
  auto* layout = new QVBoxLayout(owner);
  layout->setAlignment(Qt::AlignCenter);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

}  // namespace

// ---- Badge ----------------------------------------------------------------------------------

NotificationBadgeWidget::NotificationBadgeWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "NotificationBadgeWidget: create";
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kDot, kDot);
  container_ = new QWidget(this);
  container_->setAttribute(Qt::WA_TranslucentBackground);
  container_->setFixedSize(kDot, kDot);
  label_ = new QLabel(container_);
  label_->setAlignment(Qt::AlignCenter);
  label_->setFixedSize(kDot, kDot);
  // Stays hidden until StartBlinking or ShowSteady makes the badge active; SetCount alone does not
  // show it.
  label_->hide();
  CentredLayout(container_)->addWidget(label_);
  CentredLayout(this)->addWidget(container_);
  ApplyTheme();
}

NotificationBadgeWidget::~NotificationBadgeWidget() {
  VLOG(kLogVerbose) << "NotificationBadgeWidget: destroy";
  // The list holds plain pointers, so a badge left in it would be used by the next tick after its
  // destruction.
  blinkingBadges.removeAll(this);
}

void NotificationBadgeWidget::ApplyTheme() {
  // Half the height rounds the ends fully: radius 3 for the 6 px dot, 7 for the 14 px pill.
  const QString sheet = ColorManager::Instance()->ResolveTokens(
      QStringLiteral(".QLabel { background-color:@critical; border-radius: %1px; color: white; "
                     "font-size: 10px; font-weight: 600; }")
          .arg(label_->height() / 2));
  // Setting a style sheet re-polishes the label: a list refills its rows' badges at every
  // scroll and keystroke, mostly with the same look.
  if (sheet == label_->styleSheet()) return;
  label_->setStyleSheet(sheet);
}

void NotificationBadgeWidget::SetBadgeSize(int width, int height) {
  if (size() == QSize(width, height)) return;
  // Compared before the resize below, after which the old height is lost. Going from "5" to "12"
  // changes only the width and keeps the sheet.
  const bool rounder = label_->height() != height;
  setFixedSize(width, height);
  container_->setFixedSize(width, height);
  label_->setFixedSize(width, height);
  // The radius follows the height only.
  if (rounder) ApplyTheme();
}

void NotificationBadgeWidget::SetCount(int count) {
  count_ = count;
  if (count == 0) {
    label_->clear();
    SetBadgeSize(kDot, kDot);
  } else {
    // Read as unsigned, so that a negative count also shows "99+".
    const QString text = static_cast<unsigned int>(count) <= 99 ? QString::number(count)
                                                                 : QStringLiteral("99+");
    label_->setText(text);
    // Leaves 4 px on each side of the text, but never less than the pill's height: text 5 px wide
    // gives a 14 px circle, text 12 px wide a 20 px pill.
    const int width = std::max(QFontMetrics(label_->font()).horizontalAdvance(text) + 8, 14);
    SetBadgeSize(width, kPillHeight);
  }
  UpdateVisibility();
}

void NotificationBadgeWidget::UpdateVisibility() {
  // A badge with a number never blinks; only dots do.
  label_->setVisible(active_ && (count_ != 0 || blinkPhaseOn));
}

void NotificationBadgeWidget::BlinkStep() {
  for (NotificationBadgeWidget* badge : blinkingBadges) badge->UpdateVisibility();
  blinkPhaseOn = !blinkPhaseOn;
}

QTimer* NotificationBadgeWidget::BlinkTimer() { return blinkTimer; }

// Keeps the timer running exactly while the list has badges, so call it after changing the list. A
// badge that joins while the timer runs waits for the next tick, which keeps all of them in step.
void NotificationBadgeWidget::KeepTimer() {
  if (!blinkTimer) return;
  if (blinkingBadges.isEmpty()) {
    blinkTimer->stop();
  } else if (!blinkTimer->isActive()) {
    // Dots show at once rather than after the first second.
    blinkPhaseOn = true;
    // Leaves the phase off, so the first timer tick hides the dots and the second shows them
    // again.
    BlinkStep();
    blinkTimer->start();
  }
}

void NotificationBadgeWidget::StartBlinking() {
  active_ = true;
  // Each badge is listed once, however often this is called.
  if (!blinkingBadges.contains(this)) blinkingBadges.append(this);
  KeepTimer();
}

void NotificationBadgeWidget::StopBlinking() {
  active_ = false;
  // Removed before KeepTimer, so that the last badge to leave stops the timer.
  blinkingBadges.removeAll(this);
  KeepTimer();
  // The badge is off the list, so no later tick would hide it.
  label_->hide();
}

void NotificationBadgeWidget::ShowSteady() {
  active_ = true;
  blinkingBadges.removeAll(this);
  KeepTimer();
  label_->show();
}

void NotificationBadgeWidget::InitBlinking() {
  VLOG(kLogInfo) << "NotificationBadgeWidget: initialization of notification badge";
  if (blinkTimer) return;
  // Has no parent, so ReleaseBlinking must delete it. It is not started here; KeepTimer does that
  // once a badge blinks.
  blinkTimer = new QTimer();
  blinkTimer->setInterval(1000);
  blinkTimer->setSingleShot(false);
  QObject::connect(blinkTimer, &QTimer::timeout, [] { BlinkStep(); });
}

void NotificationBadgeWidget::ReleaseBlinking() {
  blinkingBadges.clear();
  if (!blinkTimer) return;
  blinkTimer->stop();
  delete blinkTimer;
  // Lets KeepTimer see that there is no timer, and a later InitBlinking create a new one.
  blinkTimer = nullptr;
}

// ---- Red dot --------------------------------------------------------------------------------

RedDotLabel::RedDotLabel(int diameter, QWidget* parent) : QLabel(parent), diameter_(diameter) {}

// Replaces the label's own painting, so text set on it is not drawn. With a height of 20 and a
// diameter of 8 the circle starts at y = 6.
void RedDotLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(QStringLiteral("#e5484d")));
  painter.drawEllipse(QRectF(0, (height() - diameter_) / 2.0, diameter_, diameter_));
}

// ---- Progress bar ---------------------------------------------------------------------------

ProgressBarWidget::ProgressBarWidget(QWidget* parent) : ThemedWidget(parent) {
  shimmerAnimation_ = new QPropertyAnimation(this, "shimmer", this);
  shimmerAnimation_->setStartValue(0.0);
  shimmerAnimation_->setEndValue(1.6);
  // One loop covers 0 to 1.6, so the highlight takes 1375 ms to cross the fill, followed by a
  // pause of 825 ms.
  shimmerAnimation_->setDuration(2200);
  shimmerAnimation_->setLoopCount(-1);
  shimmerAnimation_->setEasingCurve(QEasingCurve::Linear);
  ApplyTheme();
}

void ProgressBarWidget::ApplyTheme() { update(); }

void ProgressBarWidget::SetShimmer(double shimmer) {
  shimmer_ = shimmer;
  update();
}

void ProgressBarWidget::SetProgress(int value, int maximum) {
  value_ = value;
  maximum_ = maximum;
  UpdateShimmer();
  update();
}

void ProgressBarWidget::showEvent(QShowEvent* event) {
  ThemedWidget::showEvent(event);
  UpdateShimmer();
}

void ProgressBarWidget::hideEvent(QHideEvent* event) {
  ThemedWidget::hideEvent(event);
  UpdateShimmer();
}

// Called whenever visibility or progress changes. A sweep under way is not restarted by new
// progress, and a full bar keeps its highlight, since only a value and a maximum above 0 are asked
// for.
void ProgressBarWidget::UpdateShimmer() {
  const bool wanted = isVisible() && maximum_ > 0 && value_ > 0;
  const bool running = shimmerAnimation_->state() == QAbstractAnimation::Running;
  if (wanted && !running) shimmerAnimation_->start();
  if (!wanted && running) shimmerAnimation_->stop();
}

void ProgressBarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double w = width();
  const double h = height();
  const double r = h / 2;
  painter.setBrush(PaletteQColor(Border));
  painter.drawRoundedRect(QRectF(0, 0, w, h), r, r);
  // Leaves just the empty track, and keeps a maximum of 0 out of the division below.
  if (maximum_ <= 0 || value_ <= 0) return;

  // A value above the maximum fills the bar and no more: 150 of 100 counts as 1.0.
  const double fraction = std::min(1.0, static_cast<double>(value_) / maximum_);
  const double d = w * fraction;
  QPainterPath fill;
  fill.addRoundedRect(QRectF(0, 0, d, h), r, r);
  painter.fillPath(fill, PaletteQColor(Accent));

  // The band crosses the fill while shimmer runs 0..1 and is outside it from 1 to 1.6.
  const double e = std::max(d * 0.35, 24.0);
  // Centre of the band, which is e wide. For a 200 px fill e is 70: shimmer 0 puts the band at -70
  // to 0, 0.5 centres it at 100, and 1 puts it at 200 to 270, just past the fill.
  const double c = (e + d) * shimmer_ - e / 2;
  QLinearGradient band(c - e / 2, 0, c + e / 2, 0);
  band.setColorAt(0.0, QColor(255, 255, 255, 0));
  band.setColorAt(0.5, QColor(255, 255, 255, 110));
  band.setColorAt(1.0, QColor(255, 255, 255, 0));
  // Clips to the rounded fill, or the highlight would show square corners. Outside the band the
  // gradient stays fully transparent, so the whole fill can be painted with it.
  painter.setClipPath(fill);
  painter.fillRect(QRectF(0, 0, d, h), band);
}

// ---- Spinner --------------------------------------------------------------------------------

SpinnerWidget::SpinnerWidget(QWidget* parent) : ThemedWidget(parent) {
  renderer_ = new QSvgRenderer(this);
  rotation_ = new QPropertyAnimation(this, "angle", this);
  rotation_->setStartValue(0.0);
  rotation_->setEndValue(360.0);
  rotation_->setDuration(900);
  rotation_->setLoopCount(-1);
  rotation_->setEasingCurve(QEasingCurve::Linear);
  watch_ = new OnScreenWatch(this);
  // Sync runs again whenever the watch reports a change, so a spinner started out of sight begins
  // to turn once it is on screen.
  connect(watch_, &OnScreenWatch::Changed, this, &SpinnerWidget::Sync);
  ApplyTheme();
}

void SpinnerWidget::Start() {
  started_ = true;
  Sync();
}

void SpinnerWidget::Stop() {
  started_ = false;
  // Stops rather than pauses, so the next Start begins a new turn from 0 instead of resuming.
  rotation_->stop();
}

// Brings the animation in line with started_ and the watch; calling it again without a change does
// nothing. A pause keeps the angle, so the ring goes on from there when it is back in sight.
void SpinnerWidget::Sync() {
  const auto state = rotation_->state();
  if (started_ && watch_->OnScreen()) {
    if (state == QAbstractAnimation::Stopped) rotation_->start();
    if (state == QAbstractAnimation::Paused) rotation_->resume();
  } else if (state == QAbstractAnimation::Running) {
    rotation_->pause();
  }
}

void SpinnerWidget::SetAngle(double angle) {
  angle_ = angle;
  update();
}

void SpinnerWidget::ApplyTheme() {
  // Read when next painted: a spinner hidden before it is ever drawn (a hub tile that shows its
  // avatar at once) never reads its picture.
  picture_stale_ = true;
  update();
}

void SpinnerWidget::LoadPicture() {
  // Cleared before the file is read, so a picture that cannot be opened is not tried again at
  // every frame, only after the next theme change.
  picture_stale_ = false;
  // Recoloured once per scheme, not per frame.
  QFile file(QStringLiteral(":/loading/loading"));
  if (!file.open(QIODevice::ReadOnly)) return;
  QString svg = QString::fromUtf8(file.readAll());
  // The match is exact, letter case included, so both colours must be written here just as they
  // are in the picture.
  svg.replace(QStringLiteral("#7848df"), ColorManager::Instance()->Color(SpinnerArc));
  svg.replace(QStringLiteral("#ddd9fb"), ColorManager::Instance()->Color(SpinnerTrack));
  renderer_->load(svg.toUtf8());
}

void SpinnerWidget::paintEvent(QPaintEvent*) {
  if (picture_stale_) LoadPicture();
  if (!renderer_->isValid()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, height() / 2.0);
  // Moves the origin to the centre for the rotation and back again; otherwise the ring would swing
  // around the top left corner.
  painter.translate(centre);
  painter.rotate(angle_);
  painter.translate(-centre);
  renderer_->render(&painter, QRectF(0, 0, width(), height()));
}

// ---- Sparkline ------------------------------------------------------------------------------

SparklineWidget::SparklineWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedHeight(54);
}

void SparklineWidget::SetSamples(const std::vector<double>& samples, double ceiling) {
  samples_ = samples;
  ceiling_ = ceiling;
  update();
}

void SparklineWidget::SetColors(const QColor& line, const QColor& baseline) {
  lineColor_ = line;
  baselineColor_ = baseline;
  update();
}

void SparklineWidget::SetThresholds(const std::vector<SparklineThreshold>& thresholds) {
  thresholds_ = thresholds;
  update();
}

void SparklineWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Keeps room for the line's thickness at the edges: of 54 px the chart uses y = 2 to 53, a
  // height of 51.
  const QRectF chart = QRectF(rect()).adjusted(0, 2, 0, -1);
  painter.setPen(QPen(baselineColor_, 1.0, Qt::SolidLine));
  painter.drawLine(QPointF(chart.left(), chart.bottom()), QPointF(chart.right(), chart.bottom()));
  if (samples_.empty()) return;

  double scale = ceiling_;
  // With a largest sample of 50 the scale is 60, so the peak reaches five sixths of the chart's
  // height.
  if (scale <= 0) scale = *std::max_element(samples_.begin(), samples_.end()) * 1.2;
  // Reached when no sample is above 0; prevents a division by zero in y.
  if (scale <= 0) scale = 1.0;
  // Values above the scale stick to the top; negative ones go below the bottom.
  const auto y = [&](double v) { return chart.bottom() - chart.height() * std::min(scale, v) / scale; };

  for (const SparklineThreshold& threshold : thresholds_) {
    // y() would clamp such a level to the top edge and draw it at a wrong value.
    if (threshold.value > scale) continue;
    QPen dashed(threshold.colour, 1.0, Qt::CustomDashLine);
    dashed.setDashPattern({3, 3});
    painter.setPen(dashed);
    const double level = y(threshold.value);
    painter.drawLine(QPointF(chart.left(), level), QPointF(chart.right(), level));
  }

  QPainterPath line(QPointF(chart.left(), y(samples_[0])));
  if (samples_.size() == 1) {
    // A single sample becomes a level line, as the step below would divide by zero.
    line.lineTo(chart.right(), y(samples_[0]));
  } else {
    // The first and last samples sit on the chart's edges: 5 samples on 200 px are 50 px apart.
    const double step = chart.width() / static_cast<double>(samples_.size() - 1);
    for (size_t i = 1; i < samples_.size(); ++i) line.lineTo(chart.left() + i * step, y(samples_[i]));
  }
  // The copy is closed down to the baseline for filling, while `line` stays open so that its
  // stroke does not run along the sides and bottom.
  QPainterPath area = line;
  area.lineTo(line.currentPosition().x(), chart.bottom());
  area.lineTo(chart.left(), chart.bottom());
  area.closeSubpath();
  QColor areaColor = lineColor_;
  areaColor.setAlphaF(0.14f);
  // Filled before the line is drawn, so the line lies on top at full strength.
  painter.fillPath(area, areaColor);
  painter.setPen(QPen(lineColor_, 1.5, Qt::SolidLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(line);
}
