#include "gui/viewer/cursor-overlay.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "common/foundation/images/cursor-images.h"
#include "gui/overlays/mouse-widget.h"
#include "gui/overlays/spotlight-widget.h"
#include "gui/toolkit/font-manager.h"

namespace {

constexpr int kRepaintMs = 33;
constexpr qint64 kSpotlightLifeMs = 1199;
constexpr qint64 kRippleFrameMs = 50;
constexpr qint64 kDrawingHoldMs = 2000;
constexpr qint64 kDrawingFadeMs = 2000;
constexpr qint64 kLabelHoldMs = 1000;
constexpr qint64 kLabelFadeMs = 500;
constexpr double kDrawWidth = 5;
constexpr double kEraseWidth = 50;
// A peer's tiny or huge "width" must not make pictures of any size.
constexpr double kMinimumScale = 1.0 / 32;
constexpr double kMaximumScale = 32;

const char kAlwaysDisplay[] = "always_display_cursors";
const char kAlwaysHide[] = "always_hide_cursors";
const char kCursorIcon[] = ":/control/cursor";

bool SamePosition(double a, double b) {
  if (a == 0 || b == 0) return std::abs(a - b) <= 1e-12;
  return qFuzzyCompare(a, b);
}

bool Inside(double x, double y) { return x >= 0 && x <= 1 && y >= 0 && y <= 1; }

int RoundedSide(double value) {
  const double rounded = std::round(value);
  if (!(rounded > 0)) return 0;
  return rounded >= INT_MAX ? INT_MAX : static_cast<int>(rounded);
}

}  // namespace

QImage CursorOverlay::PictureCache::Find(const QString& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return QImage();
  it->used = ++uses_;
  return it->picture;
}

void CursorOverlay::PictureCache::Insert(const QString& key, const QImage& picture) {
  if (entries_.size() >= kCapacity && !entries_.contains(key)) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.used < b.used; });
    entries_.erase(oldest);
  }
  entries_.insert(key, Entry{picture, ++uses_});
}

CursorOverlay::CursorOverlay(QWidget* parent) : QWidget(parent) {
  InitOverlayResources();
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  if (parent) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
  elapsed_.start();
  repaintTimer_.setInterval(kRepaintMs);
  connect(&repaintTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  raise();
  show();
}

CursorOverlay::~CursorOverlay() = default;

void CursorOverlay::SetClock(Clock clock) { clock_ = std::move(clock); }

qint64 CursorOverlay::Now() const { return clock_ ? clock_() : elapsed_.elapsed(); }

void CursorOverlay::StartTimer() {
  if (!repaintTimer_.isActive()) repaintTimer_.start();
}

bool CursorOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}

void CursorOverlay::SetCursors(const std::vector<RemoteCursor>& cursors) {
  if (cursors.empty() && cursors_.empty()) return;
  const qint64 now = Now();
  QMap<QString, qint64> times;
  for (const RemoteCursor& cursor : cursors) {
    qint64 time = now;
    const auto stored =
        std::find_if(cursors_.begin(), cursors_.end(),
                     [&cursor](const RemoteCursor& c) { return c.token == cursor.token; });
    if (stored != cursors_.end() && SamePosition(stored->x, cursor.x) &&
        SamePosition(stored->y, cursor.y) && lastMoveTimes_.contains(cursor.token)) {
      time = lastMoveTimes_.value(cursor.token);
    }
    times.insert(cursor.token, time);
  }
  lastMoveTimes_ = times;
  cursors_ = cursors;
  if (!cursors_.empty() || !spotlights_.empty() || !layers_.isEmpty()) {
    StartTimer();
  } else {
    repaintTimer_.stop();
  }
  raise();
  update();
}

void CursorOverlay::SetNamesMode(const QString& mode) {
  if (mode == namesMode_) return;
  namesMode_ = mode;
  update();
}

void CursorOverlay::SetRemoteWidth(double width) {
  if (width == remoteWidth_) return;
  remoteWidth_ = width;
  update();
}

void CursorOverlay::SetFrameRect(const QRect& rect) {
  if (rect == frameRect_) return;
  frameRect_ = rect;
  update();
}

void CursorOverlay::AddSpotlights(const std::vector<RemoteSpotlight>& spotlights) {
  if (spotlights.empty()) return;
  const qint64 now = Now();
  for (const RemoteSpotlight& s : spotlights) spotlights_.push_back({s.x, s.y, s.right, now});
  StartTimer();
  raise();
  update();
}

void CursorOverlay::SetDrawing(const std::vector<DrawingPoint>& points, bool fades) {
  if (points.empty() && fades == fades_) return;
  const qint64 now = Now();
  if (fades && !fades_) {
    for (DrawingLayer& layer : layers_) layer.lastActivity = now;
  }
  fades_ = fades;
  for (const DrawingPoint& point : points) {
    if (point.op == QLatin1String("clear_all")) {
      layers_.clear();
    } else if (point.token.isEmpty()) {
      continue;
    } else if (point.op == QLatin1String("clear")) {
      layers_.remove(point.token);
    } else if (point.op == QLatin1String("stop")) {
      auto it = layers_.find(point.token);
      if (it != layers_.end()) it->open = false;
    } else if (point.op == QLatin1String("draw") || point.op == QLatin1String("erase")) {
      AddPoint(point, now);
    }
  }
  if (!layers_.isEmpty()) StartTimer();
  update();
}

void CursorOverlay::AddPoint(const DrawingPoint& point, qint64 now) {
  const bool eraser = point.op == QLatin1String("erase");
  const double width = point.width > 0 ? point.width : (eraser ? kEraseWidth : kDrawWidth);
  DrawingLayer& layer = layers_[point.token];
  if (point.color.isValid()) layer.color = point.color;
  const QPointF at(point.x, point.y);
  if (!layer.open) {
    layer.strokes.push_back({eraser, {at}, {width}, true});
    layer.open = true;
  } else if (!layer.strokes.empty() && layer.strokes.back().eraser == eraser) {
    layer.strokes.back().points.append(at);
    layer.strokes.back().widths.push_back(width);
  } else {
    DrawingStroke stroke{eraser, {}, {}, false};
    if (!layer.strokes.empty() && !layer.strokes.back().points.isEmpty()) {
      // The line goes on from where the other kind stopped.
      stroke.points.append(layer.strokes.back().points.back());
      stroke.widths.push_back(width);
    }
    stroke.points.append(at);
    stroke.widths.push_back(width);
    layer.strokes.push_back(std::move(stroke));
  }
  layer.lastActivity = now;
  layer.dirty = true;
}

bool CursorOverlay::AgeSpotlights(qint64 now) {
  std::erase_if(spotlights_,
                [now](const Spotlight& s) { return now - s.arrived > kSpotlightLifeMs; });
  return !spotlights_.empty();
}

bool CursorOverlay::AgeLayers(qint64 now) {
  if (!fades_) return false;
  bool alive = false;
  for (auto it = layers_.begin(); it != layers_.end();) {
    const qint64 age = now - it->lastActivity;
    if (age >= kDrawingHoldMs + kDrawingFadeMs) {
      it = layers_.erase(it);
      continue;
    }
    if (age >= kDrawingHoldMs) it->open = false;
    alive = true;
    ++it;
  }
  return alive;
}

double CursorOverlay::LayerOpacityAt(const DrawingLayer& layer, qint64 now) const {
  if (!fades_) return 1.0;
  const double t = static_cast<double>(now - kDrawingHoldMs - layer.lastActivity);
  if (t <= 0) return 1.0;
  return std::max(0.0, 1.0 - t / kDrawingFadeMs);
}

double CursorOverlay::LabelOpacityAt(const QString& token, qint64 now) const {
  if (namesMode_ == QLatin1String(kAlwaysHide)) return 0;
  if (namesMode_ == QLatin1String(kAlwaysDisplay)) return 1;
  const double t = static_cast<double>(now - lastMoveTimes_.value(token, 0));
  if (t <= kLabelHoldMs) return 1;
  if (t - kLabelHoldMs >= kLabelFadeMs) return 0;
  return 1 - (t - kLabelHoldMs) / kLabelFadeMs;
}

double CursorOverlay::OverlayScale() const {
  const QRect frame = EffectiveFrame();
  if (!(frame.width() > 0 && remoteWidth_ > 0)) return 1.0;
  return std::clamp(frame.width() / remoteWidth_, kMinimumScale, kMaximumScale);
}

QRect CursorOverlay::EffectiveFrame() const { return frameRect_.isValid() ? frameRect_ : rect(); }

double CursorOverlay::RenderScale(double scale) const {
  return std::max(0.25, std::ceil(devicePixelRatioF() * scale * 4) / 4);
}

QImage CursorOverlay::TintedIcon(const QString& path, const QColor& color, double scale) {
  const double r = RenderScale(scale);
  const QString key = path + QLatin1Char('|') + color.name(QColor::HexRgb) + QLatin1Char('|') +
                      QString::number(r);
  QImage picture = iconCache_.Find(key);
  if (picture.isNull()) {
    picture = CursorImages::RenderSvgWithColor(path, color, r);
    if (picture.isNull()) return picture;
    iconCache_.Insert(key, picture);
  }
  return CursorImages::ImageWithScale(picture, scale);
}

QImage CursorOverlay::Ripple(bool right, int frame, double scale) {
  const double r = RenderScale(scale);
  const QString key = QString::number(right) + QLatin1Char('|') + QString::number(frame) +
                      QLatin1Char('|') + QString::number(r);
  QImage picture = rippleCache_.Find(key);
  if (picture.isNull()) {
    picture = SpotlightWidget::RenderClickRipple(right, frame, r);
    rippleCache_.Insert(key, picture);
  }
  return CursorImages::ImageWithScale(picture, scale);
}

void CursorOverlay::RenderLayer(DrawingLayer& layer, const QRect& frame, double scale) {
  const double d = devicePixelRatioF();
  if (!layer.dirty && frame.size() == layer.renderedSize && scale == layer.renderedScale &&
      layer.picture.devicePixelRatio() == d) {
    return;
  }
  layer.picture = QImage(RoundedSide(frame.width() * d), RoundedSide(frame.height() * d),
                         QImage::Format_ARGB32_Premultiplied);
  layer.picture.setDevicePixelRatio(d);
  layer.picture.fill(Qt::transparent);
  layer.renderedSize = frame.size();
  layer.renderedScale = scale;
  layer.dirty = false;
  if (layer.picture.isNull()) return;

  QPainter painter(&layer.picture);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const DrawingStroke& stroke : layer.strokes) {
    const int n = static_cast<int>(stroke.points.size());
    if (n == 0) continue;
    painter.setCompositionMode(stroke.eraser ? QPainter::CompositionMode_Clear
                                             : QPainter::CompositionMode_SourceOver);
    auto at = [&](int i) {
      return QPointF(frame.width() * stroke.points[i].x(), frame.height() * stroke.points[i].y());
    };
    auto pen = [&](int i) {
      const double width =
          i < static_cast<int>(stroke.widths.size()) ? stroke.widths[i] : kDrawWidth;
      return QPen(layer.color, width * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    };
    painter.setBrush(Qt::NoBrush);
    if (stroke.startsWithDot) {
      painter.setPen(pen(0));
      painter.drawPoint(at(0));
    }
    QPointF previous = at(0);
    for (int i = 1; i < n; ++i) {
      const QPointF middle = (at(i - 1) + at(i)) / 2;
      QPainterPath path(previous);
      path.quadTo(at(i - 1), middle);
      painter.setPen(pen(i));
      painter.drawPath(path);
      previous = middle;
    }
    if (n > 1) {
      painter.setPen(pen(n - 1));
      painter.drawLine(previous, at(n - 1));
    }
  }
}

void CursorOverlay::paintEvent(QPaintEvent*) {
  const qint64 now = Now();
  const bool spotlightsAlive = AgeSpotlights(now);
  const bool layersAlive = AgeLayers(now);
  if (cursors_.empty() && !spotlightsAlive && layers_.isEmpty()) {
    repaintTimer_.stop();
    return;
  }
  const QRect frame = EffectiveFrame();
  const double scale = OverlayScale();
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

  for (DrawingLayer& layer : layers_) {
    RenderLayer(layer, frame, scale);
    painter.setOpacity(LayerOpacityAt(layer, now));
    painter.drawImage(frame.topLeft(), layer.picture);
  }
  painter.setOpacity(1.0);

  for (const Spotlight& spotlight : spotlights_) {
    if (!Inside(spotlight.x, spotlight.y)) continue;
    const int frameNumber = static_cast<int>(std::min<qint64>(3, (now - spotlight.arrived) /
                                                                     kRippleFrameMs));
    const QImage ripple = Ripple(spotlight.right, frameNumber, scale);
    const QSizeF size = ripple.deviceIndependentSize();
    const QPointF centre(frame.x() + frame.width() * spotlight.x,
                         frame.y() + frame.height() * spotlight.y);
    painter.drawImage(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size),
                      ripple);
  }

  QFont font = FontManager::RegularFont(14);
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * scale);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
  }
  painter.setFont(font);

  bool labelFading = false;
  for (const RemoteCursor& cursor : cursors_) {
    PaintCursor(painter, cursor, frame, scale, now, &labelFading);
  }
  if (!labelFading && !spotlightsAlive && !layersAlive) repaintTimer_.stop();
}

void CursorOverlay::PaintCursor(QPainter& painter, const RemoteCursor& cursor, const QRect& frame,
                                double scale, qint64 now, bool* labelFading) {
  if (!Inside(cursor.x, cursor.y)) return;
  const QPointF anchor(frame.x() + frame.width() * cursor.x,
                       frame.y() + frame.height() * cursor.y);
  QImage picture;
  QPointF hotspot;
  const QString toolIcon = CursorImages::DrawToolIconPath(cursor.tool);
  if (!toolIcon.isEmpty()) {
    picture = TintedIcon(toolIcon, cursor.color, scale);
    const QImage plain = CursorImages::ImageWithScale(picture, 1 / scale);
    hotspot = CursorImages::DrawToolHotspot(cursor.tool, plain) * scale;
  } else if (!cursor.image.isNull()) {
    picture = CursorImages::ImageWithScale(cursor.image, scale);
    hotspot = cursor.hotspot * scale;
  } else {
    picture = TintedIcon(QString::fromLatin1(kCursorIcon), cursor.color, scale);
  }
  const double opacity = cursor.active ? 1.0 : 0.5;
  const QSizeF size = picture.deviceIndependentSize();
  painter.setOpacity(opacity);
  if (!picture.isNull()) painter.drawImage(QRectF(anchor - hotspot, size), picture);

  const double label = LabelOpacityAt(cursor.token, now);
  if (label > 0 && namesMode_ != QLatin1String(kAlwaysDisplay)) *labelFading = true;
  if (!cursor.name.isEmpty() && label > 0) {
    const QFontMetricsF metrics(painter.font());
    const QRectF box(anchor.x() - hotspot.x() + size.width() + 2 * scale,
                     anchor.y() - hotspot.y() + size.height() + 5 * scale,
                     metrics.boundingRect(cursor.name).width() + 12 * scale,
                     metrics.height() + 12 * scale);
    QPainterPath rounded;
    rounded.addRoundedRect(box.adjusted(scale, scale, -scale, -scale), 10 * scale, 10 * scale);
    painter.setOpacity(label * opacity);
    painter.setPen(QPen(cursor.color, 2 * scale, Qt::SolidLine));
    painter.setBrush(QColor(64, 64, 64));
    painter.drawPath(rounded);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, cursor.name);
  }
  painter.setOpacity(1.0);
}

std::vector<CursorOverlay::DrawingStroke> CursorOverlay::Strokes(const QString& token) const {
  const auto it = layers_.find(token);
  return it == layers_.end() ? std::vector<DrawingStroke>() : it->strokes;
}

bool CursorOverlay::LayerOpen(const QString& token) const {
  const auto it = layers_.find(token);
  return it != layers_.end() && it->open;
}

double CursorOverlay::LabelOpacity(const QString& token) const {
  return LabelOpacityAt(token, Now());
}

double CursorOverlay::LayerOpacity(const QString& token) const {
  const auto it = layers_.find(token);
  return it == layers_.end() ? 0 : LayerOpacityAt(*it, Now());
}
