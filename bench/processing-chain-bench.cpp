// The capture processing chain (noise suppressor, voice analyzer, voice activity detector) on
// one 10 ms block of 48 kHz stereo, against the 10 ms of real time the block lasts (goal: at
// most 1/10 of it on one core), and each stage alone. The models are the ones the build puts
// beside this program.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/media/audio/custom-processing-chain.h"
#include "common/media/audio/deep-filter-suppressor.h"
#include "common/media/audio/rnnoise-voice-analyzer.h"
#include "common/media/audio/voice-activity-detector.h"
#include "modules/audio_processing/audio_buffer.h"

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kChannels = 2;
constexpr std::size_t kBlock = 480;
constexpr double kBlockSeconds = 0.010;

// Two seconds of a voiced sound (a 140 Hz pulse train shaped like a vowel) in bursts over noise,
// so the stages see speech-like blocks and pauses in turn.
std::vector<float> Signal(uint32_t seed) {
  std::vector<float> samples(2 * kRate);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = float(int(seed >> 16) % 600 - 300);
    const double t = double(k) / kRate;
    const bool talking = std::fmod(t, 0.5) < 0.3;
    double voice = 0.0;
    for (int h = 1; h <= 20; ++h)
      voice += std::sin(2 * M_PI * 140 * h * t) * 3000.0 / h * (h == 5 || h == 6 ? 3 : 1);
    samples[k] = noise + (talking ? float(voice) : 0.f);
  }
  return samples;
}

class Blocks {
 public:
  Blocks() : audio_(kRate, kChannels, kRate, kChannels, kRate, kChannels) {
    for (std::size_t c = 0; c < kChannels; ++c) signal_.push_back(Signal(17 + c));
  }
  webrtc::AudioBuffer* Next() {
    for (std::size_t c = 0; c < kChannels; ++c)
      std::copy_n(&signal_[c][position_], kBlock, audio_.channels()[c]);
    position_ = (position_ + kBlock) % (signal_[0].size() - kBlock + 1);
    return &audio_;
  }

 private:
  std::vector<std::vector<float>> signal_;
  std::size_t position_ = 0;
  webrtc::AudioBuffer audio_;
};

void RunStage(benchmark::State& state, webrtc::CustomProcessing& stage) {
  Blocks blocks;
  stage.Initialize(kRate, int(kChannels));
  for (int i = 0; i < 200; ++i) stage.Process(blocks.Next());  // steady state
  for (auto _ : state) {
    stage.Process(blocks.Next());
    benchmark::ClobberMemory();
  }
}

void BM_Chain(benchmark::State& state) {
  CustomProcessingChain chain;
  auto suppressor = std::make_unique<DeepFilterSuppressor>();
  auto analyzer = std::make_unique<RnNoiseVoiceAnalyzer>();
  auto detector = std::make_unique<VoiceActivityDetector>(std::make_shared<VoiceActivityState>(),
                                                          analyzer.get());
  chain.AddStage(std::move(suppressor));
  chain.AddStage(std::move(analyzer));
  chain.AddStage(std::move(detector));
  RunStage(state, chain);
  state.SetLabel(chain.ToString());
}
BENCHMARK(BM_Chain)->Unit(benchmark::kMicrosecond);

void BM_Suppressor(benchmark::State& state) {
  DeepFilterSuppressor suppressor;
  RunStage(state, suppressor);
}
BENCHMARK(BM_Suppressor)->Unit(benchmark::kMicrosecond);

void BM_Analyzer(benchmark::State& state) {
  RnNoiseVoiceAnalyzer analyzer;
  RunStage(state, analyzer);
}
BENCHMARK(BM_Analyzer)->Unit(benchmark::kMicrosecond);

// The detector on its own path: WebRTC's detector over the mean of band 0.
void BM_DetectorWebRtcPath(benchmark::State& state) {
  VoiceActivityDetector detector(std::make_shared<VoiceActivityState>(), nullptr);
  Blocks blocks;
  detector.Initialize(kRate, int(kChannels));
  webrtc::AudioBuffer* audio = blocks.Next();
  audio->SplitIntoFrequencyBands();
  for (auto _ : state) {
    detector.Process(audio);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DetectorWebRtcPath)->Unit(benchmark::kMicrosecond);

// Prints each run's CPU time per block as a share of the block's 10 ms, beside the goal.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const double seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      GetOutputStream() << "  " << run.benchmark_name() << ": " << seconds * 1e6
                        << " us per block = 1/" << int(kBlockSeconds / seconds)
                        << " of 10 ms (goal <= 1/10)\n";
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
