/*
 * Exercises SingleInstanceHelper, which claims a named role through a lock file. Acquire succeeds
 * even when the role is taken; AnotherInstanceHolds then tells whether someone else has it, and
 * Release must come before the next Acquire. A child process holds the role in one test so that
 * its sudden death can be checked, and the others use several helpers in one process. The lock
 * file stays on disk after a release, so its presence alone says nothing about ownership.
 */
#include "common/foundation/single-instance-helper.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

#include "ipc-test-helpers.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::PathExists;

using testsupport::ChildProcess;
using namespace std::chrono_literals;

// Each role name has its own file, so "core" and "gui" can be held independently.
std::string LockFile(const std::string& name) {
  return testsupport::Dirs().systemData + "/Velnor/velnor.velnor_" + name + ".lock";
}

// args: lock name, ready marker. Owns the role until killed.
VELNOR_CHILD(lock_hold) {
  SingleInstanceHelper helper;
  if (!helper.Acquire(args.at(0))) return 2;
  if (helper.AnotherInstanceHolds()) return 3;
  testsupport::WriteFile(args.at(1), "ready");
  // Sleeps with the role still held; the parent ends the child with SIGKILL, so no destructor or
  // Release runs.
  pause();
  return 0;
}

// Only tests the role, as the core watcher does: acquire, ask, release.
bool AnotherProcessHolds(const std::string& name) {
  SingleInstanceHelper probe;
  EXPECT_TRUE(probe.Acquire(name));
  const bool holds = probe.AnotherInstanceHolds();
  // Lets go at once, so the probe does not count as a holder for a later caller.
  probe.Release();
  return holds;
}

TEST(SingleInstanceHelperTest, LockOfAChildIsSeenAndFreedWhenTheChildIsKilled) {
  const std::string ready = testsupport::Dirs().root + "/ready";
  ChildProcess child;
  ASSERT_TRUE(child.StartChild("lock_hold", {"core", ready}));
  // Also stops when the child has ended, so a child that could not take the role fails the test
  // quickly and not after 30 seconds.
  ASSERT_TRUE(testsupport::WaitFor([&] { return PathExists(ready) || !child.Running(); }, 30s));
  ASSERT_TRUE(PathExists(ready));

  EXPECT_TRUE(AnotherProcessHolds("core"));
  EXPECT_TRUE(AnotherProcessHolds("core"));  // testing never takes it over
  EXPECT_FALSE(AnotherProcessHolds("gui"));

  child.Kill(SIGKILL);
  // A child ended by a signal is reported as 128 plus the signal number, here 137.
  ASSERT_EQ(child.Wait(30s), 128 + SIGKILL);
  // The file is left behind; the next acquisition opens and locks it.
  EXPECT_EQ(testsupport::ReadFile(LockFile("core")), "lock_core");
  SingleInstanceHelper owner;
  ASSERT_TRUE(owner.Acquire("core"));
  EXPECT_FALSE(owner.AnotherInstanceHolds());
}

TEST(SingleInstanceHelperTest, SecondHelperOfTheSameProcessSeesTheFirst) {
  SingleInstanceHelper first, second;
  ASSERT_TRUE(first.Acquire("gui"));
  EXPECT_FALSE(first.AnotherInstanceHolds());
  ASSERT_TRUE(second.Acquire("gui"));
  EXPECT_TRUE(second.AnotherInstanceHolds());
  second.Release();

  first.Release();
  // The second helper did not inherit the role when the first let go; it has to acquire again to
  // become the owner.
  ASSERT_TRUE(second.Acquire("gui"));
  EXPECT_FALSE(second.AnotherInstanceHolds());
}

TEST(SingleInstanceHelperTest, LockFileHoldsTheLockTextAndStays) {
  const struct {
    const char* name;
    const char* text;
    size_t length;
  } cases[] = {{"gui", "lock_gui", 8}, {"core", "lock_core", 9}};
  for (const auto& c : cases) {
    {
      SingleInstanceHelper helper;
      ASSERT_TRUE(helper.Acquire(c.name));
      const std::string content = testsupport::ReadFile(LockFile(c.name));
      EXPECT_EQ(content, c.text);
      EXPECT_EQ(content.size(), c.length);
    }  // the destructor releases
    // Releasing frees the role but keeps the file, which the next acquisition reuses with its text
    // unchanged.
    EXPECT_TRUE(PathExists(LockFile(c.name)));
    EXPECT_FALSE(AnotherProcessHolds(c.name));
    EXPECT_EQ(testsupport::ReadFile(LockFile(c.name)), c.text);  // an existing file is kept as is
  }
}

TEST(SingleInstanceHelperTest, SecondAcquireWithoutReleaseIsRefusedAndChangesNothing) {
  SingleInstanceHelper helper;
  ASSERT_TRUE(helper.Acquire("gui"));
  EXPECT_FALSE(helper.Acquire("gui"));
  EXPECT_FALSE(helper.Acquire("core"));
  EXPECT_FALSE(helper.AnotherInstanceHolds());
  EXPECT_TRUE(AnotherProcessHolds("gui"));
  // The refused call must stop before it touches the other role, so no file for "core" appears.
  EXPECT_FALSE(PathExists(LockFile("core")));
}

TEST(SingleInstanceHelperTest, ReleaseOnAFreshObjectDoesNothing) {
  SingleInstanceHelper helper;
  helper.Release();
  // With nothing acquired there is no role to ask about, so the answer is false.
  EXPECT_FALSE(helper.AnotherInstanceHolds());
  ASSERT_TRUE(helper.Acquire("gui"));
  EXPECT_FALSE(helper.AnotherInstanceHolds());
}

TEST(SingleInstanceHelperTest, MissingDataFolderFailsWithTheErrorLine) {
  const std::string notAFolder = testsupport::Dirs().root + "/plain-file";
  // A plain file stands where the data folder should be, so no folder or lock file can be made
  // beneath it.
  testsupport::WriteFile(notAFolder, "x");
  setenv("VELNOR_SYSTEM_DATA_DIR", notAFolder.c_str(), 1);
  testsupport::LogCapture log;
  SingleInstanceHelper helper;
  EXPECT_FALSE(helper.Acquire("gui"));
  EXPECT_FALSE(helper.AnotherInstanceHolds());
  EXPECT_TRUE(
      log.Has("Single instance helper failed: cannot retrieve internal resources directory path",
              kLogError));
  EXPECT_FALSE(helper.Acquire("gui"));  // the failed attempt still has to be released
  helper.Release();
  // Puts the real folder back, so the last Acquire shows that the same helper works again after a
  // failure and a release.
  setenv("VELNOR_SYSTEM_DATA_DIR", testsupport::Dirs().systemData.c_str(), 1);
  EXPECT_TRUE(helper.Acquire("gui"));
}

}  // namespace
