/*
 * Paints other people's pointers, click ripples, freehand drawings and name labels over the parent
 * widget, without taking its mouse input. Positions come in as fractions from 0 to 1 and are
 * mapped to the frame rectangle at paint time, so a resize needs no new data. The methods that
 * bring content stamp it with a time, start a 33 ms repaint timer and ask for a repaint;
 * paintEvent drops what is too old, draws the rest and stops the timer once nothing changes by
 * itself. Icons and ripples are cached, and each drawing layer keeps a picture that grows as
 * points arrive.
 */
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
  // qFuzzyCompare is relative to the smaller value, so against 0 it would call even 1e-15 a move;
  // zero gets an absolute tolerance.
  if (a == 0 || b == 0) return std::abs(a - b) <= 1e-12;
  return qFuzzyCompare(a, b);
}

bool Inside(double x, double y) { return x >= 0 && x <= 1 && y >= 0 && y <= 1; }

int RoundedSide(double value) {
  const double rounded = std::round(value);
  // Written as a negated test so that NaN gives 0 as well. The upper bound matters because casting
  // a double beyond the range of int is undefined behaviour.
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
  // Room is made only for a new key in a full cache; replacing an existing entry evicts nothing.
  // The entry with the lowest use number goes, which is the one that Find or Insert touched
  // longest ago.
  if (entries_.size() >= kCapacity && !entries_.contains(key)) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.used < b.used; });
    entries_.erase(oldest);
  }
  entries_.insert(key, Entry{picture, ++uses_});
}

// Covers the parent and follows its size through the event filter. The timer is only configured
// here; it starts when there is something to show.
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

// Time stamps already stored are compared with whatever Now returns, so a clock set after content
// has arrived must continue the same time line.
void CursorOverlay::SetClock(Clock clock) { clock_ = std::move(clock); }

qint64 CursorOverlay::Now() const { return clock_ ? clock_() : elapsed_.elapsed(); }

void CursorOverlay::StartTimer() {
  // Starting a running QTimer restarts its interval: updates coming in faster than every 33 ms
  // would then put off the tick again and again.
  if (!repaintTimer_.isActive()) repaintTimer_.start();
}

bool CursorOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}

// Replaces the whole list. A token that stands where it stood keeps its old move time, so repeated
// sends do not bring a faded label back: unmoved since 1000 and sent again at 5000, it stays at
// 1000. A moved or new token gets the present time, and one left out is forgotten.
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

// Applies the points in order, so a clear takes away what earlier points of the same batch drew.
// clear_all needs no token, hence its place before the test for an empty one; unknown operations
// are ignored.
void CursorOverlay::SetDrawing(const std::vector<DrawingPoint>& points, bool fades) {
  if (points.empty() && fades == fades_) return;
  const qint64 now = Now();
  if (fades && !fades_) {
    // When fading is switched on, existing layers begin their hold anew; those idle for 4 seconds
    // or more would otherwise vanish at the next repaint.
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

// Adds to the peer's layer in one of three ways: a closed layer starts a new stroke with a dot, an
// open one extends its last stroke, and a change between draw and erase opens a stroke without a
// dot. A width of 0 or less becomes 5 for drawing and 50 for erasing. The new activity time also
// brings a fading layer back to full opacity.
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

// Returns whether layers still need timed repaints, not whether there are any: without fading it
// is false, though the layers stay and are drawn.
bool CursorOverlay::AgeLayers(qint64 now) {
  if (!fades_) return false;
  bool alive = false;
  for (auto it = layers_.begin(); it != layers_.end();) {
    const qint64 age = now - it->lastActivity;
    if (age >= kDrawingHoldMs + kDrawingFadeMs) {
      it = layers_.erase(it);
      continue;
    }
    // Once the fade begins the stroke is closed, so a late point starts afresh instead of drawing
    // a long line from the old position.
    if (age >= kDrawingHoldMs) it->open = false;
    alive = true;
    ++it;
  }
  return alive;
}

double CursorOverlay::LayerOpacityAt(const DrawingLayer& layer, qint64 now) const {
  if (!fades_) return 1.0;
  // 3000 ms after the last activity t is 1000, giving 1 - 1000 / 2000 = 0.5.
  const double t = static_cast<double>(now - kDrawingHoldMs - layer.lastActivity);
  if (t <= 0) return 1.0;
  return std::max(0.0, 1.0 - t / kDrawingFadeMs);
}

double CursorOverlay::LabelOpacityAt(const QString& token, qint64 now) const {
  if (namesMode_ == QLatin1String(kAlwaysHide)) return 0;
  if (namesMode_ == QLatin1String(kAlwaysDisplay)) return 1;
  // Modes other than the two above take this path. 1250 ms after the last move the result is 1 -
  // 250 / 500 = 0.5, and from 1500 ms on it is 0.
  const double t = static_cast<double>(now - lastMoveTimes_.value(token, 0));
  if (t <= kLabelHoldMs) return 1;
  if (t - kLabelHoldMs >= kLabelFadeMs) return 0;
  return 1 - (t - kLabelHoldMs) / kLabelFadeMs;
}

double CursorOverlay::OverlayScale() const {
  const QRect frame = EffectiveFrame();
  if (!(frame.width() > 0 && remoteWidth_ > 0)) return 1.0;
  // A frame 960 wide showing a remote width of 1920 gives 0.5. The lower bound also keeps the 1 /
  // scale in PaintCursor at 32 or less.
  return std::clamp(frame.width() / remoteWidth_, kMinimumScale, kMaximumScale);
}

QRect CursorOverlay::EffectiveFrame() const { return frameRect_.isValid() ? frameRect_ : rect(); }

// Quarter steps let small size changes reuse cached pictures, and rounding up gives a picture no
// fewer pixels than it is shown with: ratio 1 and scale 0.6 give 2.4, then 3, then 0.75.
double CursorOverlay::RenderScale(double scale) const {
  return std::max(0.25, std::ceil(devicePixelRatioF() * scale * 4) / 4);
}

// The key holds the rounded scale and the exact one is applied after the lookup, so one cached
// picture serves several nearby scales.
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

namespace {

QPointF Mapped(const QRect& frame, const QPointF& fraction) {
  return QPointF(frame.width() * fraction.x(), frame.height() * fraction.y());
}

QPen StrokePen(const QColor& color, const CursorOverlay::DrawingStroke& stroke, int i,
               double scale) {
  const double width = i < static_cast<int>(stroke.widths.size()) ? stroke.widths[i] : kDrawWidth;
  return QPen(color, width * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Where the smoothed line stands before the piece of point i (1 <= i): the first point, or the
// middle of the two points before.
QPointF PieceStart(const QRect& frame, const CursorOverlay::DrawingStroke& stroke, int i) {
  if (i == 1) return Mapped(frame, stroke.points[0]);
  return (Mapped(frame, stroke.points[i - 2]) + Mapped(frame, stroke.points[i - 1])) / 2;
}

// The closing straight segment of a stroke of more than one point.
void DrawTail(QPainter& painter, const QColor& color, const CursorOverlay::DrawingStroke& stroke,
              const QRect& frame, double scale) {
  const int n = static_cast<int>(stroke.points.size());
  painter.setCompositionMode(stroke.eraser ? QPainter::CompositionMode_Clear
                                           : QPainter::CompositionMode_SourceOver);
  painter.setPen(StrokePen(color, stroke, n - 1, scale));
  painter.drawLine(PieceStart(frame, stroke, n), Mapped(frame, stroke.points[n - 1]));
}

}  // namespace

// Draws into the layer's picture only what is not there yet: drawnStroke and drawnPoints say where
// the last call stopped. A new frame size, scale or pixel ratio starts a blank picture and redraws
// it all. The closing segment of the last stroke is left out, since the next point would replace
// it by a curve; PaintLayer adds it for the moment.
void CursorOverlay::RenderLayer(DrawingLayer& layer, const QRect& frame, double scale) {
  const double d = devicePixelRatioF();
  const bool same = frame.size() == layer.renderedSize && scale == layer.renderedScale &&
                    layer.picture.devicePixelRatio() == d;
  if (same && !layer.dirty) return;
  if (!same) {
    layer.picture = QImage(RoundedSide(frame.width() * d), RoundedSide(frame.height() * d),
                           QImage::Format_ARGB32_Premultiplied);
    layer.picture.setDevicePixelRatio(d);
    layer.picture.fill(Qt::transparent);
    layer.renderedSize = frame.size();
    layer.renderedScale = scale;
    layer.drawnStroke = 0;
    layer.drawnPoints = 0;
    layer.inkBounds = QRectF();
  }
  layer.dirty = false;
  if (layer.picture.isNull()) return;

  QPainter painter(&layer.picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  for (size_t k = layer.drawnStroke; k < layer.strokes.size(); ++k) {
    const DrawingStroke& stroke = layer.strokes[k];
    const int n = static_cast<int>(stroke.points.size());
    const bool last = k + 1 == layer.strokes.size();
    // A smoothed piece stays within the hull of its points, widened by half its pen.
    for (int i = std::max(0, layer.drawnPoints - 1); i < n; ++i) {
      const double reach = StrokePen(layer.color, stroke, i, scale).widthF() / 2 + 2;
      const QPointF at = Mapped(frame, stroke.points[i]);
      layer.inkBounds |= QRectF(at - QPointF(reach, reach), at + QPointF(reach, reach));
    }
    if (n > 0) {
      // Clear works within this layer's own picture, so an eraser leaves other peers' ink and the
      // screen below alone.
      painter.setCompositionMode(stroke.eraser ? QPainter::CompositionMode_Clear
                                               : QPainter::CompositionMode_SourceOver);
      if (layer.drawnPoints == 0) {
        if (stroke.startsWithDot) {
          painter.setPen(StrokePen(layer.color, stroke, 0, scale));
          painter.drawPoint(Mapped(frame, stroke.points[0]));
        }
        layer.drawnPoints = 1;
      }
      for (int i = layer.drawnPoints; i < n; ++i) {
        // Points at x = 0, 10 and 30 give the pieces 0 to 5 and 5 to 20, the latter bending
        // towards 10, and leave 20 to 30 for the closing segment. Ending at the middles makes
        // neighbouring pieces join without a corner.
        const QPointF middle =
            (Mapped(frame, stroke.points[i - 1]) + Mapped(frame, stroke.points[i])) / 2;
        QPainterPath path(PieceStart(frame, stroke, i));
        path.quadTo(Mapped(frame, stroke.points[i - 1]), middle);
        painter.setPen(StrokePen(layer.color, stroke, i, scale));
        painter.drawPath(path);
      }
      layer.drawnPoints = n;
      // A stroke that another follows is complete: its closing segment is final.
      if (!last && n > 1) DrawTail(painter, layer.color, stroke, frame, scale);
    }
    layer.drawnStroke = k;
    // The last stroke keeps its count, so that the next call can go on in the middle of it.
    if (!last) layer.drawnPoints = 0;
  }
}

void CursorOverlay::PaintLayer(QPainter& painter, const DrawingLayer& layer, const QRect& frame,
                               double scale, double opacity) {
  painter.setOpacity(opacity);
  const DrawingStroke* tail = layer.strokes.empty() ? nullptr : &layer.strokes.back();
  // Only the part of the picture that holds ink: the rest is transparent.
  const QRect inked = layer.inkBounds.toAlignedRect().intersected(QRect(QPoint(0, 0), frame.size()));
  const double d = layer.picture.devicePixelRatio();
  auto drawInked = [&] {
    if (inked.isEmpty()) return;
    painter.drawImage(QRectF(inked.translated(frame.topLeft())), layer.picture,
                      QRectF(inked.x() * d, inked.y() * d, inked.width() * d, inked.height() * d));
  };
  if (!tail || tail->points.size() < 2 || layer.picture.isNull()) {
    drawInked();
    return;
  }
  // The picture with the last stroke's closing segment: drawn on a copy of the few pixels it
  // covers, so that an eraser's segment removes ink of this layer only.
  const int n = static_cast<int>(tail->points.size());
  const QPointF from = PieceStart(frame, *tail, n);
  const QPointF to = Mapped(frame, tail->points[n - 1]);
  const double margin = StrokePen(layer.color, *tail, n - 1, scale).widthF() / 2 + 2;
  const QRectF area = QRectF(from, to).normalized().adjusted(-margin, -margin, margin, margin);
  // Whole logical pixels, so that the clip below leaves out exactly what the patch covers.
  const QRect logical = area.toAlignedRect().intersected(QRect(QPoint(0, 0), frame.size()));
  const QRect pixels = QRect(static_cast<int>(std::lround(logical.x() * d)),
                             static_cast<int>(std::lround(logical.y() * d)),
                             static_cast<int>(std::lround(logical.width() * d)),
                             static_cast<int>(std::lround(logical.height() * d)))
                           .intersected(layer.picture.rect());
  if (logical.isEmpty() || pixels.isEmpty()) {
    drawInked();
    return;
  }
  // A copy, so that the layer's picture stays without the provisional segment.
  QImage patch = layer.picture.copy(pixels);
  patch.setDevicePixelRatio(d);
  {
    QPainter patchPainter(&patch);
    patchPainter.setRenderHint(QPainter::Antialiasing);
    patchPainter.translate(-pixels.x() / d, -pixels.y() / d);
    DrawTail(patchPainter, layer.color, *tail, frame, scale);
  }
  const QRect patchArea = logical.translated(frame.topLeft());
  painter.save();
  // The patch must replace the ink under it, not blend with it: drawn over each other, half-faded
  // ink would look stronger and ink removed by an eraser's segment would show through.
  painter.setClipRegion(QRegion(frame).subtracted(QRegion(patchArea)));
  drawInked();
  painter.restore();
  painter.setOpacity(opacity);
  painter.drawImage(patchArea, patch);
}

// Ages first, so that nothing expired is drawn. Drawings, ripples and pointers then follow from
// bottom to top.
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
    PaintLayer(painter, layer, frame, scale, LayerOpacityAt(layer, now));
  }
  painter.setOpacity(1.0);

  for (const Spotlight& spotlight : spotlights_) {
    if (!Inside(spotlight.x, spotlight.y)) continue;
    // At 50 ms a frame an age of 120 gives frame 2; from 150 on, frame 3 stays until the ripple
    // expires.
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
  // Resting pointers and drawings that do not fade need no further frames; new content starts the
  // timer again.
  if (!labelFading && !spotlightsAlive && !layersAlive) repaintTimer_.stop();
}

void CursorOverlay::PaintCursor(QPainter& painter, const RemoteCursor& cursor, const QRect& frame,
                                double scale, qint64 now, bool* labelFading) {
  // Leaves before labelFading is touched, so a pointer outside the frame does not keep the timer
  // running.
  if (!Inside(cursor.x, cursor.y)) return;
  const QPointF anchor(frame.x() + frame.width() * cursor.x,
                       frame.y() + frame.height() * cursor.y);
  QImage picture;
  QPointF hotspot;
  const QString toolIcon = CursorImages::DrawToolIconPath(cursor.tool);
  if (!toolIcon.isEmpty()) {
    picture = TintedIcon(toolIcon, cursor.color, scale);
    // The hotspot is looked up on the picture brought back by 1 / scale, then multiplied by scale
    // to fit the one drawn.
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
  // Also set during the hold before the fade, as the timer must still be running when the fade
  // begins.
  if (label > 0 && namesMode_ != QLatin1String(kAlwaysDisplay)) *labelFading = true;
  if (!cursor.name.isEmpty() && label > 0) {
    const QFontMetricsF metrics(painter.font());
    const QRectF box(anchor.x() - hotspot.x() + size.width() + 2 * scale,
                     anchor.y() - hotspot.y() + size.height() + 5 * scale,
                     metrics.boundingRect(cursor.name).width() + 12 * scale,
                     metrics.height() + 12 * scale);
    QPainterPath rounded;
    // Half of the 2 * scale pen lies outside the path, so an inset of one scale keeps the border
    // within box.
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

// A layer past its hold time still reads as open until the next repaint, because AgeLayers runs
// there.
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
