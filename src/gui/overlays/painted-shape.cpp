#include "gui/overlays/painted-shape.h"

#include <cstdint>

void PaintedShape::Reset(const QSize& size) {
  size_ = size;
  full_ = true;
  added_ = QRegion();
  removed_ = QRect();
  bounds_ = QRect();
}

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
    Scan(QRect(QPoint(0, 0), size_), canvases, &update);
    update.unpainted.clear();
  } else {
    // Paint only ever went where the shape already shows, so a removal is scanned within
    // the bounds alone (a wiped full-screen canvas does not cost a full-screen scan).
    QRegion areas = added_;
    areas += removed_ & bounds_;
    for (const QRect& area : areas) Scan(area, canvases, &update);
  }
  full_ = false;
  added_ = QRegion();
  removed_ = QRect();
  return update;
}

void PaintedShape::Scan(const QRect& area, const std::vector<const QImage*>& canvases,
                        Update* update) {
  std::vector<const QImage*> usable;
  for (const QImage* canvas : canvases)
    if (canvas && canvas->size() == size_ && canvas->depth() == 32) usable.push_back(canvas);
  const int left = area.left();
  const int right = area.left() + area.width();
  for (int y = area.top(); y < area.top() + area.height(); ++y) {
    int runStart = left;
    bool runPainted = false;
    for (int x = left; x <= right; ++x) {
      bool painted = false;
      if (x < right) {
        for (const QImage* canvas : usable) {
          const auto* row = reinterpret_cast<const uint32_t*>(canvas->constScanLine(y));
          if (static_cast<int>(row[x] >> 24) >= kAlphaThreshold) {
            painted = true;
            break;
          }
        }
      }
      if (x == right || painted != runPainted) {
        if (x > runStart) {
          const QRect run(runStart, y, x - runStart, 1);
          if (runPainted) {
            update->painted.push_back(run);
            bounds_ |= run;
          } else {
            update->unpainted.push_back(run);
          }
        }
        runStart = x;
        runPainted = painted;
      }
    }
  }
}
