// What the windows manager carries into its windows and out of them: the input filter by the
// presenter's restriction, the viewer's mode, what is held and whether this user is steered; the
// keyboard of the active window; focus losses; cursors, spotlights, drawings and pointer pictures;
// and the viewer's real pointer input on a window reaching the core stand-in's session pipe.
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command-sender.h"
#include "common/session/session-command.h"
#include "gui/viewer/native-client-input-observer.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-view.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"
#include "share-window-test-support.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

namespace sharetest {
namespace {

// Fixture for tests in which the manager's commands end in a vector instead of a pipe. An input
// emitted on a window passes the manager's filter, is wrapped by the encoder and lands in `sent_`,
// where a test reads it straight after the emit.
class RoutingTest : public ShareDisplayTest {
 public:
  void SetUp() override {
    ShareDisplayTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so this
    // override has to look for it before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    encoder_ = std::make_unique<SessionCommandEncoder>(
        [this](const Json::Value& command) { sent_.push_back(command); });
  }
  // The manager holds the encoder by raw pointer, so the windows go first, while the encoder and
  // the vector its callback writes to still exist.
  void TearDown() override { manager_.reset(); }

  // A fresh manager with the window of presenter "abc", active, and nothing sent yet.
  ScreenShareWindow* FreshWindow(const char* restriction, const char* mode,
                                 NativeClientWidget* view = nullptr) {
    // The new manager is built before the assignment destroys the previous one. Window pointers
    // from an earlier call dangle from here on.
    manager_ = std::make_unique<ScreenShareWindows>();
    manager_->SetEncoderAndView(encoder_.get(), view);
    // The restriction is given before the presenter list, so it is already known when the window
    // is opened. With nullptr the call is left out, which is the case of no known restriction.
    if (restriction) manager_->SetShareInfo("abc", Parse(restriction));
    manager_->SetPresenters(Parse(R"([{"session_token":"abc","username":"Ann"}])"));
    ScreenShareWindow* window = manager_->WindowOf("abc");
    // The mode is pasted between two literals without escaping: "draw" becomes {"type":"draw"}. It
    // has to be a plain word.
    window->SetInteractionMode(Parse(std::string(R"({"type":")") + mode + "\"}"));
    // Activation arrives through the event loop, hence the wait. It is an EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    // Opening a window can send commands of its own, such as the picture quality request that the
    // pipe test below finds first. They are dropped so that a test counts its own inputs.
    sent_.clear();
    return window;
  }
  // The inputs sent, as "type interaction-type" (and the button or key).
  std::vector<std::string> TakeInputs() {
    // Turns each recorded input into one short line, so that a table row can list what it expects.
    // A press of button 1 in control mode reads "mousedown control btn1".
    std::vector<std::string> inputs;
    for (const Json::Value& command : sent_) {
      // Other commands are passed over here, yet the clear at the end discards them as well.
      if (command["command"] != "send_screen_input") continue;
      const Json::Value& input = command["payload"]["input"];
      std::string line = input["type"].asString() + " " + input["interaction_mode"]["type"].asString();
      // Reading a missing member of a const value gives null, which asInt turns into 0. Without
      // this test a mouse move would read "mousemove control btn0".
      if (input.isMember("btn")) line += " btn" + std::to_string(input["btn"].asInt());
      if (input.isMember("key")) line += " key" + std::to_string(input["key"].asInt());
      inputs.push_back(line);
    }
    sent_.clear();
    return inputs;
  }

  std::unique_ptr<SessionCommandEncoder> encoder_;
  std::vector<Json::Value> sent_;
  // Declared last and so destroyed first, ahead of the encoder it points to, even when TearDown
  // has not run.
  std::unique_ptr<ScreenShareWindows> manager_;
};

Json::Value Event(const std::string& json) { return Parse(json); }

// restriction x viewer's mode x event x steered x held -> sent, with which mode; spotlight signal.
TEST_F(RoutingTest, FilterTable) {
  const char* down1 = R"({"type":"mousedown","btn":1,"x":0.5,"y":0.5})";
  const char* up1 = R"({"type":"mouseup","btn":1,"x":0.5,"y":0.5})";
  const char* down2 = R"({"type":"mousedown","btn":2,"x":0.5,"y":0.5})";
  const char* down3 = R"({"type":"mousedown","btn":3,"x":0.5,"y":0.5})";
  const char* move = R"({"type":"mousemove","x":0.5,"y":0.5})";
  const char* wheel = R"({"type":"mousewheel","wheel":120,"delta_x":0,"delta_y":120,"x":0.5,"y":0.5})";
  const char* keyDown = R"({"type":"keydown","key":65,"special_key":false,"modifiers_json":null})";
  const char* keyUp = R"({"type":"keyup","key":65,"special_key":false,"modifiers_json":null})";
  const char* keyPress = R"({"type":"keypress","char":97,"modifiers_json":null})";
  const char* focusOut = R"({"type":"focusout"})";
  struct Case {
    const char* name;
    const char* restriction;  // nullptr: none known
    const char* mode;         // the viewer's interaction type
    std::vector<const char*> before;  // sent before the steering is set
    bool steered;
    std::vector<const char*> events;
    std::vector<std::string> sent;
    QStringList spotlights = {};
  };
  // Some rows in words. A spotlight or draw restriction replaces the viewer's own mode in what is
  // sent. Drawing lets buttons 1 and 3 through and drops button 2, the wheel and the keys. While
  // steered, a release goes out if its press did: after key 65 and button 1 went down, the events
  // keyup, mouseup, keyup send two lines, since the first keyup already ended the hold. A focus
  // loss ends the holds too, so the second one in the last row is dropped.
  const Case cases[] = {
      {"control: everything", nullptr, "control", {}, false,
       {down1, up1, move, wheel, keyDown, keyUp, keyPress},
       {"mousedown control btn1", "mouseup control btn1", "mousemove control",
        "mousewheel control", "keydown control key65", "keyup control key65", "keypress control"}},
      {"restriction none", R"({"mode":"none"})", "control", {}, false, {down1, move, keyDown}, {}},
      {"restriction none in draw mode", R"({"mode":"none"})", "draw", {}, false, {down1, move}, {}},
      {"forced", R"({"mode":"control","forced":true})", "control", {}, false, {down1, move}, {}},
      {"spotlight restriction", R"({"mode":"spotlight"})", "control", {}, false,
       {down1, up1, move, wheel, keyDown, keyPress, focusOut},
       {"mousedown spotlight btn1", "mousemove spotlight", "focusout spotlight"},
       {"SpotlightPressed(1)"}},
      {"spotlight while steered: the signal, nothing sent", R"({"mode":"spotlight"})", "control",
       {}, true, {down3, move}, {}, {"SpotlightPressed(3)"}},
      {"the viewer's spotlight mode", nullptr, "spotlight", {}, false, {down1, keyDown},
       {"mousedown spotlight btn1"}, {"SpotlightPressed(1)"}},
      {"draw mode", nullptr, "draw", {}, false,
       {down2, down3, down1, up1, move, wheel, keyDown, keyUp, keyPress},
       {"mousedown draw btn3", "mousedown draw btn1", "mouseup draw btn1", "mousemove draw"}},
      {"draw restriction over the viewer's control", R"({"mode":"draw"})", "control", {}, false,
       {down1}, {"mousedown draw btn1"}},
      {"steered: nothing new starts", nullptr, "control", {}, true,
       {down1, keyDown, keyPress, move, wheel}, {}},
      {"steered: releases of earlier presses go out", nullptr, "control", {keyDown, down1}, true,
       {keyUp, up1, keyUp}, {"keyup control key65", "mouseup control btn1"}},
      {"not steered: a release never pressed goes out", nullptr, "control", {}, false, {keyUp},
       {"keyup control key65"}},
      {"a focus loss with the button held, then another", nullptr, "control", {down1}, false,
       {focusOut, focusOut}, {"focusout control", "focusout control"}},
      {"steered: the focus loss that releases, not the next", nullptr, "control", {down1}, true,
       {focusOut, focusOut}, {"focusout control"}},
  };
  // A new manager per row keeps a key or button held in one row from letting a release through in
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenShareWindow* window = FreshWindow(c.restriction, c.mode);
    testsupport::SignalRecorder recorder;
    recorder.RecordEverySignal(manager_.get());
    // Steering is off while the earlier presses are emitted, because a press made under steering
    // would be dropped and would not count as held.
    manager_->SetSteeredRemotely(false);
    for (const char* event : c.before) emit window->MouseInputSignal(Event(event));
    // The result is thrown away on purpose: the earlier presses are preparation and must not show
    // up among the row's expected lines.
    TakeInputs();
    manager_->SetSteeredRemotely(c.steered);
    for (const char* event : c.events) emit window->MouseInputSignal(Event(event));
    EXPECT_EQ(TakeInputs(), c.sent);
    // The recorder notes all the manager's signals, so the lines are narrowed to the spotlight
    // ones before comparing.
    EXPECT_EQ(recorder.Lines().filter("Spotlight"), c.spotlights);
  }
  // The envelope as a whole.
  ScreenShareWindow* window = FreshWindow(nullptr, "control");
  emit window->MouseInputSignal(Event(down1));
  ASSERT_EQ(sent_.size(), 1u);
  // Comparing the complete text also catches extra members. The share id is expected to be there
  // even when it is empty.
  EXPECT_EQ(WriteCompactJson(sent_[0]),
            R"({"command":"send_screen_input","payload":{"input":{"btn":1,"interaction_mode":{"type":"control"},"type":"mousedown","x":0.5,"y":0.5},"session_token":"abc","share_id":""},"type":"session_command"})");
  // Without an encoder nothing is sent and no spotlight is signalled.
  manager_->SetEncoderAndView(nullptr, nullptr);
  // With an encoder this restriction makes a press both send an input and raise
  // SpotlightPressed(1), as the table shows. The silence below therefore comes from the missing
  // encoder and not from the filter.
  manager_->SetShareInfo("abc", Parse(R"({"mode":"spotlight"})"));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(manager_.get());
  sent_.clear();
  emit window->MouseInputSignal(Event(down1));
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

TEST_F(RoutingTest, MovesCarryTheViewsModifiersAndKeysGoToTheActiveWindow) {
  NativeClientWidget view(nullptr, nullptr);
  ScreenShareWindow* window = FreshWindow(nullptr, "control", &view);
  // The window is one of the view's input sources while it lives.
  const uint64_t native = window->winId();
  EXPECT_TRUE(view.InputObserver()->IsInputSourceWindow(native));
  // The modifiers held in the view are added to mouse moves. The press sent right after the move
  // must not carry them.
  view.OnModifiersJson(Parse(R"({"shift":true})"));
  emit window->MouseInputSignal(Event(R"({"type":"mousemove","x":0.5,"y":0.5})"));
  emit window->MouseInputSignal(Event(R"({"type":"mousedown","btn":1,"x":0.5,"y":0.5})"));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0]["payload"]["input"]["modifiers_json"], Parse(R"({"shift":true})"));
  EXPECT_FALSE(sent_[1]["payload"]["input"].isMember("modifiers_json"));
  sent_.clear();
  // The active screen window takes the key, even one the filter drops.
  EXPECT_TRUE(manager_->ForwardToActiveWindow(Event(R"({"type":"keydown","key":66})")));
  ASSERT_EQ(sent_.size(), 1u);
  manager_->SetShareInfo("abc", Parse(R"({"mode":"none"})"));
  EXPECT_TRUE(manager_->ForwardToActiveWindow(Event(R"({"type":"keydown","key":67})")));
  EXPECT_EQ(sent_.size(), 1u);
  // Another application's window in front: the main view keeps the key.
  QWidget other;
  other.setWindowTitle("other");
  ASSERT_TRUE(toolkittest::WaitExposed(&other));
  ASSERT_TRUE(Xdo("windowactivate --sync " + Id(&other)));
  // Qt learns of the change through its event loop, after the window manager has made it, so the
  // key is forwarded once the old window has seen itself inactive.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window->isActiveWindow(); }));
  EXPECT_FALSE(manager_->ForwardToActiveWindow(Event(R"({"type":"keydown","key":68})")));
  // The manager must go before the local view it points to. Destroying it also has to take the
  // window out of the view's input sources, which the next line checks by the saved id.
  manager_.reset();
  EXPECT_FALSE(view.InputObserver()->IsInputSourceWindow(native));
}

TEST_F(RoutingTest, AFocusLossIsSentWhenAnotherWindowIsActivated) {
  testsupport::LogCapture log;
  manager_ = std::make_unique<ScreenShareWindows>();
  manager_->SetEncoderAndView(encoder_.get(), nullptr);
  manager_->SetPresenters(
      Parse(R"([{"session_token":"a","username":"Al"},{"session_token":"b","username":"Bea"}])"));
  // wmctrl picks a window by a part of its title, so the two user names have to give titles that
  // cannot be mistaken for each other.
  ASSERT_EQ(Run("wmctrl -a \"Al's screen\""), "");
  ASSERT_TRUE(ProcessEventsUntil([&] { return manager_->WindowOf("a")->isActiveWindow(); }));
  emit manager_->WindowOf("a")->MouseInputSignal(Event(R"({"type":"mousedown","btn":1,"x":0,"y":0})"));
  // The press is cleared away, so that the first command to appear afterwards is the one caused by
  // the change of window.
  sent_.clear();
  ASSERT_EQ(Run("wmctrl -a \"Bea's screen\""), "");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !sent_.empty(); }));
  EXPECT_EQ(sent_[0]["payload"]["session_token"], "a");
  // The whole input is compared: a focus loss carries no button and no position. The test sets no
  // mode on this window, and control is what it reports.
  EXPECT_EQ(sent_[0]["payload"]["input"], Parse(R"({"type":"focusout","interaction_mode":{"type":"control"}})"));
  EXPECT_TRUE(log.Has("ScreenShareWindows: window of a inactive", kLogInfo));
  EXPECT_TRUE(log.Has("ScreenShareWindows: window of b active", kLogInfo));
}

TEST_F(RoutingTest, CursorsSpotlightsDrawingsAndPointerPictures) {
  ScreenShareWindow* window = FreshWindow(nullptr, "control");
  manager_->SetSpotlights("abc", {RemoteSpotlight{0.5, 0.5, false}});
  // No window belongs to this token. The call must do no harm and leave the count on abc's overlay
  // at 1.
  manager_->SetSpotlights("nobody", {RemoteSpotlight{0.5, 0.5, false}});
  EXPECT_EQ(window->Overlay()->SpotlightCount(), 1);
  DrawingPoint point;
  point.token = "p";
  point.op = "draw";
  point.x = 0.1;
  point.y = 0.2;
  manager_->SetDrawing("abc", {point}, true);
  EXPECT_EQ(window->Overlay()->LayerTokens(), QStringList({"p"}));
  RemoteCursor cursor;
  cursor.token = "p";
  cursor.name = "Pat";
  manager_->SetCursors("abc", {cursor}, "always_display_cursors", 1920);
  // The reference width reached the overlay: 960 pixels of view for 1920 of the remote screen.
  ASSERT_EQ(window->View()->width(), 960);
  EXPECT_DOUBLE_EQ(window->Overlay()->OverlayScale(), 0.5);
  // Pointer pictures per presenter, kept for windows opened later.
  PointerLook shape;
  shape.picture = QImage(16, 16, QImage::Format_ARGB32);
  // A QImage made from a size starts with undefined pixels, so it is filled before use.
  shape.picture.fill(Qt::green);
  manager_->SetCursorShape("abc", shape);
  // Qt sets this attribute in setCursor and clears it in unsetCursor, so it tells whether the view
  // has a pointer picture of its own.
  EXPECT_TRUE(window->View()->testAttribute(Qt::WA_SetCursor));
  manager_->SetCursorShape("abc", std::nullopt);
  EXPECT_FALSE(window->View()->testAttribute(Qt::WA_SetCursor));
  // Neither def nor ghi has a window yet. The picture of def must wait for its window, while the
  // one of ghi is withdrawn before the window opens and must not come back with it.
  manager_->SetCursorShape("def", shape);
  manager_->SetCursorShape("ghi", shape);
  manager_->SetCursorShape("ghi", std::nullopt);
  manager_->SetPresenters(Parse(R"([{"session_token":"def"},{"session_token":"ghi"}])"));
  EXPECT_TRUE(manager_->WindowOf("def")->View()->testAttribute(Qt::WA_SetCursor));
  EXPECT_FALSE(manager_->WindowOf("ghi")->View()->testAttribute(Qt::WA_SetCursor));
}

// Real pointer input on a window, through the session command sender to the core stand-in's
// session pipe, which records every envelope.
TEST_F(RoutingTest, PointerInputReachesTheSessionPipe) {
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start());
  SessionCommandSender sender;
  sender.Start();
  // This local encoder hands its commands to the sender, so nothing of this test reaches the
  // fixture's `sent_`.
  SessionCommandEncoder encoder([&](const Json::Value& command) { sender.Send(command); });
  manager_ = std::make_unique<ScreenShareWindows>();
  manager_->SetEncoderAndView(&encoder, nullptr);
  manager_->SetPresenters(Parse(R"([{"session_token":"abc","username":"Ann"}])"));
  ScreenShareWindow* window = manager_->WindowOf("abc");
  window->resize(960, 540);
  ASSERT_TRUE(toolkittest::WaitExposed(window));
  // Positions are sent as fractions of the view, so the view must have its final size before the
  // pointer moves: 240 of 960 and 135 of 540 both give 0.25.
  ASSERT_TRUE(ProcessEventsUntil([&] { return window->View()->size() == QSize(960, 540); }));
  // Beside the spinner, which waits in the middle for a first frame.
  ASSERT_TRUE(Xdo("mousemove --window " + Id(window) + " 240 135 click 3 click 4"));
  Json::Value inputs;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    inputs = Json::Value(Json::arrayValue);
    const Json::Value commands = testsupport::CoreControl(
        Parse(R"({"type":"session_commands"})"))["commands"];
    for (const Json::Value& c : commands) {
      // Moves are left out because their number depends on how the pointer events arrive.
      if (c["command"] == "send_screen_input" && c["payload"]["input"]["type"] != "mousemove") {
        inputs.append(c["payload"]);
      }
    }
    return inputs.size() == 3;
  }, 30s)) << inputs.toStyledString();
  EXPECT_EQ(inputs[0], Parse(R"({"session_token":"abc","share_id":"","input":
      {"type":"mousedown","btn":3,"x":0.25,"y":0.25,"interaction_mode":{"type":"control"}}})"));
  EXPECT_EQ(inputs[1]["input"]["type"], "mouseup");
  EXPECT_EQ(inputs[2]["input"], Parse(R"({"type":"mousewheel","wheel":120,"delta_x":0,
      "delta_y":120,"x":0.25,"y":0.25,"interaction_mode":{"type":"control"}})"));
  const Json::Value all =
      testsupport::CoreControl(Parse(R"({"type":"session_commands"})"))["commands"];
  // The window asks for its picture quality before any input is sent, so this command stands first
  // in the unfiltered list.
  EXPECT_EQ(all[0], Parse(R"({"type":"session_command","command":"send_screen_quality",
      "payload":{"session_token":"abc","quality":"best_image"}})"));
  // Taken down from the source of the commands to their receiver: the windows while the local
  // encoder exists, then the sender, then the core it writes to.
  manager_.reset();
  sender.Stop();
  core.Stop();
}

}  // namespace
}  // namespace sharetest
