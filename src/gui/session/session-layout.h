#pragma once

#include <vector>

#include <QRect>
#include <QSize>

// The session hub's tile arithmetic, free of widgets. Whole pixels; divisions of whole numbers
// truncate, and products or quotients with a fraction are computed in single precision and
// truncated toward zero, so that every platform places the tiles on the same pixels.

struct GridSize {
  int columns = 1;
  int rows = 1;
};

// 1 x 1 for one tile or none; otherwise two columns and (n + 1) / 2 rows.
GridSize GridShape(int tiles);

// Height over width of the tile canvas: 0.95 in the speaker layout, otherwise
// rows x 0.75 / columns of the grid for the tiles (one tile when there are none).
float CanvasRatio(int tiles, bool speaker_layout);

struct TileLayout {
  QSize canvas;  // fixed size of the tile canvas, centred in the tile area
  int gap = 0;
  // The size new tiles get; only the grid sets it (invalid in the speaker layout).
  QSize grid_tile_size;
  // One rectangle per tile, in list order, inside the canvas.
  std::vector<QRect> tiles;
};

// Lays out `tiles` tiles in an area of `width` x `height` at canvas ratio `ratio`: the grid,
// or, when `speaker_layout` holds and there are at least two tiles, the tile at `large_index`
// large above a strip of the others, which never takes more than 22 % of the canvas height.
TileLayout LayoutTiles(int width, int height, float ratio, int tiles, bool speaker_layout,
                       int large_index);
