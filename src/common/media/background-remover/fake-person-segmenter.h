#pragma once

#include <atomic>
#include <mutex>

#include "common/media/background-remover/segmentation/person-segmenter.h"

// A segmenter without a model, for tests and benchmarks on machines without the models: the
// person is an upright ellipse in the middle of the frame, given at the mask sizes of the real
// models (256 x 256 up to 4:3, 256 x 144 for wider frames).
struct EllipseShape {
  float inside = 1.0f;
  float outside = 0.0f;
  float radiusX = 0.3f;  // of the mask's width
  float radiusY = 0.4f;  // of the mask's height
};

class FakePersonSegmenter : public PersonSegmenter {
 public:
  using Shape = EllipseShape;

  FakePersonSegmenter() = default;
  explicit FakePersonSegmenter(Shape shape) : shape_(shape) {}

  void SetShape(Shape shape);
  void SetFailing(bool failing) { failing_ = failing; }
  int Calls() const { return calls_; }

  bool Segment(const uint8_t* y, int32_t strideY, const uint8_t* u, int32_t strideU,
               const uint8_t* v, int32_t strideV, int32_t width, int32_t height,
               std::vector<float>* mask, int32_t* maskWidth, int32_t* maskHeight) override;

  // The real models' choice: frames wider than 4:3 go to the landscape mask.
  static bool IsLandscape(int32_t width, int32_t height);
  // Whether a frame point lies inside the ellipse, scaled by `margin` (0.8: well inside,
  // 1.25: well outside when negated).
  static bool InsideEllipse(int32_t x, int32_t y, int32_t width, int32_t height, float margin,
                            Shape shape = {});

 private:
  std::mutex mutex_;
  Shape shape_;
  std::atomic<bool> failing_{false};
  std::atomic<int> calls_{0};
};
