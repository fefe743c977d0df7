// The frame sinks' work per 1920 x 1080 frame against a memcpy of the same bytes: the I420
// frame converted to B, G, R, A (ScreenVideoSink/WebcamVideoSink::OnFrame, through the shared
// ConvertToArgb) and copied into the mapped segment a renderer reads (a frame request), against
// one memcpy of the 8,294,400 ARGB bytes into the same segment. Rounds alternate the two, so
// both see the same load. Usage: sink-conversion-bench [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "api/make_ref_counted.h"
#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "common/foundation/shared-memory.h"
#include "common/media/video/screen-video-sink.h"
#include "common/media/video/sink-frames.h"
#include "common/media/video/webcam-video-sink.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kArgbBytes = size_t(kWidth) * kHeight * 4;
constexpr double kGoal = 4.0;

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

webrtc::VideoFrame Pattern() {
  auto buffer = webrtc::I420Buffer::Create(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      buffer->MutableDataY()[y * buffer->StrideY() + x] = uint8_t(x ^ y);
  for (int y = 0; y < kHeight / 2; ++y) {
    for (int x = 0; x < kWidth / 2; ++x) {
      buffer->MutableDataU()[y * buffer->StrideU() + x] = uint8_t(x + y);
      buffer->MutableDataV()[y * buffer->StrideV() + x] = uint8_t(x * 3);
    }
  }
  return webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).set_timestamp_us(0).build();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  SharedMemory segment;
  if (!segment.InitExclusive("velnor_bench_sink_sm", uint32_t(kArgbBytes), false) ||
      !segment.Map()) {
    std::fprintf(stderr, "no segment\n");
    return 1;
  }
  auto* view = static_cast<uint8_t*>(segment.View());
  const webrtc::VideoFrame frame = Pattern();
  std::vector<uint8_t> argb;
  std::vector<uint8_t> source(kArgbBytes);
  for (size_t i = 0; i < kArgbBytes; ++i) source[i] = uint8_t(i * 31u);
  // The sinks themselves, unregistered: OnFrame converts into their kept frame.
  ScreenVideoSink screen;
  rtc::scoped_refptr<WebcamVideoSink> webcam(new WebcamVideoSink());

  std::vector<double> sinkMs, memcpyMs, screenMs, webcamMs;
  for (int round = -10; round < rounds; ++round) {  // the first rounds touch every page
    const double s = TimeMs([&] {
      ConvertToArgb(*UprightI420(frame), &argb);
      std::memcpy(view, argb.data(), kArgbBytes);
    });
    const double m = TimeMs([&] { std::memcpy(view, source.data(), kArgbBytes); });
    const double onScreen = TimeMs([&] { screen.OnFrame(frame); });
    const double onWebcam = TimeMs([&] { webcam->OnFrame(frame); });
    if (round < 0) continue;
    sinkMs.push_back(s);
    memcpyMs.push_back(m);
    screenMs.push_back(onScreen);
    webcamMs.push_back(onWebcam);
  }
  const double sink = Median(sinkMs);
  const double copy = Median(memcpyMs);
  std::printf("sink-conversion-bench: %d rounds of 1920x1080, median per frame\n", rounds);
  std::printf("  convert + copy into the segment %7.3f ms\n", sink);
  std::printf("  memcpy of the %zu bytes     %7.3f ms (%.1f GB/s)\n", kArgbBytes, copy,
              kArgbBytes / copy / 1e6);
  std::printf("  ratio %.2f (goal <= %.0f)\n", sink / copy, kGoal);
  std::printf("  ScreenVideoSink::OnFrame alone  %7.3f ms\n", Median(screenMs));
  std::printf("  WebcamVideoSink::OnFrame alone  %7.3f ms\n", Median(webcamMs));
  return 0;
}
