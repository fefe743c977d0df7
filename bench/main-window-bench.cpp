// The main window in one run: construction to first paint beside a bare QMainWindow of the same
// widget count; a 1,000-message burst on "Velnor_Application_CP" through the input controller to
// the window's relay and the window's own receivers, beside a bare receiver of the same pipe
// server's signal; a scheme switch (light to dark and back) through ColorManager beside setting
// the same resolved sheets on the same widgets. Rounds alternate; the first rounds are warm-up.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-names.h"
#include "gui/account/profile-manager.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/capture/local-mouse-shape-observer-linux.h"
#include "gui/capture/sharing-model.h"
#include "gui/input/input-handler-linux.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/main-window/application.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/toolkit/color-manager.h"
#include "gui/viewer-app/client-application.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWarmUpRounds = 3;
constexpr int kPaintRounds = 15;
constexpr int kBurstRounds = 30;
constexpr int kSchemeRounds = 15;
constexpr int kBurst = 1000;

// Milliseconds of CPU this thread has used: steadier than the clock on a shared machine.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// Notes the first paint of any widget of the window it watches.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* window) : window_(window) {}
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      painted = true;
    }
    return false;
  }

 private:
  QWidget* window_;
};

// Shows the window and runs the loop until it has painted; milliseconds since `start`, or -1
// when nothing was painted within 10 s.
double ShowUntilPainted(QWidget* window, const QElapsedTimer& start) {
  PaintWatch watch(window);
  qApp->installEventFilter(&watch);
  window->show();
  while (!watch.painted && start.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const double ms = watch.painted ? start.nsecsElapsed() / 1e6 : -1;
  qApp->removeEventFilter(&watch);
  return ms;
}

struct WidgetCounts {
  int total = 0;
  int shown = 0;
};

// A bare window with as many widgets as the main window, as many of them shown, at its size:
// plain labels in two pages of a stack, one shown.
QMainWindow* BareWindow(const WidgetCounts& counts, const QSize& size) {
  auto* window = new QMainWindow;
  auto* stack = new QStackedWidget;
  window->setCentralWidget(stack);
  auto* shownPage = new QWidget;
  auto* hiddenPage = new QWidget;
  auto* shownLayout = new QVBoxLayout(shownPage);
  auto* hiddenLayout = new QVBoxLayout(hiddenPage);
  // The window itself, the stack and the two pages are counted in; of them the hidden page
  // is not shown.
  const int labels = std::max(0, counts.total - 4);
  const int shownLabels = std::clamp(counts.shown - 3, 0, labels);
  for (int i = 0; i < labels; ++i) {
    auto* label = new QLabel(QString("Label %1").arg(i));
    (i < shownLabels ? shownLayout : hiddenLayout)->addWidget(label);
  }
  stack->addWidget(shownPage);
  stack->addWidget(hiddenPage);
  window->setFixedSize(size);
  return window;
}

// What a window built by its first paint: every widget that exists then and did not before,
// those of its hidden windows (the session hub, the floating bar, dialogs, menus) too, and the
// widgets of the window itself that are shown.
WidgetCounts CountAtFirstPaint(QWidget* window, int widgetsBefore) {
  WidgetCounts counts;
  counts.total = static_cast<int>(QApplication::allWidgets().size()) - widgetsBefore;
  const QList<QWidget*> children = window->findChildren<QWidget*>();
  counts.shown = 1 + static_cast<int>(std::count_if(
                         children.begin(), children.end(),
                         [window](QWidget* w) { return w->isVisibleTo(window); }));
  return counts;
}

void PaintFigures() {
  WidgetCounts counts;
  WidgetCounts bareCounts;
  QSize size;
  {
    const int before = static_cast<int>(QApplication::allWidgets().size());
    Application probe;
    // The window shows on the user's desktop only.
    probe.SetDesktopName(kDefaultDesktopName);
    QElapsedTimer start;
    start.start();
    if (ShowUntilPainted(&probe, start) < 0) return;
    counts = CountAtFirstPaint(&probe, before);
    size = probe.size();
  }
  {
    // The bare window is counted the same way.
    const int before = static_cast<int>(QApplication::allWidgets().size());
    std::unique_ptr<QMainWindow> plain(BareWindow(counts, size));
    QElapsedTimer start;
    start.start();
    if (ShowUntilPainted(plain.get(), start) < 0) return;
    bareCounts = CountAtFirstPaint(plain.get(), before);
  }
  std::vector<double> ours, bare, constructed, oursCpu, bareCpu;
  for (int round = 0; round < kWarmUpRounds + kPaintRounds; ++round) {
    QElapsedTimer start;
    start.start();
    double cpu = ThreadCpuMs();
    auto* window = new Application;
    if (round >= kWarmUpRounds) constructed.push_back(start.nsecsElapsed() / 1e6);
    window->SetDesktopName(kDefaultDesktopName);
    const double oursMs = ShowUntilPainted(window, start);
    if (round >= kWarmUpRounds) oursCpu.push_back(ThreadCpuMs() - cpu);
    delete window;
    start.restart();
    cpu = ThreadCpuMs();
    QMainWindow* plain = BareWindow(counts, size);
    const double bareMs = ShowUntilPainted(plain, start);
    if (round >= kWarmUpRounds) bareCpu.push_back(ThreadCpuMs() - cpu);
    delete plain;
    QCoreApplication::processEvents();
    if (oursMs < 0 || bareMs < 0) {
      std::fprintf(stderr, "a window did not paint within 10 s: %.1f %.1f\n", oursMs, bareMs);
      return;
    }
    if (round < kWarmUpRounds) continue;
    ours.push_back(oursMs);
    bare.push_back(bareMs);
  }
  const double ratio = Percentile(ours, 0.5) / Percentile(bare, 0.5);
  std::printf("widgets by the first paint: %d in all, %d of the window shown (bare: %d, %d), "
              "window %dx%d\n",
              counts.total, counts.shown, bareCounts.total, bareCounts.shown, size.width(),
              size.height());
  std::printf("construction to first paint        p50 %8.2f ms  p90 %8.2f ms\n",
              Percentile(ours, 0.5), Percentile(ours, 0.9));
  std::printf("  of which the constructor        p50 %8.2f ms\n", Percentile(constructed, 0.5));
  std::printf("bare QMainWindow to first paint    p50 %8.2f ms  p90 %8.2f ms\n",
              Percentile(bare, 0.5), Percentile(bare, 0.9));
  std::printf("ratio (p50) %.2fx, goal <= 2x: %s\n", ratio, ratio <= 2 ? "met" : "NOT met");
  std::printf("the same in CPU time of the thread  p50 %8.2f ms against %.2f ms: %.2fx\n\n",
              Percentile(oursCpu, 0.5), Percentile(bareCpu, 0.5),
              Percentile(oursCpu, 0.5) / Percentile(bareCpu, 0.5));
}

// Every widget with a sheet of its own, in the order a theme change reaches them: a parent
// subscribes in its base's constructor, before it builds its children.
void CollectSheeted(QWidget* widget, std::vector<QWidget*>* out) {
  if (!widget->styleSheet().isEmpty()) out->push_back(widget);
  for (QObject* child : widget->children()) {
    if (child->isWidgetType()) CollectSheeted(static_cast<QWidget*>(child), out);
  }
}

// Runs the loop until what a switch posted (re-layout, repaint) is done.
void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// Milliseconds of one dark-and-back switch, `apply` given the scheme to switch to.
template <typename Apply>
double TimeSwitch(const Apply& apply) {
  QElapsedTimer timer;
  timer.start();
  apply(ColorManager::kDark);
  Settle();
  apply(ColorManager::kLight);
  Settle();
  return timer.nsecsElapsed() / 1e6;
}

void SchemeFigures() {
  ColorManager* colors = ColorManager::Instance();
  colors->SetScheme(ColorManager::kLight);
  Application window;
  window.SetDesktopName(kDefaultDesktopName);
  QElapsedTimer shown;
  shown.start();
  if (ShowUntilPainted(&window, shown) < 0) return;
  // The sheets each switch resolves, taken from the widgets themselves.
  std::vector<QWidget*> widgets;
  for (QWidget* top : QApplication::topLevelWidgets()) CollectSheeted(top, &widgets);
  std::vector<QString> light, dark;
  for (QWidget* widget : widgets) light.push_back(widget->styleSheet());
  colors->SetScheme(ColorManager::kDark);
  for (QWidget* widget : widgets) dark.push_back(widget->styleSheet());
  colors->SetScheme(ColorManager::kLight);
  int differing = 0;
  for (size_t i = 0; i < widgets.size(); ++i) differing += light[i] != dark[i];
  const auto viaColors = [colors](int scheme) { colors->SetScheme(scheme); };
  const auto sheetsDirectly = [&](int scheme) {
    const std::vector<QString>& sheets = scheme == ColorManager::kDark ? dark : light;
    for (size_t i = 0; i < widgets.size(); ++i) widgets[i]->setStyleSheet(sheets[i]);
  };
  std::vector<double> ours, bare;
  for (int round = 0; round < kWarmUpRounds + kSchemeRounds; ++round) {
    const double oursMs = TimeSwitch(viaColors);
    const double bareMs = TimeSwitch(sheetsDirectly);
    if (round < kWarmUpRounds) continue;
    ours.push_back(oursMs);
    bare.push_back(bareMs);
  }
  const double ratio = Percentile(ours, 0.5) / Percentile(bare, 0.5);
  std::printf("scheme switch, dark and back, %d rounds: %zu widgets with sheets (%d differ)\n",
              kSchemeRounds, widgets.size(), differing);
  std::printf("ColorManager::SetScheme            p50 %8.2f ms  p90 %8.2f ms\n",
              Percentile(ours, 0.5), Percentile(ours, 0.9));
  std::printf("the resolved sheets set directly   p50 %8.2f ms  p90 %8.2f ms\n",
              Percentile(bare, 0.5), Percentile(bare, 0.9));
  std::printf("ratio (p50) %.2fx, goal <= 1.25x: %s\n\n", ratio, ratio <= 1.25 ? "met" : "NOT met");
}

// The parts the input controller connects, none of them started.
struct Wiring {
  Application window;
  ClientApplication viewer;
  ApplicationIPCServer server;
  InputMessageIPCServer inputServer;
  InputHandlerLinux inputHandler;
  MouseWidgetManager mice;
  SpotlightWidgetManager spotlights;
  SharedResourceManager sharing;
  ProfileManager profileManager;
  LocalMouseShapeObserverLinux shapeObserver;
  UiInputController controller;

  void Connect() {
    UiInputController::Parts parts;
    parts.mainWindow = &window;
    parts.viewer = &viewer;
    parts.appServer = &server;
    parts.inputServer = &inputServer;
    parts.inputHandler = &inputHandler;
    parts.mice = &mice;
    parts.spotlights = &spotlights;
    parts.sharing = &sharing;
    parts.profileManager = &profileManager;
    parts.desktopObserver = DesktopChangeObserver::Instance();
    parts.mouseShapeObserver = &shapeObserver;
    parts.shortcuts = ShortcutsManager::Instance();
    controller.SetParts(parts);
    controller.Connect();
  }
};

// Writes the burst on one connection from another thread, stamping each message's send time;
// the event loop runs until `received` reaches the burst. Latencies in microseconds.
std::vector<double> Burst(const std::vector<Clock::time_point>& arrived, int* received) {
  std::vector<Clock::time_point> sent(kBurst);
  *received = 0;
  std::thread writer([&sent] {
    IPCClient client(false);
    if (!client.Connect(kApplicationPipe, true)) return;
    for (int i = 0; i < kBurst; ++i) {
      Json::Value message(Json::objectValue);
      message["type"] = "input_vu_meter";
      message["value"] = i;
      sent[i] = Clock::now();
      client.WriteJsonMessage(message);
    }
  });
  QElapsedTimer deadline;
  deadline.start();
  while (*received < kBurst && deadline.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  writer.join();
  std::vector<double> us;
  for (int i = 0; i < *received; ++i) {
    us.push_back(std::chrono::duration<double, std::micro>(arrived[i] - sent[i]).count());
  }
  return us;
}

void BurstFigures() {
  Wiring wiring;
  wiring.Connect();
  wiring.server.StartListening(false);
  std::vector<Clock::time_point> arrived(kBurst);
  int received = 0;
  // Ours: through the input controller's relay, after the window's own receivers of it.
  QObject::connect(&wiring.window, &Application::InInputVuMeterSignal, &wiring.window,
                   [&](float value) { arrived[static_cast<int>(value)] = Clock::now(); ++received; });
  // Bare: a plain receiver of the pipe server's signal on the main thread.
  QObject bareReceiver;
  const auto bareSlot = [&](float value) {
    arrived[static_cast<int>(value)] = Clock::now();
    ++received;
  };
  std::vector<double> ours, bare;
  for (int round = 0; round < kWarmUpRounds + kBurstRounds; ++round) {
    std::vector<double> oursRound = Burst(arrived, &received);
    // The window's relay aside, the same pipe server feeds the bare receiver.
    QObject::disconnect(&wiring.server, &ApplicationIPCServer::InputVuMeterSignal, &wiring.window,
                        &Application::InInputVuMeterSignal);
    const QMetaObject::Connection bareConnection = QObject::connect(
        &wiring.server, &ApplicationIPCServer::InputVuMeterSignal, &bareReceiver, bareSlot);
    std::vector<double> bareRound = Burst(arrived, &received);
    QObject::disconnect(bareConnection);
    QObject::connect(&wiring.server, &ApplicationIPCServer::InputVuMeterSignal, &wiring.window,
                     &Application::InInputVuMeterSignal);
    if (oursRound.size() != kBurst || bareRound.size() != kBurst) {
      std::fprintf(stderr, "a burst lost messages: %zu and %zu of %d\n", oursRound.size(),
                   bareRound.size(), kBurst);
      return;
    }
    if (round < kWarmUpRounds) continue;
    ours.insert(ours.end(), oursRound.begin(), oursRound.end());
    bare.insert(bare.end(), bareRound.begin(), bareRound.end());
  }
  wiring.server.Stop();
  const double ratio = Percentile(ours, 0.99) / Percentile(bare, 0.99);
  std::printf("burst of %d \"input_vu_meter\", %d rounds     p50          p99\n", kBurst,
              kBurstRounds);
  std::printf("pipe -> input controller -> window  %8.1f us  %9.1f us\n", Percentile(ours, 0.5),
              Percentile(ours, 0.99));
  std::printf("pipe -> bare receiver               %8.1f us  %9.1f us\n", Percentile(bare, 0.5),
              Percentile(bare, 0.99));
  std::printf("ratio (p99) %.2fx, goal <= 1.5x: %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met");
}

// Where the widgets are at the first paint: the window's tree, then the trees of the other
// windows it built (hidden), down to subtrees of fewer than 3 widgets.
void CountWidgets() {
  const QWidgetList before = QApplication::allWidgets();
  Application probe;
  probe.SetDesktopName(kDefaultDesktopName);
  QElapsedTimer start;
  start.start();
  if (ShowUntilPainted(&probe, start) < 0) return;
  const WidgetCounts counts = CountAtFirstPaint(&probe, static_cast<int>(before.size()));
  std::printf("%d widgets built by the first paint, %d of the window shown\n", counts.total,
              counts.shown);
  std::function<void(QWidget*, int)> walk = [&](QWidget* widget, int depth) {
    int count = 1;
    for (QWidget* child : widget->findChildren<QWidget*>()) count += child->window() == widget->window();
    if (count < 3) return;
    std::printf("%*s%s %s: %d%s\n", depth * 2, "", widget->metaObject()->className(),
                qPrintable(widget->objectName()), count,
                widget->isVisibleTo(&probe) ? " shown" : "");
    for (QObject* child : widget->children()) {
      if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) {
        walk(static_cast<QWidget*>(child), depth + 1);
      }
    }
  };
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->isWindow() && !before.contains(widget)) walk(widget, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  RegisterJsonMetaType();
  // One figure alone ("paint", "scheme" or "burst"), as a profiler wants it; "count": the
  // window's widgets by subtree.
  const std::string only = argc > 1 ? argv[1] : "";
  if (only == "count") CountWidgets();
  if (only.empty() || only == "paint") PaintFigures();
  if (only.empty() || only == "scheme") SchemeFigures();
  if (only.empty() || only == "burst") BurstFigures();
  return 0;
}
