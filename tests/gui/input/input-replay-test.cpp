// The replay on a real X server: what xev receives from the events the input handler injects.

#include <signal.h>

#include <gtest/gtest.h>

#include <QPoint>

#include "common/platform/x11/desktop-geometry.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/window-list.h"
#include "gui/input/input-handler-linux.h"
#include "support/xev.h"
#include "input-test-support.h"
#include "support/wait-for.h"

using namespace inputtest;

using namespace std::chrono_literals;

namespace {

class InputReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two monitors, the primary one on the right; xev on the left one.
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)},
                                .primary = 1,
                                .windowManager = false,
                                .exportDisplay = true}));
    DesktopGeometry geometry;
    ASSERT_TRUE(ReadDesktopGeometry(&geometry));
    ASSERT_EQ(geometry.width, 3200);
    handler_ = std::make_unique<InputHandlerLinux>();
    handler_->Init(nullptr);
    handler_->SetSharedResource(geometry, geometry.screens[1]);
  }
  void TearDown() override {
    if (handler_) handler_->StopWorker();
    PrivateApps::Instance().SetPrivateAppIds({});
  }

  // A remote event at root pixel (x, y) of the 3200 x 1080 virtual screen.
  void Send(const std::string& json, float x = 300, float y = 250) {
    Json::Value event = Parse(json);
    event["x_ref_virtual_screen"] = x;
    event["y_ref_virtual_screen"] = y;
    event["x_ref_primary_screen"] = x - 1920;
    event["y_ref_primary_screen"] = y;
    event["virtual_screen_width"] = 3200;
    event["virtual_screen_height"] = 1080;
    handler_->Enqueue("input_event", event);
  }
  // xev's window gets the keyboard: the focus follows the pointer without a window manager.
  bool StartXev() {
    if (!xev_.Start(display_, 100, 100, 400, 300)) return false;
    // Events are replayed in order: what follows the move finds the pointer inside. A local
    // action is not in that order, so the move is waited for.
    Send(R"({"type":"mousemove"})");
    return testsupport::WaitFor(
        [&] { return display_.Run("xdotool getmouselocation").rfind("x:300 y:250 ", 0) == 0; },
        10s, 20ms);
  }

  PrivateDisplay display_;
  Xev xev_;
  std::unique_ptr<InputHandlerLinux> handler_;
};

TEST_F(InputReplayTest, ButtonsArriveAsMeantUnderASwappedPointerMapping) {
  display_.Run("xmodmap -e 'pointer = 3 2 1'");
  ASSERT_TRUE(StartXev());
  Send(R"({"type":"mousedown","btn":1})");
  Send(R"({"type":"mouseup","btn":1})");
  Send(R"({"type":"mousedown","btn":3})");
  Send(R"({"type":"mouseup","btn":3})");
  Send(R"({"type":"mousedown","btn":4})");  // no such button: nothing, not even the move
  Send(R"({"type":"mousedown","btn":2})");
  Send(R"({"type":"mouseup","btn":2})");
  ASSERT_TRUE(xev_.WaitFor("ButtonRelease event", 3));
  const std::string out = xev_.Output();
  const size_t first = out.find("button 1,");
  const size_t third = out.find("button 3,");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(third, std::string::npos) << out;
  EXPECT_LT(first, third);
  EXPECT_EQ(xev_.Count("button 4,"), 0);
  EXPECT_EQ(xev_.Count("button 2,"), 2);
  EXPECT_EQ(xev_.Count("ButtonPress event"), 3);
  // The press landed where it was sent: inside xev's window at (200, 150) of it.
  EXPECT_NE(out.find("root:(300,250)"), std::string::npos) << out;
}

TEST_F(InputReplayTest, WheelsBecomeClicksAndKeepTheirRemainders) {
  ASSERT_TRUE(StartXev());
  Send(R"({"type":"mousewheel","wheel":240})");                 // two clicks up
  Send(R"({"type":"mousewheel","delta_y":-60})");               // half a click down, kept
  Send(R"({"type":"mousewheel","delta_y":-60})");               // completes one
  Send(R"({"type":"mousewheel","delta_x":120,"delta_y":0})");   // one click right
  Send(R"({"type":"mousewheel","delta_x":-120,"delta_y":0})");  // one click left
  ASSERT_TRUE(xev_.WaitFor("ButtonRelease event", 5));
  EXPECT_EQ(xev_.Count("button 4,"), 4);
  EXPECT_EQ(xev_.Count("button 5,"), 2);
  EXPECT_EQ(xev_.Count("button 7,"), 2);
  EXPECT_EQ(xev_.Count("button 6,"), 2);
}

TEST_F(InputReplayTest, ShiftIsSynchronisedAroundAKey) {
  ASSERT_TRUE(StartXev());
  Send(R"({"type":"keydown","key":65,"modifiers_json":{"shift":true}})");
  Send(R"({"type":"keyup","key":65,"modifiers_json":{"shift":false}})");
  ASSERT_TRUE(xev_.WaitFor("KeyRelease event", 2));
  const std::string out = xev_.Output();
  const size_t shiftDown = out.find("Shift_L");
  const size_t aDown = out.find("(keysym 0x41, A)");
  const size_t shiftUp = out.find("Shift_L", out.find("KeyRelease"));
  const size_t aUp = out.find("(keysym 0x61, a)", shiftUp == std::string::npos ? 0 : shiftUp);
  ASSERT_NE(shiftDown, std::string::npos) << out;
  ASSERT_NE(aDown, std::string::npos) << out;
  ASSERT_NE(shiftUp, std::string::npos) << out;
  ASSERT_NE(aUp, std::string::npos) << out;
  EXPECT_LT(shiftDown, aDown);
  EXPECT_LT(aDown, shiftUp);
  EXPECT_LT(shiftUp, aUp);
}

TEST_F(InputReplayTest, CharactersAreTypedThroughTheLayout) {
  display_.Run("setxkbmap fr");
  ASSERT_TRUE(StartXev());
  // xev's Xlib reads the keymap and asks for its changes only at its first key, and sends that
  // request when it next waits for events: a key remapped before then reached a slow xev under
  // the old mapping, as NoSymbol. So a first key, then xev waiting.
  Send(R"({"type":"keypress","char":119})");  // w
  ASSERT_TRUE(xev_.WaitFor("(keysym 0x77, w)", 2));
  ASSERT_TRUE(xev_.WaitIdle());
  Send(R"({"type":"keypress","char":233})");    // é: a key of its own on the French layout
  Send(R"({"type":"keypress","char":65})");     // A: Shift and the A key
  Send(R"({"type":"keypress","char":223})");    // ß: no key has it
  Send(R"({"type":"keypress","char":55357})");  // 😀 in two units
  Send(R"({"type":"keypress","char":56832})");
  Send(R"({"type":"keypress","char":56832})");  // a lone low half: nothing
  Send(R"({"type":"keypress","char":55357})");  // a lone high half ...
  Send(R"({"type":"keypress","char":120})");    // ... dropped by the next character
  ASSERT_TRUE(xev_.WaitFor("(keysym 0x78, x)", 2));
  const std::string out = xev_.Output();
  EXPECT_EQ(xev_.Count("(keysym 0xe9, eacute)"), 2) << out;
  EXPECT_EQ(xev_.Count("(keysym 0x41, A)"), 2) << out;
  EXPECT_EQ(xev_.Count("(keysym 0xdf, ssharp)"), 2) << out;
  EXPECT_EQ(xev_.Count("(keysym 0x101f600"), 2) << out;
  EXPECT_EQ(xev_.Count("KeyPress event"), 8) << out;  // w, é, Shift, A, AltGr, ß, 😀, x
}

// Characters no key has each take a free keycode of their own: typed again, they are not
// remapped, and a key just typed is never remapped under a client still reading it.
TEST_F(InputReplayTest, CharactersTheLayoutLacksKeepTheirOwnKeys) {
  const std::vector<std::pair<int, std::string>> greek = {
      {0x3b1, "Greek_alpha"}, {0x3b2, "Greek_beta"},  {0x3b3, "Greek_gamma"},
      {0x3b4, "Greek_delta"}, {0x3b5, "Greek_epsilon"}, {0x3b6, "Greek_zeta"},
      {0x3b7, "Greek_eta"},   {0x3b8, "Greek_theta"}, {0x3b9, "Greek_iota"},
      {0x3ba, "Greek_kappa"}, {0x3bb, "Greek_lamda"}, {0x3bc, "Greek_mu"}};
  ASSERT_TRUE(StartXev());
  // The slowest client: it reads every event after the last character was typed.
  ASSERT_EQ(kill(xev_.Pid(), SIGSTOP), 0);
  for (int round = 0; round < 2; ++round) {
    for (const auto& [character, name] : greek) {
      Send(R"({"type":"keypress","char":)" + std::to_string(character) + "}");
    }
  }
  Send(R"({"type":"keypress","char":120})");
  // The worker takes its queue in order: once this pointer move is made, so are the keys.
  Json::Value marker(Json::objectValue);
  marker["as"] = "";
  marker["x"] = 301 - 1920;  // from the primary monitor's origin; xev's window holds root 301
  marker["y"] = 251;
  handler_->Enqueue("set_cursor_position", marker);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return display_.Run("xdotool getmouselocation").rfind("x:301 y:251 ", 0) == 0; }, 10s,
      20ms));
  ASSERT_EQ(kill(xev_.Pid(), SIGCONT), 0);
  ASSERT_TRUE(xev_.WaitFor("(keysym 0x78, x)", 2));
  const std::string out = xev_.Output();
  for (const auto& [character, name] : greek) {
    // A press and a release each time.
    EXPECT_EQ(xev_.Count(", " + name + ")"), 4) << name << "\n" << out;
  }
  EXPECT_EQ(xev_.Count("KeyPress event"), 25) << out;
  EXPECT_EQ(xev_.Count("NoSymbol"), 0) << out;
}

// The local user's click that takes the token over: its press was observed, not swallowed, so
// the "local_user" cursor request waits for the release, which comes where the press was, and
// only then puts the pointer back; a participant's request moves it at once.
TEST_F(InputReplayTest, ALocalUsersCursorRequestWaitsForTheButtonsRelease) {
  ASSERT_TRUE(StartXev());
  const QPoint local(250, 350), requested(150, 150);
  const auto at = [](const QPoint& p) {
    return "root:(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
  };
  const struct {
    const char* as;
    QPoint release;
  } rows[] = {{"local_user", local}, {"peer", requested}};
  int keys = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.as);
    display_.Run("xdotool mousemove " + std::to_string(local.x()) + " " +
                 std::to_string(local.y()) + " mousedown 1");
    Json::Value cursor(Json::objectValue);
    cursor["x"] = requested.x() - 1920;  // from the primary monitor's origin
    cursor["y"] = requested.y();
    cursor["as"] = row.as;
    handler_->Enqueue("set_cursor_position", cursor);
    // Requests are handled in order: once the key after it arrives, the request is done.
    Send(R"({"type":"keydown","key":65})");
    Send(R"({"type":"keyup","key":65})");
    ASSERT_TRUE(xev_.WaitFor("KeyRelease event", ++keys));
    display_.Run("xdotool mouseup 1");
    ASSERT_TRUE(xev_.WaitFor("ButtonRelease event", keys));
    const std::string out = xev_.Output();
    const std::string release = out.substr(out.rfind("ButtonRelease event"));
    EXPECT_NE(release.find(at(row.release)), std::string::npos) << release;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
          return display_.Run("xdotool getmouselocation").rfind("x:150 y:150 ", 0) == 0;
        },
        10s, 20ms))
        << display_.Run("xdotool getmouselocation");
  }
}

TEST_F(InputReplayTest, AClickOnAPrivateApplicationIsDropped) {
  ASSERT_TRUE(StartXev());
  display_.Run("xprop -id " + xev_.WindowId() + " -f _NET_WM_PID 32c -set _NET_WM_PID " +
               std::to_string(xev_.Pid()));
  Send(R"({"type":"mousedown","btn":1})");
  Send(R"({"type":"mouseup","btn":1})");
  ASSERT_TRUE(xev_.WaitFor("ButtonRelease event", 1));
  // stdbuf runs xev under its own name: the application is the executable, "xev".
  PrivateApps::Instance().SetPrivateAppIds({"xev"});
  Send(R"({"type":"mousedown","btn":1})");
  Send(R"({"type":"mouseup","btn":1})");
  // Keys pass: no window is active by the window manager's word. They mark the clicks handled.
  Send(R"({"type":"keydown","key":65})");
  Send(R"({"type":"keyup","key":65})");
  ASSERT_TRUE(xev_.WaitFor("KeyRelease event", 1));
  PrivateApps::Instance().SetPrivateAppIds({});
  Send(R"({"type":"mousedown","btn":2})");
  Send(R"({"type":"mouseup","btn":2})");
  ASSERT_TRUE(xev_.WaitFor("ButtonRelease event", 2));
  EXPECT_EQ(xev_.Count("button 1,"), 2) << xev_.Output();
}

}  // namespace
