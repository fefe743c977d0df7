/*
 * Turns the painted pixels of several canvases into rectangles for a window's shape. Reset asks
 * for a full scan, Note gathers changed areas, and Take scans what is pending and clears it. A
 * result with `set` replaces the old shape; otherwise its painted and unpainted rectangles are
 * changes to it.
 */
#include "gui/overlays/painted-shape.h"

#include <cstdint>

void PaintedShape::Reset(const QSize& size) { Reset(size, QRegion(QRect(QPoint(0, 0), size))); }

void PaintedShape::Reset(const QSize& size, const QRegion& painted) {
  size_ = size;
  full_ = true;
  fullArea_ = painted & QRect(QPoint(0, 0), size);
  added_ = QRegion();
  removed_ = QRect();
  bounds_ = QRect();
}

// Additions stay a precise region, while removals grow into one bounding rectangle.
void PaintedShape::Note(const QRect& area, bool added) {
  const QRect clipped = area & QRect(QPoint(0, 0), size_);
  if (clipped.isEmpty()) return;
  if (added)
    added_ += clipped;
  else
    removed_ |= clipped;
}

PaintedShape::Update PaintedShape::Take(const std::vector<const QImage*>& canvases) {
  Update update;
  if (full_) {
    update.set = true;
    bounds_ = QRect();
    for (const QRect& area : fullArea_) Scan(area, canvases, &update, false);
  } else {
    // Paint only ever went where the shape already shows, so a removal is scanned within
    // the bounds alone (a wiped full-screen canvas does not cost a full-screen scan).
    const QRegion removed = QRegion(removed_ & bounds_);
    for (const QRect& area : removed) Scan(area, canvases, &update, true);
    // The removal scan already reports painted pixels as well, so the overlap is not scanned
    // twice.
    for (const QRect& area : added_ - removed) Scan(area, canvases, &update, false);
  }
  full_ = false;
  fullArea_ = QRegion();
  added_ = QRegion();
  removed_ = QRect();
  return update;
}

namespace {

struct Run {
  int left;
  int width;
  bool painted;
  bool operator==(const Run& other) const {
    return left == other.left && width == other.width && painted == other.painted;
  }
};

}  // namespace

// Canvases that are null, of another size or not 32 bits deep are skipped, since the scan reads
// each pixel as a 32-bit word with alpha on top.
void PaintedShape::Scan(const QRect& area, const std::vector<const QImage*>& canvases,
                        Update* update, bool unpainted) {
  std::vector<const QImage*> usable;
  for (const QImage* canvas : canvases)
    if (canvas && canvas->size() == size_ && canvas->depth() == 32) usable.push_back(canvas);
  if (usable.empty()) {
    // Nothing can be painted there.
    if (unpainted && !area.isEmpty()) update->unpainted.push_back(area);
    return;
  }
  const int left = area.left();
  const int right = area.left() + area.width();
  std::vector<Run> above, row;
  int aboveTop = area.top();
  auto flush = [&](int bottom) {
    for (const Run& run : above) {
      if (!run.painted && !unpainted) continue;
      const QRect rect(run.left, aboveTop, run.width, bottom - aboveTop);
      if (run.painted) {
        update->painted.push_back(rect);
        bounds_ |= rect;
      } else {
        update->unpainted.push_back(rect);
      }
    }
  };
  for (int y = area.top(); y < area.top() + area.height(); ++y) {
    row.clear();
    int runStart = left;
    bool runPainted = false;
    // x runs one step past the end to close the last run. With pixels 10 to 14 and paint on 12 and
    // 13, the runs are 10-11 unpainted, 12-13 painted and 14 unpainted.
    for (int x = left; x <= right; ++x) {
      bool painted = false;
      if (x < right) {
        for (const QImage* canvas : usable) {
          const auto* line = reinterpret_cast<const uint32_t*>(canvas->constScanLine(y));
          if (static_cast<int>(line[x] >> 24) >= kAlphaThreshold) {
            painted = true;
            break;
          }
        }
      }
      if (x == right || painted != runPainted) {
        if (x > runStart) row.push_back({runStart, x - runStart, runPainted});
        runStart = x;
        runPainted = painted;
      }
    }
    // Rows with identical runs merge into taller rectangles, so ten equal rows give one set of
    // rectangles ten pixels high.
    if (row != above) {
      flush(y);
      above.swap(row);
      aboveTop = y;
    }
  }
  flush(area.top() + area.height());
}
