/*
 * Runs the event and the semaphore against real threads and real time. Each object needs its
 * creating call first, Init or Create, and its operations fail until then. Waiters run on threads
 * of their own, and what they saw comes back through an atomic or a future. Short sleeps give a
 * waiter time to block, while the 30 s limits only bound a run that goes wrong. Close is expected
 * to end a wait in progress with false.
 */
#include "common/foundation/sync-objects.h"

#include <gtest/gtest.h>
#include <atomic>
#include <future>
#include <thread>

#include "ipc-test-helpers.h"
#include "support/log-capture.h"
#include "support/wait-for.h"

namespace {

using namespace std::chrono_literals;

TEST(SyncEventTest, InitLogsAndStartsNotSignalled) {
  testsupport::LogCapture log;
  SyncEvent event;
  ASSERT_TRUE(event.Init());
  EXPECT_TRUE(log.Has("SyncEvent: initialization of sync event", kLogVerbose));
  EXPECT_FALSE(event.Wait(100));
}

TEST(SyncEventTest, SetBeforeTheWaitIsConsumedOnce) {
  SyncEvent event;
  ASSERT_TRUE(event.Init());
  ASSERT_TRUE(event.Set());
  ASSERT_TRUE(event.Set());  // still one signal
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(100));
}

TEST(SyncEventTest, SetReleasesOneOfTwoWaitingThreads) {
  SyncEvent event;
  ASSERT_TRUE(event.Init());
  std::atomic<int> released{0};
  auto waiter = [&] {
    if (event.Wait(kInfinite)) ++released;
  };
  std::thread a(waiter), b(waiter);
  ASSERT_TRUE(event.Set());
  ASSERT_TRUE(testsupport::WaitFor([&] { return released == 1; }, 30s));
  // Without this pause a second thread released by the same signal could slip past the check, as
  // it may wake a little later than the first.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(released, 1);
  // The thread still waiting has no time limit, so this second signal is what lets both joins
  // return.
  ASSERT_TRUE(event.Set());
  a.join();
  b.join();
  EXPECT_EQ(released, 2);
}

TEST(SyncEventTest, CloseReleasesAWaiterWithFalse) {
  SyncEvent event;
  ASSERT_TRUE(event.Init());
  auto wait = std::async(std::launch::async, [&] { return event.Wait(kInfinite); });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(event.Close());
  // Bounds the wait for the result, so that a waiter still blocked is reported before get would
  // block on it.
  ASSERT_EQ(wait.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(wait.get());
}

TEST(SyncEventTest, OperationsOnAnEventNotCreatedFail) {
  SyncEvent event;
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.Wait(0));
  EXPECT_FALSE(event.Wait(kInfinite));
  EXPECT_FALSE(event.Close());
  ASSERT_TRUE(event.Init());
  ASSERT_TRUE(event.Set());
  EXPECT_TRUE(event.Close());
  EXPECT_FALSE(event.Close());
  ASSERT_TRUE(event.Init());  // again after closing, not signalled
  EXPECT_FALSE(event.Wait(0));
}

TEST(SyncSemaphoreTest, CountsAreCheckedWhenCreated) {
  // A creation succeeds when the maximum is at least 1 and the initial count lies from 0 up to it:
  // 3/3 passes, 4/3 and 0/0 do not.
  struct Case {
    int32_t initial, maximum;
    bool ok;
  } cases[] = {{0, 1, true},   {3, 3, true},  {4, 3, false},
               {-1, 3, false}, {0, 0, false}, {0, -2, false}};
  for (const Case& c : cases) {
    SyncSemaphore semaphore;
    EXPECT_EQ(semaphore.Create(c.initial, c.maximum), c.ok) << c.initial << "/" << c.maximum;
  }
}

TEST(SyncSemaphoreTest, CountStaysWithinZeroAndTheMaximum) {
  SyncSemaphore semaphore;
  ASSERT_TRUE(semaphore.Create(1, 2));
  // The count starts at 1 and goes to 2, stays there on the refused release, then falls to 1 and
  // 0, where TryWait fails.
  EXPECT_TRUE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release());  // at the maximum
  EXPECT_TRUE(semaphore.TryWait());
  EXPECT_TRUE(semaphore.Wait());
  EXPECT_FALSE(semaphore.TryWait());
}

TEST(SyncSemaphoreTest, WaitBlocksUntilACountIsReleased) {
  SyncSemaphore semaphore;
  ASSERT_TRUE(semaphore.Create(0, 5));
  std::atomic<bool> taken{false};
  std::thread waiter([&] { taken = semaphore.Wait(); });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(taken);
  ASSERT_TRUE(semaphore.Release());
  waiter.join();
  EXPECT_TRUE(taken);
  EXPECT_FALSE(semaphore.TryWait());
}

TEST(SyncSemaphoreTest, OperationsOnASemaphoreNotCreatedFail) {
  SyncSemaphore semaphore;
  EXPECT_FALSE(semaphore.Release());
  EXPECT_FALSE(semaphore.TryWait());
  EXPECT_FALSE(semaphore.Wait());
  EXPECT_FALSE(semaphore.Close());
  ASSERT_TRUE(semaphore.Create(1, 1));
  auto wait = std::async(std::launch::async, [&] {
    semaphore.Wait();
    return semaphore.Wait();  // blocks: the only count is taken
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(semaphore.Close());
  ASSERT_EQ(wait.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(wait.get());
  EXPECT_FALSE(semaphore.Close());
}

}  // namespace
