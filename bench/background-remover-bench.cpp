// BackgroundRemover::Process on 640 x 480 camera frames against the camera's 40 ms per frame,
// with the embedded segmentation models (or, with --fake, the model-free ellipse segmenter).
// Rounds alternate blur, picture and the segmenter alone, so all three see the same load.
// Usage: background-remover-bench [rounds] [--fake]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/media/background-remover/background-remover.h"
#include "common/media/background-remover/fake-person-segmenter.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFrameBudgetMs = 40.0;

struct Frame {
  // Planes are packed without row padding, so the strides passed later are kWidth for luma and
  // kWidth / 2 for chroma; each chroma plane holds 320 * 240 = 76800 bytes.
  std::vector<uint8_t> y = std::vector<uint8_t>(kWidth * kHeight);
  std::vector<uint8_t> u = std::vector<uint8_t>(kWidth / 2 * kHeight / 2);
  std::vector<uint8_t> v = std::vector<uint8_t>(kWidth / 2 * kHeight / 2);
};

// A textured scene that shifts a little every frame, so smoothing sees motion in places.
void Paint(Frame* frame, int step) {
  for (int row = 0; row < kHeight; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      // The cast keeps the low eight bits, so negative steps wrap too: step -20 at the top left
      // gives -140, stored as 116.
      frame->y[row * kWidth + x] = static_cast<uint8_t>(((x + step) * 7 + row * 3) ^ (row / 8));
    }
  }
  for (int i = 0; i < kWidth / 2 * kHeight / 2; ++i) {
    // The remainder takes the sign of its left operand, so step -20 at i = 0 gives 100 - 20 = 80,
    // still within a byte.
    frame->u[i] = static_cast<uint8_t>(100 + (i + step) % 50);
    frame->v[i] = static_cast<uint8_t>(120 + (i / 7) % 30);
  }
}

// Sorts its own copy, leaving the caller's samples in order. Needs at least one value; an even
// count yields the upper middle one, index 150 of 300.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double TimeMs(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 10, which also keeps the sample vectors
  // from being empty when Median indexes them.
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  const bool fake = argc > 2 && std::string(argv[2]) == "--fake";
  // The factory is set before the removers and the lone segmenter are created, so the choice
  // precedes every use here.
  if (fake) PersonSegmenter::SetFactory([] { return std::make_unique<FakePersonSegmenter>(); });
  BackgroundRemover blur, picture;
  blur.SetInternalSize(kWidth, kHeight);
  picture.SetInternalSize(kWidth, kHeight);
  if (!blur.SetBlur() || !picture.SetBackgroundImage(":/webcam_backgrounds/beach_1_full")) {
    std::fprintf(stderr, "no remover\n");
    return 1;
  }
  const std::unique_ptr<PersonSegmenter> segmenter = PersonSegmenter::Create();
  if (!segmenter) return 1;
  std::vector<float> mask;
  int32_t maskWidth = 0, maskHeight = 0;

  Frame frames[2];
  std::vector<double> blurMs, pictureMs, segmentMs;
  // Rounds -20 to -1 run the full work but are not recorded. The low bit still alternates for
  // negative rounds, so the two frames take turns throughout.
  for (int round = -20; round < rounds; ++round) {  // 20 rounds of settling
    Frame& frame = frames[round & 1];
    Paint(&frame, round);
    const double b = TimeMs([&] {
      blur.Process(frame.y.data(), kWidth, frame.u.data(), kWidth / 2, frame.v.data(), kWidth / 2,
                   kWidth, kHeight);
    });
    // Process gets writable planes and no separate output, so the frame is painted again to give
    // the second remover the same input as the first.
    Paint(&frame, round);
    const double p = TimeMs([&] {
      picture.Process(frame.y.data(), kWidth, frame.u.data(), kWidth / 2, frame.v.data(),
                      kWidth / 2, kWidth, kHeight);
    });
    const double s = TimeMs([&] {
      segmenter->Segment(frame.y.data(), kWidth, frame.u.data(), kWidth / 2, frame.v.data(),
                        kWidth / 2, kWidth, kHeight, &mask, &maskWidth, &maskHeight);
    });
    if (round < 0) continue;
    blurMs.push_back(b);
    pictureMs.push_back(p);
    segmentMs.push_back(s);
  }
  const double segment = Median(segmentMs);
  std::printf("background-remover-bench: %d rounds of 640x480, %s, median per frame\n", rounds,
              fake ? "the ellipse segmenter" : "the embedded models");
  for (const auto& [name, values] :
       {std::pair<const char*, std::vector<double>*>{"Process, blur", &blurMs},
        {"Process, picture", &pictureMs}}) {
    // The last column subtracts medians, not paired rounds: 12 ms with a 9 ms segmenter prints
    // 0.300 of the budget and 3 ms.
    const double ms = Median(*values);
    std::printf(
        "  %-18s %7.3f ms = %.3f of %.0f ms (goal <= 1), %.3f ms without the segmenter\n",
        name, ms, ms / kFrameBudgetMs, kFrameBudgetMs, ms - segment);
  }
  std::printf("  %-18s %7.3f ms (the segmenter alone)\n", "Segment", segment);
  return 0;
}
