/*
 * Checks events that processes share by name, where one signal releases one wait. The child
 * programs act as the other processes: they create the same name, wait on it or set it, and answer
 * through marker files and exit codes. Tests poll for a "ready" marker before they act, and a
 * "done" marker shows that a wait was released. A child reports ready just before it starts
 * waiting, so a signal may come first; the tests count on a set event staying set until a wait
 * consumes it.
 */
#include "common/foundation/named-event.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::PathExists;
using testsupport::TestPath;

using testsupport::ChildProcess;
using namespace std::chrono_literals;

// args: event name, wait time in ms, ready marker, done marker. Opens the event, says so, waits
// once and leaves the done marker when the wait was released.
VELNOR_CHILD(event_wait) {
  NamedEvent event;
  // Exit code 2 means the event could not be created, 1 that the wait timed out, and 0 that it was
  // released.
  if (!event.Create(args.at(0), false)) return 2;
  testsupport::WriteFile(args.at(2), "ready");
  if (!event.Wait(static_cast<uint32_t>(std::stoul(args.at(1))))) return 1;
  testsupport::WriteFile(args.at(3), "done");
  return 0;
}

// args: event name, go marker, ready marker, done marker. Creates the event at the same moment as
// its siblings, then waits once.
VELNOR_CHILD(event_race_create) {
  // Polling every millisecond lets all siblings leave this line at nearly the same time and meet
  // in Create.
  if (!testsupport::WaitFor([&] { return access(args.at(1).c_str(), F_OK) == 0; }, 60s, 1ms))
    return 5;
  NamedEvent event;
  if (!event.Create(args.at(0), false)) return 2;
  testsupport::WriteFile(args.at(2), "ready");
  // The limit turns a lost signal into exit code 1 instead of a child that hangs.
  if (!event.Wait(60000)) return 1;
  testsupport::WriteFile(args.at(3), "done");
  return 0;
}

// args: event name. The first wait finds the signal set before it, the second times out.
VELNOR_CHILD(event_consume_twice) {
  NamedEvent event;
  if (!event.Create(args.at(0), false)) return 2;
  // Code 3 means the earlier signal was not found; code 4 means that a second one was left over.
  if (!event.Wait(30000)) return 3;
  if (event.Wait(100)) return 4;
  return 0;
}

// args: event name, ready marker. Sets the event, then stays until killed.
VELNOR_CHILD(event_set_and_hold) {
  NamedEvent event;
  // Set comes before the marker, so whoever sees the marker may rely on the signal being there.
  if (!event.Create(args.at(0), false) || !event.Set()) return 2;
  testsupport::WriteFile(args.at(1), "ready");
  pause();
  return 0;
}

// The process sits behind a pointer, so a Waiter can be returned and moved whether or not
// ChildProcess can.
struct Waiter {
  std::unique_ptr<ChildProcess> process = std::make_unique<ChildProcess>();
  std::string ready, done;
};

Waiter StartWaiter(const std::string& event, const std::string& tag,
                   uint32_t milliseconds = kInfinite) {
  Waiter waiter;
  waiter.ready = TestPath(tag + ".ready");
  waiter.done = TestPath(tag + ".done");
  // ASSERT macros need a function returning void, so failures here are recorded with EXPECT and
  // the waiter is returned anyway.
  EXPECT_TRUE(waiter.process->StartChild(
      "event_wait", {event, std::to_string(milliseconds), waiter.ready, waiter.done}));
  EXPECT_TRUE(testsupport::WaitFor([&] { return PathExists(waiter.ready); }, 30s));
  return waiter;
}

TEST(NamedEventTest, OneSetReleasesExactlyOneWaitingProcess) {
  NamedEvent event;
  ASSERT_TRUE(event.Create(kGuiReadyEvent, false));
  Waiter first = StartWaiter(kGuiReadyEvent, "first");
  Waiter second = StartWaiter(kGuiReadyEvent, "second");

  ASSERT_TRUE(event.Set());
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return PathExists(first.done) || PathExists(second.done); }, 30s));
  // Which process wakes first is not fixed, so the two are told apart by their markers.
  Waiter& released = PathExists(first.done) ? first : second;
  Waiter& waiting = PathExists(first.done) ? second : first;
  EXPECT_EQ(released.process->Wait(30s), 0);
  EXPECT_FALSE(event.Wait(0));  // the one signal was consumed
  // Gives a wrongly released second process time to leave its marker; checked at once, its absence
  // would prove little.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(PathExists(waiting.done));
  EXPECT_TRUE(waiting.process->Running());

  ASSERT_TRUE(event.Set());
  EXPECT_EQ(waiting.process->Wait(30s), 0);
  EXPECT_TRUE(PathExists(waiting.done));
}

TEST(NamedEventTest, SetBeforeTheWaitIsConsumedByTheFirstWaitOfAnotherProcess) {
  NamedEvent event;
  ASSERT_TRUE(event.Create("velnor_ready_ev", false));
  ASSERT_TRUE(event.Set());
  ASSERT_TRUE(event.Set());  // setting a set event leaves one signal
  ChildProcess child;
  ASSERT_TRUE(child.StartChild("event_consume_twice", {"velnor_ready_ev"}));
  EXPECT_EQ(child.Wait(60s), 0);
  // The child took the only signal, so nothing is left even for the process that set it.
  EXPECT_FALSE(event.Wait(0));
}

TEST(NamedEventTest, CreateOfAnExistingNameSharesTheEvent) {
  NamedEvent event;
  ASSERT_TRUE(event.Create("velnor_shared_ev", false));
  const std::string ready = TestPath("ready");
  ChildProcess child;
  ASSERT_TRUE(child.StartChild("event_set_and_hold", {"velnor_shared_ev", ready}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return PathExists(ready); }, 30s));
  // This wait also uses up the child's signal, so the last wait of this test depends on the Set
  // made through `second`.
  EXPECT_TRUE(event.Wait(30000));

  NamedEvent second;  // a second object in this process shares it too
  ASSERT_TRUE(second.Create("velnor_shared_ev", false));
  ASSERT_TRUE(second.Set());
  EXPECT_TRUE(event.Wait(30000));
}

// A peer killed at any point, waiting included, must not stop Set from reaching the others.
TEST(NamedEventTest, WaitersKilledWhileWaitingLeaveTheEventWorking) {
  NamedEvent event;
  ASSERT_TRUE(event.Create("velnor_robust_ev", false));
  // All rounds use the same event, so damage left by killed waiters would also show in later
  // rounds.
  for (int round = 0; round < 4; ++round) {
    const std::string tag = "r" + std::to_string(round);
    Waiter doomed1 = StartWaiter("velnor_robust_ev", tag + "a");
    // The survivor starts between the two doomed waiters, so it is neither the first nor the last
    // to wait.
    Waiter live = StartWaiter("velnor_robust_ev", tag + "b", 60000);
    Waiter doomed2 = StartWaiter("velnor_robust_ev", tag + "c");
    std::this_thread::sleep_for(20ms);  // let them sleep in the kernel
    // SIGKILL cannot be caught, so the waiters get no chance to clean up after themselves.
    doomed1.process->Kill(SIGKILL);
    doomed2.process->Kill(SIGKILL);
    // Both must be gone before Set; a waiter still dying could otherwise take the signal meant for
    // the survivor.
    doomed1.process->Wait();
    doomed2.process->Wait();

    ASSERT_TRUE(event.Set());
    EXPECT_EQ(live.process->Wait(60s), 0) << round;
    EXPECT_TRUE(PathExists(live.done));
    EXPECT_FALSE(event.Wait(0));
  }
}

TEST(NamedEventTest, ProcessesCreatingAtOnceShareOneEvent) {
  constexpr int kChildren = 6;
  const std::string go = TestPath("go");
  ChildProcess children[kChildren];
  auto marker = [](int i, const char* what) { return TestPath(std::to_string(i) + what); };
  for (int i = 0; i < kChildren; ++i) {
    ASSERT_TRUE(children[i].StartChild(
        "event_race_create", {"velnor_race_ev", go, marker(i, ".ready"), marker(i, ".done")}));
  }
  // Releases all children into Create together.
  testsupport::WriteFile(go, "go");
  auto count = [&](const char* what) {
    int n = 0;
    for (int i = 0; i < kChildren; ++i) n += PathExists(marker(i, what)) ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(testsupport::WaitFor([&] { return count(".ready") == kChildren; }, 60s));

  NamedEvent event;
  ASSERT_TRUE(event.Create("velnor_race_ev", false));
  // One signal frees one child, so the count must go 1, 2, up to 6. Each step waits for its marker
  // because two sets in a row leave only one signal. Children holding a separate event would never
  // be reached, and the count would stop short.
  for (int released = 1; released <= kChildren; ++released) {
    ASSERT_TRUE(event.Set());
    ASSERT_TRUE(testsupport::WaitFor([&] { return count(".done") == released; }, 60s)) << released;
  }
  for (auto& child : children) EXPECT_EQ(child.Wait(30s), 0);
}

TEST(NamedEventTest, WaitTimesOutWhenNeverSet) {
  NamedEvent event;
  ASSERT_TRUE(event.Create("velnor_idle_ev", false));
  EXPECT_FALSE(event.Wait(100));
  EXPECT_FALSE(event.Wait(0));

  ChildProcess child;  // a waiter in another process times out as well
  ASSERT_TRUE(child.StartChild("event_wait",
                               {"velnor_idle_ev", "100", TestPath("ready"), TestPath("done")}));
  EXPECT_EQ(child.Wait(60s), 1);
}

TEST(NamedEventTest, InfiniteWaitIsReleasedBySetFromAnotherThread) {
  NamedEvent event;
  ASSERT_TRUE(event.Create("velnor_thread_ev", false));
  std::thread setter([&] {
    // The pause lets the main thread enter its wait first. Should it be late, the signal stays set
    // and the wait succeeds anyway.
    std::this_thread::sleep_for(50ms);
    event.Set();
  });
  EXPECT_TRUE(event.Wait(kInfinite));
  // The thread uses `event` by reference, so it must end before the event is destroyed.
  setter.join();
}

TEST(NamedEventTest, OperationsOnAnEventNotCreatedFail) {
  NamedEvent event;
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.Wait(0));
  EXPECT_FALSE(event.Close());
  ASSERT_TRUE(event.Create("velnor_once_ev", false));
  EXPECT_TRUE(event.Close());
  EXPECT_FALSE(event.Close());
  EXPECT_FALSE(event.Set());
  EXPECT_TRUE(event.Create("velnor_once_ev", false));  // created again after closing
}

TEST(NamedEventTest, EventGoesWithItsLastHolder) {
  // The backslash of the prefix becomes a dash in the file name. The `true` passed to Create below
  // leads to this same path.
  const std::string path = NamedEventPath(std::string("Global\\") + kGuiReadyEvent);
  EXPECT_EQ(path, testsupport::Dirs().runtime + "/event/Global-" + kGuiReadyEvent);
  NamedEvent first, second;
  ASSERT_TRUE(first.Create(kGuiReadyEvent, true));
  ASSERT_TRUE(second.Create(kGuiReadyEvent, true));
  ASSERT_TRUE(first.Set());
  first.Close();
  EXPECT_TRUE(PathExists(path));
  // The signal outlives the object that set it as long as another holder remains.
  EXPECT_TRUE(second.Wait(0));
  second.Close();
  EXPECT_FALSE(PathExists(path));
}

TEST(NamedEventTest, EventLeftByKilledProcessesIsMadeAfresh) {
  const std::string ready = TestPath("ready");
  ChildProcess child;
  ASSERT_TRUE(child.StartChild("event_set_and_hold", {"velnor_stale_ev", ready}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return PathExists(ready); }, 30s));
  // A killed holder cannot remove the event's file, so it stays behind, as the next assertion
  // confirms.
  child.Kill(SIGKILL);
  child.Wait();
  ASSERT_TRUE(PathExists(NamedEventPath("velnor_stale_ev")));

  NamedEvent event;  // its signal went with the processes that held it
  ASSERT_TRUE(event.Create("velnor_stale_ev", false));
  EXPECT_FALSE(event.Wait(0));
  event.Close();

  // Whatever else lies there unheld is replaced as well.
  testsupport::WriteFile(NamedEventPath("velnor_junk_ev"), "not an event");
  ASSERT_TRUE(event.Create("velnor_junk_ev", false));
  EXPECT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
}

}  // namespace
