// The viewer's screens fanned out to every bar: the list of 20 screens given, as the session
// bar controller gives it, to its 4 bars (viewer window, session tab, floating, session hub)
// and 16 screen-window bars, each bar rebuilding the screen entries of its "More" menu. Timed
// from the first SetScreens to the end of the event loop run after the last one (the old
// entries' deferred deletion included). Goal: at most one 60 Hz frame (16.7 ms).

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "bench-support.h"
#include "gui/viewer-app/native-session-control-bar.h"

namespace {

constexpr int kScreens = 20;
constexpr int kFixedBars = 4;
constexpr int kWindowBars = 16;
constexpr int kRounds = 200;
constexpr double kFrameMs = 1000.0 / 60.0;

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}


NativeSessionControlBar::ScreenList Screens(int round) {
  NativeSessionControlBar::ScreenList screens;
  for (int i = 0; i < kScreens; ++i) {
    // Half of them further shares ("token/n"); the names change every round.
    const QString token = QStringLiteral("peer-%1").arg(i / 2);
    const QString key = i % 2 == 0 ? token : token + QStringLiteral("/%1").arg(i);
    screens.append({key, QStringLiteral("Participant %1 round %2").arg(i).arg(round)});
  }
  return screens;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  std::vector<std::unique_ptr<NativeSessionControlBar>> loose;
  std::vector<NativeSessionControlBar*> bars;
  for (int i = 0; i < kFixedBars; ++i) {
    auto* bar = new NativeSessionControlBar(i == 0 || i == 2);
    bar->SetShareKey(QStringLiteral("0"));
    if (i == 0) {
      layout->addWidget(bar);
    } else {
      loose.emplace_back(bar);
    }
    bars.push_back(bar);
  }
  for (int i = 0; i < kWindowBars; ++i) {
    auto* bar = new NativeSessionControlBar(true);
    bar->SetWindowBar(true);
    bar->SetShareKey(QStringLiteral("peer-%1").arg(i % (kScreens / 2)));
    loose.emplace_back(bar);
    bars.push_back(bar);
  }
  window.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  std::vector<double> wall, cpu;
  for (int round = 0; round < kRounds + 10; ++round) {
    const NativeSessionControlBar::ScreenList screens = Screens(round);
    QElapsedTimer timer;
    const double cpuStart = ThreadCpuMs();
    timer.start();
    for (NativeSessionControlBar* bar : bars) bar->SetScreens(screens);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    if (round >= 10) {  // warm-up
      wall.push_back(timer.nsecsElapsed() / 1e6);
      cpu.push_back(ThreadCpuMs() - cpuStart);
    }
  }
  std::printf("SetScreens, %d screens to %d + %d bars: %d rounds\n", kScreens, kFixedBars,
              kWindowBars, kRounds);
  std::printf("wall clock:        p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", benchsupport::Percentile(wall, 0.5),
              benchsupport::Percentile(wall, 0.99), benchsupport::Percentile(wall, 1.0));
  std::printf("thread CPU time:   p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", benchsupport::Percentile(cpu, 0.5),
              benchsupport::Percentile(cpu, 0.99), benchsupport::Percentile(cpu, 1.0));
  const double median = benchsupport::Percentile(cpu, 0.5);
  std::printf("fan-out, thread CPU time p50 %.2f ms  goal <= %.1f ms  %s\n", median, kFrameMs,
              median <= kFrameMs ? "met" : "NOT met");
  return 0;
}
