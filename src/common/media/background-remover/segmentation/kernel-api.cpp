/*
 * Answers what kernels ask about tensors and nodes, turning a bad index into 0 or null instead of
 * reading outside a vector.
 */
#include "common/media/background-remover/segmentation/kernel-api.h"

namespace tflite {

// The product starts at 1, so a tensor without dimensions counts as one element; dims {2, 3} give
// 6.
std::size_t TfLiteTensor::ElementCount() const {
  std::size_t count = 1;
  for (const int dim : dims) count *= static_cast<std::size_t>(dim);
  return count;
}

int NumInputs(const TfLiteNode* node) { return static_cast<int>(node->inputs.size()); }

int NumOutputs(const TfLiteNode* node) { return static_cast<int>(node->outputs.size()); }

int NumDimensions(const TfLiteTensor* tensor) { return static_cast<int>(tensor->dims.size()); }

int SizeOfDimension(const TfLiteTensor* tensor, int dimension) {
  return dimension >= 0 && dimension < NumDimensions(tensor) ? tensor->dims[dimension] : 0;
}

const TfLiteTensor* GetInput(TfLiteContext* context, const TfLiteNode* node, int index) {
  // A stored -1 marks an absent optional input, so it never reaches the context as an index.
  if (index < 0 || index >= NumInputs(node) || node->inputs[index] < 0) return nullptr;
  return context->tensor(node->inputs[index]);
}

TfLiteTensor* GetOutput(TfLiteContext* context, const TfLiteNode* node, int index) {
  if (index < 0 || index >= NumOutputs(node) || node->outputs[index] < 0) return nullptr;
  return context->tensor(node->outputs[index]);
}

}  // namespace tflite
