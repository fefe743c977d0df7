#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>

#include "gui/overlays/painted-shape.h"

namespace {

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

void Fill(QImage& image, const QRect& r, int alpha) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) image.setPixel(x, y, qRgba(255, 0, 0, alpha));
}

QRegion Of(const std::vector<QRect>& rects) {
  QRegion region;
  for (const QRect& r : rects) region += r;
  return region;
}

// The shape shows exactly the pixels of any canvas at alpha 128 or more; identical rows share
// one rectangle; a pen's change adds only, a removal takes away what went.
TEST(PaintedShapeTest, FollowsThePaintedPixelsOfEveryCanvas) {
  QImage a = Blank(100, 80), b = Blank(100, 80);
  Fill(a, QRect(10, 10, 20, 5), 255);
  Fill(b, QRect(50, 10, 10, 5), 200);
  Fill(b, QRect(70, 10, 10, 5), 127);  // too faint to show without blending
  PaintedShape shape;
  shape.Reset(QSize(100, 80));
  PaintedShape::Update update = shape.Take({&a, &b});
  EXPECT_TRUE(update.set);
  EXPECT_EQ(Of(update.painted), QRegion(10, 10, 20, 5) + QRegion(50, 10, 10, 5));
  EXPECT_EQ(update.painted.size(), 2u);  // five identical rows each
  EXPECT_TRUE(update.unpainted.empty());
  EXPECT_FALSE(shape.Pending());

  // A pen stroke: only additions, within the changed area.
  Fill(a, QRect(10, 40, 5, 5), 255);
  shape.Note(QRect(5, 35, 20, 20), true);
  update = shape.Take({&a, &b});
  EXPECT_FALSE(update.set);
  EXPECT_EQ(Of(update.painted), QRegion(10, 40, 5, 5));
  EXPECT_TRUE(update.unpainted.empty());

  // A wipe of the whole canvas: scanned within what shows, the rest taken away.
  a = Blank(100, 80);
  shape.Note(QRect(0, 0, 100, 80), false);
  update = shape.Take({&a, &b});
  const QRegion bounds(10, 10, 50, 35);  // everything painted so far
  EXPECT_EQ(Of(update.painted), QRegion(50, 10, 10, 5));
  EXPECT_EQ(Of(update.unpainted), bounds - QRegion(50, 10, 10, 5));

  // Outside the shape's size nothing is noted.
  shape.Note(QRect(200, 200, 10, 10), true);
  EXPECT_FALSE(shape.Pending());
}

}  // namespace
