// The remote screen view's input: real pointer input from xdotool on a private X server, the
// commands leaving through the session command sender to the core stand-in, which records them.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command-sender.h"
#include "common/session/session-command.h"
#include "gui/viewer/native-client-input-observer-linux.h"
#include "gui/viewer/native-client-widget.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"
#include "view-test-support.h"

namespace {

using namespace std::chrono_literals;
using namespace viewtest;
using testsupport::Dirs;
using testsupport::ProcessEventsUntil;

std::string CompactJson(const Json::Value& value) { return WriteCompactJson(value); }

// "name member=value ..." of each recorded session command whose name is among `names` (all
// when empty); fractions to four places.
std::vector<std::string> DescribeCommands(const Json::Value& commands,
                                  const std::vector<std::string>& names = {}) {
  // The recorded order is kept, so commands of several names stay interleaved as they were sent,
  // and the tests can compare a press, its release and a wheel step in one list.
  std::vector<std::string> lines;
  for (const Json::Value& c : commands) {
    const std::string name = c["command"].asString();
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    std::string line = name;
    // jsoncpp keeps an object's members sorted by name, so a line reads btn, modifiers, x, y
    // whatever order the sender wrote them in. The expected strings rely on that.
    for (const std::string& member : c["payload"].getMemberNames()) {
      const Json::Value& value = c["payload"][member];
      char number[32];
      // isDouble() is also true for integers, hence the second test. 0.5 prints as "0.5000", while
      // 0.0 has no fraction and goes through the JSON writer as "0.0", and a button number as "1".
      if (value.isDouble() && !value.isIntegral()) {
        std::snprintf(number, sizeof(number), "%.4f", value.asDouble());
      }
      line += " " + member + "=" +
              (value.isDouble() && !value.isIntegral() ? std::string(number) : CompactJson(value));
    }
    lines.push_back(line);
  }
  return lines;
}

// A 1000 x 1000 view showing a 1920 x 1080 picture (rows 218 to 780) on a display with a
// window manager; its commands go to the stand-in's session pipe.
class ViewInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display comes up before App(), because Qt connects to its display when the application
    // object is created.
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1920, 1200)}, .exportDisplay = true}));
    App();
    // A skip or a failed assertion here keeps the test body from running, but gtest still calls
    // TearDown(), which therefore has to cope with a view and a core that were never set up.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the view draws with GLX";
    ASSERT_TRUE(core_.Start());
    sender_.Start();
    encoder_ = std::make_unique<SessionCommandEncoder>(
        [this](const Json::Value& command) { sender_.Send(command); });
    // The viewer window holds the view, as the viewer controller's window does.
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("viewer");
    auto* layout = new QVBoxLayout(window_.get());
    // Without margins the view fills the window from its top left corner, so the window
    // coordinates given to xdotool are the view's own.
    layout->setContentsMargins(0, 0, 0, 0);
    // The view has two owners, the parent window and this pointer. TearDown() has to reset the
    // view first for that reason.
    view_ = std::make_unique<NativeClientWidget>(encoder_.get(), window_.get());
    layout->addWidget(view_.get());
    view_->SetMainWindow(window_.get());
    window_->resize(1000, 1000);
    window_->show();
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return view_->IsInitialized() && window_->windowHandle() &&
             testsupport::Exposed(window_.get());
    }));
    // The window manager may give a window another size than it asked for. Every fraction the
    // tests expect is worked out from 1000 x 1000, so another size stops here.
    ASSERT_EQ(view_->size(), QSize(1000, 1000));
    // Has to come before the push: while updates are off a frame changes the known size but is not
    // drawn.
    view_->SetFrameUpdateEnabled(true);
    view_->PushFrame(1920, 1080, SolidFrame(1920, 1080, kRed));
    // The tests' fractions follow from this rectangle: x is the column / 1000, y is (row - 218) /
    // 563. Row 500 gives 282 / 563 = 0.5009.
    ASSERT_EQ(view_->PictureRect(), QRect(0, 218, 1000, 563));
  }
  void TearDown() override {
    if (view_) view_->UnsetMainWindow(window_.get());
    // The view goes before its parent window, which would otherwise delete it as a child and leave
    // view_ to delete it a second time. It also goes before the sender stops, so no input arrives
    // afterwards.
    view_.reset();
    window_.reset();
    sender_.Stop();
    if (core_.Running()) {
      EXPECT_TRUE(core_.Stop().has_value());
    }
  }

  // True when xdotool ended with status 0. The X events are then on their way, but Qt handles them
  // only once the event loop runs, so callers follow up with Until() or ProcessEventsUntil().
  bool Xdo(const std::string& arguments) {
    return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
  }
  // The id of the top-level window, in decimal as xdotool takes it.
  std::string Window() const { return std::to_string(window_->winId()); }

  // The stand-in's commands so far.
  static Json::Value Received() {
    return testsupport::CoreControl(testsupport::Parse(R"({"type":"session_commands"})"))["commands"];
  }
  // Runs the event loop until a command named `last` has been recorded; all of them then.
  static Json::Value Until(const std::string& last) {
    // An earlier command of the same name ends the wait at once, so this suits the first one of a
    // kind; for later ones the tests count instead. After 30 s without a match the last list is
    // returned and nothing fails here: the caller's comparison has to notice.
    Json::Value commands;
    ProcessEventsUntil([&] {
      commands = Received();
      for (const Json::Value& c : commands) {
        if (c["command"].asString() == last) return true;
      }
      return false;
    }, 30s);
    return commands;
  }

  // Members are destroyed in reverse order, so each object goes before the ones it uses: the view
  // before its window and encoder, the encoder before the sender, the display last of all.
  testsupport::PrivateDisplay display_;
  testsupport::CoreStandin core_;
  SessionCommandSender sender_;
  std::unique_ptr<SessionCommandEncoder> encoder_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<NativeClientWidget> view_;
};

TEST_F(ViewInputTest, APressOnThePicturesFirstRowIsSentAboveItNothing) {
  // Row 217 is the last one of the upper bar. If this click were sent, it would be recorded ahead
  // of the second one and the comparison of the whole list would fail.
  ASSERT_TRUE(Xdo("mousemove --window " + Window() + " 500 217 click 1"));
  // Row 218 is the picture's first: (218 - 218) / 563 = 0, printed as "0.0" because the value has
  // no fraction.
  ASSERT_TRUE(Xdo("mousemove --window " + Window() + " 500 218 click 1"));
  const Json::Value commands = Until("mouse_up");
  // Before the first key the modifiers are null.
  EXPECT_EQ(DescribeCommands(commands, {"mouse_down", "mouse_up"}),
            (std::vector<std::string>{"mouse_down btn=1 modifiers=null x=0.5000 y=0.0",
                                      "mouse_up btn=1 modifiers=null x=0.5000 y=0.0"}));
  const std::vector<std::string> moves = DescribeCommands(commands, {"mouse_move"});
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back(), "mouse_move x=0.5000 y=0.0");
}

TEST_F(ViewInputTest, ButtonsAndTheWheel) {
  // The trailing space lets further commands be appended, so that one xdotool run makes the move
  // and the clicks in a fixed order.
  const std::string at = "mousemove --window " + Window() + " 250 499 ";
  // Right, middle, back (not forwarded), wheel up and down, then left to end the series.
  ASSERT_TRUE(Xdo(at + "click 3 click 2 click 8 click 4 click 5 click 1"));
  // Right, middle and left make three releases. The left click comes last, so once its release is
  // recorded the wheel steps made before it are recorded too.
  ProcessEventsUntil([&] { return DescribeCommands(Received(), {"mouse_up"}).size() == 3; }, 30s);
  // (499 - 218) / 563
  const std::string xy = " modifiers=null x=0.2500 y=0.4991";
  // X reports the wheel as buttons 4 and 5, and Qt turns each click of them into a step of 120,
  // positive for up. They show up as mouse_wheel, with no mouse_down or mouse_up of their own.
  EXPECT_EQ(DescribeCommands(Received(), {"mouse_down", "mouse_up", "mouse_wheel"}),
            (std::vector<std::string>{
                "mouse_down btn=3" + xy,
                "mouse_up btn=3" + xy,
                "mouse_down btn=2" + xy,
                "mouse_up btn=2" + xy,
                "mouse_wheel delta_x=0 delta_y=120" + xy,
                "mouse_wheel delta_x=0 delta_y=-120" + xy,
                "mouse_down btn=1" + xy,
                "mouse_up btn=1" + xy,
            }));
}

TEST_F(ViewInputTest, WhileSteeredRemotelyOnlyTheReleaseOfAnEarlierPressGoesOut) {
  const std::string window = Window();
  ASSERT_TRUE(Xdo("mousemove --window " + window + " 500 500 mousedown 1"));
  // The press is still queued while SetSteeredRemotely() is a direct call that acts at once.
  // Without this wait the press would be handled as steered input and not be sent.
  Until("mouse_down");
  view_->SetSteeredRemotely(true);
  ASSERT_TRUE(Xdo("mousemove --window " + window + " 600 500 mouseup 1 click 3"));
  Until("mouse_up");
  view_->SetSteeredRemotely(false);
  // No move is given, so the click lands where the pointer was left, at x 600. It shows that input
  // goes out again after steering has ended.
  ASSERT_TRUE(Xdo("click 2"));
  // Two releases are expected in all: the left one sent while steered and this middle one.
  ProcessEventsUntil([&] { return DescribeCommands(Received(), {"mouse_up"}).size() == 2; }, 30s);
  const std::vector<std::string> buttons = DescribeCommands(Received(), {"mouse_down", "mouse_up"});
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[0], "mouse_down btn=1 modifiers=null x=0.5000 y=0.5009");
  // The release still goes out, where it happened; the right click while steered does not.
  EXPECT_EQ(buttons[1], "mouse_up btn=1 modifiers=null x=0.6000 y=0.5009");
  EXPECT_EQ(buttons[2], "mouse_down btn=2 modifiers=null x=0.6000 y=0.5009");
  // No move went out while steered.
  for (const std::string& move : DescribeCommands(Received(), {"mouse_move"})) {
    // The pointer went to x 600 while steered, so a move sent then would read x=0.6000. The click
    // after steering needs no move to get there.
    EXPECT_EQ(move.find("x=0.6000"), std::string::npos) << move;
  }
}

TEST_F(ViewInputTest, ABurstOfMovesEndsWithItsLastPosition) {
  // Straight calls, microseconds apart: the first goes at once, the last follows the burst.
  for (int x = 100; x <= 199; ++x) view_->OnMouseMoved(x, 500);
  Json::Value commands;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    // The assignment keeps the very list that met the condition, for the checks after the wait.
    const std::vector<std::string> moves = DescribeCommands(commands = Received(), {"mouse_move"});
    return !moves.empty() && moves.back() == "mouse_move x=0.1990 y=0.5009";
  }, 30s));
  const std::vector<std::string> moves = DescribeCommands(commands, {"mouse_move"});
  EXPECT_EQ(moves.front(), "mouse_move x=0.1000 y=0.5009");
  // 100 positions went in. Fewer commands show that the moves between the first and the last were
  // merged.
  EXPECT_LT(moves.size(), 100u);
  // Outside the picture nothing is sent.
  view_->OnMouseMoved(500, 100);
  // A move that is not sent cannot be waited for. This one, inside the picture, marks the point by
  // which the one before it would have been recorded.
  view_->OnMouseMoved(150, 500);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        // back() needs a list that is not empty; the burst's moves are still recorded, as nothing
        // was cleared.
        return DescribeCommands(Received(), {"mouse_move"}).back() ==
               "mouse_move x=0.1500 y=0.5009";
      },
      30s));
  for (const std::string& move : DescribeCommands(Received(), {"mouse_move"})) {
    EXPECT_EQ(move.find("x=0.5000"), std::string::npos) << move;
  }
}

TEST_F(ViewInputTest, KeysIntoTheActiveViewerOnTwoLayouts) {
  testsupport::LogCapture log;
  // Switched on before the window is activated, so that the setting is in force when the first key
  // is captured.
  view_->EnableModifierKeys(true);
  auto* observer = dynamic_cast<NativeClientInputObserverLinux*>(view_->InputObserver());
  ASSERT_NE(observer, nullptr);
  ASSERT_TRUE(Xdo("windowactivate --sync " + Window()));
  // Activating the window only starts the grab; the observer takes it while events are processed.
  // Keys typed before it is held might not be captured.
  ASSERT_TRUE(ProcessEventsUntil([&] { return observer->HoldsKeyboardGrab(); }));
  ASSERT_TRUE(Xdo("key ctrl+c"));
  ASSERT_TRUE(Xdo("type ab"));
  const std::vector<std::string> keys = {"key_down", "key_up", "key_press"};
  // Ctrl+C makes four commands, a down and an up for each key, and "ab" two, one key_press per
  // character.
  ASSERT_TRUE(ProcessEventsUntil([&] { return DescribeCommands(Received(), keys).size() >= 6; }, 30s));
  const std::string ctrl =
      R"( modifiers={"command":false,"control":true,"function":false,"option":false,"shift":false})";
  const std::string none =
      R"( modifiers={"command":false,"control":false,"function":false,"option":false,"shift":false})";
  // With Ctrl held a letter goes out as a key_down and key_up pair under its key code, 67 for C.
  // Plain typing goes out as a single key_press with the character code, 97 for a and 98 for b.
  EXPECT_EQ(DescribeCommands(Received(), keys),
            (std::vector<std::string>{"key_down key=17" + ctrl + " special_key=true",
                                      "key_down key=67" + ctrl + " special_key=true",
                                      // xdotool lets Ctrl go first: its key-up ends the combo.
                                      "key_up key=67" + none + " special_key=true",
                                      "key_up key=17" + none + " special_key=true",
                                      "key_press key=97" + none, "key_press key=98" + none}));
  // A click now carries the modifiers the keys left.
  ASSERT_TRUE(Xdo("mousemove --window " + Window() + " 500 500 click 1"));
  Until("mouse_up");
  EXPECT_EQ(DescribeCommands(Received(), {"mouse_up"}).back(),
            "mouse_up btn=1" + none + " x=0.5000 y=0.5009");

  // The two key_press commands of "ab" are still recorded. Left there, they would end the later
  // wait for two presses before anything was typed on the German layout.
  testsupport::CoreControl(testsupport::Parse(R"({"type":"session_commands","clear":true})"));
  ASSERT_EQ(display_.Status("setxkbmap de"), 0);
  // The observer reads the new map while events are processed, and its log line is the sign that
  // it has. A key typed earlier could still be translated with the old map.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return log.HasPrefix("NativeClientInputObserverLinux: keyboard map read, layout German");
  }));
  // z lies where y does on a US keyboard; AltGr+e gives the euro sign.
  ASSERT_TRUE(Xdo("type z"));
  ASSERT_TRUE(Xdo("key ISO_Level3_Shift+e"));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const auto sent = DescribeCommands(Received(), {"key_press"});
    return sent.size() >= 2;
  }, 30s));
  // 122 is the character z and 8364 (U+20AC) the euro sign. Only the start of each line is
  // compared, which leaves the modifiers open; the space at its end keeps a longer number such as
  // 1220 from matching.
  const std::vector<std::string> presses = DescribeCommands(Received(), {"key_press"});
  EXPECT_EQ(presses[0].substr(0, 18), "key_press key=122 ");
  EXPECT_EQ(presses[1].substr(0, 19), "key_press key=8364 ");
}

TEST_F(ViewInputTest, HidingStopsTheObserverUnlessAShareWindowIsAttached) {
  // Shown: running since the fixture showed the window.
  testsupport::LogCapture log;
  // Declared after the log and detached before the test ends, so the view is not left with an
  // input source that has been destroyed.
  QWidget share;
  share.setWindowTitle("share");
  share.resize(200, 100);
  share.show();
  view_->AttachInputSource(&share);
  // Qt delivers the hide event inside hide(), so the log can be checked without running the event
  // loop.
  window_->hide();
  EXPECT_TRUE(log.Has("NativeClientWidget: hide event"));
  EXPECT_EQ(log.Count("NativeClientInputObserver: stopped"), 0);
  // The view is hidden and its last source goes, so nothing needs the observer any longer and it
  // stops.
  view_->DetachInputSource(&share);
  EXPECT_EQ(log.Count("NativeClientInputObserver: stopped"), 1);
  // An attached source starts it while the view is hidden; showing the view again keeps it.
  view_->AttachInputSource(&share);
  // The capture began after the fixture had shown the window, so that first start is not in the
  // count; this one comes from the attach.
  EXPECT_EQ(log.Count("NativeClientInputObserver: start"), 1);
  window_->show();
  view_->DetachInputSource(&share);
  // Still the one stop from before: the view is visible again, which keeps the observer running
  // without a source.
  EXPECT_EQ(log.Count("NativeClientInputObserver: stopped"), 1);
}

// The key slots without the observer: what the view sends for each captured key.
class ViewKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A widget may only be created once the application object exists. Nothing is shown here, and
    // the test calls the key slots itself.
    App();
    view_ = std::make_unique<NativeClientWidget>(&encoder_, nullptr);
  }
  std::vector<std::string> Sent() const { return sent_; }

  // Declared ahead of the encoder that appends to it, and the view after the encoder it points to,
  // so that destruction in reverse order leaves no one with a dead object.
  std::vector<std::string> sent_;
  SessionCommandEncoder encoder_{[this](const Json::Value& c) {
    // Runs inside the slot that was called, so a test can compare the list right after its calls,
    // with no event loop.
    sent_.push_back(c["command"].asString() + " " + CompactJson(c["payload"]));
  }};
  std::unique_ptr<NativeClientWidget> view_;
};

TEST_F(ViewKeysTest, SteeringKeepsKeyUpsOfKeysAlreadyDown) {
  const Json::Value ctrl = testsupport::Parse(
      R"({"command":false,"control":true,"function":false,"option":false,"shift":false})");
  // Sent before steering begins, so the far side now holds this key and still has to learn of its
  // release.
  view_->OnKeyDown(17, true, ctrl);
  view_->SetSteeredRemotely(true);
  view_->OnKeyDown(67, true, ctrl);
  view_->OnKeyPress(99, ctrl);
  view_->OnKeyUp(67, true, ctrl);  // never sent down: dropped
  // Its key_down went out, so the key_up does too, although the view is steered. Dropping it would
  // leave the key held on the far side.
  view_->OnKeyUp(17, true, ctrl);
  view_->SetSteeredRemotely(false);
  view_->OnKeyPress(97, ctrl);
  const std::string m = CompactJson(ctrl);
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        R"(key_down {"key":17,"modifiers":)" + m + R"(,"special_key":true})",
                        R"(key_up {"key":17,"modifiers":)" + m + R"(,"special_key":true})",
                        R"(key_press {"key":97,"modifiers":)" + m + "}"}));
}

TEST_F(ViewKeysTest, TheInterceptorTakesKeysForAnActiveShareWindow) {
  std::vector<std::string> offered;
  bool take = true;
  // The callback sees each key event first. True means it has taken the event, which is then not
  // encoded; false lets the event go on to the encoder.
  view_->SetFrameCallback([&](const Json::Value& event) {
    offered.push_back(CompactJson(event));
    return take;
  });
  const Json::Value none = Json::Value();
  view_->OnKeyDown(65, false, none);
  view_->OnKeyUp(65, false, none);
  view_->OnKeyPress(97, none);
  EXPECT_TRUE(Sent().empty());
  // The events offered have a shape of their own: a "type", the modifiers under "modifiers_json",
  // and the character under "char" rather than "key" for a key press.
  EXPECT_EQ(offered, (std::vector<std::string>{
                         R"({"key":65,"modifiers_json":null,"special_key":false,"type":"keydown"})",
                         R"({"key":65,"modifiers_json":null,"special_key":false,"type":"keyup"})",
                         R"({"char":97,"modifiers_json":null,"type":"keypress"})"}));
  // The callback captures this variable by reference, so the same key press is now declined and
  // reaches the encoder.
  take = false;
  view_->OnKeyPress(97, none);
  EXPECT_EQ(Sent(), (std::vector<std::string>{R"(key_press {"key":97,"modifiers":null})"}));
}

}  // namespace

namespace {

// Presses at the picture's edges, sent to the view as the window system would.
class ViewEdgesTest : public ViewTest {};

TEST_F(ViewEdgesTest, PressesAreRoundedThenTestedAgainstThePicture) {
  std::vector<std::string> sent;
  SessionCommandEncoder encoder([&](const Json::Value& c) {
    const Json::Value& p = c["payload"];
    char line[96];
    // Four places throughout, unlike DescribeCommands(): a zero reads "0.0000" here, not "0.0".
    std::snprintf(line, sizeof(line), "%s x=%.4f y=%.4f", c["command"].asCString(),
                  p["x"].asDouble(), p["y"].asDouble());
    sent.push_back(line);
  });
  view_ = std::make_unique<NativeClientWidget>(&encoder, nullptr);
  view_->setGeometry(0, 0, 1000, 1000);
  view_->show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->IsInitialized(); }));
  view_->SetFrameUpdateEnabled(true);
  ASSERT_TRUE(Show(1920, 1080, kRed));
  ASSERT_EQ(view_->PictureRect(), QRect(0, 218, 1000, 563));
  struct Case {
    QPointF at;
    std::string expected;  // empty: nothing sent
  };
  // The position is rounded first, so 217.5 becomes row 218 and is inside, while 999.6 becomes
  // column 1000, one past the last. Row 780 is the last row: 562 / 563 = 0.9982, so a fraction
  // stays below 1.
  const Case cases[] = {
      {{500, 218}, "mouse_down x=0.5000 y=0.0000"},
      {{500, 217}, ""},
      {{500, 217.5}, "mouse_down x=0.5000 y=0.0000"},  // halves away from zero
      {{999.6, 300}, ""},                              // X 1000: outside
      {{999.4, 300}, "mouse_down x=0.9990 y=0.1456"},
      {{0, 780}, "mouse_down x=0.0000 y=0.9982"},
      {{0, 781}, ""},
      {{-0.4, 500}, "mouse_down x=0.0000 y=0.5009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.x()) + "," + std::to_string(c.at.y()));
    // Each case is judged alone, and an empty list is the expected result for a press in a bar.
    sent.clear();
    QMouseEvent press(QEvent::MouseButtonPress, c.at, view_->mapToGlobal(c.at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Delivered before the call returns and without the X server, which allows the fractional
    // positions that a pointer moved by whole pixels cannot have.
    QCoreApplication::sendEvent(view_.get(), &press);
    EXPECT_EQ(sent, c.expected.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{c.expected});
  }
}

}  // namespace
