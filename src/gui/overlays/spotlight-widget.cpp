/*
 * Runs the timeline of a click ripple and draws its pictures from an SVG sprite. StartTimeline
 * draws frame 0 and starts the timer; each timeout enters ChangeImage, which steps through frames
 * 1 to 3, holds the last and then emits the finished signal. Hiding and deleting the widget are
 * left to whoever receives that signal.
 */
#include "gui/overlays/spotlight-widget.h"

#include <cmath>

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTimer>

#include "common/foundation/log-message.h"
#include "common/media/sound-effects.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/overlays/mouse-widget.h"
#include "gui/toolkit/color-manager.h"

SpotlightWidget::SpotlightWidget(const QString& session_token, int btn, QWidget* parent,
                                 double /*x*/, double /*y*/)
    : QLabel(parent), session_token_(session_token) {
  VLOG(kLogVerbose) << "SpotlightWidget: create";
  InitOverlayResources();
  if (btn == 1) {
    button_ = QStringLiteral("left");
  } else if (btn == 3) {
    button_ = QStringLiteral("right");
  } else {
    VLOG(kLogError) << "SpotLightWidget: invalid button " << btn << ", considering as left";
    button_ = QStringLiteral("left");
  }
  timer_ = new QTimer(this);
  timer_->setSingleShot(false);
  timer_->setInterval(kFrameMs);
  connect(timer_, &QTimer::timeout, this, &SpotlightWidget::ChangeImage);
}

SpotlightWidget::~SpotlightWidget() { VLOG(kLogVerbose) << "SpotlightWidget: destroy"; }

void SpotlightWidget::SetExcludedFromCapture(bool excluded) {
  SetWindowCaptureExcluded(winId(), excluded);
}

void SpotlightWidget::StartTimeline() {
  frame_ = 0;
  DrawFrame(0);
  // The hold of an earlier run leaves the timer at kHoldMs, so a replay needs the short interval
  // set again.
  timer_->setInterval(kFrameMs);
  timer_->start();
}

void SpotlightWidget::PlayHidden() { StartTimeline(); }

void SpotlightWidget::ChangeImage() {
  if (frame_ < 3) {
    ++frame_;
    DrawFrame(frame_);
  } else if (frame_ == 3) {
    // Frame 3 came at 150 ms and this tick is at 200 ms. The value 4 only marks the hold, with
    // nothing drawn; the next tick, 1000 ms later, ends the ripple.
    frame_ = 4;
    timer_->start(kHoldMs);
  } else {
    timer_->stop();
    emit SpotlightMovieFinishedSignal(session_token_);
  }
}

void SpotlightWidget::DrawFrame(int frame) {
  const bool right = button_ == QLatin1String("right");
  setPixmap(QPixmap::fromImage(RenderClickRipple(right, frame, devicePixelRatioF())));
}

void SpotlightWidget::PlayClickSound() {
  if (!ConfigManager::Instance()->BoolSetting("misc", "spotlight_with_sound")) return;
  SoundEffects::Instance()->Play(button_ == QLatin1String("right")
                                     ? SoundEffects::SpotlightRight
                                     : SoundEffects::SpotlightLeft,
                                 false);
}

QImage SpotlightWidget::RenderClickRipple(bool right, int frame, double ratio) {
  InitOverlayResources();
  // Written as a negation so that NaN fails it too; the finite check catches infinity.
  if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1.0;
  QByteArray text;
  QFile file(QString::fromLatin1(kRipple));
  if (file.open(QIODevice::ReadOnly)) text = file.readAll();
  const QString colour = ColorManager::Instance()->Color(right ? PaletteColor::Critical
                                                               : PaletteColor::Accent);
  text.replace("#000000", colour.toUtf8());
  QSvgRenderer renderer(text);

  // At ratio 1.25 the image is 45 pixels a side, yet painting stays in 36 logical units because
  // the image carries the ratio.
  const int side = static_cast<int>(std::lround(kSide * ratio));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  // A sprite that cannot be read or parsed leaves the image fully transparent.
  if (renderer.isValid()) {
    // The frames lie side by side: frame 2 is the square from x = 72 to 108.
    renderer.setViewBox(QRectF(kSide * frame, 0, kSide, kSide));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, kSide, kSide));
  }
  return image;
}
