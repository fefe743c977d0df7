// The capture level measure of the audio device module (InputLevelTransport) on one 10 ms block
// of 48 kHz stereo 16-bit audio, against the block's 10 ms of real time on one core (goal: at
// most 1/10), beside WebRTC's own capture level meter (RmsLevel, the RTP audio level) on the
// same block's first channel.

#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/media/audio/input-level-transport.h"
#include "modules/audio_processing/rms_level.h"

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kChannels = 2;
constexpr std::size_t kBlock = 480;
constexpr std::size_t kBlocks = 100;  // one second, cycled
constexpr double kBlockSeconds = 0.010;

// A 440 Hz tone over noise, interleaved; one second of it.
std::vector<int16_t> Interleaved() {
  std::vector<int16_t> samples(kBlocks * kBlock * kChannels);
  uint32_t seed = 7;
  for (std::size_t frame = 0; frame < kBlocks * kBlock; ++frame) {
    for (std::size_t c = 0; c < kChannels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double tone = 8000.0 * std::sin(2 * M_PI * 440 * double(frame) / kRate);
      samples[frame * kChannels + c] = int16_t(tone + double(int(seed >> 16) % 800 - 400));
    }
  }
  return samples;
}

void BM_LevelOf(benchmark::State& state) {
  const std::vector<int16_t> audio = Interleaved();
  std::size_t block = 0;
  for (auto _ : state) {
    float level = InputLevelTransport::LevelOf(&audio[block * kBlock * kChannels], kBlock, kChannels);
    benchmark::DoNotOptimize(level);
    block = (block + 1) % kBlocks;
  }
}
BENCHMARK(BM_LevelOf);

// The whole capture callback as the device buffer calls it: measure and publish the level.
void BM_RecordedDataIsAvailable(benchmark::State& state) {
  const std::vector<int16_t> audio = Interleaved();
  InputLevelTransport transport;
  uint32_t mic_level = 0;
  std::size_t block = 0;
  for (auto _ : state) {
    transport.RecordedDataIsAvailable(&audio[block * kBlock * kChannels], kBlock,
                                      kChannels * sizeof(int16_t), kChannels, kRate, 0, 0, 0,
                                      false, mic_level);
    block = (block + 1) % kBlocks;
  }
  benchmark::DoNotOptimize(transport.LevelDb());
}
BENCHMARK(BM_RecordedDataIsAvailable);

// The peer: WebRTC's RMS level of the first channel, analysed and read once per block as its
// engine does for the audio level it sends. It gets the channel already apart (its input form).
void BM_WebRtcRmsLevel(benchmark::State& state) {
  const std::vector<int16_t> audio = Interleaved();
  std::vector<int16_t> first(kBlocks * kBlock);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = audio[i * kChannels];
  webrtc::RmsLevel meter;
  std::size_t block = 0;
  for (auto _ : state) {
    meter.Analyze(rtc::ArrayView<const int16_t>(&first[block * kBlock], kBlock));
    int level = meter.Average();
    benchmark::DoNotOptimize(level);
    block = (block + 1) % kBlocks;
  }
}
BENCHMARK(BM_WebRtcRmsLevel);

// Prints each run's CPU time per block as a share of the block's 10 ms, beside the goal, and
// the measure's time against the peer's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const double seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.benchmark_name() == "BM_LevelOf") level_of_ = seconds;
      if (run.benchmark_name() == "BM_WebRtcRmsLevel") peer_ = seconds;
      GetOutputStream() << "  " << run.benchmark_name() << ": " << seconds * 1e9
                        << " ns per block = 1/" << int64_t(kBlockSeconds / seconds)
                        << " of 10 ms (goal <= 1/10)\n";
    }
  }
  void Finalize() override {
    if (level_of_ > 0 && peer_ > 0)
      GetOutputStream() << "LevelOf / WebRTC RmsLevel: " << level_of_ / peer_ << "\n";
    ConsoleReporter::Finalize();
  }

 private:
  double level_of_ = 0;
  double peer_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
