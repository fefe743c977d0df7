// The call's capture processing per 10 ms block of 48 kHz stereo, through WebRTC's audio
// processing as the core stand-in's call builds it: with the capture chain (noise suppressor,
// voice analyzer, voice activity detector) as its post-processing and WebRTC's own suppression
// off, against WebRTC's own noise suppression alone (no chain), the call's "builtin_processing".
// The two run interleaved in random order, 12 repetitions of 0.3 s each unless the command line
// says otherwise; the ratio of the median CPU times per block is printed beside its goal:
// the chain at most 2.5x WebRTC's noise suppression alone.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"
#include "common/media/audio/custom-processing-chain.h"
#include "common/media/audio/deep-filter-suppressor.h"
#include "common/media/audio/rnnoise-voice-analyzer.h"
#include "common/media/audio/voice-activity-detector.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/logging.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlock = 480;

// Two seconds of a vowel-like 140 Hz pulse train in bursts over noise, interleaved stereo.
std::vector<int16_t> Signal() {
  std::vector<int16_t> samples(2 * kRate * kChannels);
  uint32_t seed = 17;
  for (std::size_t k = 0; k < samples.size() / kChannels; ++k) {
    const double t = double(k) / kRate;
    double voice = 0.0;
    if (std::fmod(t, 0.5) < 0.3)
      for (int h = 1; h <= 20; ++h) voice += std::sin(2 * M_PI * 140 * h * t) * 3000.0 / h;
    for (int c = 0; c < kChannels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      samples[k * kChannels + c] = int16_t(voice + int(seed >> 16) % 600 - 300);
    }
  }
  return samples;
}

rtc::scoped_refptr<webrtc::AudioProcessing> MakeProcessing(bool chain) {
  webrtc::AudioProcessingBuilder builder;
  if (chain) {
    auto stages = std::make_unique<CustomProcessingChain>();
    stages->AddStage(std::make_unique<DeepFilterSuppressor>());
    auto analyzer = std::make_unique<RnNoiseVoiceAnalyzer>();
    RnNoiseVoiceAnalyzer* analyzerStage = analyzer.get();
    stages->AddStage(std::move(analyzer));
    stages->AddStage(std::make_unique<VoiceActivityDetector>(
        std::make_shared<VoiceActivityState>(), analyzerStage));
    builder.SetCapturePostProcessing(std::move(stages));
  }
  auto processing = builder.Create();
  webrtc::AudioProcessing::Config config;
  config.high_pass_filter.enabled = true;
  config.noise_suppression.enabled = !chain;
  config.noise_suppression.level = webrtc::AudioProcessing::Config::NoiseSuppression::kHigh;
  processing->ApplyConfig(config);
  return processing;
}

void Run(benchmark::State& state, bool chain) {
  auto processing = MakeProcessing(chain);
  const std::vector<int16_t> signal = Signal();
  std::vector<int16_t> out(kBlock * kChannels);
  const webrtc::StreamConfig format(kRate, kChannels);
  std::size_t position = 0;
  const auto next = [&] {
    processing->ProcessStream(&signal[position], format, format, out.data());
    position = (position + kBlock * kChannels) % (signal.size() - kBlock * kChannels + 1);
  };
  for (int i = 0; i < 300; ++i) next();  // steady state: models loaded, estimators settled
  for (auto _ : state) {
    next();
    benchmark::ClobberMemory();
  }
}

void BM_CallCaptureWithChain(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_CallCaptureWithChain)->Unit(benchmark::kMicrosecond);

void BM_CallCaptureWebRtcNoiseSuppression(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_CallCaptureWebRtcNoiseSuppression)->Unit(benchmark::kMicrosecond);

constexpr double kGoal = 2.5;

}  // namespace

int main(int argc, char** argv) {
  rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
  // Side by side on a loaded machine: repetitions of both in random order, medians compared.
  std::vector<std::string> defaults = {"--benchmark_repetitions=12",
                                       "--benchmark_enable_random_interleaving=true",
                                       "--benchmark_report_aggregates_only=true",
                                       "--benchmark_min_time=0.3"};
  std::vector<char*> args(argv, argv + argc);
  for (std::string& option : defaults) {
    const std::string name = option.substr(0, option.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) {
      given = given || std::strncmp(argv[i], name.c_str(), name.size()) == 0;
    }
    if (!given) args.push_back(option.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  FigureReporter reporter(FigureReporter::Clock::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double chainCpu = reporter.Time("BM_CallCaptureWithChain/");
  const double builtinCpu = reporter.Time("BM_CallCaptureWebRtcNoiseSuppression/");
  if (chainCpu > 0 && builtinCpu > 0) {
    const double ratio = chainCpu / builtinCpu;
    std::printf("capture chain %.1f us CPU per 10 ms block, WebRTC noise suppression alone %.1f "
                "us: ratio %.2fx  goal <= %.1fx  %s\n",
                chainCpu, builtinCpu, ratio, kGoal, ratio <= kGoal ? "met" : "NOT met");
  }
  benchmark::Shutdown();
  return 0;
}
