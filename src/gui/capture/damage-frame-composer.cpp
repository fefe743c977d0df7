/*
 * Brings a frame in memory up to date from the changes of a screen image, and draws pointers and
 * overlays on it. ReplayMoves shifts pixels the frame already holds, so it belongs before
 * CopyDirty, which overwrites changed places with new ones. Both turn image rectangles into output
 * coordinates through DirtyDestination and then add a shift to reach the frame. DrawPointer and
 * BlendPremultiplied change a picture in place and so come after the copying. Pixels are four
 * bytes, with alpha in the top byte of the loaded word, and no state is kept between calls.
 */
#include "gui/capture/damage-frame-composer.h"

#include <algorithm>
#include <cstring>

namespace {

// Rows of a target are packed, without padding, and the position is not checked, so callers clip
// first. In a target 100 wide, pixel (3, 2) starts at byte (2 * 100 + 3) * 4 = 812.
uint8_t* PixelAt(const ComposeTarget& t, int32_t x, int32_t y) {
  return t.pixels +
         (static_cast<size_t>(y) * static_cast<size_t>(t.width) + static_cast<size_t>(x)) * 4;
}

// Copying the bytes avoids an unaligned or wrongly typed read, which a pointer cast could cause.
uint32_t Load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void Store(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}

// Straight (not premultiplied) alpha over the destination; the result takes the source's alpha.
void BlendStraight(uint8_t* destination, uint32_t source) {
  const uint32_t a = source >> 24;
  for (int k = 0; k < 3; ++k) {
    const uint32_t s = (source >> (8 * k)) & 0xFF;
    // Adding 127 rounds to the nearest value. Source 200 at alpha 128 over 100 gives (25600 +
    // 12700 + 127) / 255 = 150.
    destination[k] = static_cast<uint8_t>((s * a + destination[k] * (255 - a) + 127) / 255);
  }
  destination[3] = static_cast<uint8_t>(a);
}

}  // namespace

void MoveRects(OutputRotation rotation, const MoveRegion& move, int32_t tw, int32_t th,
               PixelRect* s, PixelRect* d) {
  // Both ends of a move land on the output as a changed rectangle does; a quarter turn swaps
  // the output's sides.
  bool quarter = false;
  switch (rotation) {
    case OutputRotation::kUnspecified:
    case OutputRotation::kIdentity:
    case OutputRotation::kRotate180:
      break;
    case OutputRotation::kRotate90:
    case OutputRotation::kRotate270:
      quarter = true;
      break;
    default:
      *s = {};
      *d = {};
      return;
  }
  // For an image of 1920 by 1080, a quarter turn makes the output 1080 wide and 1920 high.
  const int32_t outputWidth = quarter ? th : tw;
  const int32_t outputHeight = quarter ? tw : th;
  const PixelRect& m = move.destination;
  // A move names only the corner it comes from; the size is that of its destination, so both
  // results have equal sides.
  const PixelRect source{move.sourceX, move.sourceY, move.sourceX + m.Width(),
                         move.sourceY + m.Height()};
  *s = DirtyDestination(rotation, source, outputWidth, outputHeight);
  *d = DirtyDestination(rotation, m, outputWidth, outputHeight);
}

// Width and height are those of the output after the turn. Right and bottom edges are exclusive,
// so they trade places with left and top without a minus one. With kRotate90 and a width of 1080,
// the rectangle (0, 0, 100, 50) becomes (1030, 0, 1080, 100).
PixelRect DirtyDestination(OutputRotation rotation, const PixelRect& r, int32_t width,
                           int32_t height) {
  switch (rotation) {
    case OutputRotation::kRotate90:
      return {width - r.bottom, r.left, width - r.top, r.right};
    case OutputRotation::kRotate180:
      return {width - r.right, height - r.bottom, width - r.left, height - r.top};
    case OutputRotation::kRotate270:
      return {r.top, height - r.right, r.bottom, height - r.left};
    default:
      return r;
  }
}

// The inverse of DirtyDestination for one pixel, where the minus one is needed because these are
// indexes and not edges. With kRotate90 and a width of 1080, output pixel (1030, 99) comes from
// image pixel (99, 49).
void DirtySourcePixel(OutputRotation rotation, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t* sourceX, int32_t* sourceY) {
  switch (rotation) {
    case OutputRotation::kRotate90:
      *sourceX = y;
      *sourceY = width - 1 - x;
      return;
    case OutputRotation::kRotate180:
      *sourceX = width - 1 - x;
      *sourceY = height - 1 - y;
      return;
    case OutputRotation::kRotate270:
      *sourceX = height - 1 - y;
      *sourceY = x;
      return;
    default:
      *sourceX = x;
      *sourceY = y;
  }
}

bool ReplayMoves(const ComposeTarget& frame, const std::vector<MoveRegion>& moves,
                 const ComposePlacement& p, int32_t imageWidth, int32_t imageHeight,
                 std::vector<uint8_t>* scratch) {
  const int32_t rot = static_cast<int32_t>(p.rotation);
  // An unknown rotation is refused before the frame is touched; CopyDirty treats one as no
  // rotation instead.
  if (rot < 0 || rot > static_cast<int32_t>(OutputRotation::kRotate270)) return false;
  // Output position plus shift is frame position. With output.left 1920 and offsetX 2000 the shift
  // is -80, so output column 80 lands in frame column 0.
  const int32_t shiftX = p.output.left - p.offsetX;
  const int32_t shiftY = p.output.top - p.offsetY;
  // The order matters: each move reads what the earlier ones have left in the frame.
  for (const MoveRegion& move : moves) {
    PixelRect s, d;
    MoveRects(p.rotation, move, imageWidth, imageHeight, &s, &d);
    const int32_t w = s.Width(), h = s.Height();
    if (w <= 0 || h <= 0) continue;
    const int32_t srcX = s.left + shiftX, srcY = s.top + shiftY;
    const int32_t dstX = d.left + shiftX, dstY = d.top + shiftY;
    // Columns and rows that lie inside the frame both where they come from and where they go.
    const int32_t c0 = std::max({0, -srcX, -dstX});
    // Columns count from the block's left edge. A block 100 wide going from -10 to 950 in a frame
    // 1000 wide keeps columns 10 to 49: the first ten have no source and the last fifty no
    // destination.
    const int32_t c1 = std::min({w, frame.width - srcX, frame.width - dstX});
    const int32_t r0 = std::max({0, -srcY, -dstY});
    const int32_t r1 = std::min({h, frame.height - srcY, frame.height - dstY});
    if (c1 <= c0 || r1 <= r0) continue;
    const size_t row = static_cast<size_t>(c1 - c0) * 4;
    // The two places may overlap, so the whole block is read out before any of it is written; a
    // direct copy could overwrite rows still to be read.
    scratch->resize(row * static_cast<size_t>(r1 - r0));
    for (int32_t r = r0; r < r1; ++r) {
      std::memcpy(scratch->data() + row * static_cast<size_t>(r - r0),
                  PixelAt(frame, srcX + c0, srcY + r), row);
    }
    for (int32_t r = r0; r < r1; ++r) {
      std::memcpy(PixelAt(frame, dstX + c0, dstY + r),
                  scratch->data() + row * static_cast<size_t>(r - r0), row);
    }
  }
  return true;
}

void CopyDirty(const uint8_t* image, int32_t imageWidth, int32_t imageHeight, size_t imageStride,
               const std::vector<PixelRect>& rects, const ComposePlacement& p,
               const ComposeTarget& frame) {
  const int32_t outputWidth = p.output.Width();
  const int32_t outputHeight = p.output.Height();
  const int32_t shiftX = p.output.left - p.offsetX;
  const int32_t shiftY = p.output.top - p.offsetY;
  const bool identity = p.rotation != OutputRotation::kRotate90 &&
                        p.rotation != OutputRotation::kRotate180 &&
                        p.rotation != OutputRotation::kRotate270;
  for (const PixelRect& r : rects) {
    const PixelRect d = DirtyDestination(p.rotation, r, outputWidth, outputHeight);
    // Output pixels whose frame position exists.
    const int32_t x0 = std::max(d.left, -shiftX), x1 = std::min(d.right, frame.width - shiftX);
    const int32_t y0 = std::max(d.top, -shiftY), y1 = std::min(d.bottom, frame.height - shiftY);
    if (x1 <= x0 || y1 <= y0) continue;
    if (identity) {
      // The source is the same rectangle of the image, cut to what the image holds.
      const int32_t ix0 = std::max(x0, 0), ix1 = std::min(x1, imageWidth);
      if (ix1 <= ix0) continue;
      // Copied row by row because the image's stride may be larger than its pixels need, while the
      // frame's rows are packed.
      for (int32_t y = std::max(y0, 0); y < std::min(y1, imageHeight); ++y) {
        std::memcpy(PixelAt(frame, ix0 + shiftX, y + shiftY),
                    image + imageStride * static_cast<size_t>(y) + static_cast<size_t>(ix0) * 4,
                    static_cast<size_t>(ix1 - ix0) * 4);
      }
      continue;
    }
    // Goes over output pixels and looks up the source of each, so a turned rectangle is filled
    // without gaps.
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        int32_t sx = 0, sy = 0;
        DirtySourcePixel(p.rotation, x, y, outputWidth, outputHeight, &sx, &sy);
        // Where the image has no such pixel, the frame keeps its old one.
        if (sx < 0 || sy < 0 || sx >= imageWidth || sy >= imageHeight) continue;
        std::memcpy(PixelAt(frame, x + shiftX, y + shiftY),
                    image + imageStride * static_cast<size_t>(sy) + static_cast<size_t>(sx) * 4, 4);
      }
    }
  }
}

PointerClip ClipPointer(bool monochrome, const PointerShape& shape, int32_t px, int32_t py,
                        const PixelRect& b) {
  const int32_t w = shape.width;
  // A monochrome shape stacks two masks of equal size, AND above XOR, so a stored height of 64 is
  // a pointer 32 high.
  const int32_t h = monochrome ? shape.height / 2 : shape.height;
  PointerClip clip;
  // A pointer that merely touches an edge passes this test, but its width or height then comes out
  // as 0 and DrawPointer drops it.
  if (px + w < b.left || py + h < b.top || px > b.right || py > b.bottom) return clip;
  clip.skipX = px < b.left ? b.left - px : 0;
  clip.skipY = py < b.top ? b.top - py : 0;
  // A pointer 32 wide at -10, with bounds starting at 0, has skipX 10, width 22 and left 0.
  clip.width = w - std::max(0, px + w - b.right) - clip.skipX;
  clip.height = h - std::max(0, py + h - b.bottom) - clip.skipY;
  clip.left = std::max(px, b.left) - b.left;
  clip.top = std::max(py, b.top) - b.top;
  return clip;
}

// Only reads the picture and returns the combined pixels, packed at the clip's width; DrawPointer
// writes them back.
std::vector<uint32_t> ProcessMonoMask(bool monochrome, const ComposeTarget& picture,
                                      const PointerShape& shape, const PointerClip& clip) {
  std::vector<uint32_t> out;
  if (clip.width <= 0 || clip.height <= 0 || !shape.buffer) return out;
  out.resize(static_cast<size_t>(clip.width) * static_cast<size_t>(clip.height));
  for (int32_t r = 0; r < clip.height; ++r) {
    for (int32_t c = 0; c < clip.width; ++c) {
      const int32_t px = clip.left + c, py = clip.top + r;
      const bool inside = px >= 0 && py >= 0 && px < picture.width && py < picture.height;
      const uint32_t under = inside ? Load(PixelAt(picture, px, py)) : 0;
      uint32_t result = 0;
      if (monochrome) {
        const int32_t column = c + clip.skipX;
        // The leftmost pixel is the highest bit: column 10 is bit 0x20 of byte 1.
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (column % 8));
        const uint8_t* andRow = shape.buffer + static_cast<size_t>(r + clip.skipY) * shape.pitch;
        const uint8_t* xorRow =
            shape.buffer + static_cast<size_t>(r + clip.skipY + shape.height / 2) * shape.pitch;
        const bool andBit = (andRow[column / 8] & bit) != 0;
        const bool xorBit = (xorRow[column / 8] & bit) != 0;
        // AND 0 with XOR 0 gives black, 0 with 1 white, 1 with 0 the picture unchanged and 1 with
        // 1 its inverse. The top byte stays the picture's own in all four.
        result = (under & (andBit ? 0xFFFFFFFFu : 0xFF000000u)) ^ (xorBit ? 0x00FFFFFFu : 0u);
      } else {
        const uint32_t s = Load(shape.buffer + static_cast<size_t>(r + clip.skipY) * shape.pitch +
                                static_cast<size_t>(c + clip.skipX) * 4);
        // The shape's alpha acts as a switch here, not as a degree: nonzero inverts the picture by
        // the colour, zero replaces it.
        result = (s >> 24) != 0 ? ((under ^ s) | 0xFF000000u) : (s | 0xFF000000u);
      }
      out[static_cast<size_t>(r) * static_cast<size_t>(clip.width) + static_cast<size_t>(c)] =
          result;
    }
  }
  return out;
}

void DrawPointer(const ComposeTarget& picture, const PointerShape& shape, int32_t px, int32_t py,
                 const PixelRect& bounds) {
  if (!shape.buffer) return;
  if (shape.type == PointerShapeType::kColour) {
    // Drawn whole at its place; what falls outside the picture is cut.
    const int32_t left = px - bounds.left, top = py - bounds.top;
    for (int32_t r = 0; r < shape.height; ++r) {
      const int32_t y = top + r;
      if (y < 0 || y >= picture.height) continue;
      for (int32_t c = 0; c < shape.width; ++c) {
        const int32_t x = left + c;
        if (x < 0 || x >= picture.width) continue;
        BlendStraight(
            PixelAt(picture, x, y),
            Load(shape.buffer + static_cast<size_t>(r) * shape.pitch + static_cast<size_t>(c) * 4));
      }
    }
    return;
  }
  // A type that is none of the three draws nothing.
  if (shape.type != PointerShapeType::kMonochrome &&
      shape.type != PointerShapeType::kMaskedColour) {
    return;
  }
  const bool monochrome = shape.type == PointerShapeType::kMonochrome;
  const PointerClip clip = ClipPointer(monochrome, shape, px, py, bounds);
  if (clip.width <= 0 || clip.height <= 0) return;
  const std::vector<uint32_t> pixels = ProcessMonoMask(monochrome, picture, shape, clip);
  // Every computed pixel is opaque: it replaces the picture under it.
  for (int32_t r = 0; r < clip.height; ++r) {
    const int32_t y = clip.top + r;
    if (y < 0 || y >= picture.height) continue;
    for (int32_t c = 0; c < clip.width; ++c) {
      const int32_t x = clip.left + c;
      if (x < 0 || x >= picture.width) continue;
      Store(PixelAt(picture, x, y),
            pixels[static_cast<size_t>(r) * static_cast<size_t>(clip.width) +
                   static_cast<size_t>(c)]);
    }
  }
}

void BlendPremultiplied(const ComposeTarget& picture, const uint32_t* pixels, int32_t width,
                        int32_t height, int32_t left, int32_t top) {
  for (int32_t r = 0; r < height; ++r) {
    const int32_t y = top + r;
    if (y < 0 || y >= picture.height) continue;
    for (int32_t c = 0; c < width; ++c) {
      const int32_t x = left + c;
      if (x < 0 || x >= picture.width) continue;
      const uint32_t source =
          pixels[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)];
      const uint32_t a = source >> 24;
      if (a == 0) continue;
      uint8_t* d = PixelAt(picture, x, y);
      if (a == 255) {
        Store(d, source);
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        const uint32_t s = (source >> (8 * k)) & 0xFF;
        // The colour already contains its alpha, so only the destination is scaled: 100 at alpha
        // 128 over 200 gives 100 + (25400 + 127) / 255 = 200. No colour may exceed its alpha, or
        // the sum could pass 255 and wrap in the cast.
        d[k] = static_cast<uint8_t>(s + (d[k] * (255 - a) + 127) / 255);
      }
      // Unlike BlendStraight this combines both alphas, so an opaque picture stays at 255.
      d[3] = static_cast<uint8_t>(a + (d[3] * (255 - a) + 127) / 255);
    }
  }
}
