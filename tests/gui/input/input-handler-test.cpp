// The replay queue's guards and brackets, with the platform's answers set by the test.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "input-test-support.h"

using namespace inputtest;

namespace {

// The tray icon is shown (where does not matter: the platform's test answers).
class ShownTray : public InputHandlerOwner {
 public:
  QRect TrayIconGeometry() const override { return QRect(0, 0, 24, 24); }
  bool IsTrayIconVisible() const override { return true; }
};

// One row of the guard table: the flags are the answers the handler gets from its stubbed
// platform, and calls is the exact list it must record. An empty list means that the event was
// dropped.
struct GuardCase {
  const char* name;
  const char* event;
  // The rows are filled by position, so a flag added or moved here shifts the meaning of every row
  // below.
  bool ownWindow, ignored, tray, privateApp, foregroundOwn, foregroundPrivate;
  std::vector<std::string> calls;
};

class InputGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(InputGuardTest, ReplaysOrDrops) {
  const GuardCase& c = GetParam();
  ScopedApplication app;
  // Declared before the handler, which is given a pointer to it, so that the tray outlives the
  // handler.
  ShownTray tray;
  RecordingInputHandler handler;
  handler.Init(&tray);
  // All six answers are in place before the event is queued, so none can change while it is being
  // judged.
  handler.pointOnOwnWindow = c.ownWindow;
  handler.ownWindowIgnored = c.ignored;
  handler.pointOnTray = c.tray;
  handler.pointOnPrivateApp = c.privateApp;
  handler.foregroundOwn = c.foregroundOwn;
  handler.foregroundPrivate = c.foregroundPrivate;
  handler.Enqueue("input_event", Parse(c.event));  // queued before the worker runs
  handler.SetSharedResource(PrimaryOnTheRight(), PrimaryOnTheRight().screens[1]);
  // A dropped event records no call that could be waited for. Draining the queue is what makes an
  // empty list mean "dropped" and not "not handled yet".
  ASSERT_TRUE(handler.Drain());
  EXPECT_EQ(handler.Calls(), c.calls);
  handler.StopWorker();
}

const char* const kClick =
    R"({"type":"mousedown","btn":1,"x_ref_virtual_screen":10,"y_ref_virtual_screen":20,"virtual_screen_width":3200,"virtual_screen_height":1080})";
// The same click as kClick except for its privileges, so a different outcome in the table comes
// from that field alone.
const char* const kAdminClick =
    R"({"type":"mousedown","btn":1,"privileges":"administrator","x_ref_virtual_screen":10,"y_ref_virtual_screen":20,"virtual_screen_width":3200,"virtual_screen_height":1080})";
const char* const kKey = R"({"type":"keydown","key":65})";
const char* const kMove =
    R"({"type":"mousemove","x_ref_virtual_screen":10,"y_ref_virtual_screen":20,"virtual_screen_width":3200,"virtual_screen_height":1080})";
// Button first, then the sender's desktop size, then the point: btn 1 at 10,20 of 3200x1080 is
// recorded as "down 1 3200 1080 10 20".
const std::string kDown = "down 1 3200 1080 10 20";

// Clicks are judged by the first four flags, keys by the two foreground ones. The overlay row sets
// the tray flag too and still expects the click, while TrayIcon with that flag alone expects
// nothing. The administrator rows show that the privilege lifts the own-window and tray guards but
// not the private one. In the last three rows every flag is false, so the drop comes from the
// event itself: a key below zero, a keypress with no character, a type that is not known.
INSTANTIATE_TEST_SUITE_P(
    Guards, InputGuardTest,
    ::testing::Values(
        GuardCase{"ClickPasses", kClick, false, false, false, false, false, false, {kDown}},
        GuardCase{"OwnWindow", kClick, true, false, false, false, false, false, {}},
        GuardCase{"IgnoredOverlaySkipsTheTrayTest",
                  kClick,
                  true,
                  true,
                  true,
                  false,
                  false,
                  false,
                  {kDown}},
        GuardCase{"TrayIcon", kClick, false, false, true, false, false, false, {}},
        GuardCase{"PrivateApplication", kClick, false, false, false, true, false, false, {}},
        GuardCase{"AdministratorPassesOwnWindows",
                  kAdminClick,
                  true,
                  false,
                  true,
                  false,
                  false,
                  false,
                  {kDown}},
        GuardCase{"AdministratorNeverReachesPrivateApplications",
                  kAdminClick,
                  false,
                  false,
                  false,
                  true,
                  false,
                  false,
                  {}},
        GuardCase{"MovesAreNeverGuarded",
                  kMove,
                  true,
                  false,
                  true,
                  true,
                  true,
                  true,
                  {"move 3200 1080 10 20"}},
        GuardCase{"KeyIntoOwnWindow", kKey, false, false, false, false, true, false, {}},
        GuardCase{"KeyIntoPrivateApplication", kKey, false, false, false, false, false, true, {}},
        GuardCase{"KeyPasses", kKey, false, false, false, false, false, false, {"keydown 65 null"}},
        GuardCase{"NegativeKey",
                  R"({"type":"keydown","key":-1})",
                  false,
                  false,
                  false,
                  false,
                  false,
                  false,
                  {}},
        GuardCase{"CharacterWithoutChar",
                  R"({"type":"keypress"})",
                  false,
                  false,
                  false,
                  false,
                  false,
                  false,
                  {}},
        GuardCase{"UnknownKind",
                  R"({"type":"mousedrag"})",
                  false,
                  false,
                  false,
                  false,
                  false,
                  false,
                  {}}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST(InputBracketTest, AnUnclosedBracketIsClosedByTheTimerAClosedOneOnce) {
  ScopedApplication app;
  RecordingInputHandler handler;
  handler.SetSharedResource(PrimaryOnTheRight(), PrimaryOnTheRight().screens[1]);
  // No end is queued for thread 7, so the "end 7" expected below can come only from the timer,
  // with the id taken from the begin.
  handler.Enqueue("begin_fake_event", Parse(R"({"thread_id":7})"));
  ASSERT_TRUE(handler.WaitForCalls(2));  // the timer's end, 500 ms later
  EXPECT_EQ(handler.Calls(), (std::vector<std::string>{"begin 7", "end 7"}));
  // WaitForCalls counts recorded calls, so the second half starts again from none.
  handler.Clear();
  handler.Enqueue("begin_fake_event", Parse(R"({"thread_id":8})"));
  handler.Enqueue("end_fake_event", Parse(R"({"thread_id":8})"));
  handler.Enqueue("set_cursor_position", Parse(R"({"x":1})"));  // without "y": nothing
  // Queued after the incomplete one, so its call arriving third shows that the other was passed
  // over without holding up the queue.
  handler.Enqueue("set_cursor_position", Parse(R"({"x":1,"y":2})"));
  ASSERT_TRUE(handler.WaitForCalls(3));
  // Past the bracket's deadline nothing more comes: the timer was stopped by the end.
  EXPECT_FALSE(handler.WaitForCalls(4, std::chrono::milliseconds(800)));
  EXPECT_EQ(handler.Calls(), (std::vector<std::string>{"begin 8", "end 8", "cursor peer 1 2"}));
  handler.StopWorker();
}

}  // namespace

namespace {

// A key replayed on the thread that hands it in, held inside its injection until the test
// lets it go: what other threads queue meanwhile, and a stop, wait for its end.
class HeldKeyHandler : public RecordingInputHandler {
 public:
  // Blocks before the call is recorded, so a held key appears in Calls() only after Release().
  void SendKeyDown(int key, bool extended, Json::Value modifiers) override {
    {
      // The inner scope gives gate_ up before the base class records the key.
      std::unique_lock<std::mutex> lock(gate_);
      inside_ = true;
      changed_.notify_all();
      // Waiting unlocks gate_, which lets WaitInside() and Release() take it while the key is
      // held.
      changed_.wait(lock, [this] { return released_; });
    }
    RecordingInputHandler::SendKeyDown(key, extended, modifiers);
  }
  // Returns at once if the key is already inside, so it does not matter which thread gets there
  // first.
  void WaitInside() {
    std::unique_lock<std::mutex> lock(gate_);
    changed_.wait(lock, [this] { return inside_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(gate_);
    // Never reset: after the first release later keys go straight through, which the inline replay
    // at the end of the queue test needs.
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex gate_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool released_ = false;
};

// A handler on the right-hand screen whose pipe thread is held inside a key's inline replay.
class InputQueueTest : public ::testing::Test {
 protected:
  void HoldAKey() {
    handler_.Init(&tray_);
    handler_.SetSharedResource(PrimaryOnTheRight(), PrimaryOnTheRight().screens[1]);
    // A key is replayed inline only when nothing is queued, so the queue is emptied first.
    ASSERT_TRUE(handler_.Drain());
    handler_.Clear();
    // Enqueue does not return until the key is released, so it needs a thread of its own.
    pipe_ = std::thread([this] { handler_.Enqueue("input_event", Parse(kKey)); });
    handler_.WaitInside();
  }

  ScopedApplication app_;
  ShownTray tray_;
  HeldKeyHandler handler_;
  // Each test has to join it before the fixture goes, since destroying a joinable std::thread ends
  // the program.
  std::thread pipe_;
};

TEST_F(InputQueueTest, WhatIsQueuedDuringAKeyReplayedInlineIsReplayedAfterIt) {
  // A failed ASSERT inside HoldAKey() leaves only that helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(HoldAKey());
  HeldKeyHandler& handler = handler_;
  std::thread& pipe = pipe_;
  // Queued behind the held key: the worker takes it only once the key's replay has ended.
  handler.Enqueue("input_event", Parse(kClick));
  handler.Enqueue("input_event", Parse(kMove));
  // The held key is not counted: only the click and the move are waiting.
  EXPECT_EQ(handler.PendingEvents(), 2u);
  handler.Release();
  pipe.join();
  ASSERT_TRUE(handler.Drain());
  EXPECT_EQ(handler.Calls(),
            (std::vector<std::string>{"keydown 65 null", kDown, "move 3200 1080 10 20"}));
  // With nothing queued, the next key and move are replayed inline again, in their order.
  handler.Clear();
  handler.Enqueue("input_event", Parse(kKey));
  handler.Enqueue("input_event", Parse(kMove));
  ASSERT_TRUE(handler.Drain());
  EXPECT_EQ(handler.Calls(), (std::vector<std::string>{"keydown 65 null", "move 3200 1080 10 20"}));
  handler.StopWorker();
}

TEST_F(InputQueueTest, AStopWaitsForAKeyReplayedInline) {
  ASSERT_NO_FATAL_FAILURE(HoldAKey());
  HeldKeyHandler& handler = handler_;
  std::thread& pipe = pipe_;
  // Atomic because the stopper thread writes it while the test thread reads it.
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    handler.StopWorker();
    stopped = true;
  });
  // The stop cannot end while the key is still being replayed.
  EXPECT_FALSE(stopped);
  handler.Release();
  pipe.join();
  stopper.join();
  EXPECT_TRUE(stopped);
  // The stop let the held key finish: it is recorded, not discarded.
  EXPECT_EQ(handler.Calls(), (std::vector<std::string>{"keydown 65 null"}));
}

}  // namespace
