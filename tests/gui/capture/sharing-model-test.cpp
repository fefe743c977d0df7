// The sharing model driven end to end: an agent process runs the model with the real main
// grabber manager on a private display with two monitors and two windows of another process;
// the test drives it over a control pipe and records what reaches the core's Service pipe.

#include <algorithm>
#include <mutex>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/app/presence-state.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/sharing-model.h"
#include "gui/capture/window-list.h"
#include "sharing-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/test-windows.h"
#include "support/wait-for.h"

using sharingtest::Compact;
using sharingtest::Substitute;
using testsupport::Parse;

namespace {

// The agent serves its commands on this pipe, and the test process also connects to it as a probe.
// The agent opens it only after everything behind it is wired, so a successful connection means
// that commands can be taken.
constexpr const char* kAgentPipe = "SharingModelAgent_CP";

// The presence state, its worker-thread half recorded: the hosted session's id is fixed and
// every sharing state handed over is kept.
class FakePresence : public PresenceState {
 public:
  // The fixed id comes back as "session_id" in the expected statistics. The edge tests at the end
  // set no presence, and there the same field is expected to be empty.
  std::string RunningSessionId() const override { return "session-7"; }
  // Runs on the model's worker while the pipe thread reads, hence the lock. The state is kept for
  // the next Take, and the count rises in the same critical section.
  void UpdateSharingState(const Json::Value& state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state);
    ++count_;
  }
  // Counts every update since the agent started. Take empties the list but leaves this number
  // alone, so a test expects 1, 2, 3 over successive switches even when it observes in between.
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // Hands over what was recorded since the last call and leaves the list empty, so each state
  // shows up in one observation only.
  std::vector<Json::Value> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Json::Value> states;
    states.swap(states_);
    return states;
  }

 private:
  std::mutex mutex_;
  std::vector<Json::Value> states_;
  size_t count_ = 0;
};

// Keeps the model's requests to end an extra share as short texts, such as "screen 1" for
// StopScreenShare(1). It reports no screen as shared, so what the tests see is the request itself
// and not its effect on a real share.
class FakeExtraShares : public ExtraSharesControl {
 public:
  void StopScreenShare(int64_t index) override { Add("screen " + std::to_string(index)); }
  void StopWindowShare(int64_t handle) override { Add("window " + std::to_string(handle)); }
  bool IsScreenShared(int64_t) override { return false; }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }

 private:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Receives the model's signals on the main thread, in the order in which they arrive there.
class SignalLog : public QObject {
 public:
  // The connections name the log as receiver, so this runs on the main thread even when the model
  // emits on its worker. Take is called from the pipe thread, which is why the entries still need
  // a lock.
  void Add(const std::string& name, const Json::Value& value) {
    Json::Value entry(Json::objectValue);
    entry["name"] = name;
    entry["value"] = value;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<Json::Value> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Json::Value> entries;
    entries.swap(entries_);
    return entries;
  }

 private:
  std::mutex mutex_;
  std::vector<Json::Value> entries_;
};

// The agent: the tray application's part, reduced to the sharing model and its grabber.
class Agent : public IPCServer {
 public:
  // The pointers are borrowed: the child body owns all these objects and declares them before the
  // agent. The slot connected here captures the agent but has the model as its context, so the
  // worker has to be stopped before the agent is destroyed.
  Agent(SharedResourceManager* model, GrabManager* grab, FakePresence* presence,
        FakeExtraShares* extras, SignalLog* log, testsupport::LogCapture* lines)
      : model_(model),
        grab_(grab),
        presence_(presence),
        extras_(extras),
        log_(log),
        lines_(lines) {
    // Emissions counted where they happen, on the worker: the end of a barrier.
    QObject::connect(
        model_, &SharedResourceManager::AllSharingInformationSignal, model_,
        [this](Json::Value) { ++allEmitted_; }, Qt::DirectConnection);
  }
  // The server has to stop while this class is still whole, because its requests call the override
  // below and use the members. In the child body Stop has already been called once by then.
  ~Agent() override { Stop(); }

  // One command in, one reply out. A command that cannot be read gets no reply, and the false
  // return reports the failure to the server.
  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value command;
    if (!ReadJsonMessage(client, &command)) return false;
    const Json::Value reply = Handle(command);
    return WriteJsonMessage(client, reply);
  }

 private:
  // Reads the grabber directly from the pipe thread, without waiting for the worker. After a
  // command sent without "sync" this may still be the old state, so the tests look at it only in
  // the reply to a synchronous call or in an observation.
  Json::Value GrabberState() {
    Json::Value state(Json::objectValue);
    state["mode"] = GrabModeName(grab_->GetGrabMode());
    state["screen"] = static_cast<Json::Int64>(grab_->GetSharedScreenIndex());
    state["area"] = static_cast<Json::Int64>(grab_->GetSharedAreaIndex());
    state["window"] = static_cast<Json::Int64>(grab_->GetSharedWindowIndex());
    state["follow"] = grab_->IsFollowMouse();
    return state;
  }

  // Runs `work` on the main thread and waits for it; also lets everything queued to the main
  // thread before it be delivered first.
  void OnMain(const std::function<void()>& work) {
    // The log serves only as an object that lives on the main thread. A blocking queued call
    // deadlocks when made from the receiver's own thread, so this must be called from the pipe
    // thread and never from work already running on the main thread.
    QMetaObject::invokeMethod(log_, work, Qt::BlockingQueuedConnection);
  }

  // Gathers everything that happened since the last observation. It first passes a barrier through
  // the worker and then one through the main thread, so that effects of commands sent without
  // "sync" are included as well.
  Json::Value Observe() {
    // Every command posted so far has run once the barrier's information has been emitted.
    const int before = allEmitted_;
    // This request queues behind the commands posted before it, and its signal therefore marks
    // their end. The counter is read beforehand, since the worker may emit before the wait begins.
    model_->GetAllSharingInformationAndSendToGui();
    testsupport::WaitFor([&] { return allEmitted_ > before; }, std::chrono::seconds(60));
    // The count rises on the worker, but the log's entries travel through the main thread's event
    // queue. An empty call queued behind them returns once they have been delivered.
    OnMain([] {});
    std::vector<Json::Value> received = log_->Take();
    // Drops the barrier's own signal, which is the last one. An earlier signal of the same name,
    // asked for by a command, stays in the observation; the test of main thread callers relies on
    // that.
    if (!received.empty() && received.back()["name"] == "AllSharingInformationSignal") {
      received.pop_back();
    }
    Json::Value observation(Json::objectValue);
    // Each list starts as an empty array, so that an observation without entries compares equal to
    // "[]" and not to null.
    observation["signals"] = Json::Value(Json::arrayValue);
    for (const Json::Value& entry : received) observation["signals"].append(entry);
    observation["presence"] = Json::Value(Json::arrayValue);
    for (const Json::Value& state : presence_->Take()) observation["presence"].append(state);
    observation["extras"] = Json::Value(Json::arrayValue);
    for (const std::string& call : extras_->Take()) observation["extras"].append(call);
    observation["logs"] = Json::Value(Json::arrayValue);
    for (const auto& line : lines_->Take()) {
      // Lines below the info level are left out. The capture begins before the grabber is set up,
      // so the first observation can also hold lines from the start; the tests search for a line
      // and do not compare the whole list.
      if (line.severity >= kLogInfo) observation["logs"].append(line.text);
    }
    observation["grabber"] = GrabberState();
    return observation;
  }

  // Turns one command into a call on the model. Absent fields read as null and convert to false, 0
  // or an empty string, so a command without "sync" is posted without waiting. An unknown "do"
  // changes nothing and gets the ordinary reply.
  Json::Value Handle(const Json::Value& command) {
    const std::string what = command["do"].asString();
    const bool sync = command["sync"].asBool();
    Json::Value reply(Json::objectValue);
    if (what == "observe") return Observe();
    if (what == "change_screen") {
      model_->ChangeSharedScreen(command["index"].asInt(), sync);
    } else if (what == "change_area") {
      // The four numbers are left, top, right and bottom, and a QRect made from two points
      // includes both corners. [10,20,409,319] is thus 400 by 300 pixels, while [100,100,99,200]
      // has width 0 and counts as empty.
      const Json::Value& r = command["rect"];
      model_->ChangeSharedScreenArea(
          command["index"].asInt(),
          QRect(QPoint(r[0].asInt(), r[1].asInt()), QPoint(r[2].asInt(), r[3].asInt())), sync);
    } else if (what == "change_window") {
      model_->ChangeSharedWindow(command["handle"].asInt64(), sync);
    } else if (what == "share_nothing") {
      model_->ShareNothing();
    } else if (what == "share_nothing_from_peer") {
      model_->ShareNothingFromPeer();
    } else if (what == "switch_nothing") {
      model_->SwitchToShareNothingIfNeeded();
    } else if (what == "switch_primary") {
      model_->SwitchToSharePrimaryScreen();
    } else if (what == "follow_to_screen") {
      model_->FollowToScreen(command["index"].asInt());
    } else if (what == "source_available") {
      model_->SetSourceAvailable(command["value"].asBool());
    } else if (what == "state_to_peer") {
      model_->GetCurrentStateAndSendToPeer(QString::fromStdString(command["token"].asString()),
                                           command["size"].asInt());
    } else if (what == "all_to_peer") {
      model_->GetAllSharingInformationAndSendToPeer(
          QString::fromStdString(command["token"].asString()), command["size"].asInt());
    } else if (what == "cli") {
      model_->ReportToCli(QString::fromStdString(command["id"].asString()),
                          command["sources"].asBool(), command["presenting"].asBool(),
                          command["portal"].asBool());
    } else if (what == "first_user_joined") {
      // Emitted on the main thread, and the command is answered only after the emission has
      // returned there.
      OnMain([this] { emit presence_->FirstUserHasJoinedSignal(); });
    } else if (what == "main_all_then_sync_window") {
      // The main thread asks for everything, then waits for a window switch: the worker's
      // window listings must not wait for the blocked main thread.
      const int64_t handle = command["handle"].asInt64();
      OnMain([this, handle] {
        model_->GetAllSharingInformationAndSendToGui();
        model_->ChangeSharedWindow(handle, true);
      });
    } else if (what == "set_private") {
      std::set<std::string> ids;
      for (const Json::Value& id : command["ids"]) ids.insert(id.asString());
      PrivateApps::Instance().SetPrivateAppIds(std::move(ids));
    } else if (what == "start") {
      // The child has already started the model before the pipe opens, so this command exercises a
      // second start.
      reply["result"] = model_->Start();
    } else if (what == "stop_worker") {
      // The worker is stopped from the main thread, and the reply waits until that is done. It
      // carries neither the presence count nor the grabber state.
      OnMain([this] { model_->StopWorker(); });
      return reply;
    } else if (what == "quit") {
      // Posted without waiting, so this thread can go on to write the reply while the main thread
      // leaves its event loop. A blocking call would tie the reply to the shutdown.
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      return reply;
    }
    // Read right after the call returned. For a synchronous switch, a count that has already risen
    // proves that the presence state was updated before the caller got control back.
    reply["presence_count"] = static_cast<Json::UInt64>(presence_->Count());
    reply["grabber"] = GrabberState();
    return reply;
  }

  SharedResourceManager* model_;
  GrabManager* grab_;
  FakePresence* presence_;
  FakeExtraShares* extras_;
  SignalLog* log_;
  testsupport::LogCapture* lines_;
  // Raised on the worker and polled from the pipe thread, so it has to be atomic.
  std::atomic<int> allEmitted_{0};
};

// Stands in for the tray application as the main grabber's owner.
class TrayStandIn : public QObject, public GrabberOwner {
  Q_OBJECT

 public:
  QObject* OwnerContext() override { return this; }
  void RelayShowMiceOnGrabberModeChanged(bool cond) override {
    emit ShowMiceOnGrabberModeChangedSignal(cond);
  }
  // Passes the grabber's report on as a signal. The child connects it to the model and inverts the
  // value there, since the model takes "available" and not "not available".
  void RelayVideoSourceNotAvailable(bool not_available) override {
    emit VideoSourceNotAvailableSignal(not_available);
  }
  // The three calls below have no counterpart in this agent and are accepted without effect.
  void ShowFallbackToShareNothingModeNotification() override {}
  void ShowScreenCaptureLostNotification(int, int) override {}
  void UpdateInputHandlerMetrics(DesktopGeometry, SharableResourceDescription) override {}

 signals:
  void ShowMiceOnGrabberModeChangedSignal(bool cond);
  void VideoSourceNotAvailableSignal(bool not_available);
};

}  // namespace

// The body of the agent process. Return codes 2, 3 and 4 tell which step of the setup failed; the
// pipe is then never opened, so the fixture gives up waiting for it. After a normal quit the code
// is 0, which TearDown checks.
VELNOR_CHILD(sharing_model_agent) {
  testsupport::LogCapture lines;
  // QGuiApplication keeps referring to argc and argv, so both stay alive as locals for as long as
  // the application does.
  int argc = 1;
  char name[] = "capture_tests";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  // velnor-core's part: the frame segment exists before the grabber opens it.
  SharedMemory frames;
  if (!frames.Init(kGrabSegment, kFrameSegmentSize, false, false)) return 2;
  TrayStandIn tray;
  GrabManager grab;
  // The main share starts on the first screen. That is the state the tests rely on when they
  // expect screen 0 before any switch.
  if (!grab.Init(&tray, GrabMode::kDesktop, 0, kGrabSegment)) return 3;

  // The model receives plain pointers to the presence, the extra shares and the grabber. They are
  // declared before it, so that they are destroyed after it.
  FakePresence presence;
  FakeExtraShares extras;
  SignalLog log;
  SharedResourceManager model;
  model.SetPresence(&presence);
  model.SetExtraShares(&extras);
  // The worker already runs when the grabber is attached on the next line. No command can get in
  // between, because the agent's pipe is opened only at the end of the setup.
  if (!model.Start()) return 4;
  model.SetGrabManager(&grab);
  // The tray application's wiring of the main share.
  QObject::connect(&tray, &TrayStandIn::VideoSourceNotAvailableSignal, &model,
                   [&model](bool unavailable) { model.SetSourceAvailable(!unavailable); });
  QObject::connect(&model, &SharedResourceManager::CurrentSharingStateSignal, &log,
                   [&log](Json::Value state) { log.Add("CurrentSharingStateSignal", state); });
  // This connection has to be made before the one in the Agent constructor. Qt calls slots in the
  // order of connection, so the log's copy is already queued when the counter rises. The other way
  // round, an observation could flush the main thread too early and leave the barrier's signal for
  // the next one.
  QObject::connect(&model, &SharedResourceManager::AllSharingInformationSignal, &log,
                   [&log](Json::Value data) { log.Add("AllSharingInformationSignal", data); });
  QObject::connect(&model, &SharedResourceManager::OutSetAudioInputMutedSignal, &log,
                   [&log](bool muted, bool byUser) {
                     // The two arguments are packed into one array in the order of the signal, so
                     // [false,false] means unmuted and not by the user.
                     Json::Value args(Json::arrayValue);
                     args.append(muted);
                     args.append(byUser);
                     log.Add("OutSetAudioInputMutedSignal", args);
                   });

  Agent agent(&model, &grab, &presence, &extras, &log, &lines);
  // Opened last, because the test takes a successful connection as the sign that the agent is
  // ready.
  agent.Start(kAgentPipe, {.verbose = true});
  const int code = app.exec();
  // Shutdown runs from the outside in: first no more commands, then no more worker, and only then
  // is the grabber released that the worker uses.
  agent.Stop();
  model.StopWorker();
  grab.ReleaseGrabber();
  return code;
}

namespace {

class SharingModelTest : public ::testing::Test {
 protected:
  // Brings up display, windows and agent in the order in which each needs the one before. Every
  // step is an ASSERT, since a test without one of them could only fail in confusing ways.
  void SetUp() override {
    // The second monitor is lower than the first: it ends at y 767, the first at y 799. The strip
    // below it belongs to no screen, which the test of following the mouse makes use of.
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768)}}));
    // Beta is started last and lies on top, so the model lists it first. Alpha's longer title
    // shows that the model shortens it: "Alpha - Editor" is expected back as "Alpha".
    ASSERT_TRUE(windows_.Start({sharingtest::WindowSpec("icon", "Alpha - Editor"),
                                sharingtest::WindowSpec("icon", "Beta")},
                               display_.Name()));
    alpha_ = windows_.Handle(0);
    beta_ = windows_.Handle(1);
    const QImage icon = sharingtest::TestWindowIcon();
    // Texts for the placeholders in commands and expectations, such as {beta} for the handle of
    // that window. The icon is encoded in three sizes: 20 for the message to the core, 24 as a
    // participant asks for it, 128 for the presence state and the signals.
    values_ = {{"alpha", std::to_string(alpha_)},
               {"beta", std::to_string(beta_)},
               {"icon20", SharingInfo::EncodeIcon(icon, 20)},
               {"icon24", SharingInfo::EncodeIcon(icon, 24)},
               {"icon128", SharingInfo::EncodeIcon(icon, 128)}};
    ASSERT_TRUE(agent_.StartChild("sharing_model_agent", {}, display_.ChildOptions()));
    // The agent needs time to start, so the pipe is tried every 50 ms for up to a minute.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          IPCClient probe(false);
          return probe.Connect(kAgentPipe, false);
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50)))
        << "the agent did not start";
    // The grabber's own restart information at its start.
    ASSERT_TRUE(core_.WaitForCount("set_grabber_restart_info", 1));
  }

  // Ends the agent through its own pipe and checks the exit code, so a crash or a hang during
  // shutdown fails the test even when all its expectations were met.
  void TearDown() override {
    Json::Value quit;
    quit["do"] = "quit";
    Json::Value reply;
    SendPipeRequest(kAgentPipe, quit, &reply, {.retry = false});
    EXPECT_EQ(agent_.Wait(std::chrono::seconds(30)), 0);
  }

  // Fills in the placeholders, sends the command and waits for the reply. A failed request is
  // reported together with its text, and the test then goes on.
  Json::Value Do(const std::string& json) {
    Json::Value reply;
    EXPECT_EQ(
        SendPipeRequest(kAgentPipe, Parse(Substitute(json, values_)), &reply, {.retry = false}),
        PipeRequestStatus::kOk)
        << json;
    return reply;
  }

  // Each call takes the recorded events away with it. What a test does not look at in one
  // observation is not in the next.
  Json::Value Observe() { return Do(R"({"do":"observe"})"); }

  Json::Value Expected(const std::string& json) { return Parse(Substitute(json, values_)); }

  // Both sides are compared as compact text after parsing. Line breaks and the order of members in
  // the expected text therefore do not matter, as jsoncpp keeps members sorted; the order of array
  // elements does.
  void ExpectJson(const Json::Value& actual, const std::string& expected) {
    EXPECT_EQ(Compact(actual), Compact(Expected(expected)));
  }

  // Waits until the core has `count` messages of `type` in all; returns them.
  std::vector<Json::Value> Messages(const std::string& type, size_t count) {
    // The count is the total since the recorder started, not the number of new messages. The whole
    // list is returned, so the newest of n expected messages is at index n - 1, and a larger size
    // reveals messages sent in excess.
    EXPECT_TRUE(core_.WaitForCount(type, count)) << "fewer than " << count << " " << type;
    return core_.OfType(type);
  }

  static std::string GrabInfo(const std::string& mode, bool follow = false, bool available = true) {
    return R"({"grab_mode":")" + mode +
           R"(","grab_type":"Windows 10 Graphics Capture API","source_available":)" +
           (available ? "true" : "false") + R"(,"follow_mouse":)" + (follow ? "true" : "false") +
           "}";
  }
  // Indexes count from 0 but titles from 1: screen 1 is expected with the title "Screen 2".
  static std::string DesktopState(int screen, bool follow = false, bool available = true) {
    const std::string n = std::to_string(screen);
    return R"({"grab_info":)" + GrabInfo("Desktop", follow, available) +
           R"(,"shared_screen_index":)" + n + R"(,"shared_screen_title":{"short_title":"Screen )" +
           std::to_string(screen + 1) + R"(","index_screen":)" + n + R"(,"type":"screen"}})";
  }
  // Uses the same number as index and as screen id, which holds for the monitors of this fixture.
  // A screen missing from the geometry has id -1, and the edge test spells that case out itself.
  static std::string ScreenStatistic(const std::string& kind, int screen) {
    const std::string n = std::to_string(screen);
    return R"({"type":"send_statistics","data":{"type":")" + kind + R"(","data":{"screen_index":)" +
           n + R"(,"session_id":"session-7","screen_id":)" + n + "}}}";
  }
  static std::string Changed(const std::string& state) {
    return R"({"type":"sharing_state_changed","current_state":)" + state + "}";
  }

  // Members are destroyed in reverse order, so the agent goes before the recorder, the windows and
  // the display that it uses.
  sharingtest::PrivateDisplay display_;
  sharingtest::TestWindows windows_;
  sharingtest::ServiceRecorder core_;
  testsupport::ChildProcess agent_;
  int64_t alpha_ = 0;
  int64_t beta_ = 0;
  std::map<std::string, std::string> values_;
};

// The geometry a participant is expected to receive while the first screen is shared. It repeats
// the monitors given in SetUp, and the two have to be changed together.
constexpr const char* kModelScreens = R"({"screens":[
  {"index":0,"left":0,"top":0,"width":1280,"height":800,
   "title":{"short_title":"Screen 1","index_screen":0,"type":"screen"},
   "area_title":{"short_title":"Screen portion","index_screen":0,"type":"screen"}},
  {"index":1,"left":1280,"top":0,"width":1024,"height":768,
   "title":{"short_title":"Screen 2","index_screen":1,"type":"screen"},
   "area_title":{"short_title":"Screen portion","index_screen":1,"type":"screen"}}],
  "shared_screen_index":0,"shared_screen_area_index":-1})";

}  // namespace

TEST_F(SharingModelTest, SwitchesBetweenScreenAreaWindowAndNothing) {
  // A screen, synchronously: the presence state is current when the call returns.
  Json::Value reply = Do(R"({"do":"change_screen","index":1,"sync":true})");
  EXPECT_EQ(reply["presence_count"].asUInt(), 1u);
  ExpectJson(reply["grabber"],
             R"({"mode":"Desktop","screen":1,"area":-1,"window":-1,"follow":false})");
  Json::Value seen = Observe();
  ExpectJson(seen["presence"], "[" + DesktopState(1) + "]");
  ExpectJson(seen["signals"],
             R"([{"name":"CurrentSharingStateSignal","value":)" + DesktopState(1) + "}]");
  // Making a screen the main share also asks the extra shares to stop sharing that same screen.
  ExpectJson(seen["extras"], R"(["screen 1"])");
  ExpectJson(Messages("send_statistics", 1)[0], ScreenStatistic("shared_screen_changed", 1));
  ExpectJson(Messages("sharing_state_changed", 1)[0], Changed(DesktopState(1)));

  // An area of the first screen: the extra shares keep their screens.
  reply = Do(R"({"do":"change_area","index":0,"rect":[10,20,409,319],"sync":true})");
  EXPECT_EQ(reply["presence_count"].asUInt(), 2u);
  ExpectJson(reply["grabber"],
             R"({"mode":"ScreenArea","screen":-1,"area":0,"window":-1,"follow":false})");
  const std::string areaState = R"({"grab_info":)" + GrabInfo("ScreenArea") + R"(,
      "shared_screen_area_index":0,
      "shared_screen_area_title":{"short_title":"Screen portion","index_screen":0,
                                  "type":"screen"}})";
  seen = Observe();
  ExpectJson(seen["presence"], "[" + areaState + "]");
  ExpectJson(seen["extras"], "[]");
  ExpectJson(Messages("send_statistics", 2)[1], ScreenStatistic("shared_screen_area_changed", 0));
  ExpectJson(Messages("sharing_state_changed", 2)[1], Changed(areaState));
  const Json::Value restart = core_.OfType("set_grabber_restart_info").back();
  // The rectangle reaches the restart information with its inclusive corners, exactly as it was
  // sent, not as a width and a height.
  ExpectJson(restart["data"]["grab_rect"], R"({"left":10,"top":20,"right":409,"bottom":319})");

  // A window (the topmost, so that raising it keeps the order of the list).
  reply = Do(R"({"do":"change_window","handle":{beta},"sync":true})");
  EXPECT_EQ(reply["presence_count"].asUInt(), 3u);
  ExpectJson(reply["grabber"],
             R"({"mode":"Window","screen":-1,"area":-1,"window":{beta},"follow":false})");
  // Builds the name of an icon placeholder, such as {icon128}, which ExpectJson later replaces by
  // the encoded icon. The states differ only in this: the presence and the signal carry size 128,
  // the message to the core size 20.
  const auto windowState = [](const std::string& icon) {
    return R"({"grab_info":)" + GrabInfo("Window") + R"(,"shared_window_index":0,
        "shared_window_icon":"{)" +
           icon + R"(}",
        "shared_window_title":{"short_title":"Beta","type":"window"}})";
  };
  seen = Observe();
  ExpectJson(seen["presence"], "[" + windowState("icon128") + "]");
  ExpectJson(seen["signals"],
             R"([{"name":"CurrentSharingStateSignal","value":)" + windowState("icon128") + "}]");
  ExpectJson(seen["extras"], R"(["window {beta}"])");
  // The statistic for a window names only the session; neither the handle nor the title goes out
  // with it.
  ExpectJson(Messages("send_statistics", 3)[2],
             R"({"type":"send_statistics","data":{"type":"shared_window_changed",
                 "data":{"session_id":"session-7"}}})");
  ExpectJson(Messages("sharing_state_changed", 3)[2], Changed(windowState("icon20")));
  // The window manager activates the window in its own time, so the root property is polled. xprop
  // prints window ids in hexadecimal, so the decimal handle is converted first: 4194305 becomes
  // 0x400001.
  EXPECT_TRUE(testsupport::WaitFor([&] {
    return display_.Run("xprop -root _NET_ACTIVE_WINDOW")
               .find(display_.Run("printf 0x%x " + std::to_string(beta_))) != std::string::npos;
  })) << "the shared window was not brought to the front";

  // Nothing, asked by the local user: the microphone is unmuted.
  Do(R"({"do":"share_nothing"})");
  const std::string nothing = R"({"grab_info":)" + GrabInfo("None") + "}";
  seen = Observe();
  // The signal about the microphone comes before the one with the new state, and the comparison
  // fixes that order.
  ExpectJson(seen["signals"], R"([{"name":"OutSetAudioInputMutedSignal","value":[false,false]},
      {"name":"CurrentSharingStateSignal","value":)" +
                                  nothing + "}]");
  // ShareNothing sends the signal and the messages but does not touch the presence state.
  // SwitchToShareNothingIfNeeded, tested further down, does update it.
  ExpectJson(seen["presence"], "[]");
  ExpectJson(Messages("send_statistics", 4)[3],
             R"({"type":"send_statistics","data":{"type":"share_nothing",
                 "data":{"session_id":"session-7"}}})");
  ExpectJson(Messages("sharing_state_changed", 4)[3], Changed(nothing));

  // Nothing, asked by a participant: the microphone is left alone.
  Do(R"({"do":"share_nothing_from_peer"})");
  seen = Observe();
  ExpectJson(seen["signals"], R"([{"name":"CurrentSharingStateSignal","value":)" + nothing + "}]");
  // Nothing was shared already, yet the request of the participant sends a statistic and a state
  // again. Both totals go from 4 to 5.
  Messages("send_statistics", 5);
  Messages("sharing_state_changed", 5);
}

TEST_F(SharingModelTest, FollowsTheMouseUntilAnExplicitChoice) {
  display_.Run("xdotool mousemove 1400 100");  // on the second screen
  // Index -2 asks the model to follow the mouse instead of naming a screen. It starts on the
  // screen under the cursor, here 1, since x 1400 lies right of the first monitor's 1280 pixels.
  Do(R"({"do":"change_screen","index":-2})");
  Json::Value seen = Observe();
  ExpectJson(seen["grabber"],
             R"({"mode":"Desktop","screen":1,"area":-1,"window":-1,"follow":true})");
  const Json::Value& logs = seen["logs"];
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      Json::Value("SharedResourceManager: the main share follows the mouse, "
                                  "from screen 1")),
            logs.end());
  ExpectJson(Messages("send_statistics", 1)[0], ScreenStatistic("shared_screen_changed", 1));
  ExpectJson(Messages("sharing_state_changed", 1)[0], Changed(DesktopState(1, true)));

  // The follower moves a following share.
  Do(R"({"do":"follow_to_screen","index":0})");
  ExpectJson(Observe()["grabber"],
             R"({"mode":"Desktop","screen":0,"area":-1,"window":-1,"follow":true})");
  ExpectJson(Messages("send_statistics", 2)[1], ScreenStatistic("shared_screen_changed", 0));

  // An explicit screen ends following; the follower then moves nothing.
  Do(R"({"do":"change_screen","index":1})");
  // The command is answered as usual, but the model ignores the move because the share no longer
  // follows. The grabber has to stay on screen 1.
  Do(R"({"do":"follow_to_screen","index":0})");
  ExpectJson(Observe()["grabber"],
             R"({"mode":"Desktop","screen":1,"area":-1,"window":-1,"follow":false})");
  Messages("send_statistics", 3);

  // With the cursor on no screen, following starts from the primary one.
  display_.Run("xdotool mousemove 1400 790");
  Do(R"({"do":"change_screen","index":-2,"sync":true})");
  ExpectJson(Observe()["grabber"],
             R"({"mode":"Desktop","screen":0,"area":-1,"window":-1,"follow":true})");
  // One statistic per switch, none for the follower's refused move.
  const std::vector<Json::Value> statistics = Messages("send_statistics", 4);
  ExpectJson(statistics[2], ScreenStatistic("shared_screen_changed", 1));
  ExpectJson(statistics[3], ScreenStatistic("shared_screen_changed", 0));
  // Four switches took place: following began, the follower moved, a screen was chosen, following
  // began again. A fifth message would mean that the refused move was counted.
  EXPECT_EQ(core_.OfType("send_statistics").size(), 4u);
}

TEST_F(SharingModelTest, SynchronousSwitchesToNothingAndToThePrimaryScreen) {
  // Something is shared (the restored first screen): switch to nothing.
  Json::Value reply = Do(R"({"do":"switch_nothing"})");
  EXPECT_EQ(reply["presence_count"].asUInt(), 1u);
  EXPECT_EQ(reply["grabber"]["mode"].asString(), "None");
  const std::string nothing = R"({"grab_info":)" + GrabInfo("None") + "}";
  Json::Value seen = Observe();
  ExpectJson(seen["presence"], "[" + nothing + "]");
  ExpectJson(seen["signals"], R"([{"name":"OutSetAudioInputMutedSignal","value":[false,false]},
      {"name":"CurrentSharingStateSignal","value":)" +
                                  nothing + "}]");
  ExpectJson(Messages("send_statistics", 1)[0],
             R"({"type":"send_statistics","data":{"type":"share_nothing",
                 "data":{"session_id":"session-7"}}})");

  // Nothing shared: the worker's turn passes without effect.
  reply = Do(R"({"do":"switch_nothing"})");
  // The count stays at 1, so the second call changed nothing and still returned.
  EXPECT_EQ(reply["presence_count"].asUInt(), 1u);
  seen = Observe();
  ExpectJson(seen["signals"], "[]");
  ExpectJson(seen["presence"], "[]");

  reply = Do(R"({"do":"switch_primary"})");
  EXPECT_EQ(reply["presence_count"].asUInt(), 2u);
  ExpectJson(reply["grabber"],
             R"({"mode":"Desktop","screen":0,"area":-1,"window":-1,"follow":false})");
  seen = Observe();
  ExpectJson(seen["presence"], "[" + DesktopState(0) + "]");
  const std::vector<Json::Value> statistics = Messages("send_statistics", 2);
  ExpectJson(statistics[1], ScreenStatistic("shared_screen_changed", 0));
  // Messages returns everything received so far, so a statistic from the call without effect would
  // make this 3.
  EXPECT_EQ(statistics.size(), 2u) << "the second switch to nothing sent a statistic";
  EXPECT_EQ(Messages("sharing_state_changed", 2).size(), 2u);
}

TEST_F(SharingModelTest, SourceAvailabilityAndRequestsOfParticipants) {
  Do(R"({"do":"source_available","value":true})");  // unchanged: nothing
  // The source counts as available at the start, so of these first three calls only this one
  // changes anything. One signal and one message are expected for all of them.
  Do(R"({"do":"source_available","value":false})");
  Do(R"({"do":"source_available","value":false})");
  Json::Value seen = Observe();
  ExpectJson(seen["signals"], R"([{"name":"CurrentSharingStateSignal","value":)" +
                                  DesktopState(0, false, false) + "}]");
  ExpectJson(Messages("sharing_state_changed", 1)[0], Changed(DesktopState(0, false, false)));
  Do(R"({"do":"source_available","value":true})");

  Do(R"({"do":"state_to_peer","token":"peer-1","size":24})");
  ExpectJson(Messages("send_sharing_state_to_peer", 1)[0],
             R"({"type":"send_sharing_state_to_peer","to":"peer-1","current_state":)" +
                 DesktopState(0) + "}");
  Do(R"({"do":"all_to_peer","token":"peer-1","size":24})");
  const std::vector<Json::Value> all = Messages("send_all_sharing_information_to_peer", 1);
  // Windows are listed from the top down, Beta before Alpha. The sizes are the lengths of the
  // encoded icons in the same order, equal here because both windows show the same icon. The icons
  // themselves are not in the message, which names a shared memory segment.
  ExpectJson(all[0], R"({"type":"send_all_sharing_information_to_peer","to":"peer-1",
      "grab_info":)" + GrabInfo("Desktop") +
                         R"(,"desktop_geometry":)" + kModelScreens + R"(,
      "windows_list":{"shared_window_index":-1,"windows":[
        {"handle":{beta},"title":{"short_title":"Beta","type":"window"}},
        {"handle":{alpha},"title":{"short_title":"Alpha","type":"window"}}]},
      "icons_sizes":[)" + std::to_string(values_["icon24"].size()) +
                         "," + std::to_string(values_["icon24"].size()) + R"(],
      "shared_memory_name":")" + std::string(kWindowIconSegmentPrefix) + R"(1"})");
  Do(R"({"do":"cli","id":"cli-1","sources":false,"presenting":true,"portal":false})");
  // No sources were asked for, so the result holds only the share. The "presenting" flag of the
  // request comes back in it.
  ExpectJson(Messages("cli_reply", 1)[0], R"({"type":"cli_reply","id":"cli-1","result":{
      "ok":true,"share":{"main":{"kind":"screen","source":0,"title":"Screen 1",
      "follow_mouse":false},"presenting":true}}})");

  // Only the return of the source was broadcast meanwhile.
  seen = Observe();
  // The requests of the participant and of the command line emit no signal, so the one entry stems
  // from the source becoming available again.
  ExpectJson(seen["signals"],
             R"([{"name":"CurrentSharingStateSignal","value":)" + DesktopState(0) + "}]");

  // Requests out of range are refused before anything is queued.
  Do(R"({"do":"change_screen","index":-5})");
  Do(R"({"do":"change_window","handle":-1})");
  Do(R"({"do":"change_area","index":0,"rect":[100,100,99,200]})");
  Do(R"({"do":"state_to_peer","token":"peer-1","size":0})");
  Do(R"({"do":"all_to_peer","token":"peer-1","size":100000})");
  seen = Observe();
  ExpectJson(seen["grabber"],
             R"({"mode":"Desktop","screen":0,"area":-1,"window":-1,"follow":false})");
  const Json::Value& logs = seen["logs"];
  // The lines have to match to the letter. Five requests, five refusals: a negative screen other
  // than -2, a negative window, an area of width 0, and icon sizes below and above the accepted
  // range.
  for (const char* line :
       {"SharedResourceManager: refused to share screen -5",
        "SharedResourceManager: refused to share window -1",
        "SharedResourceManager: refused to share an area of screen 0 (100, 100, 99, 200)",
        "SharedResourceManager: refused get_current_state_and_send_to_peer with icon size 0",
        "SharedResourceManager: refused get_all_sharing_information_and_send_to_peer with icon "
        "size 100000"}) {
    EXPECT_NE(std::find(logs.begin(), logs.end(), Json::Value(line)), logs.end()) << line;
  }
  // The observation above has passed the worker's queue, so a refused request that had been queued
  // after all would have run by now and raised these totals from 1.
  EXPECT_EQ(core_.OfType("send_sharing_state_to_peer").size(), 1u);
  EXPECT_EQ(core_.OfType("send_all_sharing_information_to_peer").size(), 1u);
}

TEST_F(SharingModelTest, MainThreadCallersAndTheFirstParticipant) {
  // The main thread asks for everything and then blocks on a window switch; both finish.
  Json::Value reply = Do(R"({"do":"main_all_then_sync_window","handle":{beta}})");
  // The switch was synchronous on the main thread, so its presence update is already counted when
  // the reply is made.
  EXPECT_EQ(reply["presence_count"].asUInt(), 1u);
  Json::Value seen = Observe();
  // An ASSERT, because the following lines index into the list.
  ASSERT_EQ(seen["presence"].size(), 1u);
  ExpectJson(seen["presence"][0]["shared_window_title"],
             R"({"short_title":"Beta","type":"window"})");
  ASSERT_EQ(seen["signals"].size(), 2u);
  // The full information was asked for first and has to arrive first. It remains in the
  // observation since Observe removes only the last signal, its own.
  EXPECT_EQ(seen["signals"][0]["name"].asString(), "AllSharingInformationSignal");
  ExpectJson(seen["signals"][0]["value"]["windows_list"]["windows"][1]["title"],
             R"({"short_title":"Alpha","type":"window"})");

  // The first participant sees the shared window on top.
  display_.Run("xdotool windowactivate --sync " + std::to_string(alpha_));
  Do(R"({"do":"first_user_joined"})");
  const std::string beta = display_.Run("printf 0x%x " + std::to_string(beta_));
  EXPECT_TRUE(testsupport::WaitFor([&] {
    return display_.Run("xprop -root _NET_ACTIVE_WINDOW").find(beta) != std::string::npos;
  }));
}

TEST_F(SharingModelTest, WindowOfAPrivateApplicationIsNotShared) {
  sharingtest::TestWindows secret;
  // A copy of the test program under another name makes its windows belong to a different
  // application. The private list then covers this window but not Alpha and Beta.
  const std::string program = sharingtest::CopyOfTestProgram("PrivateApp");
  ASSERT_FALSE(program.empty());
  ASSERT_TRUE(
      secret.Start({sharingtest::WindowSpec("icon", "Secret Notes")}, display_.Name(), program));
  // Makes {secret} available to the commands and expectations below. The handle exists only now,
  // after SetUp has filled the map.
  values_["secret"] = std::to_string(secret.Handle(0));
  Do(R"({"do":"set_private","ids":["privateapp"]})");

  Json::Value reply = Do(R"({"do":"change_window","handle":{secret},"sync":true})");
  // The synchronous call returns although it is refused, and neither the presence state nor the
  // grabber has changed.
  EXPECT_EQ(reply["presence_count"].asUInt(), 0u);
  ExpectJson(reply["grabber"],
             R"({"mode":"Desktop","screen":0,"area":-1,"window":-1,"follow":false})");
  Json::Value seen = Observe();
  ExpectJson(seen["signals"], "[]");
  ExpectJson(seen["extras"], "[]");
  const Json::Value& logs = seen["logs"];
  const std::string refusal = "SharedResourceManager: refused to share window " +
                              values_["secret"] + " of an application kept private";
  EXPECT_NE(std::find(logs.begin(), logs.end(), Json::Value(refusal)), logs.end());

  // Another application's window is shared as ever, and only its switch is counted.
  reply = Do(R"({"do":"change_window","handle":{beta},"sync":true})");
  EXPECT_EQ(reply["grabber"]["mode"].asString(), "Window");
  const std::vector<Json::Value> statistics = Messages("send_statistics", 1);
  // The total since the start is 1, so the refused window left no statistic behind.
  ASSERT_EQ(statistics.size(), 1u);
  EXPECT_EQ(statistics[0]["data"]["type"].asString(), "shared_window_changed");
}

TEST_F(SharingModelTest, StartsOnceAndRunsNothingAfterStopping) {
  EXPECT_FALSE(Do(R"({"do":"start"})")["result"].asBool());
  Do(R"({"do":"stop_worker"})");
  // Stopping a second time has to return as well; a hang would show up as a failed request.
  Do(R"({"do":"stop_worker"})");
  Do(R"({"do":"change_screen","index":1})");
  // Without a worker a synchronous call returns instead of waiting for ever.
  const Json::Value reply = Do(R"({"do":"change_screen","index":1,"sync":true})");
  ExpectJson(reply["grabber"],
             R"({"mode":"Desktop","screen":0,"area":-1,"window":-1,"follow":false})");
  // Observe cannot be used here. Its barrier waits for an answer from the worker, which no longer
  // runs, and would take the full 60 seconds.
  EXPECT_EQ(core_.OfType("send_statistics").size(), 0u);
}

// Edges that need no display: a grabber manager whose answers the test sets.
class SharingModelEdgeTest : public ::testing::Test {
 protected:
  // The model is set up but not started, so each test decides when the worker begins. Neither a
  // presence nor extra shares are attached.
  void SetUp() override {
    grabber_.geometry = sharingtest::ThreeScreens();
    grabber_.mode = GrabMode::kDesktop;
    grabber_.sharedScreen = 0;
    model_.SetShareGrabber(&grabber_);
  }
  // Stops the worker before any member is destroyed, since it uses the grabber. Tests that stop it
  // themselves or never start it are covered too.
  void TearDown() override { model_.StopWorker(); }
  // Looks for a whole line at info level or above; part of a line is not enough.
  bool Logged(const std::string& line) const {
    const std::vector<std::string> lines = log_.AtLeast(kLogInfo);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  testsupport::LogCapture log_;
  sharingtest::ServiceRecorder core_;
  sharingtest::FakeShareGrabber grabber_;
  SharedResourceManager model_;
};

TEST_F(SharingModelEdgeTest, FollowingWithoutAGeometryChangesNothing) {
  grabber_.geometryReadable = false;
  ASSERT_TRUE(model_.Start());
  // Waits for the worker, so the log and the grabber's calls can be checked right away without
  // polling.
  model_.ChangeSharedScreen(-2, true);
  EXPECT_TRUE(Logged("SharedResourceManager: no screen to follow the mouse on"));
  EXPECT_TRUE(grabber_.calls.empty());
  // A screen the geometry does not know goes out with screen id -1; the follow request sent
  // nothing before it.
  model_.ChangeSharedScreen(1, true);
  ASSERT_TRUE(core_.WaitForCount("send_statistics", 1));
  ASSERT_TRUE(core_.WaitForCount("sharing_state_changed", 1));
  EXPECT_EQ(Compact(core_.OfType("send_statistics")[0]),
            Compact(Parse(R"({"type":"send_statistics","data":{
                "type":"shared_screen_changed",
                "data":{"screen_index":1,"session_id":"","screen_id":-1}}})")));
  EXPECT_EQ(core_.OfType("send_statistics").size(), 1u);
  // An explicit choice first ends following and then shares the screen. The list is complete: the
  // failed follow request has left no call in it.
  EXPECT_EQ(grabber_.calls, (std::vector<std::string>{"SetFollowMouse false", "ShareScreen 1"}));
}

TEST_F(SharingModelEdgeTest, SynchronousCallWithoutWorkerReturnsAndRunsLater) {
  model_.StopWorker();  // before Start: nothing to stop
  model_.ChangeSharedScreen(2, true);
  EXPECT_TRUE(Logged(
      "SharedResourceManager: no worker runs, \"change_shared_screen\" is queued without waiting"));
  // The request was accepted but has not run, since no worker exists yet.
  EXPECT_TRUE(grabber_.calls.empty());
  ASSERT_TRUE(model_.Start());
  EXPECT_FALSE(model_.Start());
  // The queued request runs once the worker does.
  ASSERT_TRUE(core_.WaitForCount("send_statistics", 1));
  // Index 2 is the last of the three screens the fake knows, so its id is found. The request made
  // before Start was kept and carried out with its original index.
  EXPECT_EQ(Compact(core_.OfType("send_statistics")[0]),
            Compact(Parse(R"({"type":"send_statistics","data":{
                "type":"shared_screen_changed",
                "data":{"screen_index":2,"session_id":"","screen_id":2}}})")));
}

#include "sharing-model-test.moc"
