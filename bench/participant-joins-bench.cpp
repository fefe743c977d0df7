// Participants joining a session on the host, through the input controller and everything it
// wires (the main window's participants, the pointers, the annotation overlays), on an Xvfb of
// its own at 1920x1080: each join's wall time on the GUI thread, one at a time; bursts of 300
// and 1,000 joins queued at once and the time until the window answers again; and the memory
// each participant who has not drawn adds. Not sharing, sharing the screen without a
// compositor, and sharing with xcompmgr running (started half-way, on the same server). Also
// the pointer windows the joins leave, a pointer's first move, and a filter keystroke in a
// contact list of 5,000.
//   build/bench/participant-joins-bench [joins one at a time, 300] [burst cap in s, 120]

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QTimer>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/account/profile-manager.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/app/presence-state.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/grab-protocol.h"
#include "gui/capture/local-mouse-shape-observer-linux.h"
#include "gui/capture/sharing-model.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/input/input-handler-linux.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/main-window/application.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/overlays/overlay-director.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/mouse-widget.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/toolkit/overlay-window-linux.h"
#include "gui/viewer-app/client-application.h"

namespace {

constexpr double kJoinGoalMs = 5;
constexpr double kBurst300GoalS = 1.5;
constexpr double kBurst1000GoalS = 5;
constexpr double kBytesGoal = 100 * 1024;
constexpr double kKeystrokeGoalMs = 1000.0 / 60;
constexpr int kContacts = 5000;

// A child program; killed when the object goes.
class Child {
 public:
  Child(const char* program, std::initializer_list<const char*> args, bool displayFd) {
    int fds[2] = {-1, -1};
    if (displayFd && pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<const char*> argv{program};
      const std::string fd = std::to_string(fds[1]);
      if (displayFd) {
        close(fds[0]);
        argv.push_back("-displayfd");
        argv.push_back(fd.c_str());
      }
      for (const char* arg : args) argv.push_back(arg);
      argv.push_back(nullptr);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execvp(program, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    if (!displayFd) return;
    close(fds[1]);
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display_ += c;
    close(fds[0]);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

double RssBytes() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return 0;
  long pages = 0, resident = 0;
  if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(file);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Bytes the heap has handed out (mapped blocks included): unlike the resident size it does
// not hide what a scenario reuses of the one before.
double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

std::string LoadAverage() {
  FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return "?";
  char text[64] = {};
  if (!std::fgets(text, sizeof(text), file)) text[0] = 0;
  std::fclose(file);
  std::string load(text);
  // The three averages only.
  size_t cut = 0;
  for (int spaces = 0; cut < load.size() && spaces < 3; ++cut) spaces += load[cut] == ' ';
  return load.substr(0, cut > 0 ? cut - 1 : 0);
}

Json::Value Participant(int n) {
  static const char* colours[] = {"red", "blue", "green", "orange", "purple", "teal"};
  Json::Value user(Json::objectValue);
  user["session_token"] = "p" + std::to_string(n);
  user["username"] = "Participant " + std::to_string(n);
  user["color"] = colours[n % 6];
  user["privileges"] = "control";
  user["inputToken"] = "";
  user["connection_type"] = "p2p";
  return user;
}

// The parts the input controller connects, wired as velnor-gui wires them; the pipe servers
// are not started: the joins come in as the Application pipe server's signal.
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
  SharedMemory segment;
  GrabManager grab;
  UiInputController controller;
  bool ok = true;

  explicit Wiring(bool share) {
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
    if (share) {
      // The primary screen through the basic engine, as the tray application's grabber.
      ok = segment.Init(kGrabSegment, kFrameSegmentSize, false, false) && segment.Map();
      GrabManager::LimitToGrabType(GrabManager::kGrabTypeX11Shm);
      ok = ok && grab.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment);
      GrabManager::LimitToGrabType(GrabManager::kGrabTypeNone);
      parts.grabManager = &grab;
    }
    controller.SetParts(parts);
    controller.Connect();
    DesktopGeometry screens;
    screens.width = 1920;
    screens.height = 1080;
    SharableResourceDescription main;
    main.width = 1920;
    main.height = 1080;
    controller.UpdateMetrics(screens, main);
    window.show();
    Settle();
  }
  ~Wiring() { grab.ReleaseGrabber(); }

  // Runs what the loop has, a paint included.
  static void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  void Join(int n) { emit server.AddRemoteUserSignal(Participant(n)); }

  size_t Canvases() const {
    AnnotationOverlay* overlay = controller.Overlays()->MainOverlay();
    return overlay ? overlay->Canvases().size() : 0;
  }
};

struct OneByOne {
  std::vector<double> ms;
  // Parts of a join after the last one, timed alone: the count change's overlays and border
  // (StartOrQuitHook), a pointer widget made and shown.
  std::vector<double> hookMs, pointerMs, firstMoveMs;
  int pointerWindows = 0;
  double heapPerParticipant = 0;
  double heapPerPointer = 0;
  double bytesPerParticipant = 0;
  size_t canvases = 0;
  bool overlay = false;
};

// `joins` participants one after the other, each join's handling and the loop's work after it
// (its repaints) timed on the wall clock.
// keep: the wiring is never let go, so that a heap profiler's report of what was never freed
// lists what the participants hold.
OneByOne JoinOneByOne(bool share, int joins, bool keep = false) {
  auto owned = std::make_unique<Wiring>(share);
  Wiring& wiring = *owned;
  if (keep) (void)owned.release();
  OneByOne result;
  if (!wiring.ok) return result;
  // The first participant opens the session (the overlays come with it): not counted.
  wiring.Join(1);
  Wiring::Settle();
  const double rssBefore = RssBytes();
  const double heapBefore = HeapBytes();
  for (int n = 2; n <= joins + 1; ++n) {
    QElapsedTimer clock;
    clock.start();
    wiring.Join(n);
    Wiring::Settle();
    result.ms.push_back(clock.nsecsElapsed() / 1e6);
  }
  result.bytesPerParticipant = (RssBytes() - rssBefore) / joins;
  result.heapPerParticipant = (HeapBytes() - heapBefore) / joins;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    result.pointerWindows += qobject_cast<MouseWidget*>(widget) != nullptr;
  }
  for (int i = 0; i < 50; ++i) {
    QElapsedTimer clock;
    clock.start();
    wiring.controller.StartOrQuitHook();
    Wiring::Settle();
    result.hookMs.push_back(clock.nsecsElapsed() / 1e6);
  }
  const double heapBeforePointers = HeapBytes();
  for (int i = 0; i < 50; ++i) {
    const QString token = QString("extra%1").arg(i);
    QElapsedTimer clock;
    clock.start();
    wiring.mice.AddMouseWidget(token, token, QColor(Qt::red), false);
    Wiring::Settle();
    result.pointerMs.push_back(clock.nsecsElapsed() / 1e6);
  }
  result.heapPerPointer = (HeapBytes() - heapBeforePointers) / 50;
  // Their first moves (where a pointer that waited is made).
  for (int i = 0; i < 50; ++i) {
    const QString token = QString("extra%1").arg(i);
    QElapsedTimer clock;
    clock.start();
    wiring.mice.MovePeerMouse(token, 100 + i, 100);
    Wiring::Settle();
    result.firstMoveMs.push_back(clock.nsecsElapsed() / 1e6);
  }
  result.canvases = wiring.Canvases();
  result.overlay = wiring.controller.Overlays()->MainOverlay() != nullptr;
  return result;
}

// `joins` participants queued at once, as a burst from the core arrives; then seconds until a
// request queued behind them has run and the main window has repainted and its server answered.
double burstCapS = 120;

// -1: not answered within the cap; -2: the share did not start.
double Burst(bool share, int joins) {
  Wiring wiring(share);
  if (!wiring.ok) return -2;
  wiring.Join(1);
  Wiring::Settle();
  bool answered = false;
  QElapsedTimer clock;
  clock.start();
  // The loop hands every queued join over in one go: past the cap the rest are dropped.
  bool dropped = false;
  for (int n = 2; n <= joins + 1; ++n) {
    QMetaObject::invokeMethod(
        &wiring.server,
        [&, n] {
          if (clock.elapsed() > burstCapS * 1000) {
            dropped = true;
            return;
          }
          wiring.Join(n);
        },
        Qt::QueuedConnection);
  }
  QMetaObject::invokeMethod(
      &wiring.window,
      [&] {
        wiring.window.repaint();
        overlaywindow::SyncQtRequests();
        answered = true;
      },
      Qt::QueuedConnection);
  while (!answered && clock.elapsed() < burstCapS * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return answered && !dropped ? clock.nsecsElapsed() / 1e9 : -1;
}

void Report(const char* name, bool share, int joins) {
  const OneByOne one = JoinOneByOne(share, joins);
  if (one.ms.empty()) {
    std::printf("%s: could not start (sharing)\n", name);
    return;
  }
  const double p99 = Percentile(one.ms, 0.99);
  const double b300 = Burst(share, 300);
  const double b1000 = Burst(share, 1000);
  std::printf("%s (overlay %s, %zu canvases after the joins)\n", name,
              one.overlay ? "shown" : "none", one.canvases);
  std::printf("  join, %d one at a time   p50 %7.2f ms  p99 %7.2f ms  last %7.2f ms  goal p99 <= %.0f ms: %s\n",
              joins, Percentile(one.ms, 0.5), p99, one.ms.back(), kJoinGoalMs,
              p99 <= kJoinGoalMs ? "met" : "NOT met");
  std::printf("  burst of 300 answered     %7.2f s   goal <= %.1f s: %s\n", b300, kBurst300GoalS,
              b300 >= 0 && b300 <= kBurst300GoalS ? "met" : "NOT met");
  std::printf("  burst of 1000 answered    %7.2f s   goal <= %.1f s: %s\n", b1000, kBurst1000GoalS,
              b1000 >= 0 && b1000 <= kBurst1000GoalS ? "met" : "NOT met");
  std::printf("  of a join: count change   p50 %7.2f ms  p99 %7.2f ms (overlays, border: StartOrQuitHook)\n",
              Percentile(one.hookMs, 0.5), Percentile(one.hookMs, 0.99));
  std::printf("  of a join: pointer widget p50 %7.2f ms  p99 %7.2f ms  heap %6.1f KB (MouseWidgetManager::AddMouseWidget)\n",
              Percentile(one.pointerMs, 0.5), Percentile(one.pointerMs, 0.99),
              one.heapPerPointer / 1024);
  const double perParticipant = std::max(one.bytesPerParticipant, one.heapPerParticipant);
  std::printf("  of a join: pointer windows %d after %d joins; a pointer's first move p50 %7.2f ms  p99 %7.2f ms\n",
              one.pointerWindows, joins, Percentile(one.firstMoveMs, 0.5),
              Percentile(one.firstMoveMs, 0.99));
  std::printf("  per participant           RSS %7.1f KB  heap %7.1f KB  goal <= %.0f KB: %s\n",
              one.bytesPerParticipant / 1024, one.heapPerParticipant / 1024, kBytesGoal / 1024,
              perParticipant <= kBytesGoal ? "met" : "NOT met");
  std::printf("  load average %s\n", LoadAverage().c_str());
}

Json::Value ContactList(int count) {
  static const char* presences[] = {"Available", "Busy", "Away", "InCall"};
  Json::Value message(Json::objectValue);
  message["input"]["action"] = "get_list";
  message["output"]["status"] = "ok";
  Json::Value& contacts = message["output"]["contacts"];
  contacts = Json::Value(Json::arrayValue);
  for (int i = 0; i < count; ++i) {
    Json::Value contact(Json::objectValue);
    contact["email"] = "contact" + std::to_string(i) + "@example.com";
    contact["uid"] = "uid-" + std::to_string(i);
    contact["username"] = "Contact " + std::to_string((i * 7919) % count);
    contact["contact_status"] = i % 50 == 0 ? "Pending" : "Added";
    contact["online"] = i % 3 != 0;
    contact["user_status"] = presences[i % 4];
    contact["contact_group"] = i % 10 == 0 ? "Group " + std::to_string(i % 7) : "";
    contacts.append(contact);
  }
  return message;
}

// A search typed into the contacts tab, a key at a time and erased again, over 5,000 contacts
// shown in a scroll area: each keystroke's filter, refill and paint on the wall clock.
void ReportFilter() {
  QScrollArea area;
  auto* list = new ContactListWidget;
  area.setWidgetResizable(true);
  area.setWidget(list);
  area.resize(ContactListWidget::kRowWidth + 20, 700);
  area.show();
  list->Init();
  list->InMessageContact(ContactList(kContacts));
  list->SetVisibleRange(0, 700);
  Wiring::Settle();
  const char* const typed[] = {"contact 12", "Contact 4", "ontact1", "xyz", "example.com",
                               "contact49@", "Con"};
  std::vector<double> ms;
  const char* roundsText = std::getenv("VELNOR_BENCH_FILTER_ROUNDS");
  const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 5;
  for (int round = 0; round < rounds; ++round) {
    for (const char* word : typed) {
      const QString text = QString::fromLatin1(word);
      std::vector<QString> keys;
      for (int n = 1; n <= text.size(); ++n) keys.push_back(text.left(n));
      for (int n = text.size() - 1; n >= 0; --n) keys.push_back(text.left(n));
      for (const QString& pattern : keys) {
        QElapsedTimer clock;
        clock.start();
        list->InSearchContact(pattern);
        Wiring::Settle();
        ms.push_back(clock.nsecsElapsed() / 1e6);
      }
    }
  }
  const double p99 = Percentile(ms, 0.99);
  std::printf("contact filter, %d contacts (%zu keystrokes)\n", kContacts, ms.size());
  std::printf("  keystroke p50 %7.2f ms  p99 %7.2f ms  goal p99 <= %.1f ms: %s\n",
              Percentile(ms, 0.5), p99, kKeystrokeGoalMs, p99 <= kKeystrokeGoalMs ? "met" : "NOT met");
  std::printf("  load average %s\n", LoadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int joins = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  // How long a burst may take before it counts as never answered.
  if (argc > 2) burstCapS = std::max(1.0, std::atof(argv[2]));
  Child xvfb("Xvfb", {"-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, true);
  if (xvfb.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const std::string display = ":" + xvfb.display();
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The grab segment in a folder of our own.
  char runtime[] = "/tmp/velnor-joins-bench-XXXXXX";
  if (!mkdtemp(runtime)) return 1;
  setenv("XDG_RUNTIME_DIR", runtime, 1);
  QApplication app(argc, argv);
  RegisterJsonMetaType();
  std::printf("participants joining on Xvfb %s (1920x1080), load average %s\n", display.c_str(),
              LoadAverage().c_str());
  if (std::getenv("VELNOR_BENCH_FILTER_ONLY")) {
    ReportFilter();
    return 0;
  }
  // The one-at-a-time joins alone, not sharing, their wiring kept: what a heap profiler is run
  // on (heaptrack's leaks are then what the participants hold, and what the window holds).
  if (std::getenv("VELNOR_BENCH_HEAP_ONLY")) {
    const OneByOne one = JoinOneByOne(false, joins, true);
    std::printf("not sharing, %d joins: heap %.1f KB per participant\n", joins,
                one.heapPerParticipant / 1024);
    return 0;
  }
  ReportFilter();
  Report("not sharing", false, joins);
  Report("sharing, no compositor", true, joins);
  {
    Child compositor("xcompmgr", {}, false);
    QElapsedTimer wait;
    wait.start();
    while (!CompositingManagerRunning() && wait.elapsed() < 10000) usleep(10000);
    if (CompositingManagerRunning()) {
      Report("sharing, xcompmgr", true, joins);
    } else {
      std::printf("xcompmgr did not start\n");
    }
  }
  std::string cleanup = std::string("rm -rf ") + runtime;
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "%s left behind\n", runtime);
  return 0;
}
