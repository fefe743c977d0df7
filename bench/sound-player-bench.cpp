// SoundPlayer's render callback for one 10 ms block (480 samples at 48 kHz), against the 10 ms
// of real time the block lasts (goal: at most 1/100 of it). Two cases: the fade ramp moving and
// the steady loop.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/media/sound-player.h"

namespace {

// Keeps the render function instead of opening a stream.
class CapturingOutput : public SoundOutput {
 public:
  explicit CapturingOutput(RenderFunction* target) : target_(target) {}
  bool Start(const std::string&, uint32_t, RenderFunction render) override {
    *target_ = std::move(render);
    return true;
  }
  void Stop() override {}

 private:
  RenderFunction* target_;
};

std::string WriteWav() {
  const std::string path = "/tmp/velnor-sound-bench-" + std::to_string(getpid()) + ".wav";
  const uint32_t rate = 48000;
  std::vector<int16_t> samples(rate);  // one second, looped
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37);
  const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  put32(36 + dataSize);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(dataSize);
  out.write(reinterpret_cast<const char*>(samples.data()), dataSize);
  return path;
}

void BM_RenderBlock(benchmark::State& state) {
  const std::string path = WriteWav();
  SoundOutput::RenderFunction render;
  SoundPlayer player(QString::fromStdString(path), true, 0.5f);
  player.SetOutputFactory([&render] { return std::make_unique<CapturingOutput>(&render); });
  // Fading: a ramp longer than the run keeps the gain moving on every sample.
  player.Play("0", state.range(0) ? 1000000 : 0, true);
  std::vector<int16_t> block(480);
  for (auto _ : state) {
    render(block.data(), block.size());
    benchmark::DoNotOptimize(block.data());
  }
  player.Stop();
  unlink(path.c_str());
}
BENCHMARK(BM_RenderBlock)->Arg(0)->Arg(1)->ArgName("fading");

}  // namespace

BENCHMARK_MAIN();
