// The link store and the statistics dialog under a long session, all in one run:
// - LinkMetricsStore::Add of one "link_metrics" message with 20 links after 8 simulated hours
//   (28,800 samples per link) against the same call at the links' first second, and at 15
//   minutes (the ring just full), the three calls interleaved, each in the same cache state:
//   cold (64 MiB written before each call, as a second of other work does) and hot (the call
//   repeated at once); goal <= 1.25x in both;
// - LinkMetricsStore::SideReport of the side "host": 20 links after 8 hours, 20 after 15 minutes
//   (reported);
// - a statistics dialog refresh over 900 samples, with and without a share selected; goal
//   <= 10 ms, a hundredth of its one-second period.

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/value.h>

#include <QApplication>

#include "common/foundation/json-checked.h"
#include "figure-reporter.h"
#include "gui/app/link-metrics-store.h"
#include "gui/viewer/nc-statistics-dialog.h"

namespace {

constexpr int kLinks = 20;
constexpr int kEightHours = 8 * 3600;

// A full second of a link as the core reports it: received and sent screen, audio both ways,
// cameras both ways, two extra screen shares each way.
Json::Value Sample(int second) {
  const int wobble = second % 37;
  std::string text = R"({"rtt_ms":)" + std::to_string(30 + wobble) +
                     R"(,"relay":false,"local_type":"host","remote_type":"srflx","protocol":"udp",)";
  const std::string video = R"({"loss_pct":0.)" + std::to_string(wobble % 10) +
                            R"(,"kbps":2400.5,"fps":29.5,"freezes":0,"freeze_ms":0,"delay_ms":)" +
                            std::to_string(80 + wobble) +
                            R"(,"jitter_ms":4,"codec":"VP9","width":1920,"height":1080,)"
                            R"("limitation":"none","sender":{"limitation":"none"},"track":"t1"})";
  const std::string audio = R"({"loss_pct":0.1,"kbps":32,"jitter_ms":2.5})";
  const std::string camera = R"({"loss_pct":0,"kbps":600,"fps":24,"codec":"VP8","width":640,"height":480})";
  const std::string screens = "{\"p-screen-s1\":" + video + ",\"p-screen-w1\":" + video + "}";
  text += "\"in_video\":" + video + ",\"out_video\":" + video + ",\"in_audio\":" + audio +
          ",\"out_audio\":" + audio + ",\"in_camera\":" + camera + ",\"out_camera\":" + camera +
          ",\"in_screens\":" + screens + ",\"out_screens\":" + screens + "}";
  Json::Value sample;
  if (!ParseJsonText(text, &sample)) std::abort();
  return sample;
}

Json::Value Message(const char* side, int second, const char* tokens = "peer-") {
  Json::Value links(Json::arrayValue);
  const Json::Value sample = Sample(second);
  for (int link = 0; link < kLinks; ++link) {
    Json::Value element(Json::objectValue);
    element["side"] = side;
    element["session_token"] = tokens + std::to_string(link);
    element["sample"] = sample;
    links.append(element);
  }
  return links;
}

// "host": 8 hours of every link, filled once; "guest": links at their first second, cleared
// before each call.
void FillEightHours() {
  LinkMetricsStore* store = LinkMetricsStore::Instance();
  for (int second = 0; second < kEightHours; ++second) store->Add(Message("host", second));
  // Beside them on the same side (the store keeps only "host" and "guest"), 20 links whose ring
  // has just filled.
  for (int second = 0; second < 901; ++second) store->Add(Message("host", second, "ring-"));
}

long ResidentKib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// The calling thread's CPU time in microseconds.
double CpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

struct AddFigures {
  std::vector<double> first, fifteen_minutes, eight_hours;  // CPU us per call
};

// Rounds of the three calls in turn (the order rotating), each call alone in its timing, after
// the same preparation: the first second's links cleared before it, and with `cold` 64 MiB
// written before every call.
AddFigures MeasureAdd(int rounds, bool cold) {
  LinkMetricsStore* store = LinkMetricsStore::Instance();
  const Json::Value first = Message("guest", 0);
  const Json::Value ring = Message("host", 901, "ring-");
  const Json::Value late = Message("host", kEightHours);
  static std::vector<unsigned char> other(64 << 20);
  unsigned char fill = 0;
  AddFigures figures;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      const int kind = (round + turn) % 3;
      if (kind == 0) store->ClearSide("guest");
      if (cold) {
        std::fill(other.begin(), other.end(), ++fill);
        benchmark::DoNotOptimize(other.data());
      }
      const Json::Value& message = kind == 0 ? first : kind == 1 ? ring : late;
      const double start = CpuMicroseconds();
      store->Add(message);
      const double spent = CpuMicroseconds() - start;
      (kind == 0 ? figures.first : kind == 1 ? figures.fifteen_minutes : figures.eight_hours)
          .push_back(spent);
    }
  }
  store->ClearSide("guest");
  return figures;
}

// Prints one cache state's figures; true when the goal is met there.
bool PrintAdd(const char* state, const AddFigures& figures) {
  const double first = Percentile(figures.first, 0.5);
  const double ring = Percentile(figures.fifteen_minutes, 0.5);
  const double late = Percentile(figures.eight_hours, 0.5);
  const bool met = first > 0 && late <= 1.25 * first;
  std::printf("%s caches, %zu calls each (CPU us per call, median / p90):\n", state,
              figures.first.size());
  std::printf("  first second    %7.1f / %7.1f\n", first, Percentile(figures.first, 0.9));
  std::printf("  15 minutes      %7.1f / %7.1f\n", ring, Percentile(figures.fifteen_minutes, 0.9));
  std::printf("  8 hours         %7.1f / %7.1f\n", late, Percentile(figures.eight_hours, 0.9));
  std::printf("  8 hours / first second %.2fx   goal <= 1.25x %s\n", first > 0 ? late / first : 0.0,
              met ? "(met)" : "(NOT met)");
  return met;
}

void BM_SideReport(benchmark::State& state) {
  LinkMetricsStore* store = LinkMetricsStore::Instance();
  for (auto _ : state) benchmark::DoNotOptimize(store->SideReport("host"));
}

// One refresh of a dialog on the link "peer-0" (900 samples in its ring) through SetShare, which
// refreshes whether the dialog is shown or not.
void BM_DialogRefresh(benchmark::State& state) {
  NCStatisticsDialog dialog;
  dialog.SetSessionToken("peer-0");
  dialog.SetCompact(true);
  const QString share = state.range(0) ? QStringLiteral("p-screen-w1") : QString();
  for (auto _ : state) dialog.SetShare(share);
}

BENCHMARK(BM_SideReport)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DialogRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

class RatioReporter : public FigureReporter {
 public:
  RatioReporter() : FigureReporter(Clock::kCpu) {}

  void Finalize() override {
    FigureReporter::Finalize();
    std::printf("SideReport of %d links after %d seconds and %d after 901: %.2f ms (reported)\n",
                kLinks, kEightHours, kLinks, Time("BM_SideReport/"));
    for (const char* arg : {"0", "1"}) {
      const double refresh = Time(std::string("BM_DialogRefresh/") + arg);
      std::printf("dialog refresh over 900 samples, %s: %.2f ms   goal <= 10 ms %s\n",
                  arg[0] == '1' ? "a share selected" : "no share selected", refresh,
                  refresh <= 10.0 ? "(met)" : "(NOT met)");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  std::printf("link-metrics-bench: filling %d links with %d seconds...\n", kLinks, kEightHours);
  std::fflush(stdout);
  const long before = ResidentKib();
  FillEightHours();
  std::printf("resident memory: %ld MiB before the links, %ld MiB with their 40 full rings (+%ld MiB)\n",
              before / 1024, ResidentKib() / 1024, (ResidentKib() - before) / 1024);
  benchmark::Initialize(&argc, argv);
  // Cold first: the hot rounds leave nothing behind that the cold ones would find.
  const AddFigures cold = MeasureAdd(400, true);
  const AddFigures hot = MeasureAdd(4000, false);
  std::printf("\nAdd of %d links, the three calls interleaved in the same cache state\n", kLinks);
  const bool coldMet = PrintAdd("cold", cold);
  const bool hotMet = PrintAdd("hot", hot);
  std::printf("Add after 8 hours <= 1.25x the first second, cold and hot: %s\n\n",
              coldMet && hotMet ? "met" : "NOT met");
  std::fflush(stdout);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
