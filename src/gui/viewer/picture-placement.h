#pragma once

#include <array>

#include <QRect>
#include <QRectF>

class QImage;
class QPainter;
class QWidget;

// Where a picture of width x height lies in a view of viewWidth x viewHeight (logical pixels),
// fitted with its proportions kept and centred between black bars, and the quad that draws it:
// four vertices of (x, y, z, u, v) in triangle-strip order, texture coordinates inset by half a
// texel, the picture's first row at the top.
struct PicturePlacement {
  QRect rect;
  std::array<float, 20> vertices{};
};

// A view without area gets an empty rectangle and the full-view quad.
PicturePlacement PlacePicture(int width, int height, int viewWidth, int viewHeight);

// Draws a frame's picture into `drawn` (logical pixels): copied pixel for pixel when `nearest`
// and `drawn` is its size at a pixel ratio of 1, else scaled, smoothly unless `nearest`. With
// `inset`, from the first to the last pixels' centres (a scaled picture's edges keep its outer
// pixels' colours, as a quad whose texture coordinates are inset by half a texel); without,
// from its edges (as a quad over the whole texture, clamped to the edge).
void DrawPicture(QPainter& painter, const QImage& picture, const QRectF& drawn, bool nearest,
                 bool inset, qreal ratio);

// The part of `bounds` that shows rows first to last of a picture `pictureHeight` rows high
// drawn into `drawn` (whose whole-pixel rectangle is `pictureRect`), with a margin for the
// smoothing; all of `bounds` for a picture without rows.
QRect AreaOfPictureRows(int first, int last, int pictureHeight, const QRect& pictureRect,
                        const QRectF& drawn, const QRect& bounds);

// What a picture view shows, rendered at its pixel ratio over black (the view's own frame grab).
QImage RenderedView(QWidget* view);
