#include "common/foundation/runtime-places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/foundation/pipe-names.h"
#include "support/child-process.h"
#include "support/test-env.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(RuntimePlacesTest, ObjectsLieAtTheFixedPlaces) {
  const std::string run = testsupport::Dirs().runtime;
  EXPECT_EQ(PipePath(kLogPipe), run + "/" + kLogPipe);
  EXPECT_EQ(SharedMemoryPath(kGrabSegment), run + "/shm/" + kGrabSegment);
  EXPECT_EQ(SharedMemoryPath(std::string("Global\\") + kClipboardSegment),
            run + "/shm/Global-" + kClipboardSegment);
  EXPECT_EQ(NamedEventPath(std::string("Global\\") + kGuiReadyEvent),
            run + "/event/Global-" + kGuiReadyEvent);
  EXPECT_EQ(ModeOf(run + "/shm"), 0700u);
  EXPECT_EQ(ModeOf(run + "/event"), 0700u);
}

TEST(RuntimePlacesTest, NamesThatWouldLeaveTheFolderAreRefused) {
  for (const char* name : {"", ".", "..", "../escape", "a/b", "Global\\a/b", "Global\\../x"}) {
    EXPECT_EQ(PipePath(name), "") << name;
    EXPECT_EQ(SharedMemoryPath(name), "") << name;
  }
}

TEST(RuntimePlacesTest, DefaultRuntimeDirIsMadePrivate) {
  unsetenv("VELNOR_RUNTIME_DIR");
  const std::string xdg = testsupport::Dirs().root + "/xdg";
  ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  EXPECT_EQ(RuntimeDir(), xdg + "/velnor");
  EXPECT_EQ(ModeOf(xdg + "/velnor"), 0700u);
}

// A runtime dir owned by another user is never used: its sockets could be anybody's.
VELNOR_CHILD(make_runtime_dir) { return mkdir(args.at(0).c_str(), 0700) == 0 ? 0 : 1; }

TEST(RuntimePlacesTest, RuntimeDirOwnedByAnotherUserIsRefused) {
  const std::string foreign = testsupport::Dirs().root + "/foreign";
  chmod(testsupport::Dirs().root.c_str(), 0777);
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.uid = testsupport::NobodyUid();
  ASSERT_TRUE(child.StartChild("make_runtime_dir", {foreign}, options));
  ASSERT_EQ(child.Wait(), 0);
  setenv("VELNOR_RUNTIME_DIR", foreign.c_str(), 1);
  EXPECT_EQ(RuntimeDir(), "");
  EXPECT_EQ(PipePath(kServicePipe), "");
}

TEST(RuntimePlacesTest, SystemDataDirFollowsTheEnvironment) {
  EXPECT_EQ(SystemDataDir(), testsupport::Dirs().systemData);
  unsetenv("VELNOR_SYSTEM_DATA_DIR");
  EXPECT_EQ(SystemDataDir(), geteuid() == 0 ? "/var/lib" : testsupport::Dirs().state);
}

}  // namespace
