#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QTransform>

#include "gui/toolkit/themed-widget.h"

class OnScreenWatch;
class QTimer;

// An animated band: a slanted grid whose segments carry short beams of light at times that
// follow from the clock and a hash of each segment, a cell lit under the pointer that fades
// when it leaves, and a vignette into the background colour.
class BeamGridWidget : public ThemedWidget {
  Q_OBJECT

 public:
  // Monotonic milliseconds; the steady clock unless a test hands in its own.
  using Clock = std::function<int64_t()>;

  // What a segment does, fixed by its position: whether it ever carries a beam, the seconds a
  // beam takes to cross it, the phase shift and dark time of its cycle, and the beam's length
  // as a fraction of the segment.
  struct Beam {
    bool active = false;
    double duration = 0;
    double offset = 0;
    double gap = 0;
    double length = 0;
  };
  // Tail and head of a beam as fractions along its segment (the head may pass 1).
  struct Span {
    double tail = 0;
    double head = 0;
  };
  // One beam shown in a frame.
  struct LitBeam {
    int column = 0;
    int row = 0;
    bool vertical = false;
    Span span;
  };
  struct Cells {
    int firstColumn = 0;
    int lastColumn = 0;
    int firstRow = 0;
    int lastRow = 0;
  };

  explicit BeamGridWidget(QWidget* parent = nullptr, Clock clock = {});

  QSize sizeHint() const override;

  static uint32_t BeamSeed(int column, int row, bool vertical);
  static Beam BeamParameters(int column, int row, bool vertical);
  // Where the segment's beam is at `t` seconds; nothing while the segment is dark.
  static std::optional<Span> BeamSpan(const Beam& beam, double t);
  // The screen-axis pen that draws a `width`-unit line along a grid column (vertical) or row
  // as the slanted transform would, at `ratio` device pixels per pixel.
  static double PenWidth(const QTransform& transform, bool vertical, double width, qreal ratio);

  // Grid space (cells of 64 x 32 units) onto the widget, the origin at its centre.
  QTransform GridTransform() const;
  Cells VisibleCells() const;
  // The beams a frame at `t` seconds shows, in drawing order.
  std::vector<LitBeam> Beams(double t) const;
  // Seconds since the first show; 0 before it.
  double Time() const;

  int HoverColumn() const { return hoverColumn_; }
  int HoverRow() const { return hoverRow_; }
  // The grid's picture at the widget's size, drawn when first asked for (by a paint, say) after
  // a resize or a scheme change.
  const QPixmap& GridPixmap() const;

 protected slots:
  void ApplyTheme() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A frame repaints where a beam is or was in the last one and the fading cell, nothing else.
  void Tick();
  void RebuildGrid() const;
  // The frames run while the band is shown and its window on screen.
  void SyncFrames();
  // The active segments of the visible cells whose beams reach the widget, in drawing order,
  // with their parameters.
  void CollectActiveSegments();

  // The segment's stroke as coverage (white, premultiplied), made once per size: a frame only
  // tints it with the beam's gradient. Stroking an antialiased line yields more spans than Qt's
  // raster engine paints on one thread, so a stroke per frame woke its pooled threads.
  struct ActiveSegment {
    int column;
    int row;
    bool vertical;
    Beam beam;
    QRect area;  // in device pixels of the widget
    QImage stroke;
  };
  const ActiveSegment* Segment(int column, int row, bool vertical) const;
  // Background and grid, and the vignette, each drawn once per size and scheme.
  void EnsureLayers();
  // The hovered cell's coverage in hoverColour, made again when the cell changes.
  void EnsureHoverPicture();
  QRect HoverArea() const;  // logical pixels; empty without a hovered cell
  void DrawLayer(QPainter& painter, const QImage& layer, const QRect& area);
  bool ClockValid() const { return clockStarted_; }
  int64_t Elapsed() const { return clock_() - clockStart_; }

  Clock clock_;
  bool clockStarted_ = false;  // at the first show, never again
  int64_t clockStart_ = 0;
  QTimer* frameTimer_ = nullptr;
  OnScreenWatch* watch_ = nullptr;
  // Drawing the grid's antialiased lines takes longer than a frame of beams: the picture is drawn
  // once per size and colour, and the one of the other scheme is kept for a switch back.
  struct GridPicture {
    QPixmap pixmap;
    QColor colour;
  };
  mutable QPixmap gridPixmap_;
  mutable bool gridStale_ = true;
  mutable GridPicture spareGrid_;
  mutable QColor gridPixmapColour_;
  // Seeding a generator per segment costs more than a frame may take at 2560 x 110, and the
  // parameters depend on the segment alone: gathered once per size.
  std::vector<ActiveSegment> activeSegments_;
  QImage base_;
  QImage vignette_;
  bool layersStale_ = true;
  QImage hoverPicture_;
  QRect hoverPictureArea_;  // device pixels
  QPoint hoverPictureCell_{INT_MIN, INT_MIN};
  QRegion lastBeams_;  // logical pixels lit by the last frame's beams
  QRegion hoverDirty_;
  QColor background_;
  QColor gridColour_;
  QColor hoverColour_;
  int hoverColumn_ = INT_MIN;
  int hoverRow_ = INT_MIN;
  int64_t fadeStart_ = -1;
};
