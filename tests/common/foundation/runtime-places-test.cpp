/*
 * Checks where pipes, shared memory and named events get their paths, and that the folders holding
 * them stay closed to other users. Asking for a path has a side effect: it creates the folder or
 * tightens its mode again, so modes are read only after such a call. An empty string is the
 * refusal. Two child bodies run under another uid and set up what a foreign user could leave
 * behind, a folder or a listening socket.
 */
#include "common/foundation/runtime-places.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <ios>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask keeps the permission bits plus setuid, setgid and sticky, so an unexpected special
  // bit fails a comparison too. After a failed stat the zeroed struct yields 0.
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
  // A name has to be a single path component. A slash is refused even behind the Global prefix,
  // whose own backslash is otherwise turned into a dash.
  for (const char* name : {"", ".", "..", "../escape", "a/b", "Global\\a/b", "Global\\../x"}) {
    EXPECT_EQ(PipePath(name), "") << name;
    EXPECT_EQ(SharedMemoryPath(name), "") << name;
  }
}

TEST(RuntimePlacesTest, DefaultRuntimeDirIsMadePrivate) {
  // This variable names the runtime folder directly, so it has to go before the XDG location can
  // decide the result.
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
  // The child runs under another uid and needs write and search access here to create its folder.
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

// A runtime folder that others may enter is made private again before anything is placed in it.
TEST(RuntimePlacesTest, OpenRuntimeDirIsMadePrivateAgain) {
  const std::string run = testsupport::Dirs().runtime;
  // 0711 and 0701 give others nothing but search permission, and even that has to be taken away.
  for (mode_t mode : {0777, 0755, 0711, 0701}) {
    ASSERT_EQ(chmod(run.c_str(), mode), 0);
    EXPECT_EQ(PipePath(kServicePipe), run + "/" + kServicePipe) << std::oct << mode;
    EXPECT_EQ(ModeOf(run), 0700u) << std::oct << mode;
  }
  ASSERT_NE(SharedMemoryPath(kGrabSegment), "");
  ASSERT_EQ(chmod((run + "/shm").c_str(), 0777), 0);
  EXPECT_EQ(SharedMemoryPath(kGrabSegment), run + "/shm/" + kGrabSegment);
  EXPECT_EQ(ModeOf(run + "/shm"), 0700u);
}

// Listens at args[0] until killed: a pipe name taken by another user.
VELNOR_CHILD(listen_at) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // copy adds no terminator; the zeroed struct and the byte held back supply it. A longer path
  // would be cut.
  args.at(0).copy(address.sun_path, sizeof(address.sun_path) - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(args[0].c_str(), 0666) != 0 || listen(fd, 16) != 0) {
    return 1;
  }
  for (;;) pause();
}

// Clients check who serves a pipe: a socket another user put at a pipe's name is not our peer.
TEST(RuntimePlacesTest, ClientRefusesAPipeServedByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const std::string run = testsupport::Dirs().runtime;
  ASSERT_EQ(chmod(testsupport::Dirs().root.c_str(), 0711), 0);
  ASSERT_EQ(chmod(run.c_str(), 0733), 0);  // as a folder left open would let anybody
  testsupport::ChildProcess squatter;
  testsupport::SpawnOptions options;
  options.uid = testsupport::NobodyUid();
  const std::string path = run + "/" + kServicePipe;
  ASSERT_TRUE(squatter.StartChild("listen_at", {path}, options));
  ASSERT_TRUE(testsupport::WaitFor([&] { return access(path.c_str(), F_OK) == 0; }));
  IPCClient client(true);
  // Root passes the permission checks on the socket file, so file modes are not what keeps this
  // client out.
  EXPECT_FALSE(client.Connect(kServicePipe, false));
  Json::Value message(Json::objectValue);
  message["type"] = "ping";
  EXPECT_EQ(SendPipeRequest(kServicePipe, message, nullptr, {.verbose = false, .retry = false}),
            PipeRequestStatus::kUnreachable);
  // The child loops in pause and does not end by itself, so waiting without the kill would hang.
  squatter.Kill();
  squatter.Wait();
}

TEST(RuntimePlacesTest, SystemDataDirFollowsTheEnvironment) {
  EXPECT_EQ(SystemDataDir(), testsupport::Dirs().systemData);
  unsetenv("VELNOR_SYSTEM_DATA_DIR");
  EXPECT_EQ(SystemDataDir(), geteuid() == 0 ? "/var/lib" : testsupport::Dirs().state);
}

}  // namespace
