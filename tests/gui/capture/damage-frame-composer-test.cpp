// The CPU composition of the damage-driven back-end: moves, changed rectangles on turned
// outputs and the pointer shapes, checked against pictures written out by hand.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "gui/capture/damage-frame-composer.h"

namespace {

using Pixels = std::vector<uint32_t>;

ComposeTarget Target(Pixels& pixels, int32_t width, int32_t height) {
  return ComposeTarget{reinterpret_cast<uint8_t*>(pixels.data()), width, height};
}

TEST(DamageFrameComposer, MoveRectsOnEveryRotation) {
  // A 20 x 5 region that came from (10, 20), on a 100 x 80 image.
  const MoveRegion move{10, 20, {30, 40, 50, 45}};
  struct Case {
    OutputRotation rotation;
    PixelRect source, destination;
  };
  const std::vector<Case> cases = {
      {OutputRotation::kUnspecified, {10, 20, 30, 25}, {30, 40, 50, 45}},
      {OutputRotation::kIdentity, {10, 20, 30, 25}, {30, 40, 50, 45}},
      {OutputRotation::kRotate90, {55, 10, 60, 30}, {35, 30, 40, 50}},
      {OutputRotation::kRotate180, {70, 55, 90, 60}, {50, 35, 70, 40}},
      {OutputRotation::kRotate270, {20, 70, 25, 90}, {40, 50, 45, 70}},
      {static_cast<OutputRotation>(7), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rotation));
    PixelRect s{1, 1, 1, 1}, d{1, 1, 1, 1};
    MoveRects(c.rotation, move, 100, 80, &s, &d);
    EXPECT_EQ(s, c.source);
    EXPECT_EQ(d, c.destination);
    // Whatever the turn, a region keeps its size when it moves.
    EXPECT_EQ(s.Width(), d.Width());
    EXPECT_EQ(s.Height(), d.Height());
  }
}

TEST(DamageFrameComposer, DirtyDestinationOnEveryRotation) {
  const PixelRect rect{10, 20, 30, 25};
  struct Case {
    OutputRotation rotation;
    PixelRect destination;
  };
  const std::vector<Case> cases = {
      {OutputRotation::kIdentity, {10, 20, 30, 25}},
      {OutputRotation::kUnspecified, {10, 20, 30, 25}},
      {OutputRotation::kRotate90, {75, 10, 80, 30}},
      {OutputRotation::kRotate180, {70, 55, 90, 60}},
      {OutputRotation::kRotate270, {20, 50, 25, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rotation));
    EXPECT_EQ(DirtyDestination(c.rotation, rect, 100, 80), c.destination);
  }
}

// The whole image changed: the frame shows it turned as the output is.
TEST(DamageFrameComposer, ChangedImageIsTurnedWithTheOutput) {
  // a b c      (1 2 3)
  // d e f      (4 5 6)
  Pixels image = {1, 2, 3, 4, 5, 6};
  struct Case {
    OutputRotation rotation;
    int32_t width, height;  // the output's
    Pixels expected;
  };
  const std::vector<Case> cases = {
      {OutputRotation::kIdentity, 3, 2, {1, 2, 3, 4, 5, 6}},
      {OutputRotation::kRotate90, 2, 3, {4, 1, 5, 2, 6, 3}},
      {OutputRotation::kRotate180, 3, 2, {6, 5, 4, 3, 2, 1}},
      {OutputRotation::kRotate270, 2, 3, {3, 6, 2, 5, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rotation));
    Pixels frame(6, 0);
    ComposePlacement placement;
    placement.offsetX = 200;
    placement.offsetY = 100;
    placement.output = {200, 100, 200 + c.width, 100 + c.height};
    placement.rotation = c.rotation;
    CopyDirty(reinterpret_cast<const uint8_t*>(image.data()), 3, 2, 3 * 4, {{0, 0, 3, 2}},
              placement, Target(frame, c.width, c.height));
    EXPECT_EQ(frame, c.expected);
  }
}

// A window's frame starts inside the output: only its part of a change is drawn.
TEST(DamageFrameComposer, ChangeIsCutToTheSharedWindow) {
  // 4 x 3 image; the window is its 2 x 2 block at (1, 1).
  Pixels image = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Pixels frame(4, 0);
  ComposePlacement placement;
  placement.output = {100, 50, 104, 53};
  placement.offsetX = 101;
  placement.offsetY = 51;
  // The whole image changed, and then only its top-left corner.
  CopyDirty(reinterpret_cast<const uint8_t*>(image.data()), 4, 3, 4 * 4, {{0, 0, 4, 3}}, placement,
            Target(frame, 2, 2));
  EXPECT_EQ(frame, (Pixels{6, 7, 10, 11}));
  frame.assign(4, 0);
  CopyDirty(reinterpret_cast<const uint8_t*>(image.data()), 4, 3, 4 * 4, {{0, 0, 2, 2}}, placement,
            Target(frame, 2, 2));
  EXPECT_EQ(frame, (Pixels{6, 0, 0, 0}));
}

TEST(DamageFrameComposer, MovesAreReplayedInOrderAndCut) {
  struct Case {
    const char* name;
    std::vector<MoveRegion> moves;
    Pixels expected;
  };
  const std::vector<Case> cases = {
      {"overlapping move to the right", {{0, 0, {1, 0, 4, 1}}}, {1, 1, 2, 3}},
      {"overlapping move to the left", {{1, 0, {0, 0, 3, 1}}}, {2, 3, 4, 4}},
      {"move reaching past the frame", {{2, 0, {3, 0, 5, 1}}}, {1, 2, 3, 3}},
      {"two moves, the second sees the first",
       {{0, 0, {1, 0, 2, 1}}, {1, 0, {3, 0, 4, 1}}},
       {1, 1, 3, 1}},
      {"empty move", {{0, 0, {2, 0, 2, 1}}}, {1, 2, 3, 4}},
  };
  ComposePlacement placement;
  placement.output = {0, 0, 4, 1};
  std::vector<uint8_t> scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels frame = {1, 2, 3, 4};
    EXPECT_TRUE(ReplayMoves(Target(frame, 4, 1), c.moves, placement, 4, 1, &scratch));
    EXPECT_EQ(frame, c.expected);
  }
  placement.rotation = static_cast<OutputRotation>(9);
  Pixels frame = {1, 2, 3, 4};
  EXPECT_FALSE(ReplayMoves(Target(frame, 4, 1), {{0, 0, {1, 0, 4, 1}}}, placement, 4, 1, &scratch));
  EXPECT_EQ(frame, (Pixels{1, 2, 3, 4}));
}

TEST(DamageFrameComposer, PointerClipping) {
  const PixelRect bounds{0, 0, 100, 80};
  PointerShape colour;
  colour.type = PointerShapeType::kColour;
  colour.width = 10;
  colour.height = 10;
  PointerShape mono = colour;
  mono.type = PointerShapeType::kMonochrome;
  mono.height = 20;  // AND above XOR
  struct Case {
    const char* name;
    bool monochrome;
    int32_t x, y;
    PointerClip expected;  // width, height, left, top, skip x, skip y
  };
  const std::vector<Case> cases = {
      {"inside", false, 20, 30, {10, 10, 20, 30, 0, 0}},
      {"over the top-left corner", false, -4, -3, {6, 7, 0, 0, 4, 3}},
      {"over the bottom-right corner", false, 95, 75, {5, 5, 95, 75, 0, 0}},
      {"monochrome over the top-left corner", true, -4, -3, {6, 7, 0, 0, 4, 3}},
      {"monochrome inside", true, 20, 30, {10, 10, 20, 30, 0, 0}},
      {"far right", false, 200, 10, {0, 0, 0, 0, 0, 0}},
      {"just left of the bounds", false, -11, 0, {0, 0, 0, 0, 0, 0}},
      {"touching the left edge", false, -10, 0, {0, 10, 0, 0, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PointerClip clip =
        ClipPointer(c.monochrome, c.monochrome ? mono : colour, c.x, c.y, bounds);
    EXPECT_EQ(clip, c.expected) << clip.width << "x" << clip.height << " at " << clip.left << ","
                                << clip.top << " skip " << clip.skipX << "," << clip.skipY;
  }
}

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

// An 8 x 2 monochrome I-beam: the first row keeps the picture (AND 1) and inverts its left
// half (XOR 1); the second row is black (AND 0) with its left half white.
const std::vector<uint8_t> kBeam = {0xFF, 0x00, 0xF0, 0xF0};

PointerShape Beam() {
  PointerShape shape;
  shape.type = PointerShapeType::kMonochrome;
  shape.width = 8;
  shape.height = 4;
  shape.pitch = 1;
  shape.buffer = kBeam.data();
  return shape;
}

TEST(DamageFrameComposer, MonochromePointerInvertsWhatLiesUnder) {
  struct Case {
    const char* name;
    uint32_t under;
    int32_t x;
    Pixels expected;
  };
  const std::vector<Case> cases = {
      {"over white",
       kWhite,
       0,
       {kBlack, kBlack, kBlack, kBlack, kWhite, kWhite, kWhite, kWhite,  //
        kWhite, kWhite, kWhite, kWhite, kBlack, kBlack, kBlack, kBlack}},
      {"over black",
       kBlack,
       0,
       {kWhite, kWhite, kWhite, kWhite, kBlack, kBlack, kBlack, kBlack,  //
        kWhite, kWhite, kWhite, kWhite, kBlack, kBlack, kBlack, kBlack}},
      // Half left of the picture: only the shape's right half is combined, at the left edge.
      {"half outside over white",
       kWhite,
       -4,
       {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite,  //
        kBlack, kBlack, kBlack, kBlack, kWhite, kWhite, kWhite, kWhite}},
      {"wholly outside", kWhite, 20, Pixels(16, kWhite)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels picture(16, c.under);
    DrawPointer(Target(picture, 8, 2), Beam(), c.x, 0, PixelRect{0, 0, 8, 2});
    EXPECT_EQ(picture, c.expected);
  }
}

TEST(DamageFrameComposer, MaskedColourPointer) {
  // Transparent-masked pixels replace the picture; masked ones are XORed with it.
  const Pixels shapePixels = {0x00112233, 0xFF0000FF};
  PointerShape shape;
  shape.type = PointerShapeType::kMaskedColour;
  shape.width = 2;
  shape.height = 1;
  shape.pitch = 8;
  shape.buffer = reinterpret_cast<const uint8_t*>(shapePixels.data());
  Pixels picture = {0xFF808080, 0xFF808080, 0xFF808080};
  const PointerClip clip = ClipPointer(false, shape, 1, 0, PixelRect{0, 0, 3, 1});
  EXPECT_EQ(ProcessMonoMask(false, Target(picture, 3, 1), shape, clip),
            (Pixels{0xFF112233, 0xFF80807F}));
  DrawPointer(Target(picture, 3, 1), shape, 1, 0, PixelRect{0, 0, 3, 1});
  EXPECT_EQ(picture, (Pixels{0xFF808080, 0xFF112233, 0xFF80807F}));
}

TEST(DamageFrameComposer, ColourPointerIsBlendedAndCut) {
  const Pixels shapePixels = {0xFFFF0000, 0xFFFF0000, 0x800000FF, 0x00FFFFFF};
  PointerShape shape;
  shape.type = PointerShapeType::kColour;
  shape.width = 4;
  shape.height = 1;
  shape.pitch = 16;
  shape.buffer = reinterpret_cast<const uint8_t*>(shapePixels.data());
  struct Case {
    const char* name;
    int32_t x;
    Pixels expected;
  };
  const std::vector<Case> cases = {
      // The blend takes the shape's alpha, as the frame's alpha byte means nothing.
      {"inside", 0, {0xFFFF0000, 0xFFFF0000, 0x80000080, 0x00000000}},
      {"half left of the picture", -2, {0x80000080, 0x00000000, kBlack, kBlack}},
      {"wholly outside", 9, {kBlack, kBlack, kBlack, kBlack}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels picture(4, kBlack);
    DrawPointer(Target(picture, 4, 1), shape, c.x, 0, PixelRect{0, 0, 4, 1});
    EXPECT_EQ(picture, c.expected);
  }
  // A shape of an unknown type draws nothing.
  shape.type = static_cast<PointerShapeType>(3);
  Pixels picture(4, kBlack);
  DrawPointer(Target(picture, 4, 1), shape, 0, 0, PixelRect{0, 0, 4, 1});
  EXPECT_EQ(picture, Pixels(4, kBlack));
}

}  // namespace
