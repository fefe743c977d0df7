#pragma once

// The kernel interface of the segmentation runtime. It keeps TensorFlow Lite's names and report
// texts so that an operator written against TensorFlow Lite (the models' custom transpose
// convolution) reads and reports as it would there.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tflite {

enum TfLiteStatus { kTfLiteOk = 0, kTfLiteError = 1 };

// Values of the model format's tensor types.
enum TfLiteType {
  kTfLiteNoType = -1,
  kTfLiteFloat32 = 0,
  kTfLiteFloat16 = 1,
  kTfLiteInt32 = 2,
};

struct TfLiteTensor {
  TfLiteType type = kTfLiteNoType;
  std::vector<int> dims;
  // Constant tensors point into the model or at folded weights; others at the runtime's arena.
  float* data = nullptr;
  const int32_t* int_data = nullptr;
  bool is_constant = false;
  std::size_t ElementCount() const;
};

struct TfLiteNode {
  std::vector<int> inputs;   // -1: an absent optional input
  std::vector<int> outputs;
  const void* custom_initial_data = nullptr;
  int custom_initial_data_size = 0;
};

struct TfLiteContext {
  virtual ~TfLiteContext() = default;
  virtual TfLiteTensor* tensor(int index) = 0;
  // printf-style, as TensorFlow Lite's context reports.
  virtual void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual TfLiteStatus ResizeTensor(TfLiteTensor* tensor, std::vector<int> dims) = 0;
};

struct TfLiteRegistration {
  void* (*init)(TfLiteContext* context, const char* buffer, std::size_t length) = nullptr;
  void (*free)(TfLiteContext* context, void* buffer) = nullptr;
  TfLiteStatus (*prepare)(TfLiteContext* context, TfLiteNode* node) = nullptr;
  TfLiteStatus (*invoke)(TfLiteContext* context, TfLiteNode* node) = nullptr;
};

int NumInputs(const TfLiteNode* node);
int NumOutputs(const TfLiteNode* node);
int NumDimensions(const TfLiteTensor* tensor);
int SizeOfDimension(const TfLiteTensor* tensor, int dimension);
// Null when the index is out of range or the input is absent.
const TfLiteTensor* GetInput(TfLiteContext* context, const TfLiteNode* node, int index);
TfLiteTensor* GetOutput(TfLiteContext* context, const TfLiteNode* node, int index);

}  // namespace tflite

#define TF_LITE_ENSURE(context, a)                                                      \
  do {                                                                                  \
    if (!(a)) {                                                                         \
      (context)->ReportError("%s:%d %s was not true.", __FILE__, __LINE__, #a);         \
      return ::tflite::kTfLiteError;                                                    \
    }                                                                                   \
  } while (0)

#define TF_LITE_ENSURE_EQ(context, a, b)                                                \
  do {                                                                                  \
    if ((a) != (b)) {                                                                   \
      (context)->ReportError("%s:%d %s != %s (%d != %d)", __FILE__, __LINE__, #a, #b,   \
                             static_cast<int>(a), static_cast<int>(b));                 \
      return ::tflite::kTfLiteError;                                                    \
    }                                                                                   \
  } while (0)

#define TF_LITE_ENSURE_TYPES_EQ(context, a, b) TF_LITE_ENSURE_EQ(context, a, b)

#define TF_LITE_ENSURE_STATUS(a)                  \
  do {                                            \
    const ::tflite::TfLiteStatus status_ = (a);   \
    if (status_ != ::tflite::kTfLiteOk) {         \
      return status_;                             \
    }                                             \
  } while (0)
