// The global hooks, the local user's observer and the global shortcuts on a real X server, with
// xdotool playing the local user.

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/platform/x11/desktop-geometry.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/input/global-input-hook-linux.h"
#include "gui/input/injection-ledger.h"
#include "gui/input/input-handler-linux.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/input/local-user-input-observer-linux.h"
#include "gui/input/shortcuts-manager.h"
#include "support/xev.h"
#include "input-test-support.h"
#include "support/signal-recorder.h"
#include "support/wait-for.h"

using namespace inputtest;
using namespace std::chrono_literals;

namespace {

// A client that writes what it is offered into a log shared with the other clients.
class RecordingClient : public GlobalInputHookClient {
 public:
  RecordingClient(std::string name, std::mutex* mutex, std::vector<std::string>* log)
      : name_(std::move(name)), mutex_(mutex), log_(log) {}
  bool swallow = false;
  bool OnKeyboardHookEvent(const HookKeyRecord& record) override {
    Write(std::string(record.press ? " key press " : " key release ") +
          std::to_string(record.keysym));
    return swallow;
  }
  bool OnMouseHookEvent(const HookMouseRecord& record) override {
    if (record.kind != HookMouseRecord::Kind::kMove) {
      Write(" button " + std::to_string(record.button));
    }
    return false;
  }
  void OnHookThreadMessage(uint32_t message) override {
    Write(" message " + std::to_string(message));
  }

 private:
  void Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(*mutex_);
    log_->push_back(name_ + line);
  }
  std::string name_;
  std::mutex* mutex_;
  std::vector<std::string>* log_;
};

class HookTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start(
        {.monitors = {QRect(0, 0, 800, 600)}, .windowManager = false, .exportDisplay = true}));
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  bool WaitForLine(const std::string& line) {
    return testsupport::WaitFor([&] {
      for (const std::string& l : Log()) {
        if (l == line) return true;
      }
      return false;
    });
  }
  PrivateDisplay display_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(HookTableTest, ClientsAreAskedInRankOrderByTheirInterests) {
  GlobalInputHookLinux& hooks = GlobalInputHookLinux::Instance();
  RecordingClient late("late", &mutex_, &log_);
  RecordingClient first("first", &mutex_, &log_);
  RecordingClient mouse("mouse", &mutex_, &log_);
  ASSERT_TRUE(hooks.Attach(&late, 1, true, false));
  ASSERT_TRUE(hooks.Attach(&first, 5, true, true));
  ASSERT_TRUE(hooks.Attach(&first, 0, true, false));  // again: the rank and interests replaced
  ASSERT_TRUE(hooks.Attach(&mouse, 0, false, true));
  display_.Run("xdotool key a click 1");
  ASSERT_TRUE(WaitForLine("mouse button 1"));
  ASSERT_TRUE(WaitForLine("late key release 97"));
  const std::vector<std::string> keys = {"first key press 97",   "late key press 97",
                                         "first key release 97", "late key release 97",
                                         "mouse button 1",       "mouse button 1"};
  std::vector<std::string> log = Log();
  std::erase_if(log, [](const std::string& l) { return l.find("message") != std::string::npos; });
  EXPECT_EQ(log, keys);

  // A thread message reaches every client, whatever its interests; one to another thread id
  // is refused.
  log_.clear();
  EXPECT_FALSE(hooks.PostThreadMessage(hooks.HookThreadId() + 1, 7));
  ASSERT_TRUE(hooks.PostThreadMessage(hooks.HookThreadId(), 1024));
  ASSERT_TRUE(WaitForLine("mouse message 1024"));
  EXPECT_EQ(Log(), (std::vector<std::string>{"first message 1024", "mouse message 1024",
                                             "late message 1024"}));
  // A swallowing client stops the others from hearing of the key.
  log_.clear();
  first.swallow = true;
  display_.Run("xdotool key b");
  ASSERT_TRUE(WaitForLine("first key release 98"));
  EXPECT_EQ(Log(), (std::vector<std::string>{"first key press 98", "first key release 98"}));
  hooks.Detach(&late);
  hooks.Detach(&first);
  hooks.Detach(&mouse);
  EXPECT_EQ(hooks.HookThreadId(), 0u);
}

// The whole local side: hooks, observer, shortcuts, the pipe server's verdicts and the replay.
class LocalUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1024, 768)},
                                .windowManager = windowManager_,
                                .exportDisplay = true}));
    Json::Value hold;
    hold["configuration_type"] = "input";
    hold["configuration_key"] = "synchronized_mode_timeout";
    hold["configuration_value"] = 300;
    ConfigManager::Instance()->ApplySetting(hold);
    DesktopGeometry geometry;
    ASSERT_TRUE(ReadDesktopGeometry(&geometry));
    handler_.Init(nullptr);
    ASSERT_TRUE(server_.Init(DesktopChangeObserver::Instance(), &handler_, &appServer_));
    handler_.SetSharedResource(geometry, geometry.screens[0]);
    server_.UpdateMetrics(geometry, geometry.screens[0]);
    emit appServer_.AddRemoteUserSignal(
        Parse(R"({"type":"add_remote_user","privileges":"","session_token":"A"})"));
    observer_ = LocalUserInputObserverLinux::Instance();
    observer_->SetInputMessageServer(&server_);
    recorder_.RecordEverySignal(&server_);
    shortcuts_.RecordEverySignal(ShortcutsManager::Instance());
  }
  void TearDown() override {
    LocalUserInputObserverLinux::DeleteInstance();
    server_.StopWorker();
    handler_.StopWorker();
  }
  void Remote(const std::string& json) {
    Json::Value event = Parse(json);
    event["session_token"] = "A";
    server_.HandleInputEvent(event);
  }
  // The observer attaches on its own thread: the hooks can already run (and drop the keys
  // meant for it) before it is among their clients.
  bool WaitForHooks() {
    return testsupport::WaitFor(
        [this] { return GlobalInputHookLinux::Instance().IsAttached(observer_); });
  }

  bool windowManager_ = false;
  PrivateDisplay display_;
  ScopedApplication app_;
  InputHandlerLinux handler_;
  ApplicationIPCServer appServer_;
  InputMessageIPCServer server_;
  LocalUserInputObserverLinux* observer_ = nullptr;
  testsupport::SignalRecorder recorder_;
  testsupport::SignalRecorder shortcuts_;
};

TEST_F(LocalUserTest, TheLocalUserTakesTheTokenBackAndReplayedInputIsNotTheirs) {
  server_.InputMode("token");
  emit appServer_.ChangeInputTokenOwnerSignal("A", false);
  ASSERT_TRUE(observer_->Start());
  EXPECT_FALSE(observer_->Start());
  ASSERT_TRUE(WaitForHooks());
  // The participant's replayed moves and clicks are ours: they take nothing from A.
  InjectionLedger& ledger = InjectionLedger::Instance();
  const uint64_t before = ledger.Recorded();
  Remote(R"({"type":"mousemove","x":0.5,"y":0.5})");
  Remote(R"({"type":"mousedown","btn":1,"x":0.5,"y":0.5})");
  Remote(R"({"type":"mouseup","btn":1,"x":0.5,"y":0.5})");
  // Replayed (a move, then a move and a button twice) and seen by the hooks, or expired.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return ledger.Recorded() >= before + 5 && ledger.Pending() == 0; }));
  recorder_.Clear();
  display_.Run("xdotool click 1");
  ASSERT_TRUE(recorder_.WaitFor(R"(ChangeInputTokenOwner("0","A",false))", 10s));
  for (const QString& line : recorder_.Lines()) {
    EXPECT_FALSE(line.startsWith("ChangeInputTokenOwner(\"0\",\"A\",true)")) << line.toStdString();
  }
  EXPECT_TRUE(observer_->Stop());
  EXPECT_FALSE(observer_->Stop());
}

TEST_F(LocalUserTest, AGlobalShortcutIsSwallowedWhileTheSameKeysReplayedReachTheFocus) {
  Xev xev;
  ASSERT_TRUE(xev.Start(display_, 0, 0, 400, 300));
  display_.Run("xdotool mousemove 100 100");
  Json::Value record;
  record["configuration_type"] = "shortcuts";
  record["configuration_key"] = "session_bar";
  record["configuration_value"] = Parse(R"({"portable_text":"Alt+H","enabled":true})");
  ConfigManager::Instance()->ApplySetting(record);
  server_.InputMode("synchronized");
  ASSERT_TRUE(observer_->Start());
  ASSERT_TRUE(WaitForHooks());
  ShortcutsManager::Instance()->ShortcutsHasChanged("session_bar");
  ASSERT_TRUE(shortcuts_.WaitFor(
      R"(Shortcut({"enabled":true,"event":"changed","type":"session_bar"}))", 10s));
  GlobalInputHookLinux& hooks = GlobalInputHookLinux::Instance();
  ASSERT_TRUE(testsupport::WaitFor([&] { return hooks.GrabsApplied() == hooks.GrabsRequested(); }));

  display_.Run("xdotool key alt+h");
  ASSERT_TRUE(shortcuts_.WaitFor(
      R"(Shortcut({"event":"detected","hook":"host_hook","type":"session_bar"}))", 10s));
  // The local user's keys took the token; once it is free again, the same keys replayed for a
  // participant are ours: they reach xev.
  ASSERT_TRUE(recorder_.WaitFor(R"(ChangeInputTokenOwner("","0",false))", 10s));
  Remote(R"({"type":"keydown","key":18})");
  Remote(R"({"type":"keydown","key":72})");
  Remote(R"({"type":"keyup","key":72})");
  Remote(R"({"type":"keyup","key":18})");
  ASSERT_TRUE(xev.WaitFor("KeyRelease event", 2)) << xev.Output();
  EXPECT_EQ(xev.Count("(keysym 0x68, h)"), 2) << xev.Output();
  // xdotool's own Alt press reached xev (its release came while the shortcut held the
  // keyboard); its H never did.
  EXPECT_EQ(xev.Count("KeyPress event"), 3) << xev.Output();
}

// A combination is announced once per press, also after a grabbed combination whose modifiers
// were let go before its key: those releases reach the hooks only through the grab, and a
// modifier missed there made the next combination come from the raw stream as well.
// With or without a window manager: the server sends raw key events to the connection that
// grabs the keyboard only without one.
class ShortcutOnceTest : public LocalUserTest, public ::testing::WithParamInterface<bool> {
 protected:
  ShortcutOnceTest() { windowManager_ = GetParam(); }
};

TEST_P(ShortcutOnceTest, EachPressOfAShortcutIsAnnouncedOnce) {
  for (const auto& [key, text] : {std::pair{"no_control_input_mode", "Ctrl+Alt+N"},
                                  {"audio_state", "Alt+M"}, {"session_bar", "Alt+H"}}) {
    Json::Value record;
    record["configuration_type"] = "shortcuts";
    record["configuration_key"] = key;
    record["configuration_value"]["portable_text"] = text;
    record["configuration_value"]["enabled"] = true;
    ConfigManager::Instance()->ApplySetting(record);
  }
  server_.InputMode("synchronized");
  ASSERT_TRUE(observer_->Start());
  ASSERT_TRUE(WaitForHooks());
  for (const char* key : {"no_control_input_mode", "audio_state", "session_bar"}) {
    ShortcutsManager::Instance()->ShortcutsHasChanged(key);
  }
  GlobalInputHookLinux& hooks = GlobalInputHookLinux::Instance();
  ASSERT_TRUE(testsupport::WaitFor([&] { return hooks.GrabsApplied() == hooks.GrabsRequested(); }));
  shortcuts_.Clear();

  // Alt+H last: the hook thread announces in order, so every earlier announcement is in by then.
  display_.Run("xdotool keydown ctrl+alt+n keyup ctrl keyup alt keyup n key alt+m "
               "keydown alt keydown m keyup alt keyup m key alt+m key alt+h");
  const auto announced = [](const char* type) {
    return QString(R"(Shortcut({"event":"detected","hook":"host_hook","type":"%1"}))").arg(type);
  };
  ASSERT_TRUE(shortcuts_.WaitFor(announced("session_bar"), 10s))
      << shortcuts_.Lines().join("\n").toStdString();
  const QStringList lines = shortcuts_.Lines();
  EXPECT_EQ(lines.count(announced("no_control_input_mode")), 1) << lines.join("\n").toStdString();
  EXPECT_EQ(lines.count(announced("audio_state")), 3) << lines.join("\n").toStdString();
  EXPECT_EQ(lines.count(announced("session_bar")), 1) << lines.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, ShortcutOnceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WindowManager" : "Bare";
                         });

}  // namespace
