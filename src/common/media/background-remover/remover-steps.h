#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A working image of single-precision values, row-major.
struct FloatPlane {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> values;

  // Keeps the vector's capacity, so a stable size allocates nothing.
  void Resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    values.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  }
  float* Row(int32_t y) { return values.data() + static_cast<size_t>(y) * width; }
  const float* Row(int32_t y) const { return values.data() + static_cast<size_t>(y) * width; }
};

// The background remover's image steps, apart so that each can be checked on small images.
namespace removersteps {

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

// Where a destination index samples its source under half-pixel centres, clamped at the
// borders: the first and second source index (the same one at the last) and the second's weight.
struct Tap {
  int32_t first = 0;
  int32_t second = 0;
  float weight = 0.0f;
};
Tap BilinearTap(int32_t index, int32_t sourceSize, int32_t destinationSize);

// The largest rectangle of the frame's aspect ratio inside the picture, centred.
Rect CenteredCrop(int32_t frameWidth, int32_t frameHeight, int32_t pictureWidth,
                  int32_t pictureHeight);

// The file of a background choice: ":/any/prefix/name" is the picture "name.jpg" in `folder`;
// any other choice is a path as it stands.
std::string BackgroundPath(const std::string& name, const std::string& folder);

// How much the guided filter shrinks a frame of this width: 2, or 4 from 960 up.
int32_t RefineFactor(int32_t width);
// The guided filter's box radius at a guide of this (reduced) width.
int32_t GuideRadius(int32_t guideWidth);
// The radius of three box passes whose variance approaches sigma^2.
int32_t BoxRadiusForSigma(double sigma);

// The share of the previous mask value that a pixel keeps, from the motion there and the
// segmenter's raw value: still scenes and uncertain values keep up to 90 percent.
float SmoothingWeight(uint8_t motion, float raw);

// For every pixel the largest |current - previous| in its 3 x 3 neighbourhood, cut at the
// borders; `rowMax` is a scratch of width x height.
void MotionMap(const uint8_t* current, const uint8_t* previous, int32_t width, int32_t height,
               uint8_t* rowMax, uint8_t* motion);

// Separable mean over (2r+1) x (2r+1), divided by the pixels actually covered at the borders.
// May work in place; `sums` keeps its capacity between calls.
void BoxFilter(const FloatPlane& in, int32_t radius, FloatPlane* out, std::vector<double>* sums);

// Three box passes of the radius that sigma gives.
void GaussianBlur(const FloatPlane& in, FloatPlane* out, double sigma, std::vector<double>* sums);

// Bilinear resize to out's size, half-pixel centres, clamped at the borders; `columns` keeps
// the column taps.
void ResizeBilinear(const FloatPlane& in, FloatPlane* out, std::vector<Tap>* columns);

}  // namespace removersteps
