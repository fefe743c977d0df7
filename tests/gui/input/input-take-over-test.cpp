// The local user taking the token back from a participant on a real X server, xdotool playing
// the local user and the participant's events coming through the input pipe: where the pointer
// is afterwards, and where the click that took the token lands.

#include <atomic>
#include <cstdio>
#include <mutex>

#include <gtest/gtest.h>

#include <QPoint>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/platform/x11/desktop-geometry.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/input/global-input-hook-linux.h"
#include "gui/input/injection-ledger.h"
#include "gui/input/input-handler-linux.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/input/local-user-input-observer-linux.h"
#include "input-test-support.h"
#include "support/signal-recorder.h"
#include "support/wait-for.h"
#include "support/xev.h"

using namespace inputtest;
using namespace std::chrono_literals;

namespace {

const char* const kAddAnn =
    R"({"type":"add_remote_user","username":"Ann","color":"#f00","privileges":"","inputToken":false,"session_token":"A","connection_type":"native"})";

// Where the local user left the pointer before the participant took over, and where the
// participant's move puts it: (0.25, 0.25) of the 1024 x 768 screen, inside xev's window.
const QPoint kLocal(700, 600);
const QPoint kParticipant(256, 192);

std::string Text(const QPoint& p) {
  return std::to_string(p.x()) + " " + std::to_string(p.y());
}

// What the hook thread sees before the local user's observer judges it: the ends of the replay
// brackets, and where the last pointer move put the pointer.
class HookWatch : public GlobalInputHookClient {
 public:
  std::atomic<int> ends{0};
  bool OnKeyboardHookEvent(const HookKeyRecord&) override { return false; }
  bool OnMouseHookEvent(const HookMouseRecord& record) override {
    if (record.kind == HookMouseRecord::Kind::kMove) {
      std::lock_guard<std::mutex> lock(mutex_);
      moved_ = QPoint(record.x, record.y);
    }
    return false;
  }
  void OnHookThreadMessage(uint32_t message) override {
    if (message == GlobalInputHookLinux::kEndFakeEvent) ++ends;
  }
  QPoint Moved() {
    std::lock_guard<std::mutex> lock(mutex_);
    return moved_;
  }

 private:
  std::mutex mutex_;
  QPoint moved_{-1, -1};
};

class TakeOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start(
        {.monitors = {QRect(0, 0, 1024, 768)}, .windowManager = false, .exportDisplay = true}));
    DesktopGeometry geometry;
    ASSERT_TRUE(ReadDesktopGeometry(&geometry));
    handler_.Init(nullptr);
    ASSERT_TRUE(server_.Init(DesktopChangeObserver::Instance(), &handler_, &appServer_));
    handler_.SetSharedResource(geometry, geometry.screens[0]);
    server_.UpdateMetrics(geometry, geometry.screens[0]);
    emit appServer_.AddRemoteUserSignal(Parse(kAddAnn));
    server_.InputMode("token");
    server_.Start(kInputMessagePipe, {});
    recorder_.RecordEverySignal(&server_);
    observer_ = LocalUserInputObserverLinux::Instance();
    observer_->SetInputMessageServer(&server_);
  }
  void TearDown() override {
    GlobalInputHookLinux::Instance().Detach(&hooks_);
    LocalUserInputObserverLinux::DeleteInstance();
    server_.Stop();
    server_.StopWorker();
    handler_.StopWorker();
  }

  QPoint Pointer() {
    int x = -1, y = -1;
    std::sscanf(display_.Run("xdotool getmouselocation").c_str(), "x:%d y:%d", &x, &y);
    return QPoint(x, y);
  }
  bool WaitForPointer(const QPoint& p) {
    return testsupport::WaitFor([&] { return Pointer() == p; }, 10s, 20ms);
  }

  // The local user leaves the pointer at kLocal and the watch starts, as the input controller
  // starts it.
  void WatchStarts() {
    display_.Run("xdotool mousemove " + Text(kLocal));
    ASSERT_TRUE(observer_->Start());
    ASSERT_TRUE(testsupport::WaitFor(
        [this] { return GlobalInputHookLinux::Instance().IsAttached(observer_); }));
    // Before the observer: it sees every record.
    ASSERT_TRUE(GlobalInputHookLinux::Instance().Attach(&hooks_, -1, false, true));
    server_.EmitLocalCursorPosition();
  }
  // Then participant A gets the token and moves the pointer to kParticipant, and the hooks have
  // taken that move for ours.
  void ParticipantDrives() {
    WatchStarts();
    if (HasFatalFailure()) return;
    emit appServer_.ChangeInputTokenOwnerSignal("A", false);
    InjectionLedger& ledger = InjectionLedger::Instance();
    const uint64_t before = ledger.Recorded();
    Json::Value message(Json::objectValue);
    message["type"] = "message_event";
    message["data"] = Parse(R"({"session_token":"A","type":"mousemove","x":0.25,"y":0.25})");
    Json::Value reply;
    ASSERT_EQ(SendPipeRequest(kInputMessagePipe, message, &reply), PipeRequestStatus::kOk);
    ASSERT_EQ(reply["status"].asString(), "ok");
    ASSERT_TRUE(WaitForPointer(kParticipant)) << display_.Run("xdotool getmouselocation");
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return ledger.Recorded() > before && ledger.Pending() == 0; }));
    recorder_.Clear();
  }

  PrivateDisplay display_;
  ScopedApplication app_;
  InputHandlerLinux handler_;
  ApplicationIPCServer appServer_;
  InputMessageIPCServer server_;
  LocalUserInputObserverLinux* observer_ = nullptr;
  HookWatch hooks_;
  testsupport::SignalRecorder recorder_;
};

struct KeyOrWheel {
  const char* name;
  const char* nudge;   // the local user's own move while the participant drives, or none
  const char* action;  // what takes the token
};

void PrintTo(const KeyOrWheel& c, std::ostream* out) {
  *out << c.name;
}

class TakeOverByKeyOrWheelTest : public TakeOverTest,
                                 public ::testing::WithParamInterface<KeyOrWheel> {};

TEST_P(TakeOverByKeyOrWheelTest, ThePointerGoesBackWhereTheLocalUserLeftIt) {
  const KeyOrWheel& c = GetParam();
  ParticipantDrives();
  if (HasFatalFailure()) return;
  QPoint back = kLocal;
  if (*c.nudge) {
    // The pointer moves on the desktop (by what the server's acceleration makes of it); the
    // local user's own pointer, shown by the cursor widget, moves as much from where it was.
    display_.Run(std::string("xdotool ") + c.nudge);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Pointer() != kParticipant; }));
    back += Pointer() - kParticipant;
    ASSERT_TRUE(recorder_.WaitFor(
        QString("MovePeerMouse(\"0\",%1,%2)").arg(back.x()).arg(back.y()), 10s))
        << recorder_.Lines().join("\n").toStdString();
  }
  display_.Run(std::string("xdotool ") + c.action);
  ASSERT_TRUE(recorder_.WaitFor(R"(ChangeInputTokenOwner("0","A",false))", 10s));
  EXPECT_TRUE(WaitForPointer(back)) << display_.Run("xdotool getmouselocation");
}

INSTANTIATE_TEST_SUITE_P(
    Actions, TakeOverByKeyOrWheelTest,
    ::testing::Values(KeyOrWheel{"Key", "", "key a"}, KeyOrWheel{"Wheel", "", "click 4"},
                      KeyOrWheel{"KeyAfterALocalMove", "mousemove_relative -- 10 -20", "key a"}),
    [](const ::testing::TestParamInfo<KeyOrWheel>& info) { return info.param.name; });

// "root:(x,y)" of the last event of that kind xev printed.
std::string RootOfLast(const std::string& out, const std::string& kind) {
  const size_t event = out.rfind(kind);
  if (event == std::string::npos) return "none";
  const size_t root = out.find("root:(", event);
  if (root == std::string::npos) return "none";
  return out.substr(root, out.find(')', root) + 1 - root);
}

// The click that takes the token was already delivered where the participant left the pointer:
// its release comes at the same place, and only then is the pointer put back.
TEST_F(TakeOverTest, AClickThatTakesTheTokenPressesAndReleasesAtOnePlace) {
  Xev xev;
  ASSERT_TRUE(xev.Start(display_, 100, 100, 400, 300));
  ParticipantDrives();
  if (HasFatalFailure()) return;
  display_.Run("xdotool mousedown 1");
  ASSERT_TRUE(recorder_.WaitFor(R"(ChangeInputTokenOwner("0","A",false))", 10s));
  // The replay of the press is over: whatever the take-over does to the pointer is done.
  ASSERT_TRUE(testsupport::WaitFor([&] { return hooks_.ends.load() >= 1; }));
  display_.Run("xdotool mouseup 1");
  ASSERT_TRUE(xev.WaitFor("ButtonRelease event", 1));
  const std::string out = xev.Output();
  const std::string at = "root:(" + std::to_string(kParticipant.x()) + "," +
                         std::to_string(kParticipant.y()) + ")";
  EXPECT_EQ(xev.Count("ButtonPress event"), 1) << out;
  EXPECT_EQ(RootOfLast(out, "ButtonPress event"), at) << out;
  EXPECT_EQ(RootOfLast(out, "ButtonRelease event"), at) << out;
  EXPECT_TRUE(WaitForPointer(kLocal)) << display_.Run("xdotool getmouselocation");
}

// Nobody holds the token: the local user's move takes it, and was observed, not swallowed. The
// pointer stays where that move put it. (xdotool's relative move is device input, as a mouse's
// is; its absolute move is a warp, which no hook sees.)
TEST_F(TakeOverTest, AMoveThatTakesAFreeTokenLeavesThePointerWhereItWent) {
  WatchStarts();
  if (HasFatalFailure()) return;
  display_.Run("xdotool mousemove_relative -- -40 -20");
  ASSERT_TRUE(recorder_.WaitFor(R"(ChangeInputTokenOwner("0","",true))", 10s))
      << recorder_.Lines().join("\n").toStdString();
  ASSERT_TRUE(testsupport::WaitFor([&] { return hooks_.ends.load() >= 1; }));
  const QPoint moved = hooks_.Moved();
  ASSERT_NE(moved, kLocal);
  EXPECT_EQ(Pointer(), moved) << display_.Run("xdotool getmouselocation") << " moved to "
                              << moved.x() << "," << moved.y();
}

}  // namespace
