// Sequences of the input token in both input modes, with the local user taking part, and with
// timeouts shortened (the hold timeout through its setting, the others through the seam).

#include <cstdlib>

#include <gtest/gtest.h>

#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/input/input-message-ipc-server.h"
#include "input-test-support.h"
#include "support/signal-recorder.h"

using namespace inputtest;
using namespace std::chrono_literals;

namespace {

// Drives the server by direct calls, with no pipe and no X server: Remote and Local feed events
// in, the recording handler shows what would be injected, and the signal recorder shows who holds
// the token. Token "0" is the local user, "A" and "B" are participants.
class InputTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The local user's position must not come from whatever display the test runs beside.
    if (const char* display = std::getenv("DISPLAY")) savedDisplay_ = display;
    unsetenv("DISPLAY");
    Json::Value record;
    record["configuration_type"] = "input";
    record["configuration_key"] = "synchronized_mode_timeout";
    record["configuration_value"] = 150;
    // ConfigManager is a singleton, so this value outlasts the test; the other timeouts belong to
    // this server_.
    ConfigManager::Instance()->ApplySetting(record);
    handler_.Init(nullptr);
    ASSERT_TRUE(server_.Init(DesktopChangeObserver::Instance(), &handler_, &appServer_));
    server_.SetTimeoutsForTesting(/*move*/ 60, /*release*/ 120, /*force*/ 200);
    const DesktopGeometry geometry = PrimaryOnTheRight();
    // Sharing the right monitor fixes the numbers expected below: a participant's (0, 0) becomes
    // 1920 0, and (1, 1) becomes 1920 + 1280 = 3200 and 1024, on a 3200 x 1080 desktop.
    handler_.SetSharedResource(geometry, geometry.screens[1]);
    server_.UpdateMetrics(geometry, geometry.screens[1]);
    // The participants the core announced.
    for (const char* token : {"A", "B"}) {
      Json::Value participant = Parse(R"({"type":"add_remote_user","privileges":""})");
      participant["session_token"] = token;
      emit appServer_.AddRemoteUserSignal(participant);
    }
    // Connected last, so signals emitted earlier in the set-up are not among the recorded lines.
    recorder_.RecordEverySignal(&server_);
  }
  void TearDown() override {
    // The workers stop while the members they use still exist, the server's before that of the
    // handler it was given.
    server_.StopWorker();
    handler_.StopWorker();
    if (!savedDisplay_.empty()) setenv("DISPLAY", savedDisplay_.c_str(), 1);
  }

  void Remote(const std::string& token, const std::string& json) {
    Json::Value event = Parse(json);
    event["session_token"] = token;
    server_.HandleInputEvent(event);
  }
  // The verdict goes both ways: it carries the question in and the answer out. An event the server
  // leaves unanswered returns the question itself, so "default" means the event is not held back.
  // The thread id 77 comes back in the "begin 77" and "end 77" lines.
  std::string Local(const std::string& json, const std::string& question = "default") {
    std::string verdict = question;
    Json::Value event = Parse(json);
    event["session_token"] = "0";
    event["thread_id"] = 77;
    server_.HandleLocalUserEvent(event, &verdict);
    return verdict;
  }
  // Returns everything recorded since the last Clear, not since the last call. EXPECT is used
  // because ASSERT cannot stand in a function that returns a value.
  std::vector<std::string> Calls() {
    EXPECT_TRUE(handler_.Drain());
    return handler_.Calls();
  }
  bool WaitForSignal(const std::string& line) {
    return recorder_.WaitFor(QString::fromStdString(line), 10s);
  }

  std::string savedDisplay_;
  // Declared before the handler and the servers, so the application and the meta types are ready
  // when those are constructed, and app_ is destroyed after them.
  ScopedApplication app_;
  RecordingInputHandler handler_;
  ApplicationIPCServer appServer_;
  InputMessageIPCServer server_;
  testsupport::SignalRecorder recorder_;
};

// The modifiers on releases the server makes up itself. A participant's own release without
// modifiers is recorded with null instead.
const char* const kAllUp =
    R"({"command":false,"control":false,"function":false,"option":false,"shift":false})";

// B's first press leaves no line because A has just clicked. Once the token is free the same press
// goes through, and the signal still names A as the previous holder.
TEST_F(InputTokenTest, SynchronizedAReleaseBlocksBUntilTheTokenTimesOut) {
  server_.InputMode("synchronized");
  Remote("A", R"({"type":"mousedown","btn":1,"x":0,"y":0})");
  Remote("A", R"({"type":"mouseup","btn":1,"x":0,"y":0})");
  Remote("B", R"({"type":"mousedown","btn":1,"x":1,"y":1})");
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"down 1 3200 1080 1920 0", "up 1 3200 1080 1920 0"}));
  ASSERT_TRUE(WaitForSignal(R"(ChangeInputTokenOwner("","A",false))"));
  handler_.Clear();
  Remote("B", R"({"type":"mousedown","btn":1,"x":1,"y":1})");
  EXPECT_EQ(Calls(), std::vector<std::string>{"down 1 3200 1080 3200 1024"});
  EXPECT_TRUE(WaitForSignal(R"(ChangeInputTokenOwner("B","A",false))"));
}

// The same click as in the test before, but B does not wait for the token to be freed: the move in
// between is what lets the press through.
TEST_F(InputTokenTest, SynchronizedMovingHolderAfterAClickIsTakenOverByAPress) {
  server_.InputMode("synchronized");
  Remote("A", R"({"type":"mousedown","btn":1,"x":0,"y":0})");
  Remote("A", R"({"type":"mouseup","btn":1,"x":0,"y":0})");
  Remote("A", R"({"type":"mousemove","x":0.5,"y":0.5})");
  ASSERT_TRUE(WaitForSignal(R"(ChangeInputTokenOwner("A","",true))"));
  // A's move after the click left the release flag cleared: B may take the token.
  Remote("B", R"({"type":"mousedown","btn":1,"x":1,"y":1})");
  EXPECT_TRUE(WaitForSignal(R"(ChangeInputTokenOwner("B","A",false))"));
}

TEST_F(InputTokenTest, SynchronizedHeldKeyIsReleasedWhenTheForceTimerEnds) {
  server_.InputMode("synchronized");
  Remote("A", R"({"type":"keydown","key":65,"modifiers_json":{"shift":true}})");
  // A never sends the keyup. Calls drains only what is already queued, so the test first waits for
  // the token to be freed; otherwise it could see the keydown alone.
  ASSERT_TRUE(WaitForSignal(R"(ChangeInputTokenOwner("","A",false))"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{R"(keydown 65 {"shift":true})",
                                               std::string("keyup 65 ") + kAllUp}));
}

// A key event has no position of its own. B's dropped move to (1, 1) supplies it, so "move 3200
// 1080 3200 1024" has to come before the keydown, or the key would go where A left the pointer.
TEST_F(InputTokenTest, SynchronizedKeyTakeOverFirstMovesToTheNewHoldersPointer) {
  server_.InputMode("synchronized");
  Remote("A", R"({"type":"mousemove","x":0,"y":0})");
  Remote("B", R"({"type":"mousemove","x":1,"y":1})");  // dropped, but remembered
  Remote("B", R"({"type":"keydown","key":66})");
  Remote("B", R"({"type":"keyup","key":66})");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"move 3200 1080 1920 0", "move 3200 1080 3200 1024",
                                               "keydown 66 null", "keyup 66 null"}));
}

TEST_F(InputTokenTest, TokenModeLocalClickTakesOverAndTheTokenGoesBack) {
  server_.InputMode("token");
  emit appServer_.ChangeInputTokenOwnerSignal("A", false);
  Remote("A", R"({"type":"keydown","key":65})");
  EXPECT_EQ(Local(R"({"type":"mousedown","btn":1,"x":10,"y":20})"), "ignore");
  // A's held key is released before the local press is replayed, so the two do not mix. The cursor
  // goes to the local user's remembered position, 0 0 here, and not to the 10 20 of the click.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "keydown 65 null", "begin 77", std::string("keyup 65 ") + kAllUp,
                         "cursor local_user 0 0", "local mousedown", "end 77"}));
  // Until the replay's end notice, the local user's events are swallowed.
  EXPECT_EQ(Local(R"({"type":"mouseup","btn":1,"x":10,"y":20})"), "ignore");
  // The recording handler just writes "end 77" down and sends no notice back, so the test gives it
  // by hand.
  server_.FakeEventEnded();
  EXPECT_EQ(Local(R"({"type":"keydown","key":70})"), "default");
  EXPECT_EQ(Local(R"({"type":"keyup","key":70})"), "default");
  EXPECT_EQ(Local("{}", "local_user_has_token"), "yes");
  // Resting after the click: the token goes back to A when the hold timeout ends.
  EXPECT_TRUE(WaitForSignal(R"(ChangeInputTokenOwner("A","0",false))"));
  EXPECT_EQ(Local("{}", "local_user_has_token"), "no");
  // A participant holds the token: local moves only move the cursor widget.
  EXPECT_EQ(Local(R"({"type":"mousemove","x":5,"y":5,"offset_x":3,"offset_y":4})"), "mouse_widget");
  // The widget moves by the offsets from the remembered 0 0, giving 3 and 4; the event's x and y
  // of 5 play no part.
  EXPECT_TRUE(WaitForSignal(R"(MovePeerMouse("0",3,4))"));
}

TEST_F(InputTokenTest, TheCoreFreeingTheLocalUsersTokenReleasesItsKeysAsLocalInput) {
  server_.InputMode("token");
  recorder_.Clear();
  EXPECT_EQ(Local(R"({"type":"keydown","key":65})"), "ignore");
  server_.FakeEventEnded();
  emit appServer_.ChangeInputTokenOwnerSignal("", false);
  // The made-up release appears as "local keyup", after the replay has ended, and not as the
  // "keyup 65" that a participant's held key would get.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"begin 77", "cursor local_user 0 0", "local keydown",
                                               "end 77", "local keyup"}));
  EXPECT_TRUE(WaitForSignal(R"(ChangeInputTokenOwner("","",false))"));
}

// No further event follows the move, so the second signal can come only from a timeout.
TEST_F(InputTokenTest, SynchronizedLocalMoveTakesTheFreeTokenForTheMoveTimeout) {
  server_.InputMode("synchronized");
  EXPECT_EQ(Local(R"({"type":"mousemove","x":1,"y":2})"), "ignore");
  ASSERT_TRUE(WaitForSignal(R"(ChangeInputTokenOwner("0","",true))"));
  EXPECT_TRUE(WaitForSignal(R"(ChangeInputTokenOwner("","0",false))"));
}

// Local positions are desktop pixels and reach Draw unchanged, unlike a participant's fractions;
// 100,200 lies on the shared right monitor.
TEST_F(InputTokenTest, HostDrawingIncludesTheHostInsideTheSharedArea) {
  server_.InputMode("synchronized");
  server_.HostInteractionChanged(Parse(R"({"type":"draw","include_host":true})"));
  EXPECT_EQ(Local(R"({"type":"mousedown","btn":1,"x":100,"y":200})"), "draw");
  EXPECT_EQ(Local(R"({"type":"mousemove","x":110,"y":210})"), "draw");
  EXPECT_EQ(Local(R"({"type":"mouseup","btn":1,"x":110,"y":210})"), "draw");
  EXPECT_EQ(
      Local(
          R"({"type":"mousedown","btn":3,"x":100,"y":200,"modifiers":{"shift":{"down":true},"control":{"down":true}}})"),
      "draw");
  // Key 27 is swallowed and asks to leave the mode, but the grab lasts until the interaction
  // really changes below.
  EXPECT_EQ(Local(R"({"type":"keydown","key":27})"), "ignore");
  // Leaving draw mode while grabbing lets the pointer go, once.
  server_.HostInteractionChanged(Parse(R"({"type":"control"})"));
  DeliverPostedEvents();
  QStringList drawing;
  for (const QString& line : recorder_.Lines()) {
    // Pointer and token signals are left out because timers can add them at varying points; the
    // drawing signals must match in exact order.
    if (!line.startsWith("MovePeerMouse") && !line.startsWith("ChangeInputTokenOwner"))
      drawing << line;
  }
  // The press gives the first Draw and the grab, the move the second Draw, the release
  // StopDrawing. The press of button 3 with shift and control gives both eraser lines.
  EXPECT_EQ(drawing.join("\n").toStdString(),
            "Draw(\"0\",100,200)\nDrawGrabInput(true)\nDraw(\"0\",110,210)\nStopDrawing(\"0\")\n"
            "EraseAllDrawings()\nShowEraser(\"0\",true)\nEscapeCurrentInteractionMode()\n"
            "DrawGrabInput(false)");
  EXPECT_TRUE(handler_.Drain());
}

}  // namespace
