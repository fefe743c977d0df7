// The session tab under a large session, in one run:
// - 300 participants joining one by one through SessionTabWidget::AddRemoteUser, with the
//   tab's three bars and the session hub wired as the main window wires them, the tab shown;
//   each join timed with the event loop run until its layout and paint are done; goal: p99 of
//   the joins' wall time at most half a 60 Hz frame (8.33 ms), a frame deadline being wall time
//   (the thread's CPU time printed beside it, to tell work from waiting), and each hundred
//   of joins apart (joins 1-100, 101-200, 201-300), to show whether a join's cost grows with
//   the participants already there (the goal asks it flat);
// - one sharing-state broadcast (InCurrentSharingStateSignal) through the tab to its 3 bars and
//   10 window bars, against the same state given to one bar; goal: at most 13x.

#include <time.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/value.h>

#include <QApplication>
#include <QElapsedTimer>

#include "common/foundation/json-meta-type.h"
#include "figure-reporter.h"
#include "gui/app/presence-state.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/session/session-layout.h"
#include "gui/session/session-window.h"
#include "gui/toolkit/utils.h"

namespace {

constexpr int kParticipants = 300;
constexpr int kBand = 100;  // joins per band of the flatness figure
constexpr int kJoinRounds = 5;
constexpr int kWindowBars = 10;
constexpr double kHalfFrameMs = 1000.0 / 60.0 / 2.0;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

Json::Value Participant(int index) {
  static const char* const kPrivileges[] = {"administrator", "super_user", "user", "spectator"};
  Json::Value user(Json::objectValue);
  user["session_token"] = "peer-" + std::to_string(index);
  user["username"] = "Participant " + std::to_string((index * 37) % kParticipants);
  user["email"] = "p" + std::to_string(index) + "@example.com";
  user["privileges"] = kPrivileges[index % 4];
  user["connection_type"] = index % 3 == 0 ? "contact" : "invitation_url";
  user["audio_input_state"] = index % 2 == 0 ? "muted" : "unmuted";
  return user;
}

// The tab with the hub as the main window wires them.
struct TabWithHub {
  SessionTabWidget tab;
  SessionWindow hub{false, PresenceState::Instance()};
  TabWithHub() {
    hub.SetChatWidget(tab.ChatWidget());
    hub.SetControlBar(tab.HubSessionBar());
    QObject::connect(&tab, &SessionTabWidget::OutParticipantSignal, &hub,
                     &SessionWindow::SetParticipant);
    QObject::connect(&tab, &SessionTabWidget::OutRemoveParticipantSignal, &hub,
                     &SessionWindow::RemoveParticipant);
    QObject::connect(&tab, &SessionTabWidget::OutAudioInputStateSignal, &hub,
                     &SessionWindow::SetAudioInputState);
  }
  ~TabWithHub() {
    hub.SetControlBar(nullptr);
    hub.SetChatWidget(nullptr);
  }
};

// Milliseconds of CPU this thread has used: steadier than the clock on a shared machine.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Milliseconds this thread has spent runnable but waiting for a processor (the scheduler's
// run-queue time): what a loaded machine adds to a step's wall time.
double ThreadQueuedMs() {
  unsigned long long run = 0, wait = 0;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    if (std::fscanf(f, "%llu %llu", &run, &wait) != 2) wait = 0;
    std::fclose(f);
  }
  return static_cast<double>(wait) / 1e6;
}

struct Joins {
  std::vector<double> whole;  // the call and the event loop after it, wall clock
  std::vector<double> call;   // AddRemoteUser alone, wall clock
  std::vector<double> cpu;    // the whole join in this thread's CPU time
  std::vector<double> queued; // the whole join's time waiting for a processor
  // The same CPU times split: joins that add a grid row (every tile resized) and the others.
  std::vector<double> cpu_new_row;
  std::vector<double> cpu_same_rows;
  // Wall and CPU time by band of 100 joins (the participants there before it).
  std::vector<std::vector<double>> band_wall, band_cpu;
};

// With VELNOR_BENCH_JOIN_LOG set, each measured join's CLOCK_MONOTONIC start and end (ns) and
// kind go to that file, to split a perf record (-k CLOCK_MONOTONIC) by join.
FILE* JoinLog() {
  static FILE* log = [] {
    const char* path = std::getenv("VELNOR_BENCH_JOIN_LOG");
    return path ? std::fopen(path, "w") : nullptr;
  }();
  return log;
}

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

Joins JoinTimes() {
  Joins times;
  for (int round = 0; round < 1 + kJoinRounds; ++round) {
    PresenceState::Instance()->SetUsersCount(0);
    auto session = std::make_unique<TabWithHub>();
    session->tab.resize(720, 900);
    session->tab.show();
    session->hub.show();
    Settle();
    for (int i = 0; i < kParticipants; ++i) {
      const Json::Value user = Participant(i);
      // Tiles i before, i + 1 after.
      const bool new_row = GridShape(i).rows != GridShape(i + 1).rows;
      QElapsedTimer timer;
      const long long start_ns = MonotonicNs();
      const double cpu = ThreadCpuMs();
      const double queued = ThreadQueuedMs();
      timer.start();
      session->tab.AddRemoteUser(user);
      const double call = timer.nsecsElapsed() / 1e6;
      QCoreApplication::processEvents();
      if (round > 0) {  // the first round warms up
        times.whole.push_back(timer.nsecsElapsed() / 1e6);
        times.call.push_back(call);
        const double used = ThreadCpuMs() - cpu;
        times.cpu.push_back(used);
        times.queued.push_back(ThreadQueuedMs() - queued);
        (new_row ? times.cpu_new_row : times.cpu_same_rows).push_back(used);
        const size_t band = static_cast<size_t>(i / kBand);
        if (times.band_wall.size() <= band) {
          times.band_wall.resize(band + 1);
          times.band_cpu.resize(band + 1);
        }
        times.band_wall[band].push_back(times.whole.back());
        times.band_cpu[band].push_back(used);
        if (FILE* log = JoinLog()) {
          std::fprintf(log, "%lld %lld %d\n", start_ns, MonotonicNs(), new_row ? 1 : 0);
        }
      }
    }
    session.reset();
    Settle();
  }
  return times;
}

Json::Value SharingState() {
  Json::Value state(Json::objectValue);
  state["grab_type"] = "screen";
  state["screen_index"] = 0;
  state["window_id"] = 0;
  state["area"] = Json::Value(Json::objectValue);
  return state;
}

void BM_BroadcastToTabBars(benchmark::State& state) {
  PresenceState::Instance()->SetUsersCount(0);
  SessionTabWidget tab;
  std::vector<std::unique_ptr<QObject>> window_bars;
  for (int i = 0; i < kWindowBars; ++i) {
    window_bars.emplace_back(Utils::Instance()->HostWindowBarHook("peer-" + QString::number(i)));
  }
  if (tab.Bars().size() != 3 + kWindowBars) state.SkipWithError("bars missing");
  const Json::Value sharing = SharingState();
  for (auto _ : state) emit tab.InCurrentSharingStateSignal(sharing);
}

void BM_BroadcastToOneBar(benchmark::State& state) {
  SessionBarWidget bar(true);
  const Json::Value sharing = SharingState();
  for (auto _ : state) emit bar.InCurrentSharingStateSignal(sharing);
}

BENCHMARK(BM_BroadcastToTabBars)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_BroadcastToOneBar)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  RegisterJsonMetaType();

  const Joins all = JoinTimes();
  const std::vector<double>& joins = all.whole;
  const double p50 = Percentile(joins, 0.5);
  const double p99 = Percentile(joins, 0.99);
  std::printf("joins: %zu (%d rounds of %d)  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", joins.size(),
              kJoinRounds, kParticipants, p50, p99, *std::max_element(joins.begin(), joins.end()));
  std::printf("AddRemoteUser alone: p50 %.2f ms  p99 %.2f ms\n", Percentile(all.call, 0.5),
              Percentile(all.call, 0.99));
  const double cpu_p99 = Percentile(all.cpu, 0.99);
  std::printf("joins in thread CPU time: p50 %.2f ms  p99 %.2f ms\n", Percentile(all.cpu, 0.5),
              cpu_p99);
  std::printf("  joins adding a grid row (%zu): p50 %.2f ms  p99 %.2f ms; the others (%zu): p50 "
              "%.2f ms  p99 %.2f ms\n",
              all.cpu_new_row.size(), Percentile(all.cpu_new_row, 0.5),
              Percentile(all.cpu_new_row, 0.99), all.cpu_same_rows.size(),
              Percentile(all.cpu_same_rows, 0.5), Percentile(all.cpu_same_rows, 0.99));
  std::printf("joins' time waiting for a processor: p50 %.2f ms  p99 %.2f ms\n",
              Percentile(all.queued, 0.5), Percentile(all.queued, 0.99));
  for (size_t band = 0; band < all.band_wall.size(); ++band) {
    std::printf("  joins %3zu-%3zu: wall p50 %.2f ms  p99 %.2f ms; CPU p50 %.2f ms  p99 %.2f ms\n",
                band * kBand + 1, (band + 1) * kBand, Percentile(all.band_wall[band], 0.5),
                Percentile(all.band_wall[band], 0.99), Percentile(all.band_cpu[band], 0.5),
                Percentile(all.band_cpu[band], 0.99));
  }
  if (all.band_cpu.size() > 1) {
    const double first = Percentile(all.band_cpu.front(), 0.5);
    const double last = Percentile(all.band_cpu.back(), 0.5);
    std::printf("  join CPU p50, last hundred against the first: %.2fx (flat: about 1x)\n",
                first > 0 ? last / first : 0);
  }
  if (FILE* log = JoinLog()) std::fclose(log);
  std::printf("%-44s p99 %.2f ms wall (CPU p99 %.2f ms)  goal <= %.2f ms wall (half a 60 Hz "
              "frame)  %s\n",
              "join with three bars and the hub", p99, cpu_p99, kHalfFrameMs,
              p99 <= kHalfFrameMs ? "met" : "NOT met");

  benchmark::Initialize(&argc, argv);
  FigureReporter reporter(FigureReporter::Clock::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double to_all = reporter.Time("BM_BroadcastToTabBars/");
  const double one = reporter.Time("BM_BroadcastToOneBar/");
  const double ratio = one > 0 ? to_all / one : 0;
  std::printf("%-44s %.2f us vs %.2f us  ratio %.2fx  goal <= 13x  %s\n",
              "sharing state to 3 + 10 bars vs one bar", to_all, one, ratio,
              ratio > 0 && ratio <= 13.0 ? "met" : "NOT met");
  PresenceState::DeleteInstance();
  return 0;
}
