#pragma once

// Person segmentation with two TensorFlow Lite models on the runtime of model-runtime.h: a
// square model for frames up to 4:3 and a landscape model for wider frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/media/background-remover/segmentation/embedded-models.h"
#include "common/media/background-remover/segmentation/model-runtime.h"
#include "common/media/background-remover/segmentation/person-segmenter.h"

class TflitePersonSegmenter : public PersonSegmenter {
 public:
  struct ModelSlot {
    std::unique_ptr<tflite::FlatBufferModel> model;
    std::unique_ptr<tflite::Interpreter> interpreter;
    int32_t input_width = 0;
    int32_t input_height = 0;
    std::vector<uint8_t> i420;
    std::vector<uint8_t> rgb;
  };

  TflitePersonSegmenter() = default;

  // Both embedded models; true only when both are ready.
  bool Init();
  bool Init(EmbeddedModel square, EmbeddedModel landscape);
  bool InitSlot(ModelSlot& slot, const char* bytes, std::size_t size);

  bool Segment(const uint8_t* y, int32_t stride_y, const uint8_t* u, int32_t stride_u, const uint8_t* v,
               int32_t stride_v, int32_t width, int32_t height, std::vector<float>* mask, int32_t* mask_width,
               int32_t* mask_height) override;

  // Whether a frame of this size goes to the landscape model.
  static bool UsesLandscapeModel(int32_t width, int32_t height);
  const ModelSlot& slot(int index) const { return slots_[index]; }

 private:
  ModelSlot slots_[2];  // square, landscape
};

// PersonSegmenter::Create over the given models: a ready segmenter or none, logged.
std::unique_ptr<PersonSegmenter> CreateTflitePersonSegmenter(EmbeddedModel square, EmbeddedModel landscape);
