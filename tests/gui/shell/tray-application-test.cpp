#include "gui/shell/tray-application.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/writer.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QLabel>
#include <QTimer>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "common/foundation/single-instance-helper.h"
#include "common/media/video/webcam-capturer-singleton.h"
#include "gui/app/config-manager.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/notification-manager.h"
#include "support/private-display.h"
#include "support/recording-pipe.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace {

std::mutex g_outputMutex;

// The child's log goes to its standard output, one "L <text>" line per statement; the child's
// own milestones are "M <text>".
void PrintLogLine(int, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  std::printf("L %s\n", text.c_str());
  std::fflush(stdout);
}

void Milestone(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  std::printf("M %s\n", text.c_str());
  std::fflush(stdout);
}

bool ApplicationPipeListens() {
  IPCClient client(false);
  return client.Connect(kApplicationPipe, false);
}

bool InputPipeListens() {
  IPCClient client(false);
  return client.Connect(kInputMessagePipe, false);
}

// Runs the interface's life as the launcher does: mirror, tray application, Init, the event
// loop, Release, destruction. args[0] names what happens once it runs; args[1] is "log-sink"
// to print the log, or "forward" to leave it to the log pipe.
VELNOR_CHILD(tray_application) {
  const std::string scenario = args.at(0);
  if (args.at(1) == "log-sink") SetLogSink(&PrintLogLine);
  if (!ConfigManager::Instance()->Init()) return 3;
  int argc = 1;
  char name[] = "velnor-gui";
  char* argv[] = {name, nullptr};
  int code = 0;
  {
    TrayApplication app(argc, argv);
    // The launcher's log-on start, given as the third argument.
    if (scenario == "logon") app.SetStartedAtLogOn(args.at(2) == "1");
    const bool ok = app.Init(false, false);
    Milestone(std::string("init ") + (ok ? "1" : "0"));
    if (ok) {
      if (scenario == "in-call") {
        // Joined someone's screen: the user is in a session when the core goes.
        PresenceState::Instance()->SetJoinUser(true, false, false, false, false);
        Milestone("in call " + std::to_string(PresenceState::Instance()->CallState()));
      } else if (scenario == "close-application") {
        QTimer::singleShot(0, &app, &TrayApplication::CloseApplication);
      } else if (scenario == "cameras") {
        Json::StreamWriterBuilder compact;
        compact["indentation"] = "";
        Milestone("cameras " + Json::writeString(compact, WebcamCapturerSingleton::ListDevices()));
        QTimer::singleShot(0, &app, &TrayApplication::CloseApplication);
      } else if (scenario == "notices") {
        // With a third argument, the notices wait until that file exists.
        const std::string goFile = args.size() > 2 ? args[2] : "";
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&app, poll, goFile] {
          if (!goFile.empty() && access(goFile.c_str(), F_OK) != 0) return;
          poll->stop();
          app.CloseService();
          app.ComputerWillSleep();
          app.ComputerDidWake();
          app.SystemQuitRequested();
          Milestone("notices sent");
        });
        poll->start(20);
      } else if (scenario == "notifications") {
        QTimer::singleShot(0, &app, [&app] {
          // What the card says, or that there is none.
          auto card = [](const std::string& what) {
            NotificationWidget* shown = NotificationManager::Instance()->CurrentNotification();
            std::string text = "none";
            if (shown && shown->isVisible()) {
              auto* title = shown->findChild<QLabel*>("title");
              auto* message = shown->findChild<QLabel*>("message");
              text = "'" + (title ? title->text().toStdString() : std::string()) + "' '" +
                     (message ? message->text().toStdString() : std::string()) + "'";
            }
            Milestone("card after " + what + ": " + text);
          };
          app.ShowFallbackToShareNothingModeNotification();
          card("fallback");
          for (const auto& [width, height] :
               {std::pair{0, 1080}, std::pair{7680, 4320}, std::pair{1920, 0}}) {
            app.ShowScreenCaptureLostNotification(width, height);
            card("capture lost " + std::to_string(width) + "x" + std::to_string(height));
          }
          app.CloseApplication();
        });
      } else if (scenario == "open") {
        QTimer::singleShot(0, &app, [&app] {
          Application* window = nullptr;
          for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<Application*>(widget)) window = found;
          }
          AbstractWindow::SetDesktopName(kDefaultDesktopName);
          window->showMinimized();
          QCoreApplication::processEvents();
          Milestone(std::string("minimized ") + (window->isMinimized() ? "1" : "0"));
          // The tray menu's first entry, "Open Velnor".
          app.findChild<QSystemTrayIcon*>()->contextMenu()->actions().at(0)->trigger();
          QCoreApplication::processEvents();
          Milestone(std::string("after open: visible ") + (window->isVisible() ? "1" : "0") +
                    " minimized " + (window->isMinimized() ? "1" : "0"));
          app.CloseApplication();
        });
      } else if (scenario == "tray") {
        QTimer::singleShot(0, &app, [&app] {
          // Wait for the tray to take the icon, then open its menu.
          auto* poll = new QTimer(&app);
          QObject::connect(poll, &QTimer::timeout, &app, [&app, poll] {
            const QRect geometry = app.TrayIconGeometry();
            if (!app.IsTrayIconVisible() || geometry.isEmpty()) return;
            poll->stop();
            std::ostringstream text;
            text << "tray " << geometry.width() << "x" << geometry.height();
            Milestone(text.str());
            auto* icon = app.findChild<QSystemTrayIcon*>();
            // The icon is the program's own picture, drawn at the tray's size.
            const QImage picture = icon->icon().pixmap(geometry.size()).toImage();
            const bool drawn =
                !picture.isNull() && qAlpha(picture.pixel(picture.rect().center())) > 0;
            Milestone(std::string("icon ") + (drawn ? "ok" : "missing"));
            QMenu* menu = icon->contextMenu();
            menu->popup(geometry.bottomLeft());
            std::ostringstream entries;
            entries << "menu";
            for (QAction* action : menu->actions()) {
              entries << " [" << action->text().toStdString()
                      << (action->font().bold() ? " bold" : "") << "]";
            }
            Milestone(entries.str());
            std::ostringstream kind;
            kind << "menu is " << menu->metaObject()->className() << " titled '"
                 << menu->title().toStdString() << "' in " << menu->font().pointSize() << " pt";
            Milestone(kind.str());
            Milestone("menu window " + std::to_string(menu->winId()));
          });
          poll->start(50);
        });
      }
      code = app.exec();
      Milestone("exit " + std::to_string(code));
    } else {
      Milestone(std::string("app pipe ") + (ApplicationPipeListens() ? "open" : "closed"));
    }
    app.Release();
    Milestone("released");
    Milestone(std::string("app pipe ") + (ApplicationPipeListens() ? "open" : "closed"));
    Milestone(std::string("input pipe ") + (InputPipeListens() ? "open" : "closed"));
  }
  Milestone("destroyed");
  ConfigManager::DeleteInstance();
  return code;
}

// Plays the desktop's notification service; prints "N <summary>|<body>" for every notice.
class FakeNotifications : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit FakeNotifications(QObject* parent) : QDBusAbstractAdaptor(parent) {}

 public slots:
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    Milestone("N " + summary.toStdString() + "|" + body.toStdString());
    return 1;
  }
};

VELNOR_CHILD(notification_service) {
  int argc = 1;
  char name[] = "notifications";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QObject root;
  new FakeNotifications(&root);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/org/freedesktop/Notifications", &root) ||
      !bus.registerService("org.freedesktop.Notifications")) {
    return 2;
  }
  Milestone("serving");
  return app.exec();
}

Json::Value ConfigReply(bool launchAsService) {
  Json::Value reply(Json::objectValue);
  reply["status"] = "ok";
  reply["config_file"]["misc"]["launch_as_service"] = launchAsService;
  reply["config_file"]["logging"]["severity"] = "error";
  return reply;
}

Json::Value GrabberReply() {
  Json::Value reply(Json::objectValue);
  reply["first_boot"] = false;
  reply["grab_info"]["grab_mode"] = "Desktop";
  reply["grab_info"]["grab_index"] = 0;
  return reply;
}

// The status snapshot; its items have no receivers yet.
Json::Value UseStatusReply() {
  Json::Value reply(Json::objectValue);
  reply["use_status"][0]["type"] = "is_saas";
  reply["use_status"][0]["saas"] = false;
  return reply;
}

class TrayApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.SetReply("get_config_file", ConfigReply(false));
    service_.SetReply("get_grabber_restart_info", GrabberReply());
    service_.SetReply("get_use_status", UseStatusReply());
    Json::Value ok(Json::objectValue);
    ok["status"] = "ok";
    for (const char* type :
         {"gui_system_close", "stop_service", "computer_will_sleep", "computer_did_wake",
          "set_grabber_restart_info", "get_invitations_list", "get_users_list",
          "get_chat_history"}) {
      service_.SetReply(type, ok);
    }
    service_.Serve();
    // The core's frame segments, which the grabber opens at its start (user and service level).
    ASSERT_TRUE(frameSegment_.Init(kGrabSegment, 7680 * 4320 * 4, false, false));
    ASSERT_TRUE(serviceFrameSegment_.Init(kGrabSegment, 7680 * 4320 * 4, true, false));
    // The clipboard segment, which the core makes before the interface starts.
    ASSERT_TRUE(clipboardSegment_.Init(kClipboardSegment, 10000000, false, false));
    ASSERT_TRUE(serviceClipboardSegment_.Init(kClipboardSegment, 10000000, true, false));
    outputPath_ = testsupport::Dirs().root + "/tray-output";
  }

  // The core is there as long as this test holds its lock.
  void HoldCoreLock() {
    ASSERT_TRUE(coreLock_.Acquire("core"));
    ASSERT_FALSE(coreLock_.AnotherInstanceHolds());
  }

  bool StartInterface(const std::string& scenario, std::map<std::string, std::string> env = {},
                      const std::string& logMode = "log-sink", const std::string& goFile = "") {
    testsupport::SpawnOptions options;
    options.env = std::move(env);
    if (!options.env.count("QT_QPA_PLATFORM")) options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.stdoutPath = outputPath_;
    std::vector<std::string> args{scenario, logMode};
    if (!goFile.empty()) args.push_back(goFile);
    return gui_.StartChild("tray_application", args, options);
  }

  std::vector<std::string> Output() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(outputPath_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool HasLine(const std::string& line) const {
    for (const auto& l : Output()) {
      if (l == line) return true;
    }
    return false;
  }
  bool WaitForLine(const std::string& line, std::chrono::milliseconds deadline = 30s) const {
    return testsupport::WaitFor([&] { return HasLine(line); }, deadline, 20ms);
  }
  // The first line that begins with `prefix`, without it.
  std::string LineAfter(const std::string& prefix) const {
    for (const auto& l : Output()) {
      if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
    }
    return "";
  }

  // Every line of `expected` appears in the output, in this order (other lines may lie between).
  void ExpectInOrder(const std::vector<std::string>& expected) const {
    const auto lines = Output();
    size_t at = 0;
    for (const auto& want : expected) {
      while (at < lines.size() && lines[at] != want) ++at;
      ASSERT_LT(at, lines.size()) << "missing or out of order: " << want;
      ++at;
    }
  }

  testsupport::RecordingPipe service_{kServicePipe};
  SharedMemory frameSegment_;
  SharedMemory serviceFrameSegment_;
  SharedMemory clipboardSegment_;
  SharedMemory serviceClipboardSegment_;
  SingleInstanceHelper coreLock_;
  testsupport::ChildProcess gui_;
  std::string outputPath_;
};

TEST_F(TrayApplicationTest, StartsAndStopsInOrderAndEndsOnTheCoresQuit) {
  HoldCoreLock();
  ASSERT_TRUE(StartInterface("wait"));
  ASSERT_TRUE(WaitForLine("M init 1"));
  // The account thread has started and the snapshot was asked for.
  ASSERT_TRUE(WaitForLine("L TrayApplication: request for status"));

  // The core's quit, answered on the Application pipe.
  Json::Value quit(Json::objectValue);
  quit["type"] = "quit";
  quit["to_restart"] = true;
  Json::Value reply;
  ASSERT_EQ(SendPipeRequest(kApplicationPipe, quit, &reply), PipeRequestStatus::kOk);
  EXPECT_EQ(reply.get("status", "").asString(), "ok");
  EXPECT_EQ(gui_.Wait(30s), 0);

  ExpectInOrder({
      "L ApplicationIPCServer: create",
      "L InputMessageIPCServer: create",
      "L UiInputController: create",
      "L ProfileManager: create",
      "L MouseWidgetManager: create",
      "L SpotlightWidgetManager: create",
      "L CoreProcess: create",
      "L TrayApplication: create",
      // The overlays' objects are wired before the account thread starts.
      "L TrayApplication: extra shares get their borders from the overlays",
      "L TrayApplication: private window markers follow the main share",
      // The account thread is given the core link before the core watcher starts...
      "L ProfileManagerRequest: initialization of profile manager",
      "L CoreProcess: initialization of core process",
      // Notifications are shown against the main window from here on.
      "L NotificationManager: initialization of notification manager",
      "L InputHandler: create",
      "L InputHandlerLinux: create",
      "L LocalUserInputObserver: create",
      "L LocalUserInputObserverLinux: create",
      // Handed to the input controller with the other objects.
      "L DesktopChangeObserver: create",
      "L InputHandler: initialization of input handler",
      "L InputMessageIPCServer: initialization of input ipc server",
      "L DesktopChangeObserver: initialization of desktop change observer",
      // ...and started last: its client is built, then the snapshot is asked for; the input
      // controller's start-up requests follow it.
      "L ProfileManagerRequest: initialization of profile manager request with first boot is 0",
      "L TrayApplication: request for status",
      "L UiInputController: initialization of input controller",
      "L TrayApplication: quit and restart 1",
      "M exit 0",
      "L TrayApplication: release",
      "L LocalUserInputObserverLinux: destroy",
      "L LocalUserInputObserver: destroy",
      "L DesktopChangeObserver: destroy",
      "L InputHandlerLinux: destroy",
      "L InputHandler: destroy",
      // The account thread ends before the sharing model's worker.
      "L ProfileManagerRequest: destroy",
      "M released",
      "M app pipe closed",
      "M input pipe closed",
      "L TrayApplication: destroy",
      "L CoreProcess: destroy",
      "L SpotlightWidgetManager: destroy",
      "L MouseWidgetManager: destroy",
      "L ProfileManager: destroy",
      "L UiInputController: destroy",
      "L InputMessageIPCServer: destroy",
      "L ApplicationIPCServer: destroy",
      "M destroyed",
  });
  EXPECT_TRUE(HasLine("M init 1"));
  EXPECT_TRUE(HasLine("L TrayApplication: device pixel ratio is 1"));
  // Without the setting, the pointers' names show while they move; the names are set before
  // Init returns.
  ExpectInOrder({"L MouseWidgetManager: names shown as display_cursors", "M init 1"});
  // The main share's grabber hands its first desktop geometry to both overlay managers.
  ExpectInOrder({"L MouseWidgetManager: desktop geometry of 1 screens",
                 "L SpotlightWidgetManager: desktop geometry of 1 screens", "M init 1"});
  // The mirror was fetched, then the grabber's restart state, the status snapshot and the input
  // controller's participants, invitations and chat history were asked for, once each (the
  // grabber's own reports aside).
  std::vector<std::string> types;
  for (const auto& m : service_.Received()) {
    if (m["type"].asString().rfind("get_", 0) == 0) types.push_back(m["type"].asString());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"get_config_file", "get_grabber_restart_info",
                                             "get_use_status", "get_invitations_list",
                                             "get_users_list", "get_chat_history"}));
  EXPECT_FALSE(HasLine("L Receive status has failed"));
  // The main window's initialisation asks for the video configuration once, through the wired
  // output controller.
  EXPECT_EQ(service_.OfType("init_video_config").size(), 1u);
}

// The core's end ends the interface: said once in the log, and told on the desktop to a user in a
// session, whose windows all go with it.
class CoreEndTest : public TrayApplicationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CoreEndTest, EndsWhenTheCoreGoesAway) {
  const bool inCall = GetParam();
  const std::string noticesPath = testsupport::Dirs().root + "/notices";
  // A bus of this test's own: the service's name is taken once per bus.
  testsupport::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Start());
  testsupport::ChildProcess notifications;
  testsupport::SpawnOptions noticeOptions;
  noticeOptions.stdoutPath = noticesPath;
  noticeOptions.env = bus.Env();
  ASSERT_TRUE(notifications.StartChild("notification_service", {}, noticeOptions));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(noticesPath).find("M serving") != std::string::npos; },
      20s));
  testsupport::ChildProcess core;
  // Plays velnor-core: holds its lock until killed (the child lives in launcher-test.cpp). Its
  // file says it holds it: a probe of the lock meanwhile could take it first, and the child
  // tries once.
  const std::string held = testsupport::Dirs().root + "/core-held";
  ASSERT_TRUE(core.StartChild("hold_lock", {"core", held}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return std::filesystem::exists(held); }, 20s));
  ASSERT_TRUE(StartInterface(inCall ? "in-call" : "wait", bus.Env()));
  ASSERT_TRUE(WaitForLine("M init 1"));
  if (inCall) {
    ASSERT_TRUE(WaitForLine("M in call 2"));
  }
  core.Kill(SIGKILL);
  ASSERT_TRUE(core.Wait(10s).has_value());

  EXPECT_EQ(gui_.Wait(60s), 0);
  const std::string ended =
      "L CoreProcess: velnor-core has ended (its lock \"core\" is free), the interface quits";
  ExpectInOrder(
      {"M init 1", ended, "M exit 0", "L TrayApplication: release", "M released", "M destroyed"});
  const auto lines = Output();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ended), 1);
  EXPECT_FALSE(HasLine("L TrayApplication: quit and restart 0"));
  EXPECT_FALSE(HasLine("L TrayApplication: quit and restart 1"));
  const bool noticed =
      testsupport::ReadFile(noticesPath)
          .find("N Velnor has stopped|The Velnor service ended during your session") !=
      std::string::npos;
  EXPECT_EQ(noticed, inCall);
}

INSTANTIATE_TEST_SUITE_P(Sessions, CoreEndTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InASession" : "NoSession"; });

TEST_F(TrayApplicationTest, AGrabberReplyWithoutFirstBootFailsInitAndReleaseStopsThePipe) {
  Json::Value partial(Json::objectValue);
  partial["grab_info"]["grab_mode"] = "None";
  service_.SetReply("get_grabber_restart_info", partial);
  HoldCoreLock();
  ASSERT_TRUE(StartInterface("wait"));
  EXPECT_EQ(gui_.Wait(60s), 0);

  ExpectInOrder({
      "L CoreProcess: initialization of core process",
      "L Receive grabber info has failed.",
      "M init 0",
      "M app pipe open",  // started before the failure, still running
      "L TrayApplication: release",
      "M released",
      "M app pipe closed",
      "M destroyed",
  });
  // The desktop observer comes after the failing step: never initialised.
  EXPECT_FALSE(HasLine("L DesktopChangeObserver: initialization of desktop change observer"));
}

// The clipboard manager opens the core's clipboard segment after the desktop observer: none, or
// one too short, stops the start-up.
TEST_F(TrayApplicationTest, WithoutTheWholeClipboardSegmentInitFails) {
  for (const bool shortSegment : {false, true}) {
    SCOPED_TRACE(shortSegment ? "short segment" : "no segment");
    clipboardSegment_.Release();
    serviceClipboardSegment_.Release();
    if (shortSegment) {
      ASSERT_TRUE(clipboardSegment_.Init(kClipboardSegment, 9999996, false, false));
    }
    HoldCoreLock();
    ASSERT_TRUE(StartInterface("wait"));
    EXPECT_EQ(gui_.Wait(60s), 0);
    ExpectInOrder({
        "L DesktopChangeObserver: initialization of desktop change observer",
        "L ClipboardManager: init",
        "L ClipboardManager, shared memory failed",
        "L Initialization error of clipboard manager",
        "M init 0",
        "L TrayApplication: release",
        "L ClipboardManager: destroy",
    });
    coreLock_.Release();
  }
}

TEST_F(TrayApplicationTest, CloseApplicationTellsAServiceCoreAndEndsTheLoop) {
  for (const bool asService : {false, true}) {
    SCOPED_TRACE(asService ? "core as a service" : "plain core");
    service_.Clear();
    Json::Value config = ConfigReply(asService);
    // A configured name display reaches the pointers as it stands.
    config["config_file"]["users_options"]["show_names_cursors"] = "always_hide_cursors";
    service_.SetReply("get_config_file", config);
    HoldCoreLock();
    ASSERT_TRUE(StartInterface("close-application"));
    EXPECT_EQ(gui_.Wait(60s), 0);
    ExpectInOrder({"L MouseWidgetManager: names shown as always_hide_cursors", "M init 1",
                   "L TrayApplication: close application and quit", "M exit 0",
                   "L TrayApplication: release"});
    EXPECT_EQ(service_.OfType("gui_system_close").size(), asService ? 1u : 0u);
    coreLock_.Release();
  }
}

// The tests' camera seam: VELNOR_FAKE_CAMERAS=N lists N fake cameras, a bad count none.
TEST_F(TrayApplicationTest, FakeCamerasAreListedOnlyForACountFromOneToEight) {
  struct Case {
    const char* value;
    const char* cameras;
    const char* log;
  };
  const Case cases[] = {
      {"2",
       R"([{"device_guid":"fake-camera-1","device_name":"Fake camera 1"},)"
       R"({"device_guid":"fake-camera-2","device_name":"Fake camera 2"}])",
       "L TrayApplication: 2 fake camera(s) installed for tests"},
      {"9", nullptr,
       "L TrayApplication: VELNOR_FAKE_CAMERAS=9 refused, a count from 1 to 8 is expected"},
      {"1; rm", nullptr,
       "L TrayApplication: VELNOR_FAKE_CAMERAS=1; rm refused, a count from 1 to 8 is expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    HoldCoreLock();
    ASSERT_TRUE(StartInterface("cameras", {{"VELNOR_FAKE_CAMERAS", c.value}}));
    EXPECT_EQ(gui_.Wait(60s), 0);
    if (c.cameras) {
      EXPECT_EQ(LineAfter("M cameras "), c.cameras);
    } else {  // the system's own cameras, if any: no fake one
      EXPECT_EQ(LineAfter("M cameras ").find("fake-camera"), std::string::npos);
    }
    EXPECT_TRUE(HasLine(c.log));
    coreLock_.Release();
  }
}

TEST_F(TrayApplicationTest, NoticesReachTheCoreAndTheSystemsQuitEndsTheClient) {
  HoldCoreLock();
  ASSERT_TRUE(StartInterface("notices"));
  ASSERT_TRUE(WaitForLine("M notices sent"));
  Json::Value stop(Json::objectValue);
  stop["type"] = "stop_service";
  stop["need_reply"] = true;
  const auto stops = service_.OfType("stop_service");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], stop);
  EXPECT_EQ(service_.OfType("computer_will_sleep").size(), 1u);
  EXPECT_EQ(service_.OfType("computer_did_wake").size(), 1u);
  // The loop ran on after closing the service; the system's quit request closes the main window
  // from the program, not from the window manager: the client quits.
  ExpectInOrder({"L TrayApplication: close service", "L TrayApplication: computer will sleep",
                 "L TrayApplication: computer did wake", "L TrayApplication: system quit requested",
                 "L TrayApplication: close application and quit"});
  EXPECT_EQ(gui_.Wait(60s), 0);
}

TEST_F(TrayApplicationTest, FailedNoticesAreLogged) {
  HoldCoreLock();
  const std::string go = testsupport::Dirs().root + "/go";
  ASSERT_TRUE(StartInterface("notices", {}, "log-sink", go));
  ASSERT_TRUE(WaitForLine("M init 1"));
  service_.Stop();  // the core stops answering before the notices leave
  testsupport::WriteFile(go, "");
  // Each notice retries for 5 s before it gives up.
  ASSERT_TRUE(WaitForLine("M notices sent", 90s));
  ExpectInOrder({
      "L TrayApplication: connection to Velnor_Service_CP pipe failed while in close service",
      "L TrayApplication: connection to Velnor_Service_CP pipe failed while handling event on "
      "computer sleep",
      "L TrayApplication: connection to Velnor_Service_CP pipe failed while handling event on "
      "computer wake",
  });
}

// The forwarded log: the configured threshold applies after Init, and nothing is forwarded
// after Release.
TEST_F(TrayApplicationTest, TheLogThresholdIsSetByInitAndForwardingEndsWithRelease) {
  testsupport::RecordingPipe logPipe(kLogPipe);
  logPipe.Serve();
  HoldCoreLock();
  ASSERT_TRUE(StartInterface("close-application", {}, "forward"));
  EXPECT_EQ(gui_.Wait(60s), 0);
  ASSERT_TRUE(WaitForLine("M destroyed"));

  std::vector<std::string> forwarded;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        forwarded.clear();
        for (const auto& r : logPipe.Received()) forwarded.push_back(r["msg"].asString());
        return std::find(forwarded.begin(), forwarded.end(),
                         "CoreProcess: initialization of core process") != forwarded.end();
      },
      20s));
  auto has = [&](const std::string& text) {
    return std::find(forwarded.begin(), forwarded.end(), text) != forwarded.end();
  };
  // Before Init's end every severity from verbose up is forwarded; then only errors.
  EXPECT_TRUE(has("TrayApplication: create"));
  EXPECT_TRUE(has("DesktopChangeObserver: initialization of desktop change observer"));
  EXPECT_FALSE(has("TrayApplication: close application and quit"));  // info, below "error"
  EXPECT_FALSE(has("TrayApplication: destroy"));                     // after the log closed
}

// The sharing-stopped notices: the notification manager has the main window from Init on, one
// card each; the manager goes with Release.
TEST_F(TrayApplicationTest, SharingStoppedNoticesShowACardAgainstTheMainWindow) {
  HoldCoreLock();
  ASSERT_TRUE(StartInterface("notifications"));
  EXPECT_EQ(gui_.Wait(60s), 0);
  const std::string lost = "'Screen sharing stopped' ";
  EXPECT_FALSE(HasLine("L Failed to show notification, Notification Manager is not initialized..."));
  ExpectInOrder({
      "L NotificationManager: initialization of notification manager",
      "M init 1",
      "M card after fallback: 'Window sharing stopped' 'The shared window is no longer "
      "available. You now share audio only.'",
      "M card after capture lost 0x1080: " + lost +
          "'The capture was interrupted by your desktop session.'",
      "M card after capture lost 7680x4320: " + lost +
          "'Your screen was captured at 7680x4320, which is too large to keep up with.'",
      "M card after capture lost 1920x0: " + lost +
          "'The capture was interrupted by your desktop session.'",
      "M exit 0",
      "L TrayApplication: release",
      "L LocalUserInputObserverLinux: destroy",
      "L NotificationManager: destroy",
      "L DesktopChangeObserver: destroy",
      "M released",
  });
}

// "Open Velnor" brings the window back from a minimised state, not only from the tray.
TEST_F(TrayApplicationTest, OpenVelnorShowsTheWindowNormal) {
  HoldCoreLock();
  ASSERT_TRUE(StartInterface("open"));
  EXPECT_EQ(gui_.Wait(60s), 0);
  ExpectInOrder({"M init 1", "M minimized 1", "M after open: visible 1 minimized 0", "M exit 0"});
}

// A first launch shows the window, unless it was started at log-on: then it stays in the tray
// and the core hears that it is not visible.
TEST_F(TrayApplicationTest, AFirstLaunchAtLogOnStaysInTheTray) {
  Json::Value status = UseStatusReply();
  status["use_status"][1]["type"] = "first_boot";
  status["use_status"][1]["first"] = true;
  service_.SetReply("get_use_status", status);
  HoldCoreLock();
  for (const bool atLogOn : {true, false}) {
    SCOPED_TRACE(atLogOn ? "at log-on" : "started by the user");
    service_.Clear();
    ASSERT_TRUE(StartInterface("logon", {}, "log-sink", atLogOn ? "1" : "0"));
    const auto visible = service_.WaitForType("visible_window_application");
    ASSERT_TRUE(visible.has_value());
    EXPECT_EQ((*visible)["visible"].asBool(), !atLogOn);
    Json::Value quit(Json::objectValue);
    quit["type"] = "quit";
    ASSERT_EQ(SendPipeRequest(kApplicationPipe, quit, nullptr), PipeRequestStatus::kOk);
    EXPECT_EQ(gui_.Wait(60s), 0);
  }
}

// A tray appears when a tray manager runs: the icon docks there, its menu holds the two entries
// and is kept out of captures.
TEST_F(TrayApplicationTest, TheIconDocksInATrayAndItsMenuIsExcludedFromCapture) {
  testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.Start({.windowManager = false, .tray = true}));
  HoldCoreLock();
  ASSERT_TRUE(StartInterface("tray", {{"DISPLAY", x.Name()}, {"QT_QPA_PLATFORM", "xcb"}}));
  ASSERT_TRUE(WaitForLine("M init 1"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !LineAfter("M menu window ").empty(); }, 60s, 50ms))
      << testsupport::ReadFile(outputPath_);
  EXPECT_FALSE(LineAfter("M tray ").empty());
  EXPECT_TRUE(HasLine("M icon ok"));
  EXPECT_TRUE(HasLine("M menu [Open Velnor bold] [Quit]"));
  EXPECT_TRUE(HasLine("M menu is Menu titled '' in 10 pt"));

  const std::string window = LineAfter("M menu window ");
  ASSERT_EQ(window.find_first_not_of("0123456789"), std::string::npos) << window;
  EXPECT_EQ(x.Run("xprop -id " + window + " _VELNOR_EXCLUDE_FROM_CAPTURE"),
            "_VELNOR_EXCLUDE_FROM_CAPTURE(CARDINAL) = 1\n");

  Json::Value quit(Json::objectValue);
  quit["type"] = "quit";
  ASSERT_EQ(SendPipeRequest(kApplicationPipe, quit, nullptr), PipeRequestStatus::kOk);
  EXPECT_EQ(gui_.Wait(60s), 0);
}

}  // namespace

#include "tray-application-test.moc"
