#pragma once

#include <vector>

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

// Which pixels of a stack of canvases are painted, kept as a window shape that follows the
// canvases' changes: only the areas that changed are scanned again. Without a compositor the
// unpainted pixels of a translucent window would show black, so the window shows these only.
class PaintedShape {
 public:
  // A pixel shows when its alpha reaches this in any canvas: fainter edge pixels would show
  // dark without a compositor to blend them.
  static constexpr int kAlphaThreshold = 0x80;

  struct Update {
    bool set = false;  // painted replaces the whole shape; else combine
    std::vector<QRect> painted;
    std::vector<QRect> unpainted;  // to take away; empty with set
  };

  // Everything unpainted; the next update replaces the whole shape, scanning all of it.
  void Reset(const QSize& size);
  // The same, where paint can only lie within `painted` (the canvases' painted bounds): only
  // that is scanned.
  void Reset(const QSize& size, const QRegion& painted);
  // Paint may have appeared in `area` (added) or only gone from it.
  void Note(const QRect& area, bool added);
  bool Pending() const { return full_ || !added_.isEmpty() || !removed_.isEmpty(); }
  // The runs of the changed areas against `canvases` (all of the shape's size, 32-bit ARGB);
  // nothing stays pending. Where paint was only added, nothing is taken away: a pen only ever
  // adds paint.
  Update Take(const std::vector<const QImage*>& canvases);
  // Bounding box of what the shape may show.
  const QRect& Bounds() const { return bounds_; }

 private:
  // Painted runs of `area` into update->painted, and with `unpainted` its unpainted runs;
  // rows with the same runs as the row above extend its rectangles.
  void Scan(const QRect& area, const std::vector<const QImage*>& canvases, Update* update,
            bool unpainted);

  QSize size_;
  bool full_ = true;
  QRegion fullArea_;
  QRegion added_;
  QRect removed_;
  QRect bounds_;
};
