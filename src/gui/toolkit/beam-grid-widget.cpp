/*
 * Paints an animated band: a slanted grid with light beams running along its lines, the cell under
 * the mouse highlighted and the edges fading into the background. A resize picks the segments that
 * carry beams and pre-draws their strokes, and marks the cached layers stale; the next paint
 * rebuilds those. A beam keeps no running state, because its position follows from its cell and
 * the clock alone. While the widget is on screen a timer works out which areas changed and asks
 * for just those to be repainted, and painting stacks background, hover, beams and vignette. Mouse
 * handlers only record what changed and leave the repaint to the next tick.
 */
#include "gui/toolkit/beam-grid-widget.h"

#include <chrono>
#include <cmath>
#include <utility>

#include <QHash>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTimer>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/on-screen-watch.h"

namespace {

// Cell sizes are in grid units, before GridTransform slants and shrinks them.
constexpr double kCellWidth = 64;
constexpr double kCellHeight = 32;
constexpr int kFrameIntervalMs = 16;
constexpr int kFadeMs = 2000;
// Past a widget's edge by more than a beam's width (3 units at most, antialiased), a segment
// paints nothing on it.
constexpr double kBeamMargin = 8;
// Past a segment's line by this much (logical pixels) its stroke leaves no ink.
constexpr double kStrokeMargin = 3;
// Qt's raster engine splits a fill of 96 rows or more over its pooled threads.
constexpr int kStripRows = 64;

// A steady clock does not follow changes of the system time, so the beams cannot jump or run
// backwards when that is set.
int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QColor WithAlpha(const QColor& color, int alpha) {
  QColor result = color;
  result.setAlpha(alpha);
  return result;
}

// Integer division rounding toward zero, as C++ does.
int Middle(int first, int last) { return (first + last) / 2; }

}  // namespace

// An empty clock falls back to the steady one; a caller can pass its own to control the time the
// beams are drawn for.
BeamGridWidget::BeamGridWidget(QWidget* parent, Clock clock)
    : ThemedWidget(parent), clock_(clock ? std::move(clock) : Clock(&SteadyMilliseconds)) {
  frameTimer_ = new QTimer(this);
  frameTimer_->setInterval(kFrameIntervalMs);
  connect(frameTimer_, &QTimer::timeout, this, &BeamGridWidget::Tick);
  watch_ = new OnScreenWatch(this);
  connect(watch_, &OnScreenWatch::Changed, this, &BeamGridWidget::SyncFrames);
  setAttribute(Qt::WA_MouseTracking);
  // Qt does not erase the background of an opaque widget, so paintEvent has to cover every pixel
  // of the region it is given; the base layer does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  ApplyTheme();
}

QSize BeamGridWidget::sizeHint() const { return {420, 110}; }

// Only colours change here. The beam strokes are kept, since they are white masks tinted with the
// same colours in both schemes, but the hover picture has its colour painted in and must go.
void BeamGridWidget::ApplyTheme() {
  if (ColorManager::Instance()->IsDark()) {
    background_ = QColor(ColorManager::Instance()->Color(Surface));
    const QColor border(ColorManager::Instance()->Color(Border));
    gridColour_ = WithAlpha(border, 110);
    hoverColour_ = WithAlpha(border, 90);
  } else {
    // The band stays dark in the light scheme too.
    background_ = QColor(0x26, 0x26, 0x26);
    gridColour_ = QColor(0x73, 0x73, 0x73, 110);
    hoverColour_ = QColor(0x52, 0x52, 0x52, 160);
  }
  gridStale_ = true;
  layersStale_ = true;
  hoverPicture_ = QImage();
  update();
}

// Qt applies the last call to a point first: shear, then scale, then the move to the centre. Grid
// point (0, 0) is thus the widget's centre, (64, 0) lands about (45.6, 11.4) from it and (0, 32)
// about (-25.3, 22.8). The result depends on the size, so whatever is derived from it expires on a
// resize.
QTransform BeamGridWidget::GridTransform() const {
  QTransform transform;
  transform.translate(width() / 2.0, height() / 2.0);
  transform.scale(0.7125, 0.7125);
  transform.shear(std::tan(qDegreesToRadians(-48.0)), std::tan(qDegreesToRadians(14.0)));
  return transform;
}

// The widget's rectangle is mapped back into grid units and its bounding box widened by two cells
// on each side. At 420 x 110 the box reaches about 298 by 118 units from the centre, which gives
// columns -7 to 7 and rows -6 to 6.
BeamGridWidget::Cells BeamGridWidget::VisibleCells() const {
  const QRectF area =
      GridTransform().inverted().mapRect(QRectF(0, 0, width(), height()));
  Cells cells;
  cells.firstColumn = static_cast<int>(std::floor(area.left() / kCellWidth)) - 2;
  cells.lastColumn = static_cast<int>(std::ceil(area.right() / kCellWidth)) + 2;
  cells.firstRow = static_cast<int>(std::floor(area.top() / kCellHeight)) - 2;
  cells.lastRow = static_cast<int>(std::ceil(area.bottom() / kCellHeight)) + 2;
  // The cap bounds the loops over cells. Columns -50 to 51 span 101, their middle is 0, and -40 to
  // 40 remain.
  if (cells.lastColumn - cells.firstColumn > 80) {
    const int m = Middle(cells.firstColumn, cells.lastColumn);
    cells.firstColumn = m - 40;
    cells.lastColumn = m + 40;
  }
  if (cells.lastRow - cells.firstRow > 60) {
    const int m = Middle(cells.firstRow, cells.lastRow);
    cells.firstRow = m - 30;
    cells.lastRow = m + 30;
  }
  return cells;
}

const QPixmap& BeamGridWidget::GridPixmap() const {
  if (gridStale_) RebuildGrid();
  return gridPixmap_;
}

void BeamGridWidget::RebuildGrid() const {
  gridStale_ = false;
  const qreal ratio = devicePixelRatioF();
  const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
  // A picture is reused when its pixel size, ratio and colour all match, so a stale mark without a
  // real change costs no drawing.
  const auto fits = [&](const QPixmap& picture, const QColor& colour) {
    return !picture.isNull() && picture.size() == pixels &&
           picture.devicePixelRatio() == ratio && colour == gridColour_;
  };
  if (fits(gridPixmap_, gridPixmapColour_)) return;
  // A switch back takes the other scheme's picture again; the current one is kept for the next.
  std::swap(gridPixmap_, spareGrid_.pixmap);
  std::swap(gridPixmapColour_, spareGrid_.colour);
  // Neither picture fits: the older one, just swapped in, is overwritten below, while the one last
  // shown stays in the spare.
  if (fits(gridPixmap_, gridPixmapColour_)) return;
  if (width() < 1 || height() < 1) {
    gridPixmap_ = QPixmap();
    return;
  }
  gridPixmap_ = QPixmap(pixels);
  gridPixmap_.setDevicePixelRatio(ratio);
  // A new pixmap's contents are undefined, and the space between the lines must let the base
  // colour through.
  gridPixmap_.fill(Qt::transparent);
  gridPixmapColour_ = gridColour_;

  // Lines of one grid unit, drawn on the screen's axes: a line under the slanted transform
  // takes the painter's general stroker, some twenty times slower (the grid was most of the
  // window's first paint).
  QPainter painter(&gridPixmap_);
  painter.setRenderHint(QPainter::Antialiasing);
  const QTransform transform = GridTransform();
  const Cells cells = VisibleCells();
  painter.setPen(QPen(gridColour_, PenWidth(transform, true, 1, ratio), Qt::SolidLine,
                      Qt::SquareCap));
  // One line more than there are columns, because the last column has a right edge too; the rows
  // below do the same.
  for (int x = cells.firstColumn; x <= cells.lastColumn + 1; ++x) {
    painter.drawLine(transform.map(QPointF(kCellWidth * x, kCellHeight * cells.firstRow)),
                     transform.map(QPointF(kCellWidth * x, kCellHeight * (cells.lastRow + 1))));
  }
  painter.setPen(QPen(gridColour_, PenWidth(transform, false, 1, ratio), Qt::SolidLine,
                      Qt::SquareCap));
  for (int y = cells.firstRow; y <= cells.lastRow + 1; ++y) {
    painter.drawLine(transform.map(QPointF(kCellWidth * cells.firstColumn, kCellHeight * y)),
                     transform.map(QPointF(kCellWidth * (cells.lastColumn + 1), kCellHeight * y)));
  }
}

// For a vertical line of width 1 the area is about 0.648 and the mapped length 1.065, so the
// stroke is 0.61 across and 0.82 along the nearer axis. At ratio 1 the thin width 0.82 is
// returned; at ratio 2 it would be 1.64 device pixels, so 0.61 is. The result is in logical pixels
// either way.
double BeamGridWidget::PenWidth(const QTransform& transform, bool vertical, double width,
                                qreal ratio) {
  // The transformed stroke is a parallelogram along the mapped line; its width across it is
  // the area the transform gives a unit square over the mapped line's length.
  const QPointF along = vertical ? QPointF(transform.m21(), transform.m22())
                                 : QPointF(transform.m11(), transform.m12());
  const double length = std::hypot(along.x(), along.y());
  const double across = width * std::abs(transform.determinant()) / length;
  // A pen of at most one device pixel takes Qt's thin-line stroker, whose width runs along the
  // nearer axis rather than across the line.
  const double nearerAxis = std::max(std::abs(along.x()), std::abs(along.y())) / length;
  const double thin = across / nearerAxis;
  return thin * ratio <= 1 ? thin : across;
}

// The hash seed is a constant, so a segment gets the same beam whenever it is collected and a
// resize does not reshuffle the beams.
uint32_t BeamGridWidget::BeamSeed(int column, int row, bool vertical) {
  return static_cast<uint32_t>(qHashMulti(size_t{0x9E3779B9}, column, row, vertical));
}

// Each value takes the next number of the seeded sequence, so reordering or skipping a draw
// changes the values after it. About two segments in five are active; duration, offset and gap are
// in seconds, and length is a fraction of the segment.
BeamGridWidget::Beam BeamGridWidget::BeamParameters(int column, int row, bool vertical) {
  QRandomGenerator random(BeamSeed(column, row, vertical));
  Beam beam;
  beam.active = random.generateDouble() < 0.4;
  beam.duration = 1.5 + 2 * random.generateDouble();
  beam.offset = 40 * random.generateDouble();
  beam.gap = 40 * random.generateDouble();
  beam.length = 0.4 + 0.35 * random.generateDouble();
  return beam;
}

// With duration 2, gap 8, offset 3 and length 0.5, time 14 gives phase 1 in a cycle of 10, so the
// head is at 0.75 and the tail at 0.25. Time 1 gives phase 8, past the duration, and the segment
// is dark.
std::optional<BeamGridWidget::Span> BeamGridWidget::BeamSpan(const Beam& beam, double t) {
  if (!beam.active) return std::nullopt;
  const double cycle = beam.duration + beam.gap;
  double phase = std::fmod(t - beam.offset, cycle);
  // fmod keeps the sign of a negative dividend, which occurs before the beam's offset is reached.
  if (phase < 0) phase += cycle;
  if (phase > beam.duration) return std::nullopt;
  Span span;
  // The head runs to 1 + length, not 1, so that the tail reaches the segment's end before the beam
  // goes dark.
  span.head = (1 + beam.length) * phase / beam.duration;
  span.tail = span.head - beam.length;
  return span;
}

void BeamGridWidget::CollectActiveSegments() {
  activeSegments_.clear();
  if (width() < 1 || height() < 1) return;  // nothing would show
  const Cells cells = VisibleCells();
  // The cells' box holds the slanted band with much to spare: three segments in four would be
  // drawn off the widget. Those are left out before their generators are seeded.
  const QTransform transform = GridTransform();
  const qreal ratio = devicePixelRatioF();
  const QRectF area(rect());
  for (int r = cells.firstRow; r <= cells.lastRow; ++r) {
    for (int c = cells.firstColumn; c <= cells.lastColumn; ++c) {
      // Beams run along even column lines (vertical) and even row lines (horizontal) only.
      if ((c & 1) && (r & 1)) continue;
      for (const bool vertical : {true, false}) {
        // Column 2, row 3 has only its vertical segment, column 2, row 2 has both. The bit test
        // also holds for negative odd numbers.
        if (vertical ? (c & 1) : (r & 1)) continue;
        const QPointF start(kCellWidth * c, kCellHeight * r);
        const QPointF end =
            start + (vertical ? QPointF(0, kCellHeight) : QPointF(kCellWidth, 0));
        const QPointF from = transform.map(start);
        const QPointF to = transform.map(end);
        const QRectF reach = QRectF(from, to).normalized().adjusted(-kBeamMargin, -kBeamMargin,
                                                                    kBeamMargin, kBeamMargin);
        if (!area.intersects(reach)) continue;
        const Beam beam = BeamParameters(c, r, vertical);
        if (!beam.active) continue;
        ActiveSegment segment{c, r, vertical, beam, {}, {}};
        const QRectF drawn = QRectF(from, to).normalized().adjusted(
            -kStrokeMargin, -kStrokeMargin, kStrokeMargin, kStrokeMargin);
        // The area is in whole device pixels of the widget, rounded outwards and clipped to its
        // edges. Tick and paintEvent divide it by the ratio to get logical coordinates.
        segment.area = QRectF(drawn.topLeft() * ratio, drawn.bottomRight() * ratio)
                           .toAlignedRect()
                           .intersected(QRect(QPoint(0, 0), QSize(qRound(width() * ratio),
                                                                  qRound(height() * ratio))));
        if (segment.area.isEmpty()) continue;
        segment.stroke = QImage(segment.area.size(), QImage::Format_ARGB32_Premultiplied);
        segment.stroke.fill(Qt::transparent);
        QPainter painter(&segment.stroke);
        painter.setRenderHint(QPainter::Antialiasing);
        // The move comes before the scale because the area's corner is in device pixels; the other
        // way round it would be multiplied by the ratio.
        painter.translate(-segment.area.topLeft());
        painter.scale(ratio, ratio);
        // Drawn on the screen's axes as the grid is; the gradient fades out at both ends, so
        // the caps' slant does not show.
        painter.setPen(QPen(Qt::white, PenWidth(transform, vertical, vertical ? 3 : 2, ratio),
                            Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(from, to);
        painter.end();
        activeSegments_.push_back(std::move(segment));
      }
    }
  }
}

std::vector<BeamGridWidget::LitBeam> BeamGridWidget::Beams(double t) const {
  std::vector<LitBeam> beams;
  for (const ActiveSegment& segment : activeSegments_) {
    if (const auto span = BeamSpan(segment.beam, t)) {
      beams.push_back({segment.column, segment.row, segment.vertical, *span});
    }
  }
  return beams;
}

// Seconds on the widget's clock, 0 while that is not valid.
double BeamGridWidget::Time() const { return ClockValid() ? Elapsed() / 1000.0 : 0; }

// The grid is painted into the base layer, so a change that makes the grid stale must set
// layersStale_ too, or the old lines stay visible.
void BeamGridWidget::EnsureLayers() {
  if (!layersStale_) return;
  layersStale_ = false;
  const QPixmap& grid = GridPixmap();
  if (width() < 1 || height() < 1) {
    base_ = vignette_ = QImage();
    return;
  }
  const qreal ratio = devicePixelRatioF();
  const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
  // A format without alpha keeps this layer opaque, so copying it replaces whatever was on the
  // widget.
  base_ = QImage(pixels, QImage::Format_RGB32);
  base_.setDevicePixelRatio(ratio);
  base_.fill(background_);
  if (!grid.isNull()) QPainter(&base_).drawPixmap(0, 0, grid);

  vignette_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  vignette_.setDevicePixelRatio(ratio);
  vignette_.fill(Qt::transparent);
  const QRect area = rect();
  // The radius is half the diagonal, so the corners reach the full background colour. At 420 x 110
  // it is about 217, and the centre stays clear out to about 119.
  QRadialGradient gradient(area.center(), std::hypot(width(), height()) / 2);
  gradient.setColorAt(0, WithAlpha(background_, 0));
  gradient.setColorAt(0.55, WithAlpha(background_, 0));
  gradient.setColorAt(1, WithAlpha(background_, 255));
  QPainter(&vignette_).fillRect(area, gradient);
}

// INT_MIN as the column means that no cell is highlighted. The slanted cell's bounding box gets 2
// pixels more on each side for its smoothed edges.
QRect BeamGridWidget::HoverArea() const {
  if (hoverColumn_ == INT_MIN) return {};
  return GridTransform()
      .mapRect(QRectF(kCellWidth * hoverColumn_, kCellHeight * hoverRow_, kCellWidth,
                      kCellHeight))
      .toAlignedRect()
      .adjusted(-2, -2, 2, 2)
      .intersected(rect());
}

void BeamGridWidget::EnsureHoverPicture() {
  const QPoint cell(hoverColumn_, hoverRow_);
  // The key is the cell alone; a new size or colour has to null the picture to have it redrawn, as
  // resizeEvent and ApplyTheme do.
  if (cell == hoverPictureCell_ && !hoverPicture_.isNull()) return;
  hoverPictureCell_ = cell;
  const qreal ratio = devicePixelRatioF();
  const QRect area = HoverArea();
  hoverPictureArea_ = QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio)
                          .toAlignedRect();
  if (hoverPictureArea_.isEmpty()) {
    hoverPicture_ = QImage();
    return;
  }
  hoverPicture_ = QImage(hoverPictureArea_.size(), QImage::Format_ARGB32_Premultiplied);
  hoverPicture_.fill(Qt::transparent);
  QPainter painter(&hoverPicture_);
  painter.setRenderHint(QPainter::Antialiasing);
  // The left factor applies first: grid units to logical pixels, then to device pixels, then the
  // area's corner to (0, 0).
  painter.setWorldTransform(GridTransform() * QTransform::fromScale(ratio, ratio) *
                            QTransform::fromTranslate(-hoverPictureArea_.x(),
                                                      -hoverPictureArea_.y()));
  painter.fillRect(QRectF(kCellWidth * hoverColumn_, kCellHeight * hoverRow_, kCellWidth,
                          kCellHeight),
                   hoverColour_);
}

// The target is in logical coordinates but the source rectangle in the image's own pixels: at
// ratio 1.5, x 10 and width 20 read from 15 for 30.
void BeamGridWidget::DrawLayer(QPainter& painter, const QImage& layer, const QRect& area) {
  if (layer.isNull()) return;
  const qreal ratio = layer.devicePixelRatio();
  painter.drawImage(QRectF(area), layer,
                    QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio,
                           area.height() * ratio));
}

void BeamGridWidget::Tick() {
  const double t = Time();
  const qreal ratio = devicePixelRatioF();
  QRegion lit;
  for (const ActiveSegment& segment : activeSegments_) {
    if (!BeamSpan(segment.beam, t)) continue;
    lit += QRectF(QPointF(segment.area.topLeft()) / ratio, QSizeF(segment.area.size()) / ratio)
               .toAlignedRect();
  }
  // Areas lit on the last tick are included so that a beam that has moved on or gone dark is
  // painted over.
  QRegion dirty = lit + lastBeams_ + hoverDirty_;
  // A fading cell changes on every frame; a steady one is repainted only when the mouse handler
  // has recorded it.
  if (hoverColumn_ != INT_MIN && fadeStart_ >= 0) dirty += HoverArea();
  lastBeams_ = lit;
  hoverDirty_ = QRegion();
  if (!dirty.isEmpty()) update(dirty);
}

void BeamGridWidget::paintEvent(QPaintEvent* event) {
  EnsureLayers();
  const double t = Time();
  const qreal ratio = devicePixelRatioF();
  double fade = 0;
  if (hoverColumn_ != INT_MIN) {
    // Full strength while hovered, then linear: 500 ms after the mouse left it is 0.75. At zero
    // the cell is forgotten, which also ends Tick's repaints for it.
    fade = fadeStart_ < 0 ? 1.0 : 1.0 - static_cast<double>(Elapsed() - fadeStart_) / kFadeMs;
    if (fade <= 0) {
      hoverColumn_ = hoverRow_ = INT_MIN;
    } else {
      EnsureHoverPicture();
    }
  }
  const QRegion region = event->region();
  const QRect bounds = region.boundingRect();

  // Each beam is its segment's stroke tinted with the gradient of the frame: a fill of a few
  // dozen rows, which the raster engine keeps on this thread.
  struct Tinted {
    QRectF target;
    QImage image;
  };
  std::vector<Tinted> beams;
  const QTransform transform = GridTransform();
  for (const ActiveSegment& segment : activeSegments_) {
    const auto span = BeamSpan(segment.beam, t);
    if (!span) continue;
    const QRectF target(QPointF(segment.area.topLeft()) / ratio,
                        QSizeF(segment.area.size()) / ratio);
    if (!target.intersects(bounds)) continue;
    const QPointF corner(kCellWidth * segment.column, kCellHeight * segment.row);
    const QPointF origin(segment.area.topLeft());
    // The gradient's ends are taken relative to the stroke image's corner, in device pixels, as
    // the tint is painted inside that image.
    const QPointF start = transform.map(corner) * ratio - origin;
    const QPointF end = transform.map(corner + (segment.vertical ? QPointF(0, kCellHeight)
                                                                 : QPointF(kCellWidth, 0))) *
                            ratio -
                        origin;
    QLinearGradient gradient(start + (end - start) * span->tail,
                             start + (end - start) * span->head);
    // Beyond tail and head the end stops' colours continue, and both are fully transparent, so
    // only the lit stretch shows.
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0, QColor(0xAE, 0x48, 0xFF, 0));
    gradient.setColorAt(0.675, QColor(0x63, 0x44, 0xF5));
    gradient.setColorAt(0.95, QColor(0x18, 0xCC, 0xFC));
    gradient.setColorAt(1, QColor(0x18, 0xCC, 0xFC, 0));
    // The stored stroke is the mask for every later frame, so the tint goes on a copy.
    QImage image = segment.stroke.copy();
    QPainter tint(&image);
    // SourceIn keeps the gradient only where the stroke has ink, scaled by the stroke's alpha,
    // which preserves its smoothed edges.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image.rect(), gradient);
    tint.end();
    // Set only after the tint: a painter on an image with a ratio works in logical units, and the
    // rectangle and gradient above are in pixels.
    image.setDevicePixelRatio(ratio);
    beams.push_back({target, std::move(image)});
  }
  const QRectF hoverTarget(QPointF(hoverPictureArea_.topLeft()) / ratio,
                           QSizeF(hoverPictureArea_.size()) / ratio);

  QPainter painter(this);
  for (const QRect& rect : region) {
    // Strips short enough that no fill of them is split over Qt's pooled threads.
    for (int top = rect.top(); top <= rect.bottom(); top += kStripRows) {
      // The last strip takes what is left: 110 rows become strips of 64 and 46.
      const QRect strip(rect.left(), top, rect.width(), std::min(kStripRows, rect.bottom() + 1 - top));
      painter.setClipRect(strip);
      DrawLayer(painter, base_, strip);
      if (fade > 0 && !hoverPicture_.isNull() && hoverTarget.intersects(strip)) {
        painter.setOpacity(fade);
        painter.drawImage(hoverTarget.topLeft(), hoverPicture_);
      }
      painter.setOpacity(0.9);
      for (const Tinted& beam : beams) {
        if (beam.target.intersects(strip)) painter.drawImage(beam.target.topLeft(), beam.image);
      }
      // The vignette and the next strip's base need full opacity. The vignette goes on last so
      // that beams and hover fade out towards the corners with the grid.
      painter.setOpacity(1);
      DrawLayer(painter, vignette_, strip);
    }
  }
}

void BeamGridWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPointF grid = GridTransform().inverted().map(event->position());
  // floor, not the cast alone, because cells left of the centre are negative: -0.5 belongs to
  // column -1, while a cast would give 0.
  const int column = static_cast<int>(std::floor(grid.x() / kCellWidth));
  const int row = static_cast<int>(std::floor(grid.y() / kCellHeight));
  // Returning to the same cell during its fade must go on, so that the fade is cancelled.
  if (column == hoverColumn_ && row == hoverRow_ && fadeStart_ < 0) return;
  // Recorded once before and once after the change, so that both the cell left and the cell
  // entered are repainted.
  hoverDirty_ += HoverArea();
  hoverColumn_ = column;
  hoverRow_ = row;
  fadeStart_ = -1;
  hoverDirty_ += HoverArea();
}

void BeamGridWidget::leaveEvent(QEvent* event) {
  // The cell itself is kept, since the fade still has to draw it.
  if (hoverColumn_ != INT_MIN && ClockValid()) fadeStart_ = Elapsed();
  ThemedWidget::leaveEvent(event);
}

// The clock is started only if it is not running yet, so showing the widget again does not restart
// the beams.
void BeamGridWidget::showEvent(QShowEvent* event) {
  if (!ClockValid()) {
    clockStart_ = clock_();
    clockStarted_ = true;
  }
  ThemedWidget::showEvent(event);
  SyncFrames();
}

void BeamGridWidget::hideEvent(QHideEvent* event) {
  frameTimer_->stop();
  ThemedWidget::hideEvent(event);
}

// Runs on each show and whenever the watch reports a change. A timer already running is left
// alone, as starting it again would restart its interval.
void BeamGridWidget::SyncFrames() {
  if (!watch_->OnScreen()) {
    frameTimer_->stop();
  } else if (!frameTimer_->isActive()) {
    frameTimer_->start();
    update();  // the beams jump to the current time at once
  }
}

// The grid's origin is the widget's centre, so a new size moves everything: segments are collected
// again and the cached pictures dropped. The last beams' areas belong to the old geometry and are
// forgotten.
void BeamGridWidget::resizeEvent(QResizeEvent* event) {
  CollectActiveSegments();
  gridStale_ = true;
  layersStale_ = true;
  hoverPicture_ = QImage();
  lastBeams_ = QRegion();
  ThemedWidget::resizeEvent(event);
}
