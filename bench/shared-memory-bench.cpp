// One 7680x4320 BGRA frame through a shared-memory segment, against a plain memcpy of the same
// size. The segment lies where the runtime dir does in use: on tmpfs (/dev/shm here).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/foundation/log-message.h"
#include "common/foundation/shared-memory.h"

namespace {

constexpr uint32_t kFrameSize = 7680u * 4320u * 4u;

std::vector<uint8_t> Frame() {
  std::vector<uint8_t> frame(kFrameSize);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31u);
  return frame;
}

void ReportRate(benchmark::State& state) {
  const double bytes = static_cast<double>(state.iterations()) * kFrameSize;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["GB/s"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsRate);
}

// The grabber's half: copy the frame into the view of a segment that another mapping reads.
void BM_FrameIntoSegment(benchmark::State& state) {
  SharedMemory writer, reader;
  if (!writer.Init("bench_grab_sm", kFrameSize, false, false) ||
      !reader.Init("bench_grab_sm", kFrameSize, false, true)) {
    state.SkipWithError("segment not made");
    return;
  }
  auto* into = static_cast<uint8_t*>(writer.Map());
  auto* seen = static_cast<const uint8_t*>(reader.Map());
  const std::vector<uint8_t> frame = Frame();
  std::memcpy(into, frame.data(), kFrameSize);  // first touch maps the pages: measured below
  for (auto _ : state) {
    std::memcpy(into, frame.data(), kFrameSize);
    benchmark::DoNotOptimize(seen[kFrameSize - 1]);
    benchmark::ClobberMemory();
  }
  ReportRate(state);
}
BENCHMARK(BM_FrameIntoSegment)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole road: written through one mapping, copied out through the other.
void BM_FrameThroughSegment(benchmark::State& state) {
  SharedMemory writer, reader;
  if (!writer.Init("bench_road_sm", kFrameSize, false, false) ||
      !reader.Init("bench_road_sm", kFrameSize, false, true)) {
    state.SkipWithError("segment not made");
    return;
  }
  auto* into = static_cast<uint8_t*>(writer.Map());
  auto* seen = static_cast<const uint8_t*>(reader.Map());
  const std::vector<uint8_t> frame = Frame();
  std::vector<uint8_t> out(kFrameSize);
  std::memcpy(into, frame.data(), kFrameSize);
  std::memcpy(out.data(), seen, kFrameSize);
  for (auto _ : state) {
    std::memcpy(into, frame.data(), kFrameSize);
    std::memcpy(out.data(), seen, kFrameSize);
    benchmark::ClobberMemory();
  }
  ReportRate(state);  // bytes of frames delivered, each copied twice
}
BENCHMARK(BM_FrameThroughSegment)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new segment per frame (a new generation): create, map, first write (page faults), release.
void BM_FrameIntoFreshSegment(benchmark::State& state) {
  const std::vector<uint8_t> frame = Frame();
  for (auto _ : state) {
    SharedMemory writer;
    if (!writer.Init("bench_fresh_sm", kFrameSize, false, false) || !writer.Map()) {
      state.SkipWithError("segment not made");
      return;
    }
    std::memcpy(writer.View(), frame.data(), kFrameSize);
    benchmark::ClobberMemory();
    writer.Release();
  }
  ReportRate(state);
}
BENCHMARK(BM_FrameIntoFreshSegment)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> frame = Frame();
  std::vector<uint8_t> out(kFrameSize);
  std::memcpy(out.data(), frame.data(), kFrameSize);
  for (auto _ : state) {
    std::memcpy(out.data(), frame.data(), kFrameSize);
    benchmark::ClobberMemory();
  }
  ReportRate(state);
}
BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void Quiet(int, const std::string&) {}

}  // namespace

int main(int argc, char** argv) {
  SetLogSink(&Quiet);
  std::string runtime;
  if (!std::getenv("VELNOR_RUNTIME_DIR")) {
    char pattern[] = "/dev/shm/velnor-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    runtime = pattern;
    setenv("VELNOR_RUNTIME_DIR", runtime.c_str(), 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!runtime.empty()) std::filesystem::remove_all(runtime);
  return 0;
}
