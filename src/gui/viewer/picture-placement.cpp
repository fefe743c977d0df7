/*
 * Fits a picture into a view, paints it there and finds the part of the view that a band of its
 * rows covers. PlacePicture gives the same placement twice, as a rectangle in logical pixels and
 * as a quad in the -1 to 1 range, so both must be changed together.
 */
#include "gui/viewer/picture-placement.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QWidget>

PicturePlacement PlacePicture(int width, int height, int viewWidth, int viewHeight) {
  PicturePlacement placement;
  // Half a texel: a width of 200 gives 0.0025, so u runs from 0.0025 to 0.9975. The 1 used for an
  // empty side avoids a division by zero.
  const float eu = 0.5f / static_cast<float>(width > 0 ? width : 1);
  const float ev = 0.5f / static_cast<float>(height > 0 ? height : 1);
  placement.vertices = {-1, -1, 0, eu,     1 - ev,  //
                        -1, 1,  0, eu,     ev,      //
                        1,  -1, 0, 1 - eu, 1 - ev,  //
                        1,  1,  0, 1 - eu, ev};
  if (width <= 0 || height <= 0 || viewWidth <= 0 || viewHeight <= 0) return placement;

  // Single precision, as the placement has always been computed: 1920 x 1080 in 1000 x 1000
  // gives 562.5 and so a picture 563 high at y 218.
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  int pictureWidth = viewWidth;
  int pictureHeight = static_cast<int>(static_cast<float>(viewWidth) / aspect + 0.5f);
  auto& v = placement.vertices;
  if (viewHeight < pictureHeight) {
    // Too tall: bars left and right.
    pictureHeight = viewHeight;
    // Example: 600 x 1200 in 800 x 600 has aspect 0.5 and would be 1600 high, so it becomes 300 x
    // 600. Then o is 500 / 800 = 0.625, the quad spans x -0.375 to 0.375 and the rectangle starts
    // at x 250.
    pictureWidth = static_cast<int>(aspect * static_cast<float>(viewHeight) + 0.5f);
    const float o = static_cast<float>(viewWidth - pictureWidth) / static_cast<float>(viewWidth);
    v[0] += o, v[5] += o, v[10] -= o, v[15] -= o;
    placement.rect = QRect((viewWidth - pictureWidth) / 2, 0, pictureWidth, pictureHeight);
  } else {
    // The quad's range is 2 units high, so both bars as a share of the view equal one bar in quad
    // units. Example: 1600 x 900 in 800 x 600 is 450 high, m is 0.25, and the rectangle starts at
    // y 75.
    const float m =
        static_cast<float>(viewHeight - pictureHeight) / static_cast<float>(viewHeight);
    v[1] += m, v[11] += m, v[6] -= m, v[16] -= m;
    placement.rect = QRect(0, (viewHeight - pictureHeight) / 2, pictureWidth, pictureHeight);
  }
  return placement;
}

void DrawPicture(QPainter& painter, const QImage& picture, const QRectF& drawn, bool nearest,
                 bool inset, qreal ratio) {
  if (nearest && ratio == 1.0 && drawn.size() == QSizeF(picture.size())) {
    painter.drawImage(drawn.topLeft(), picture);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !nearest);
  // A side of one pixel would leave a source rectangle without area, so such a picture is drawn
  // from its edges.
  const bool fromCentres = inset && picture.width() > 1 && picture.height() > 1;
  painter.drawImage(drawn, picture,
                    fromCentres ? QRectF(0.5, 0.5, picture.width() - 1.0, picture.height() - 1.0)
                                : QRectF(picture.rect()));
}

QRect AreaOfPictureRows(int first, int last, int pictureHeight, const QRect& pictureRect,
                        const QRectF& drawn, const QRect& bounds) {
  if (pictureHeight <= 0) return bounds;
  const double scale = drawn.height() / pictureHeight;
  // The smoothing reads a row's neighbours: one more row on each side, and a pixel.
  const int from = std::max(first - 1, 0);
  const int to = std::min(last + 1, pictureHeight - 1);
  // Example: 100 rows drawn 200 high from y 10 have scale 2. Rows 10 to 19 widen to 9 to 20, which
  // gives top 27 and bottom 53.
  const int top = static_cast<int>(std::floor(drawn.top() + from * scale)) - 1;
  const int bottom = static_cast<int>(std::ceil(drawn.top() + (to + 1) * scale)) + 1;
  return QRect(pictureRect.left(), top, pictureRect.width(), bottom - top).intersected(bounds);
}

QImage RenderedView(QWidget* view) {
  const qreal ratio = view->devicePixelRatioF();
  QImage image((QSizeF(view->size()) * ratio).toSize(), QImage::Format_RGB32);
  // Set before rendering, so that the view paints in logical coordinates: 300 x 200 at a ratio of
  // 1.5 fills 450 x 300 pixels.
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::black);
  // The empty flags leave out the window background and child widgets, so black remains wherever
  // the view itself paints nothing.
  view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}
