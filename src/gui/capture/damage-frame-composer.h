#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The CPU composition of the damage-driven back-end: a kept frame of the shared resource is
// brought up to date from the regions of the screen that moved or changed, and the pointer is
// drawn into a copy of it. Pure functions on 32-bit BGRA pixels (rows top-down); they know
// nothing of the window system, so rotated outputs, moves and mask pointers, which an X server
// never reports, are handled and checked all the same.

// Edges in pixels; right and bottom exclusive.
struct PixelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const PixelRect& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }
};

// How an output is turned, with the numbering display drivers report.
enum class OutputRotation : int32_t {
  kUnspecified = 0,
  kIdentity = 1,
  kRotate90 = 2,
  kRotate180 = 3,
  kRotate270 = 4,
};

// A region that moved: its source point and where it went, in the output's image.
struct MoveRegion {
  int32_t sourceX = 0, sourceY = 0;
  PixelRect destination;
};

// A picture the composition writes into: `width` x `height` pixels, rows width * 4 bytes.
struct ComposeTarget {
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
};

// Where the shared resource lies: its top-left corner on the desktop and the output's.
struct ComposePlacement {
  int32_t offsetX = 0, offsetY = 0;  // the resource's top-left, desktop pixels
  PixelRect output;                  // the output's desktop rectangle
  OutputRotation rotation = OutputRotation::kIdentity;
};

// The source and destination of a move on an output turned by `rotation`, for an image of
// imageWidth x imageHeight; all zero for an unknown rotation.
void MoveRects(OutputRotation rotation, const MoveRegion& move, int32_t imageWidth,
               int32_t imageHeight, PixelRect* source, PixelRect* destination);
// Where a changed rectangle of the image lands on an output of outputWidth x outputHeight.
PixelRect DirtyDestination(OutputRotation rotation, const PixelRect& rect, int32_t outputWidth,
                           int32_t outputHeight);
// The image pixel that an output pixel (x, y) of a changed rectangle shows.
void DirtySourcePixel(OutputRotation rotation, int32_t x, int32_t y, int32_t outputWidth,
                      int32_t outputHeight, int32_t* sourceX, int32_t* sourceY);

// Replays the moves in order on the kept frame, each through a scratch copy (source and
// destination may overlap). Parts outside the frame are left out. False for an unknown rotation.
bool ReplayMoves(const ComposeTarget& frame, const std::vector<MoveRegion>& moves,
                 const ComposePlacement& placement, int32_t imageWidth, int32_t imageHeight,
                 std::vector<uint8_t>* scratch);
// Copies the changed rectangles of the output's image (imageWidth x imageHeight, rows
// imageStride bytes apart) into the kept frame; parts outside the resource are not drawn.
void CopyDirty(const uint8_t* image, int32_t imageWidth, int32_t imageHeight, size_t imageStride,
               const std::vector<PixelRect>& rects, const ComposePlacement& placement,
               const ComposeTarget& frame);

// Pointer shapes by their drivers' numbering.
enum class PointerShapeType : int32_t { kMonochrome = 1, kColour = 2, kMaskedColour = 4 };

struct PointerShape {
  PointerShapeType type = PointerShapeType::kColour;
  int32_t width = 0;
  int32_t height = 0;  // monochrome: AND mask above XOR mask, twice the pointer's height
  int32_t pitch = 0;   // bytes per row of `buffer`
  const uint8_t* buffer = nullptr;
};

// The part of a pointer at (x, y) that lies within `bounds` (desktop pixels, right and bottom
// exclusive), relative to the bounds, and how much of the shape it skips.
struct PointerClip {
  int32_t width = 0, height = 0, left = 0, top = 0, skipX = 0, skipY = 0;
  bool operator==(const PointerClip& o) const {
    return width == o.width && height == o.height && left == o.left && top == o.top &&
           skipX == o.skipX && skipY == o.skipY;
  }
};
PointerClip ClipPointer(bool monochrome, const PointerShape& shape, int32_t x, int32_t y,
                        const PixelRect& bounds);
// The opaque pixels of a monochrome or masked-colour pointer over `picture` (the frame under
// it), width x height of the clip, row by row.
std::vector<uint32_t> ProcessMonoMask(bool monochrome, const ComposeTarget& picture,
                                      const PointerShape& shape, const PointerClip& clip);
// Draws the pointer at (x, y) into `picture`, which shows `bounds` of the desktop: colour shapes
// blended with their alpha, the others combined with the pixels under them. Nothing is drawn
// for a pointer outside the bounds or a shape of another type.
void DrawPointer(const ComposeTarget& picture, const PointerShape& shape, int32_t x, int32_t y,
                 const PixelRect& bounds);

// Blends a premultiplied ARGB picture (the X cursor) with its top-left at (left, top) of
// `picture`; parts outside are cut.
void BlendPremultiplied(const ComposeTarget& picture, const uint32_t* pixels, int32_t width,
                        int32_t height, int32_t left, int32_t top);
