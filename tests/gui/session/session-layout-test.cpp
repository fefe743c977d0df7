// The hub's tile arithmetic: where the tiles go for a tile area, a number of tiles and a layout.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QRect>

#include "gui/session/session-layout.h"

namespace {

struct LayoutCase {
  const char* name;
  int width;
  int height;
  int tiles;
  bool speaker;
  int large;
  QSize canvas;
  int gap;
  QSize grid_tile;  // invalid in the speaker layout
  std::vector<QRect> rects;
};

void PrintTo(const LayoutCase& layoutCase, std::ostream* out) {
  *out << layoutCase.name;
}

std::string Describe(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "@" +
         std::to_string(r.x()) + "," + std::to_string(r.y());
}

const LayoutCase kCases[] = {
    {"ThreeInTheGrid", 720, 540, 3, false, 0, {720, 540}, 7, {345, 258},
     {{11, 8, 345, 258}, {363, 8, 345, 258}, {187, 273, 345, 258}}},
    {"TwoInTheGrid", 720, 540, 2, false, 0, {720, 270}, 7, {341, 255},
     {{15, 7, 341, 255}, {363, 7, 341, 255}}},
    {"ThreeInTheSpeakerLayout", 720, 540, 3, true, 0, {568, 540}, 5, {},
     {{12, 5, 544, 408}, {124, 418, 157, 117}, {286, 418, 157, 117}}},
    {"SixInTheSpeakerLayout", 1000, 600, 6, true, 0, {631, 600}, 6, {},
     {{6, 20, 619, 464}, {6, 505, 119, 89}, {131, 505, 119, 89}, {256, 505, 119, 89},
      {381, 505, 119, 89}, {506, 505, 119, 89}}},
    // The large tile is the featured one wherever it stands; the strip keeps list order.
    {"TheFeaturedTileIsLarge", 720, 540, 3, true, 2, {568, 540}, 5, {},
     {{124, 418, 157, 117}, {286, 418, 157, 117}, {12, 5, 544, 408}}},
    // One tile: the grid even when the speaker view is asked for.
    {"OneTile", 720, 540, 1, true, 0, {720, 540}, 7, {701, 525}, {{9, 7, 701, 525}}},
    // Five: rows of two, two and one, the last one centred on its own.
    {"FiveInTheGrid", 720, 540, 5, false, 0, {480, 540}, 4, {232, 174},
     {{6, 5, 232, 174}, {242, 5, 232, 174}, {6, 183, 232, 174}, {242, 183, 232, 174},
      {124, 361, 232, 174}}},
    // Two tiles in the speaker view: the strip of one is bounded by 22 % of the height.
    {"TheStripTakesAtMostTwentyTwoPercent", 2000, 400, 2, true, 0, {421, 400}, 4, {},
     {{10, 4, 401, 300}, {152, 309, 117, 87}}},
    // A tiny area: the gap is at least 2 px.
    {"TheGapIsAtLeastTwoPixels", 100, 75, 1, false, 0, {100, 75}, 2, {94, 70}, {{3, 2, 94, 70}}},
};

class LayoutTilesTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTilesTest, PlacesTheTiles) {
  const LayoutCase& c = GetParam();
  const float ratio = CanvasRatio(c.tiles, c.speaker && c.tiles >= 2);
  const TileLayout layout = LayoutTiles(c.width, c.height, ratio, c.tiles, c.speaker, c.large);
  EXPECT_EQ(layout.canvas, c.canvas);
  EXPECT_EQ(layout.gap, c.gap);
  EXPECT_EQ(layout.grid_tile_size, c.grid_tile);
  std::vector<std::string> got;
  std::vector<std::string> expected;
  for (const QRect& r : layout.tiles) got.push_back(Describe(r));
  for (const QRect& r : c.rects) expected.push_back(Describe(r));
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutTilesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutTilesTest, TheStripNeverPassesTwentyTwoPercentOfTheCanvas) {
  for (int tiles = 2; tiles <= 12; ++tiles) {
    for (const QSize area : {QSize(720, 540), QSize(1920, 400), QSize(400, 1200)}) {
      const TileLayout layout =
          LayoutTiles(area.width(), area.height(), 0.95f, tiles, true, 0);
      for (std::size_t i = 1; i < layout.tiles.size(); ++i) {
        EXPECT_LE(layout.tiles[i].height(), layout.canvas.height() * 22 / 100)
            << tiles << " tiles in " << area.width() << "x" << area.height();
        EXPECT_LE(layout.tiles.back().right(), layout.canvas.width());
      }
    }
  }
}

TEST(LayoutTilesTest, GridShapesAndRatios) {
  const int tiles[] = {0, 1, 2, 3, 4, 5, 6, 7};
  const char* shapes[] = {"1x1", "1x1", "2x1", "2x2", "2x2", "2x3", "2x3", "2x4"};
  for (int i = 0; i < 8; ++i) {
    const GridSize grid = GridShape(tiles[i]);
    EXPECT_EQ(std::to_string(grid.columns) + "x" + std::to_string(grid.rows), shapes[i]);
  }
  EXPECT_FLOAT_EQ(CanvasRatio(0, false), 0.75f);
  EXPECT_FLOAT_EQ(CanvasRatio(1, false), 0.75f);
  EXPECT_FLOAT_EQ(CanvasRatio(2, false), 0.375f);
  EXPECT_FLOAT_EQ(CanvasRatio(4, false), 0.75f);
  EXPECT_FLOAT_EQ(CanvasRatio(6, false), 1.125f);
  EXPECT_FLOAT_EQ(CanvasRatio(6, true), 0.95f);
}

}  // namespace
