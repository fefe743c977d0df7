// The link store and the statistics dialog under a long session, all in one run:
// - LinkMetricsStore::Add of one "link_metrics" message with 20 links after 8 simulated hours
//   (28,800 samples per link) against the same call at the links' first second; goal <= 1.25x;
// - LinkMetricsStore::SideReport of 20 links with 28,800 rtt values each (reported);
// - a statistics dialog refresh over 900 samples, with and without a share selected; goal
//   <= 10 ms, a hundredth of its one-second period.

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

Json::Value Message(const char* side, int second) {
  Json::Value links(Json::arrayValue);
  const Json::Value sample = Sample(second);
  for (int link = 0; link < kLinks; ++link) {
    Json::Value element(Json::objectValue);
    element["side"] = side;
    element["session_token"] = "peer-" + std::to_string(link);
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
  for (int second = 0; second < 901; ++second) store->Add(Message("ring", second));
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

void BM_AddAfterEightHours(benchmark::State& state) {
  LinkMetricsStore* store = LinkMetricsStore::Instance();
  const Json::Value message = Message("host", kEightHours);
  for (auto _ : state) {
    // Each call adds one more second (the 8 hours grow by the run's few thousand seconds).
    store->Add(message);
  }
}

void BM_AddAtFirstSecond(benchmark::State& state) {
  LinkMetricsStore* store = LinkMetricsStore::Instance();
  const Json::Value message = Message("guest", 0);
  for (auto _ : state) {
    state.PauseTiming();
    store->ClearSide("guest");
    state.ResumeTiming();
    store->Add(message);
  }
  store->ClearSide("guest");
}

// The same first second with the caches cold, as at a session's start, when the links of the
// previous session were cleared a second before and other work ran in between.
void BM_AddAtFirstSecondColdCache(benchmark::State& state) {
  LinkMetricsStore* store = LinkMetricsStore::Instance();
  const Json::Value message = Message("guest", 0);
  static std::vector<unsigned char> other(64 << 20);
  unsigned char round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    store->ClearSide("guest");
    std::fill(other.begin(), other.end(), ++round);
    benchmark::DoNotOptimize(other.data());
    state.ResumeTiming();
    store->Add(message);
  }
  store->ClearSide("guest");
}

// The ring just full (15 minutes): from here on every second replaces the oldest one.
void BM_AddAtFifteenMinutes(benchmark::State& state) {
  LinkMetricsStore* store = LinkMetricsStore::Instance();
  const Json::Value message = Message("ring", 901);
  for (auto _ : state) store->Add(message);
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

BENCHMARK(BM_AddAtFirstSecond)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_AddAtFirstSecondColdCache)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_AddAtFifteenMinutes)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_AddAfterEightHours)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_SideReport)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DialogRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

class RatioReporter : public FigureReporter {
 public:
  RatioReporter() : FigureReporter(Clock::kCpu) {}

  void Finalize() override {
    FigureReporter::Finalize();
    const double first = Time("BM_AddAtFirstSecond/");
    const double late = Time("BM_AddAfterEightHours/");
    std::printf("\nAdd of %d links after 8 hours / at the first second (CPU time)\n", kLinks);
    std::printf("  %.1f us vs %.1f us  %.2fx   goal <= 1.25x %s\n", late, first,
                first > 0 ? late / first : 0.0, first > 0 && late <= 1.25 * first ? "(met)" : "(NOT met)");
    const double cold = Time("BM_AddAtFirstSecondColdCache/");
    const double ring = Time("BM_AddAtFifteenMinutes/");
    std::printf("  against the first second with cold caches: %.1f us  %.2fx\n", cold,
                cold > 0 ? late / cold : 0.0);
    std::printf("  against 15 minutes (ring just full): %.1f us  %.2fx\n", ring,
                ring > 0 ? late / ring : 0.0);
    std::printf("SideReport of %d links with %d rtt values each: %.1f ms (reported)\n", kLinks,
                kEightHours, Time("BM_SideReport/"));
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
  std::printf("resident memory: %ld MiB before the links, %ld MiB with 40 full rings (+%ld MiB)\n",
              before / 1024, ResidentKib() / 1024, (ResidentKib() - before) / 1024);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
