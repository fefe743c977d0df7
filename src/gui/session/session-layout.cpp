/*
 * Computes where the session hub's tiles go, as plain rectangles. CanvasRatio and GridShape give
 * the shape for a number of tiles, and LayoutTiles fits a canvas of that shape into the area and
 * fills it. Tiles have a height of 0.75 times their width and shrink when the height runs out
 * first.
 */
#include "gui/session/session-layout.h"

#include <algorithm>

namespace {

// A product or quotient with a fraction, truncated toward zero.
int Truncate(float value) {
  return static_cast<int>(value);
}

}  // namespace

GridSize GridShape(int tiles) {
  if (tiles <= 1) return {1, 1};
  return {2, (tiles + 1) / 2};
}

float CanvasRatio(int tiles, bool speaker_layout) {
  if (speaker_layout) return 0.95f;
  const GridSize grid = GridShape(std::max(tiles, 1));
  return static_cast<float>(grid.rows) * 0.75f / static_cast<float>(grid.columns);
}

TileLayout LayoutTiles(int width, int height, float ratio, int tiles, bool speaker_layout,
                       int large_index) {
  int a = width;
  int b = height;
  // Takes the largest canvas of this ratio that fits, so `ratio` must be above zero.
  if (static_cast<float>(a) * ratio < static_cast<float>(b)) {
    b = Truncate(static_cast<float>(a) * ratio);
  } else {
    a = Truncate(static_cast<float>(b) / ratio);
  }
  TileLayout layout;
  layout.canvas = QSize(a, b);
  const int e = std::max(a / 100, 2);
  layout.gap = e;
  const int n = std::max(tiles, 0);

  if (!speaker_layout || n < 2) {
    const GridSize grid = GridShape(std::max(n, 1));
    int w = (a - e * (grid.columns + 1)) / grid.columns;
    const int available = (b - e * (grid.rows + 1)) / grid.rows;
    if (static_cast<float>(w) * 0.75f > static_cast<float>(available)) {
      w = Truncate(static_cast<float>(available) / 0.75f);
    }
    const int h = Truncate(static_cast<float>(w) * 0.75f);
    layout.grid_tile_size = QSize(w, h);
    const int spare_v = b - e * (grid.rows - 1) - h * grid.rows;
    for (int i = 0; i < n; ++i) {
      const int row = i / grid.columns;
      const int column = i % grid.columns;
      int in_row = grid.columns;
      // A last row that is not full is centred by itself. In a 720 x 540 canvas with three tiles
      // the gap is 7 and a tile 345 x 258; the third has 375 px to spare and starts at x = 187.
      if (row == (n - 1) / grid.columns && n % grid.columns != 0) in_row = n % grid.columns;
      const int spare_h = a - e * (in_row - 1) - in_row * w;
      layout.tiles.emplace_back((w + e) * column + spare_h / 2, (h + e) * row + spare_v / 2, w, h);
    }
    return layout;
  }

  int s = (a - n * e) / (n - 1);
  const int strip = (b * 22) / 100;
  if (static_cast<float>(s) * 0.75f > static_cast<float>(strip)) {
    s = Truncate(static_cast<float>(strip) / 0.75f);
  }
  const int t = Truncate(static_cast<float>(s) * 0.75f);
  // Three gaps: above the large tile, between it and the strip, and below the strip.
  const int large_available = b - 3 * e - t;
  int large_w = a - 2 * e;
  if (static_cast<float>(large_w) * 0.75f > static_cast<float>(large_available)) {
    large_w = Truncate(static_cast<float>(large_available) / 0.75f);
  }
  const int large_h = Truncate(static_cast<float>(large_w) * 0.75f);
  // An index outside the list features the first tile.
  const int large = (large_index >= 0 && large_index < n) ? large_index : 0;
  const int spare = a - (n - 2) * e - s * (n - 1);
  layout.tiles.resize(n);
  int j = 0;
  for (int i = 0; i < n; ++i) {
    if (i == large) {
      layout.tiles[i] = QRect((a - large_w) / 2, e + (large_available - large_h) / 2, large_w, large_h);
      continue;
    }
    // j counts strip places apart from i, so the large tile leaves no hole.
    layout.tiles[i] = QRect((s + e) * j + spare / 2, b - e - t, s, t);
    ++j;
  }
  return layout;
}
