// Period of a periodic timer whose callback takes time: the next wait is armed after the
// callback returns, so a 100 ms timer with a 30 ms callback comes about every 130 ms.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/foundation/timer-event.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_TimerPeriodWithSlowCallback(benchmark::State& state) {
  const auto interval = std::chrono::milliseconds(state.range(0));
  const auto work = std::chrono::milliseconds(state.range(1));
  constexpr int kExpiries = 10;
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<Clock::time_point> times;
    TimerEvent timer("TimerBench");
    timer.SetInterval(static_cast<int32_t>(interval.count()));
    timer.SetCallback([&] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(Clock::now());
        if (times.size() == kExpiries + 1) done.notify_all();
      }
      std::this_thread::sleep_for(work);
    });
    timer.Start();
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return times.size() > kExpiries; });
    lock.unlock();
    timer.Stop();
    const std::chrono::duration<double> period = (times[kExpiries] - times[0]) / kExpiries;
    state.SetIterationTime(period.count());
  }
}
BENCHMARK(BM_TimerPeriodWithSlowCallback)
    ->Args({100, 30})
    ->Args({10, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
