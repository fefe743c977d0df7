/*
 * Draws a centred ellipse as the mask in place of running a model. Segment takes a copy of the
 * shape under the mutex, so SetShape may be called from another thread while a mask is being
 * drawn. Frame pixels are ignored; only the frame's size matters, as it picks the mask's height.
 */
#include "common/media/background-remover/fake-person-segmenter.h"

#include <cmath>

void FakePersonSegmenter::SetShape(Shape shape) {
  std::lock_guard<std::mutex> lock(mutex_);
  shape_ = shape;
}

bool FakePersonSegmenter::IsLandscape(int32_t width, int32_t height) {
  // Distances between logarithms put the switch at the geometric mean of 1:1 and 16:9, sqrt(16/9)
  // = 4/3.
  const double ratio = std::log(static_cast<double>(width) / height);
  return std::fabs(ratio - std::log(256.0 / 144.0)) < std::fabs(ratio);
}

bool FakePersonSegmenter::InsideEllipse(int32_t x, int32_t y, int32_t width, int32_t height,
                                        float margin, Shape shape) {
  const float dx = ((x + 0.5f) / width - 0.5f) / (shape.radiusX * margin);
  const float dy = ((y + 0.5f) / height - 0.5f) / (shape.radiusY * margin);
  return dx * dx + dy * dy <= 1.0f;
}

bool FakePersonSegmenter::Segment(const uint8_t*, int32_t, const uint8_t*, int32_t, const uint8_t*,
                                  int32_t, int32_t width, int32_t height, std::vector<float>* mask,
                                  int32_t* maskWidth, int32_t* maskHeight) {
  // Counted before the checks, so refused calls show up in Calls() too.
  ++calls_;
  if (failing_ || width <= 0 || height <= 0) return false;
  Shape shape;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shape = shape_;
  }
  const int32_t w = 256;
  const int32_t h = IsLandscape(width, height) ? 144 : 256;
  mask->resize(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      (*mask)[static_cast<size_t>(y) * w + x] =
          InsideEllipse(x, y, w, h, 1.0f, shape) ? shape.inside : shape.outside;
    }
  }
  *maskWidth = w;
  *maskHeight = h;
  return true;
}
