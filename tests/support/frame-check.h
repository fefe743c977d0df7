#pragma once

// One way for the capture tests to compare a grabbed frame with what it should show: the count
// of differing pixels and the first few of them, and the frame kept as a PNG when it differs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QRect>

#include <gtest/gtest.h>

namespace capturetest {

// A frame as the grabber writes it: 32-bit pixels (blue, green, red, unused in memory), rows of
// `width` pixels one after the other.
struct FrameView {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  // 0x00RRGGBB at (x, y).
  uint32_t At(int x, int y) const;
};

// The 0x00RRGGBB a frame should show at its pixel (x, y); nullopt leaves the pixel unchecked.
using ExpectedPixel = std::function<std::optional<uint32_t>(int x, int y)>;

struct FrameMismatch {
  int x = 0, y = 0;
  uint32_t expected = 0, got = 0;
};

struct FrameCheck {
  static constexpr size_t kReported = 5;
  int checked = 0;
  int mismatches = 0;
  std::vector<FrameMismatch> first;  // at most kReported, in row order
  // Nothing checked (an area outside the frame) is a mistake of the test, never a match.
  bool Matches() const { return checked > 0 && mismatches == 0; }
  // "3 of 76800 pixels differ, first at (x, y) expected 0x.. got 0x..; ..."
  std::string Describe() const;
};

// Compares the pixels of `area` (frame coordinates, clipped to the frame) with `expected`.
FrameCheck CheckFrame(const FrameView& frame, const QRect& area, const ExpectedPixel& expected);

// Pixels of `colour` in `area` of the frame.
int CountColour(const FrameView& frame, const QRect& area, uint32_t colour);

// The verdict on a check of `frame`: on a mismatch the frame is saved as a PNG in the test's
// folder, and the message gives the mismatches and the picture's path.
::testing::AssertionResult FrameVerdict(const FrameCheck& check, const FrameView& frame);

// CheckFrame and FrameVerdict in one: EXPECT_TRUE(FrameMatches(frame, area, expected)).
::testing::AssertionResult FrameMatches(const FrameView& frame, const QRect& area,
                                        const ExpectedPixel& expected);

// Expected pixels of a picture of one colour.
ExpectedPixel Solid(uint32_t colour);

}  // namespace capturetest
