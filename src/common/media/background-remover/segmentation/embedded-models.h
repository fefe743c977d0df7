#pragma once

// The person-segmentation models the program carries in its read-only data.

#include <cstddef>

struct EmbeddedModel {
  const char* data = nullptr;  // null when the build had no models
  std::size_t size = 0;
};

EmbeddedModel SquareSegmentationModel();
EmbeddedModel LandscapeSegmentationModel();
