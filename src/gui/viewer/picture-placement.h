#pragma once

#include <array>

#include <QRect>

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
