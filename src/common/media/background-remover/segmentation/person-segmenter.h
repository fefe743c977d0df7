#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Tells, for one camera frame, how likely each point belongs to the person in front of the
// camera. The background remover calls it under its own lock on the camera's frame thread, so
// an implementation needs no lock of its own.
class PersonSegmenter {
 public:
  virtual ~PersonSegmenter() = default;

  // Segments one I420 frame. On success `mask` holds maskWidth x maskHeight values, row-major,
  // 0 for background .. 1 for the person, at the model's own size (not the frame's). On failure
  // answers false and leaves the mask as it was.
  virtual bool Segment(const uint8_t* y, int32_t strideY, const uint8_t* u, int32_t strideU,
                       const uint8_t* v, int32_t strideV, int32_t width, int32_t height,
                       std::vector<float>* mask, int32_t* maskWidth, int32_t* maskHeight) = 0;

  // A ready segmenter from the factory in use, or null after logging
  // "PersonSegmenter: no segmentation available".
  static std::unique_ptr<PersonSegmenter> Create();

  // Where segmenters come from. The default makes the model segmenter when the build carries
  // the models and answers null otherwise; tests install a fake. An empty factory restores the
  // default. Set before any camera uses a background.
  using Factory = std::function<std::unique_ptr<PersonSegmenter>()>;
  static void SetFactory(Factory factory);

 protected:
  PersonSegmenter() = default;
};
