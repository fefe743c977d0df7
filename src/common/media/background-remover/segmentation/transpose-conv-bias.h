#pragma once

// "Convolution2DTransposeBias": the segmentation models' last layer, a 2-D transpose convolution
// over float tensors whose output starts from a per-channel bias.

#include <cstdint>
#include <vector>

#include "common/media/background-remover/segmentation/kernel-api.h"

// The operator's custom options, 12 bytes little-endian (TensorFlow Lite's transpose
// convolution parameters).
struct TransposeConvBiasParams {
  uint32_t padding = 0;  // 1 = SAME, anything else = no padding
  int32_t stride_width = 0;
  int32_t stride_height = 0;
};

const tflite::TfLiteRegistration* RegisterConvolution2DTransposeBias();

tflite::TfLiteStatus TransposeConvBiasPrepare(tflite::TfLiteContext* context, tflite::TfLiteNode* node);
tflite::TfLiteStatus TransposeConvBiasEval(tflite::TfLiteContext* context, tflite::TfLiteNode* node);

// Shapes are NHWC (weights OHWI, bias [out_c]); dimensions that must agree are taken as the
// smaller of the two.
void TransposeConvBiasKernel(const TransposeConvBiasParams& params, int pad_width, int pad_height,
                             const std::vector<int>& input_shape, const float* input,
                             const std::vector<int>& weights_shape, const float* weights,
                             const float* bias, const std::vector<int>& output_shape, float* output);
