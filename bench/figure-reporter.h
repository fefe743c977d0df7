#pragma once

// The console table of Google Benchmark, keeping each benchmark's time as well (the median when
// repetitions ran, else the run's own) for the ratios a program prints beside its goals.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  enum class Clock { kCpu, kWall };
  // Plain text: the figures are copied into the .txt beside each program.
  explicit FigureReporter(Clock clock) : ConsoleReporter(OO_Tabular), clock_(clock) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      const double time =
          clock_ == Clock::kCpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times_[name] = time;
      } else if (run.aggregate_name == "median") {
        medians_[name] = time;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // "function/args", in the benchmark's unit; 0 when it did not run.
  double Time(const std::string& name) const {
    auto median = medians_.find(name);
    if (median != medians_.end()) return median->second;
    auto last = times_.find(name);
    return last == times_.end() ? 0 : last->second;
  }

 private:
  Clock clock_;
  std::map<std::string, double> times_, medians_;
};
