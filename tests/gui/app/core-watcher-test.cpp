#include "gui/app/core-watcher.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "common/foundation/single-instance-helper.h"
#include "support/child-process.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "tray-test-helpers.h"

using namespace std::chrono_literals;

namespace {

// Plays velnor-core: holds the lock "core" until it is killed.
VELNOR_CHILD(hold_core_lock) {
  SingleInstanceHelper lock;
  // The test's probe takes the lock for a moment to look: try again until this one holds it.
  for (int attempt = 0; !lock.Acquire("core") || lock.AnotherInstanceHolds(); ++attempt) {
    lock.Release();
    if (attempt == 400) return 2;
    std::this_thread::sleep_for(50ms);
  }
  for (;;) std::this_thread::sleep_for(1s);
}

bool CoreLockHeld() {
  SingleInstanceHelper probe;
  probe.Acquire("core");
  const bool held = probe.AnotherInstanceHolds();
  probe.Release();
  return held;
}

class CoreWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&watcher_, &CoreProcess::QuitSignal, [this] {
      ++quits_;
      sinceQuit_.start();
    });
  }

  traytest::ScopedApp<QCoreApplication> app_;
  CoreProcess watcher_;
  int quits_ = 0;
  QElapsedTimer sinceQuit_;
};

TEST_F(CoreWatcherTest, QuitsWithinOnePeriodAfterTheCoreDies) {
  testsupport::ChildProcess core;
  ASSERT_TRUE(core.StartChild("hold_core_lock"));
  ASSERT_TRUE(testsupport::WaitFor(CoreLockHeld, 20s));

  ASSERT_TRUE(watcher_.Init());
  // Long enough for at least one tick while the core holds its lock: nothing is emitted.
  testsupport::ProcessEventsUntil([] { return false; },
                                  std::chrono::milliseconds(CoreProcess::kWatchIntervalMs + 1500));
  EXPECT_EQ(quits_, 0);
  ASSERT_TRUE(core.Running());

  core.Kill(SIGKILL);
  ASSERT_TRUE(core.Wait(10s).has_value());
  QElapsedTimer sinceDeath;
  sinceDeath.start();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([this] { return quits_ > 0; }, 30s));
  // The next tick finds the lock free: at most one period later (plus a loaded machine's slack).
  EXPECT_LE(sinceDeath.elapsed(), CoreProcess::kWatchIntervalMs + 3000);
}

TEST_F(CoreWatcherTest, InitTwiceWatchesOnceAndStopEndsTheSignals) {
  watcher_.Stop();  // before Init: nothing happens
  ASSERT_FALSE(CoreLockHeld());
  EXPECT_TRUE(watcher_.Init());
  EXPECT_TRUE(watcher_.Init());

  // No core at all: the first tick already emits.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([this] { return quits_ > 0; }, 30s));
  EXPECT_EQ(quits_, 1);
  watcher_.Stop();
  testsupport::ProcessEventsUntil([] { return false; },
                                  std::chrono::milliseconds(CoreProcess::kWatchIntervalMs + 1500));
  EXPECT_EQ(quits_, 1);
}

TEST_F(CoreWatcherTest, KeepsEmittingWhileTheLockStaysFree) {
  ASSERT_TRUE(watcher_.Init());
  ASSERT_TRUE(testsupport::ProcessEventsUntil([this] { return quits_ >= 2; }, 30s));
}

TEST_F(CoreWatcherTest, ALockThatCannotBeTestedCountsAsACoreThatIsGone) {
  // The program data folder lies below a regular file: the lock file cannot be opened.
  const std::string blocker = testsupport::Dirs().root + "/not-a-folder";
  testsupport::WriteFile(blocker, "x");
  setenv("VELNOR_SYSTEM_DATA_DIR", (blocker + "/data").c_str(), 1);
  ASSERT_TRUE(watcher_.Init());
  EXPECT_TRUE(testsupport::ProcessEventsUntil([this] { return quits_ > 0; }, 30s));
}

}  // namespace
