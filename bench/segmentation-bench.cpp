// Person segmentation per camera frame on one thread, for each model, beside a plain XNNPACK 3x3
// convolution measured in the same run: the models' GMAC/s against what XNNPACK reaches on one
// large convolution. "of_40ms" is a frame's time over the camera's 40 ms (goal <= 0.25).

#include <benchmark/benchmark.h>
#include <xnnpack.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/media/background-remover/segmentation/model-runtime.h"
#include "common/media/background-remover/segmentation/tflite-person-segmenter.h"

namespace {

// The segmenter is built on the first call, which the benchmarks make before their timed loops, so
// loading the models is not measured. Later calls return the same object; it is not deleted and
// lasts until the process ends.
TflitePersonSegmenter& Segmenter() {
  static TflitePersonSegmenter* segmenter = [] {
    auto* made = new TflitePersonSegmenter;
    if (!made->Init()) {
      std::fprintf(stderr, "no segmentation models in this build: run scripts/install-deps\n");
      std::exit(1);
    }
    return made;
  }();
  return *segmenter;
}

// Multiply-accumulates of one run: convolutions and the transpose convolution.
double ModelMacs(tflite::Interpreter& interpreter) {
  double macs = 0;
  for (const auto& op : interpreter.operators()) {
    // An operator with a single input gets null weights. The branches below read weights just for
    // the convolution kinds, whose second input is the filter.
    const auto* weights = op.node.inputs.size() > 1 ? interpreter.tensor(op.node.inputs[1]) : nullptr;
    const auto* input = interpreter.tensor(op.node.inputs[0]);
    const auto* output = interpreter.tensor(op.node.outputs[0]);
    if (op.code == tflite::BuiltinOperator_CONV_2D) {
      // The filter's last three dimensions are height, width and input channels, the products
      // behind one output value: a 3x3 filter over 16 channels costs 144.
      macs += double(output->ElementCount()) * weights->dims[1] * weights->dims[2] * weights->dims[3];
    } else if (op.code == tflite::BuiltinOperator_DEPTHWISE_CONV_2D) {
      // A depthwise output value reads one input channel, so a 3x3 filter costs 9 products
      // whatever the depth.
      macs += double(output->ElementCount()) * weights->dims[1] * weights->dims[2];
    } else if (op.code == tflite::BuiltinOperator_CUSTOM) {
      // Counted from the input side: a transpose convolution spreads each input value over the
      // filter's height, width and output channels. Custom operators all take this branch, so a
      // model with another kind of custom operator needs a case of its own.
      macs += double(input->ElementCount()) * weights->dims[0] * weights->dims[1] * weights->dims[2];
    }
  }
  return macs;
}

void SetCounters(benchmark::State& state, double macs) {
  state.counters["GMAC/s"] = benchmark::Counter(macs * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  // The rate is 0.040 times iterations per second, and kInvert turns it into seconds per frame
  // over 0.040. At 10 ms a frame that is 0.040 * 100 = 4, inverted 0.25.
  state.counters["of_40ms"] = benchmark::Counter(
      0.040, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole per-frame path: scale, colour conversion, the model.
void BM_Segment(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  TflitePersonSegmenter& segmenter = Segmenter();
  // Rounded up, so that an odd width or height still has chroma for its last column or row.
  const int chroma_w = (width + 1) / 2, chroma_h = (height + 1) / 2;
  std::vector<uint8_t> y(width * height), u(chroma_w * chroma_h), v(chroma_w * chroma_h);
  for (int i = 0; i < width * height; ++i) y[i] = static_cast<uint8_t>((i * 7 + i / width * 3) & 0xff);
  for (std::size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(96 + i % 64), v[i] = static_cast<uint8_t>(160 - i % 64);
  std::vector<float> mask;
  int32_t mask_width = 0, mask_height = 0;
  for (auto _ : state) {
    if (!segmenter.Segment(y.data(), width, u.data(), chroma_w, v.data(), chroma_w, width, height, &mask,
                           &mask_width, &mask_height)) {
      // SkipWithError marks the run as failed but does not leave the loop, hence the break.
      state.SkipWithError("Segment failed");
      break;
    }
    benchmark::DoNotOptimize(mask.data());
  }
  // The operations must be counted on the model that Segment used for this shape. The time also
  // covers scaling and colour conversion, which lowers GMAC/s against BM_Invoke.
  const int slot = TflitePersonSegmenter::UsesLandscapeModel(width, height) ? 1 : 0;
  SetCounters(state, ModelMacs(*segmenter.slot(slot).interpreter));
}
BENCHMARK(BM_Segment)->ArgNames({"w", "h"})->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// The model alone.
void BM_Invoke(benchmark::State& state) {
  tflite::Interpreter& interpreter = *Segmenter().slot(static_cast<int>(state.range(0))).interpreter;
  float* input = interpreter.typed_input_tensor<float>(0);
  const std::size_t count = interpreter.tensor(interpreter.inputs()[0])->ElementCount();
  // Written straight into the input tensor, once, before timing; the values run from 0 to 254/255.
  for (std::size_t i = 0; i < count; ++i) input[i] = static_cast<float>(i % 255) / 255.0f;
  for (auto _ : state) {
    if (interpreter.Invoke() != tflite::kTfLiteOk) {
      state.SkipWithError("Invoke failed");
      break;
    }
  }
  SetCounters(state, ModelMacs(interpreter));
}
BENCHMARK(BM_Invoke)->ArgName("landscape")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One XNNPACK 3x3 convolution, 128x128x16 -> 32, SAME: the library's rate on a large operator.
void BM_XnnpackConvolution3x3(benchmark::State& state) {
  constexpr int kSize = 128, kIn = 16, kOut = 32;
  if (xnn_initialize(nullptr) != xnn_status_success) {
    state.SkipWithError("xnn_initialize failed");
    return;
  }
  std::vector<float> input(kSize * kSize * kIn, 0.5f), output(kSize * kSize * kOut);
  std::vector<float> weights(kOut * 9 * kIn, 0.01f), bias(kOut, 0.1f);
  xnn_operator_t convolution = nullptr;
  const float inf = std::numeric_limits<float>::infinity();
  // Padding of 1 on each side keeps the output at 128x128 under a 3x3 kernel, and the infinite
  // bounds leave the output unclamped.
  if (xnn_create_convolution2d_nhwc_f32(1, 1, 1, 1, 3, 3, 1, 1, 1, 1, 1, kIn, kOut, kIn, kOut, weights.data(),
                                        bias.data(), -inf, inf, 0, &convolution) != xnn_status_success ||
      xnn_setup_convolution2d_nhwc_f32(convolution, 1, kSize, kSize, input.data(), output.data(), nullptr) !=
          xnn_status_success) {
    state.SkipWithError("the convolution could not be set up");
    return;
  }
  for (auto _ : state) {
    // A null thread pool runs the operator on the calling thread.
    xnn_run_operator(convolution, nullptr);
    benchmark::DoNotOptimize(output.data());
  }
  xnn_delete_operator(convolution);
  // 128 * 128 * 32 output values at 9 * 16 products each, about 75.5 million per run.
  SetCounters(state, double(kSize) * kSize * kOut * 9 * kIn);
}
BENCHMARK(BM_XnnpackConvolution3x3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
