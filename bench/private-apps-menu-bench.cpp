// The private apps tab's running-apps menu over 40 windows of 20 applications (20 copies of this
// program under other names, two X windows each):
//   BM_PageMenu: "Add..." as the page answers it: the applications with windows listed, one
//     icon per entry, the menu filled, popped up and painted (hidden outside the timing).
//   BM_BareInspection: beside it, in the same run, the inspection alone: the applications with
//     windows listed and one icon per entry, nothing shown.
// Goal: the menu at most 1.5 times the bare inspection. Wall time; 5 repetitions, medians.
#include <unistd.h>

#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "figure-reporter.h"

#include <QApplication>
#include <QMenu>

#include "common/foundation/log-message.h"
#include "common/foundation/process-launch.h"
#include "gui/capture/app-inspection.h"
#include "gui/settings/private-apps-configuration-widget.h"

namespace {

constexpr int kApplications = 20;
constexpr int kWindowsEach = 2;

std::unique_ptr<PrivateAppsConfigurationWidget> page;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// The child: two titled application windows of its own process, kept until it is killed.
int RunWindows() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
  const uint32_t pid = static_cast<uint32_t>(getpid());
  for (int i = 0; i < kWindowsEach; ++i) {
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 20 * i, 20 * i, 200, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const std::string title = "Window " + std::to_string(i);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        title.size(), title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
  }
  xcb_flush(c);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void BM_PageMenu(benchmark::State& state) {
  QMenu* menu = page->RunningAppsMenu();
  for (auto _ : state) {
    page->ShowRunningApps();
    QApplication::processEvents();
    menu->repaint();
    state.PauseTiming();
    menu->hide();
    Settle();
    state.ResumeTiming();
  }
}

void BM_BareInspection(benchmark::State& state) {
  for (auto _ : state) {
    for (const ApplicationRecord& app : ListApplicationsWithWindows()) {
      benchmark::DoNotOptimize(ApplicationIcon(app, 40));
    }
  }
}

BENCHMARK(BM_PageMenu)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareInspection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--windows") return RunWindows();
  SetLogSink([](int, const std::string&) {});
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);

  // Twenty applications: copies of this program, each showing two windows.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velnor-private-apps-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::vector<pid_t> children;
  for (int i = 0; i < kApplications; ++i) {
    const std::filesystem::path copy = folder / ("bench-app-" + std::to_string(i));
    std::filesystem::copy_file("/proc/self/exe", copy);
    ProcessLaunch launch;
    launch.argv = {copy.string(), "--windows"};
    launch.wait = LaunchWait::kChild;
    launch.pipeOutput = true;
    const LaunchResult started = StartProcess(launch);
    if (!started.ok) {
      std::fprintf(stderr, "could not start %s: %s\n", copy.c_str(), started.errorText.c_str());
      return 1;
    }
    char ready[8] = {};
    if (read(started.output, ready, 6) != 6) std::fprintf(stderr, "application %d not ready\n", i);
    close(started.output);
    children.push_back(started.pid);
  }
  std::size_t listed = 0;
  for (int attempt = 0; attempt < 500 && listed < kApplications; ++attempt) {
    listed = ListApplicationsWithWindows().size();
    if (listed < kApplications) usleep(10000);
  }
  std::printf("applications with windows: %zu\n", listed);

  page = std::make_unique<PrivateAppsConfigurationWidget>();
  page->show();
  Settle();
  FigureReporter reporter(FigureReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double menu = reporter.Time("BM_PageMenu/");
  const double bare = reporter.Time("BM_BareInspection/");
  std::printf("running-apps menu %8.2f ms, bare inspection %8.2f ms: ratio %.2f, goal <= 1.5 (%s)\n",
              menu, bare, menu / bare, menu <= 1.5 * bare ? "met" : "not met");
  page.reset();
  for (pid_t child : children) kill(child, SIGKILL);
  for (pid_t child : children) waitpid(child, nullptr, 0);
  std::filesystem::remove_all(folder);
  return 0;
}
