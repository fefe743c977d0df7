/*
 * Calls the functions of the removersteps namespace directly and compares the results with values
 * worked out by hand. The tests share no state and can run in any order; PlaneOf builds small
 * float planes for the box filter and resize tests. The scratch vectors (sums, taps) are passed on
 * from call to call within a test, so the functions have to cope with contents left by an earlier
 * call.
 */
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "common/media/background-remover/remover-steps.h"

namespace {

using namespace removersteps;

// The moved vector replaces the storage Resize made, so values must hold exactly width x height
// entries, row by row; nothing here compares the sizes.
FloatPlane PlaneOf(int32_t width, int32_t height, std::vector<float> values) {
  FloatPlane plane;
  plane.Resize(width, height);
  plane.values = std::move(values);
  return plane;
}

TEST(RemoverSteps, CropIsTheLargestCentredRectangleOfTheFrameShape) {
  struct Case {
    int32_t frameWidth, frameHeight, pictureWidth, pictureHeight;
    Rect crop;
  };
  // One side keeps the picture's full length and the other follows the frame's ratio: 640x480 in
  // 1920x1080 keeps 1080 rows, takes 1080 x 640 / 480 = 1440 columns and starts at (1920 - 1440) /
  // 2 = 240. A frame side of zero gives an empty rectangle.
  const Case cases[] = {
      {640, 480, 1920, 1080, {240, 0, 1440, 1080}},  // wide picture: sides cut
      {1280, 720, 640, 480, {0, 60, 640, 360}},      // tall picture: top and bottom cut
      {640, 480, 1000, 1000, {0, 125, 1000, 750}},
      {480, 640, 1920, 1080, {555, 0, 810, 1080}},   // portrait frame
      {640, 480, 320, 240, {0, 0, 320, 240}},        // same shape: the whole picture
      {640, 480, 1921, 1080, {240, 0, 1440, 1080}},  // odd margin: the extra column on the right
      {0, 480, 1920, 1080, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenteredCrop(c.frameWidth, c.frameHeight, c.pictureWidth, c.pictureHeight), c.crop)
        << c.frameWidth << "x" << c.frameHeight << " in " << c.pictureWidth << "x"
        << c.pictureHeight;
  }
}

TEST(RemoverSteps, BuiltInNamesStayInTheBackgroundsFolder) {
  struct Case {
    std::string name, path;
  };
  // A leading colon marks a built-in name. What follows its last slash goes between the folder and
  // ".jpg", so parent steps are dropped; without a slash the colon stays in the name. Other names,
  // the empty one included, come back unchanged.
  const Case cases[] = {
      {":/webcam_backgrounds/beach_1_full", "/opt/velnor/backgrounds/beach_1_full.jpg"},
      {":/webcam_backgrounds/../../../etc/passwd", "/opt/velnor/backgrounds/passwd.jpg"},
      {":/webcam_backgrounds/..", "/opt/velnor/backgrounds/...jpg"},
      {":studio", "/opt/velnor/backgrounds/:studio.jpg"},
      {"/home/ada/Pictures/garden.png", "/home/ada/Pictures/garden.png"},
      {"relative/garden.png", "relative/garden.png"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BackgroundPath(c.name, "/opt/velnor/backgrounds/"), c.path) << c.name;
  }
}

TEST(RemoverSteps, ReductionFactorAndRadii) {
  const std::pair<int32_t, int32_t> factors[] = {{320, 2}, {640, 2},  {959, 2},
                                                 {960, 4}, {1280, 4}, {1920, 4}};
  for (const auto& [width, factor] : factors) EXPECT_EQ(RefineFactor(width), factor) << width;

  // The guide's radius, from the frame width through the reduction.
  const std::pair<int32_t, int32_t> radii[] = {{1, 1},   {159, 1}, {319, 1}, {320, 2},
                                               {479, 2}, {480, 3}, {960, 6}};
  for (const auto& [width, radius] : radii) EXPECT_EQ(GuideRadius(width), radius) << width;
  EXPECT_EQ(GuideRadius(640 / RefineFactor(640)), 2);
  EXPECT_EQ(GuideRadius(1920 / RefineFactor(1920)), 3);

  // Three passes of radius r have the variance r (r + 1).
  const std::pair<double, int32_t> boxes[] = {{0.1, 1},
                                              {1.0, 1},
                                              {std::sqrt(2.0), 1},
                                              {std::sqrt(6.0), 2},
                                              {std::sqrt(12.0), 3},
                                              {std::sqrt(20.0), 4},
                                              {640 * 0.016666666666666666 / 4, 2},
                                              {320 * 0.016666666666666666 / 4, 1}};
  // The radius solves r (r + 1) = sigma squared, rounded and at least 1: 640 / 60 / 4 = 2.67
  // squares to 7.1, nearer to radius 2 (6) than to radius 3 (12).
  for (const auto& [sigma, radius] : boxes) EXPECT_EQ(BoxRadiusForSigma(sigma), radius) << sigma;
}

TEST(RemoverSteps, SmoothingKeepsStillAndUncertainValues) {
  struct Case {
    uint8_t motion;
    float raw;
    float keep;
  };
  // Little motion or a raw value near 0.5 raises the weight towards 0.9. For raw values of 0 or 1
  // it falls in a straight line from motion 4 to motion 12, so motion 5 leaves 7/8 and motion 8
  // half. At motion 12 a raw 0.75, halfway to certain, still keeps half.
  const Case cases[] = {
      {0, 1.0f, 0.9f},
      {4, 1.0f, 0.9f},
      {4, 0.0f, 0.9f},
      {8, 1.0f, 0.45f},
      {12, 1.0f, 0.0f},
      {12, 0.0f, 0.0f},
      {200, 0.0f, 0.0f},
      {12, 0.5f, 0.9f},
      {255, 0.5f, 0.9f},
      {12, 0.75f, 0.45f},
      {5, 0.0f, 7.0f / 8.0f * 0.9f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(SmoothingWeight(c.motion, c.raw), c.keep, 1e-6)
        << "motion " << int(c.motion) << " raw " << c.raw;
  }
  // Exactly the full weight at a motion of 4, not a hair below.
  EXPECT_EQ(SmoothingWeight(4, 1.0f), 0.9f);
}

TEST(RemoverSteps, MotionIsTheLargestChangeAroundEachPoint) {
  const int32_t width = 4, height = 3;
  std::vector<uint8_t> previous(12, 100), current(12, 100), rowMax(12), motion(12);
  current[0] = 130;         // corner: the window is cut at the borders
  current[2 * 4 + 3] = 90;  // other corner, a smaller change downwards
  // The window is 3x3 and the difference absolute, so the corner change of 30 spreads to four
  // points and the fall from 100 to 90 counts as 10. rowMax is scratch space.
  MotionMap(current.data(), previous.data(), width, height, rowMax.data(), motion.data());
  const std::vector<uint8_t> expected = {30, 30, 0,  0,   //
                                         30, 30, 10, 10,  //
                                         0,  0,  10, 10};
  EXPECT_EQ(motion, expected);
}

TEST(RemoverSteps, BoxFilterDividesByWhatItCovers) {
  // One row: the borders average two values, the middle three.
  FloatPlane row = PlaneOf(3, 1, {0, 3, 6});
  FloatPlane out;
  std::vector<double> sums;
  BoxFilter(row, 1, &out, &sums);
  EXPECT_EQ(out.values, (std::vector<float>{1.5f, 3.0f, 4.5f}));

  // Two dimensions, in place: rows first, then columns.
  FloatPlane grid = PlaneOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The row pass turns the first column into 1.5, 4.5, 7.5; the column pass then gives (1.5 + 4.5)
  // / 2 = 3 in the corner.
  BoxFilter(grid, 1, &grid, &sums);
  const std::vector<float> expected = {3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f, 7.0f};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(grid.values[i], expected[i]) << i;

  // A radius wider than the image averages everything.
  FloatPlane wide = PlaneOf(2, 2, {0, 4, 8, 12});
  BoxFilter(wide, 5, &out, &sums);
  for (float value : out.values) EXPECT_FLOAT_EQ(value, 6.0f);
}

TEST(RemoverSteps, GaussianBlurHasTheVarianceOfItsSigma) {
  for (int32_t radius : {1, 2, 3}) {
    // This sigma yields the box radius without rounding, so the measured variance can be held
    // against sigma squared.
    const double sigma = std::sqrt(double(radius) * (radius + 1));
    FloatPlane impulse;
    impulse.Resize(41, 41);
    std::fill(impulse.values.begin(), impulse.values.end(), 0.0f);
    // Three passes of radius 3 reach 9 pixels from the centre, so no window is cut at a border of
    // the 41x41 plane.
    impulse.values[20 * 41 + 20] = 1.0f;
    FloatPlane out;
    std::vector<double> sums;
    GaussianBlur(impulse, &out, sigma, &sums);
    double mass = 0, spread = 0;
    for (int32_t y = 0; y < 41; ++y) {
      for (int32_t x = 0; x < 41; ++x) {
        mass += out.values[y * 41 + x];
        spread += out.values[y * 41 + x] * (x - 20.0) * (x - 20.0);
      }
    }
    EXPECT_NEAR(mass, 1.0, 1e-5) << radius;
    EXPECT_NEAR(spread / mass, sigma * sigma, 1e-4) << radius;
  }
}

TEST(RemoverSteps, BilinearResizeUsesHalfPixelCentres) {
  std::vector<Tap> taps;
  FloatPlane source = PlaneOf(2, 1, {0, 1});
  FloatPlane wide;
  // The destination's size tells ResizeBilinear what to produce, so it is set before the call. The
  // positions are (x + 0.5) x 2 / 4 - 0.5 = -0.25, 0.25, 0.75, 1.25; the outer two are held at the
  // end pixels.
  wide.Resize(4, 1);
  ResizeBilinear(source, &wide, &taps);
  EXPECT_EQ(wide.values, (std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f}));

  FloatPlane column = PlaneOf(1, 3, {0, 3, 6});
  FloatPlane tall;
  tall.Resize(2, 2);
  ResizeBilinear(column, &tall, &taps);
  // Rows sample at 0.25 and 1.75 of the source; the single column repeats.
  EXPECT_EQ(tall.values, (std::vector<float>{0.75f, 0.75f, 5.25f, 5.25f}));

  // Index 3 of 4 falls at 1.25 in a source of 2, past the last pixel, so both neighbours are index
  // 1.
  const Tap last = BilinearTap(3, 2, 4);
  EXPECT_EQ(last.first, 1);
  EXPECT_EQ(last.second, 1);
}

}  // namespace
