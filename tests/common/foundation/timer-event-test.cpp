#include "common/foundation/timer-event.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/log-message.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;
using Clock = std::chrono::steady_clock;

// The scheduler state of one of this process's threads ('R' running, 'S' sleeping, ...).
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');  // the name may hold spaces and parentheses
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

// What the callbacks of one test saw, read by the test thread.
class Calls {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back(Clock::now());
  }
  int Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(times_.size());
  }
  Clock::time_point At(int i) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_.at(static_cast<std::size_t>(i));
  }
  bool WaitForCount(int count) const {
    return WaitFor([&] { return Count() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> times_;
};

// Start refusals are error statements; the child keeps its statements and prints them.
VELNOR_CHILD(timer_start_refusals) {
  testsupport::LogCapture log;
  const bool withCallback = args.at(0) == "callback";
  TimerEvent timer("Refused");
  int calls = 0;
  if (withCallback) timer.SetCallback([&] { ++calls; });
  timer.SetInterval(std::stoi(args.at(1)));
  timer.Start();
  for (const auto& line : log.Lines()) std::cout << line.severity << " " << line.text << "\n";
  return timer.IsRunning() ? 1 : 0;
}

// How many threads of this process carry the name.
int ThreadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    count += line == name ? 1 : 0;
  }
  return count;
}

// A timer that is never started costs no thread; its first start makes one, named as last set.
TEST(TimerEventTest, TheThreadComesWithTheFirstStart) {
  {
    TimerEvent timer("TimerIdle");
    timer.SetName("TimerIdleToo");
    timer.SetInterval(10);
    timer.SetCallback([] {});
    timer.Stop();
    EXPECT_EQ(ThreadsNamed("TimerIdle") + ThreadsNamed("TimerIdleToo"), 0);
    timer.Start();
    EXPECT_EQ(ThreadsNamed("TimerIdleToo"), 1);
    timer.Stop();
    timer.Start();
    EXPECT_EQ(ThreadsNamed("TimerIdleToo"), 1);
  }
  EXPECT_TRUE(WaitFor([] { return ThreadsNamed("TimerIdleToo") == 0; }, 5s, 10ms));
}

TEST(TimerEventTest, StartWithoutCallbackOrIntervalIsRefusedAndLogged) {
  const struct {
    const char* callback;
    const char* interval;
    const char* statements;
  } kCases[] = {
      {"none", "0", "4 TimerEvent::Start failed, no event defined.\n"},
      {"none", "100", "4 TimerEvent::Start failed, no event defined.\n"},
      {"callback", "0", "4 TimerEvent::Start: timer interval = 0\n"},
      {"callback", "-5", "4 TimerEvent::Start: timer interval = -5\n"},
  };
  for (const auto& c : kCases) {
    const std::string out = testsupport::Dirs().root + "/statements";
    testsupport::SpawnOptions options;
    options.stdoutPath = out;
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.StartChild("timer_start_refusals", {c.callback, c.interval}, options));
    EXPECT_EQ(child.Wait(), 0) << "the timer must stay stopped: " << c.callback << " "
                               << c.interval;
    EXPECT_EQ(testsupport::ReadFile(out), c.statements) << c.callback << " " << c.interval;
  }
}

TEST(TimerEventTest, PeriodicTimerFiresUntilStopped) {
  Calls calls;
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  TimerEvent timer("Periodic");
  timer.SetCallback([&] {
    if (stopped) ++afterStop;
    calls.Add();
  });
  timer.SetInterval(10);
  timer.Start();
  EXPECT_TRUE(timer.IsRunning());
  ASSERT_TRUE(calls.WaitForCount(5));
  timer.Stop();
  stopped = true;
  EXPECT_FALSE(timer.IsRunning());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(afterStop, 0);
}

TEST(TimerEventTest, SingleShotFiresOnceAndAgainAfterAnotherStart) {
  Calls calls;
  TimerEvent timer("SingleShot");
  timer.SetCallback([&] { calls.Add(); });
  timer.SetInterval(20);
  timer.SetSingleShot(true);
  timer.Start();
  ASSERT_TRUE(calls.WaitForCount(1));
  ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(calls.Count(), 1);

  timer.Start();
  ASSERT_TRUE(calls.WaitForCount(2));
  ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(calls.Count(), 2);
}

TEST(TimerEventTest, StopThenStartNeverDeliversTheFirstRun) {
  std::atomic<bool> stopped{false};
  std::atomic<int> lateCalls{0};
  TimerEvent timer("StopStart");
  timer.SetCallback([&] {
    if (stopped) ++lateCalls;
  });
  // Stop around the moment the first run's expiry is due, then start a run too long to fire
  // during the test: any call after the stop would be the first run's.
  for (int round = 0; round < 20; ++round) {
    stopped = false;
    timer.SetInterval(10);
    timer.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 == 0 ? 0 : 5 + round % 10));
    timer.Stop();
    stopped = true;
    timer.SetInterval(60000);
    timer.Start();
    std::this_thread::sleep_for(20ms);
    // The cancelled wait of the first run must not end the second one either.
    EXPECT_TRUE(timer.IsRunning()) << "round " << round;
    timer.Stop();
  }
  EXPECT_EQ(lateCalls, 0);
}

TEST(TimerEventTest, RestartCountsAWholeIntervalAgain) {
  Calls calls;
  TimerEvent timer("Restart");
  timer.SetCallback([&] { calls.Add(); });
  timer.SetInterval(200);
  timer.Start();
  std::this_thread::sleep_for(150ms);
  const auto restartedAt = Clock::now();
  timer.Restart();
  ASSERT_TRUE(calls.WaitForCount(1));
  EXPECT_GE(calls.At(0) - restartedAt, 200ms);
}

// A timeout restarted by every event: each postpone moves the single expiry a whole interval
// from then (a stopped timer is started by the first). A machine stalled past an interval may
// let it expire between two postpones; the expiry after the last one still keeps its distance.
TEST(TimerEventTest, APostponedSingleShotExpiresOnceAWholeIntervalAfterTheLastPostpone) {
  Calls calls;
  TimerEvent timer("Postponed");
  timer.SetSingleShot(true);
  timer.SetCallback([&] { calls.Add(); });
  Clock::time_point last, returned;
  for (const int interval : {300, 300, 300, 300, 600}) {
    last = Clock::now();
    timer.Postpone(interval);
    returned = Clock::now();
    std::this_thread::sleep_for(100ms);
  }
  int before = 0;  // expiries of a stalled machine, up to the last postpone's return
  while (before < calls.Count() && calls.At(before) < returned) ++before;
  ASSERT_TRUE(calls.WaitForCount(before + 1));
  EXPECT_GE(calls.At(before) - last, 600ms);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(calls.Count(), before + 1);
  EXPECT_FALSE(timer.IsRunning());
}

// A periodic timer is restarted with the new interval.
TEST(TimerEventTest, PostponeRestartsAPeriodicTimerWithTheNewInterval) {
  Calls calls;
  TimerEvent timer("PostponedPeriodic");
  timer.SetCallback([&] { calls.Add(); });
  timer.SetInterval(60000);
  timer.Start();
  const auto postponedAt = Clock::now();
  timer.Postpone(50);
  ASSERT_TRUE(calls.WaitForCount(3));
  EXPECT_GE(calls.At(0) - postponedAt, 50ms);
  EXPECT_TRUE(timer.IsRunning());
}

TEST(TimerEventTest, NewIntervalTakesEffectFromTheNextArming) {
  Calls calls;
  TimerEvent timer("Interval");
  timer.SetCallback([&] { calls.Add(); });
  timer.SetInterval(200);
  timer.Start();
  ASSERT_TRUE(calls.WaitForCount(1));
  // The setter waits for the expiry handling, which armed the next wait with 200 ms: that wait
  // keeps its expiry, and only the one after it uses the new interval.
  timer.SetInterval(60000);
  ASSERT_TRUE(calls.WaitForCount(2));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(calls.Count(), 2);
  EXPECT_TRUE(timer.IsRunning());
}

TEST(TimerEventTest, StopDuringTheCallbackReturnsAfterIt) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  std::vector<std::string> order;
  int calls = 0;

  TimerEvent timer("StopInCallback");
  timer.SetCallback([&] {
    std::unique_lock<std::mutex> lock(mutex);
    ++calls;
    entered = true;
    changed.notify_all();
    changed.wait_for(lock, 10s, [&] { return release; });
    order.push_back("callback ended");
  });
  timer.SetInterval(10);
  timer.Start();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
  }
  std::atomic<bool> stopReturned{false};
  std::atomic<pid_t> stopperTid{0};
  std::thread stopper([&] {
    stopperTid = gettid();
    timer.Stop();
    stopReturned = true;
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back("stop returned");
  });
  // A loaded machine may not run the stopper for a while: wait until it sleeps inside Stop.
  ASSERT_TRUE(WaitFor([&] { return stopperTid != 0 && ThreadState(stopperTid) == 'S'; }, 10s));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(stopReturned) << "Stop must wait for the running callback";
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  stopper.join();
  std::this_thread::sleep_for(100ms);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"callback ended", "stop returned"}));
  EXPECT_EQ(calls, 1);
}

TEST(TimerEventTest, CallbackMayStopOrRestartItsOwnTimer) {
  Calls calls;
  TimerEvent timer("SelfControl");
  timer.SetInterval(10);
  timer.SetCallback([&] {
    calls.Add();
    if (calls.Count() < 3) {
      timer.Restart();
    } else {
      timer.Stop();
    }
  });
  timer.Start();
  ASSERT_TRUE(calls.WaitForCount(3));
  ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls.Count(), 3);
}

TEST(TimerEventTest, RemovingTheCallbackStopsTheTimer) {
  Calls calls;
  TimerEvent timer("NoCallback");
  timer.SetCallback([&] { calls.Add(); });
  timer.SetInterval(10);
  timer.Start();
  ASSERT_TRUE(calls.WaitForCount(1));
  timer.SetCallback(nullptr);
  EXPECT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
}

std::string CurrentThreadName() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(TimerEventTest, CallbackRunsOnAThreadNamedAfterTheTimer) {
  std::mutex mutex;
  std::vector<std::string> names;
  TimerEvent timer("MetricsLoggerTimer");
  timer.SetCallback([&] {
    std::lock_guard<std::mutex> lock(mutex);
    names.push_back(CurrentThreadName());
  });
  timer.SetInterval(10);
  timer.SetSingleShot(true);
  timer.Start();
  ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
  timer.SetName("Renamed");
  timer.Start();
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return names.size() == 2;
  }));
  EXPECT_EQ(names, (std::vector<std::string>{"MetricsLoggerTi", "Renamed"}));
}

TEST(TimerEventTest, TimersRunTheirCallbacksInParallel) {
  std::mutex mutex;
  std::condition_variable changed;
  bool secondEntered = false;
  bool firstSawSecond = false;

  TimerEvent first("First");
  TimerEvent second("Second");
  first.SetSingleShot(true);
  second.SetSingleShot(true);
  // The first callback waits inside for the second one: it can only see it when the second
  // runs on a thread of its own.
  first.SetCallback([&] {
    std::unique_lock<std::mutex> lock(mutex);
    firstSawSecond = changed.wait_for(lock, 10s, [&] { return secondEntered; });
  });
  second.SetCallback([&] {
    std::lock_guard<std::mutex> lock(mutex);
    secondEntered = true;
    changed.notify_all();
  });
  first.SetInterval(10);
  second.SetInterval(50);
  first.Start();
  second.Start();
  ASSERT_TRUE(WaitFor([&] { return !first.IsRunning() && !second.IsRunning(); }, 20s));
  EXPECT_TRUE(firstSawSecond);
}

TEST(TimerEventTest, DestroyingARunningTimerEndsItsCalls) {
  auto calls = std::make_shared<Calls>();
  {
    TimerEvent timer("Destroyed");
    timer.SetCallback([calls] { calls->Add(); });
    timer.SetInterval(5);
    timer.Start();
    ASSERT_TRUE(calls->WaitForCount(2));
  }
  const int atDestruction = calls->Count();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls->Count(), atDestruction);
}

}  // namespace
