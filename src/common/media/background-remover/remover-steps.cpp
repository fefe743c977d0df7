/*
 * Image arithmetic for the background remover: sampling positions, crops, filter radii, temporal
 * weights and the filters built on them. GaussianBlur is three runs of BoxFilter with the radius
 * from BoxRadiusForSigma, and ResizeBilinear takes its positions from BilinearTap. No state is
 * kept here; scratch buffers come from the caller and are resized as needed.
 */
#include "common/media/background-remover/remover-steps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace removersteps {

Tap BilinearTap(int32_t index, int32_t sourceSize, int32_t destinationSize) {
  const float scale = static_cast<float>(sourceSize) / static_cast<float>(destinationSize);
  // Shrinking 4 to 2, index 0 gives 2 * 0.5 - 0.5 = 0.5, an even mix of sources 0 and 1. Enlarging
  // 2 to 4, index 0 gives -0.25 and index 3 gives 1.25; the clamp turns these into 0 and 1.
  float position = scale * (static_cast<float>(index) + 0.5f) - 0.5f;
  position = std::clamp(position, 0.0f, static_cast<float>(sourceSize - 1));
  const int32_t first = static_cast<int32_t>(position);
  const int32_t second = first + 1 < sourceSize ? first + 1 : first;
  return {first, second, position - static_cast<float>(first)};
}

Rect CenteredCrop(int32_t frameWidth, int32_t frameHeight, int32_t pictureWidth,
                  int32_t pictureHeight) {
  if (frameWidth <= 0 || frameHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return {};
  // One of the two sides is limited by the picture, the other follows from the ratio. A 1280x720
  // frame on a 4000x3000 picture gives width min(5333, 4000) = 4000 and height min(2250, 3000) =
  // 2250, placed at x 0, y 375. The products are 64-bit because two large sides can overflow 32
  // bits.
  const int64_t width =
      std::min<int64_t>(int64_t{frameWidth} * pictureHeight / frameHeight, pictureWidth);
  const int64_t height =
      std::min<int64_t>(int64_t{frameHeight} * pictureWidth / frameWidth, pictureHeight);
  return {static_cast<int32_t>((pictureWidth - width) / 2),
          static_cast<int32_t>((pictureHeight - height) / 2), static_cast<int32_t>(width),
          static_cast<int32_t>(height)};
}

std::string BackgroundPath(const std::string& name, const std::string& folder) {
  if (name.empty() || name[0] != ':') return name;
  // Only the last element names the picture, so a choice never leaves the folder.
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Nothing is put between folder and name, so `folder` has to end with its separator.
  return folder + base + ".jpg";
}

int32_t RefineFactor(int32_t width) {
  return width < 960 ? 2 : 4;
}

int32_t GuideRadius(int32_t guideWidth) {
  // A 1280 wide frame is reduced by 4 to a guide of 320, which gives radius 2; guides narrower
  // than 320 get 1.
  return std::max(1, guideWidth / 160);
}

int32_t BoxRadiusForSigma(double sigma) {
  // A box of radius r has variance r(r + 1) / 3, so three passes add up to r(r + 1). Setting that
  // equal to sigma^2 and solving for r gives this formula: sigma 5 yields 4.52, rounded to 5.
  const double radius = std::round((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0);
  return std::max(1, static_cast<int32_t>(radius));
}

float SmoothingWeight(uint8_t motion, float raw) {
  // 7.9999995 (just below 8) makes a motion of 4 give exactly the full stillness weight.
  const float still = std::clamp((12.0f - motion) / 7.9999995f, 0.0f, 1.0f) * 0.9f;
  // Largest at raw 0.5, zero at 0 and 1. With motion 20 the stillness term is 0, so raw 0.9 keeps
  // 0.18 of the old value and raw 1.0 keeps none; motion 8 keeps at least 0.45 whatever the raw
  // value.
  const float uncertain = (1.0f - std::min(1.0f, std::fabs(2.0f * raw - 1.0f))) * 0.9f;
  return std::max(still, uncertain);
}

void MotionMap(const uint8_t* current, const uint8_t* previous, int32_t width, int32_t height,
               uint8_t* rowMax, uint8_t* motion) {
  // The 3 x 3 maximum is split into a maximum of three along rows, then one of three down columns.
  // The first pass has to finish for the whole image, since the second also reads the row below.
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t largest = 0;
      for (int32_t i = std::max(0, x - 1); i <= std::min(width - 1, x + 1); ++i) {
        const int difference = std::abs(int{current[row + i]} - int{previous[row + i]});
        largest = std::max<uint8_t>(largest, static_cast<uint8_t>(difference));
      }
      rowMax[row + x] = largest;
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = motion + static_cast<size_t>(y) * width;
    const uint8_t* middle = rowMax + static_cast<size_t>(y) * width;
    // At the top and bottom the middle row stands in for the missing one, which leaves the maximum
    // unchanged.
    const uint8_t* above = y > 0 ? middle - width : middle;
    const uint8_t* below = y + 1 < height ? middle + width : middle;
    for (int32_t x = 0; x < width; ++x) out[x] = std::max({above[x], middle[x], below[x]});
  }
}

void BoxFilter(const FloatPlane& in, int32_t radius, FloatPlane* out, std::vector<double>* sums) {
  const int32_t width = in.width;
  const int32_t height = in.height;
  if (out != &in) out->Resize(width, height);
  if (width <= 0 || height <= 0) return;
  // 1 / n for every count a window can cover, after the prefix sums in the same buffer.
  const size_t counts = static_cast<size_t>(2 * radius + 2);
  // The buffer serves both passes: width + 1 entries for a single row's sums, then height + 1 rows
  // of column sums. The reciprocals lie behind the larger of the two, so neither pass overwrites
  // them.
  const size_t prefixSize =
      std::max<size_t>(static_cast<size_t>(width) + 1, static_cast<size_t>(height + 1) * width);
  sums->resize(prefixSize + counts);
  double* prefix = sums->data();
  double* inverse = prefix + prefixSize;
  for (size_t n = 1; n < counts; ++n) inverse[n] = 1.0 / static_cast<double>(n);
  // Along rows: one prefix sum per row, finished before the row is overwritten.
  for (int32_t y = 0; y < height; ++y) {
    const float* source = in.Row(y);
    prefix[0] = 0.0;
    for (int32_t x = 0; x < width; ++x) prefix[x + 1] = prefix[x] + source[x];
    float* target = out->Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t low = std::max(0, x - radius);
      const int32_t high = std::min(width - 1, x + radius);
      // A window sum is the difference of two prefix sums, so the cost does not grow with the
      // radius. At x = 0 with radius 1 the window covers pixels 0 and 1 and is divided by 2, not
      // 3.
      target[x] = static_cast<float>((prefix[high + 1] - prefix[low]) * inverse[high - low + 1]);
    }
  }
  // Along columns: prefix sums of whole rows, so the walk stays row by row in memory.
  for (int32_t x = 0; x < width; ++x) prefix[x] = 0.0;
  // prefix row y + 1 holds the column sums of rows 0 to y. All are complete before the next loop
  // writes to `out`, which is what lets this pass work in place.
  for (int32_t y = 0; y < height; ++y) {
    const float* source = out->Row(y);
    const double* before = prefix + static_cast<size_t>(y) * width;
    double* after = prefix + static_cast<size_t>(y + 1) * width;
    for (int32_t x = 0; x < width; ++x) after[x] = before[x] + source[x];
  }
  for (int32_t y = 0; y < height; ++y) {
    const int32_t low = std::max(0, y - radius);
    const int32_t high = std::min(height - 1, y + radius);
    const double* top = prefix + static_cast<size_t>(low) * width;
    const double* bottom = prefix + static_cast<size_t>(high + 1) * width;
    const double scale = inverse[high - low + 1];
    float* target = out->Row(y);
    for (int32_t x = 0; x < width; ++x)
      target[x] = static_cast<float>((bottom[x] - top[x]) * scale);
  }
}

void GaussianBlur(const FloatPlane& in, FloatPlane* out, double sigma, std::vector<double>* sums) {
  const int32_t radius = BoxRadiusForSigma(sigma);
  // Only the first pass reads `in`; the other two work in place on `out`, so no further image is
  // needed.
  BoxFilter(in, radius, out, sums);
  BoxFilter(*out, radius, out, sums);
  BoxFilter(*out, radius, out, sums);
}

void ResizeBilinear(const FloatPlane& in, FloatPlane* out, std::vector<Tap>* columns) {
  if (in.width <= 0 || in.height <= 0 || out->width <= 0 || out->height <= 0) return;
  // Column positions are the same for every row and are computed once. The size of `out` has to be
  // set beforehand, as it defines the scale.
  columns->resize(out->width);
  for (int32_t x = 0; x < out->width; ++x) (*columns)[x] = BilinearTap(x, in.width, out->width);
  for (int32_t y = 0; y < out->height; ++y) {
    const Tap row = BilinearTap(y, in.height, out->height);
    const float* upper = in.Row(row.first);
    const float* lower = in.Row(row.second);
    float* target = out->Row(y);
    for (int32_t x = 0; x < out->width; ++x) {
      const Tap& column = (*columns)[x];
      const float left =
          upper[column.first] + (lower[column.first] - upper[column.first]) * row.weight;
      const float right =
          upper[column.second] + (lower[column.second] - upper[column.second]) * row.weight;
      target[x] = left + (right - left) * column.weight;
    }
  }
}

}  // namespace removersteps
