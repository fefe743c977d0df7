/*
 * Keeps the fixed table of caption models, finds a row by its quality name and builds the model
 * file's path. Callers get views of the static table itself and must not free them.
 */
#include "common/foundation/caption-models.h"

#include <array>

#include "common/foundation/folders.h"

namespace {

constexpr std::array<CaptionModelDefinition, 2> kCaptionModels = {{
    {"standard", "ggml-small-q5_1.bin",
     "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb", 190085487, false},
    {"high", "ggml-large-v3-turbo-q5_0.bin",
     "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2", 574041195, true},
}};

}  // namespace

std::span<const CaptionModelDefinition> GetCaptionModelDefinitions() {
  return kCaptionModels;
}

const CaptionModelDefinition* FindCaptionModelDefinition(const std::string& quality) {
  for (const CaptionModelDefinition& row : kCaptionModels) {
    if (quality == row.quality) return &row;
  }
  return nullptr;
}

std::string GetCaptionModelPath(const CaptionModelDefinition& model) {
  const std::string folder = GetModelsFolder();
  // Asking for a path also makes the models folder. The folder ends in a slash, so the file name
  // follows directly.
  if (folder.empty()) return {};
  return folder + model.fileName;
}
