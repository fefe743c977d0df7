#pragma once

// Tells, for one camera frame, how likely each point belongs to the person in front of the
// camera.

#include <cstdint>
#include <memory>
#include <vector>

class PersonSegmenter {
 public:
  virtual ~PersonSegmenter() = default;

  // A ready segmenter, or none (logged) when no segmentation model can run.
  static std::unique_ptr<PersonSegmenter> Create();

  // Segments one I420 frame: on success `mask` holds mask_width x mask_height values, row-major,
  // 0 background .. 1 person.
  virtual bool Segment(const uint8_t* y, int32_t stride_y, const uint8_t* u, int32_t stride_u, const uint8_t* v,
                       int32_t stride_v, int32_t width, int32_t height, std::vector<float>* mask,
                       int32_t* mask_width, int32_t* mask_height) = 0;

 protected:
  PersonSegmenter() = default;
};
