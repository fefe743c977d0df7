/*
 * Exercises SharedMemory::InitExclusive, which has to create a segment of its own or fail, unlike
 * Init, which may join an existing one. Child processes play the other holder: a child fills a
 * segment, writes a ready marker and waits for a go marker, while the parent probes the same name.
 * The tests look at the backing file as well as the mapping, since a refusal must leave the file,
 * its content and a link at its path as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "common/foundation/shared-memory.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::EntryExists;
using testsupport::TestPath;

using testsupport::ChildProcess;

// Identifies the file behind a path, so a file that was deleted and made again under the same name
// shows as a change. Gives 0 when stat fails.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// args: name, text, ready marker, go marker. Makes an ordinary segment holding `text` and holds
// it until told to go (or killed).
VELNOR_CHILD(shm_exclusive_peer_holds) {
  SharedMemory segment;
  const std::string& text = args.at(1);
  if (!segment.Init(args.at(0), static_cast<uint32_t>(text.size()), false, false)) return 2;
  auto* view = static_cast<char*>(segment.Map());
  if (!view) return 3;
  std::memcpy(view, text.data(), text.size());
  testsupport::WriteFile(args.at(2), "ready");
  // The limit ends a child whose parent never writes the go marker, so it cannot hold the segment
  // forever.
  if (!testsupport::WaitFor([&] { return EntryExists(args.at(3)); }, std::chrono::seconds(60)))
    return 4;
  return 0;
}

TEST(SharedMemoryExclusiveTest, NewSegmentIsPrivateMappedAndGoesWithItsRelease) {
  const std::string path = SharedMemoryPath(kInvitationIconSegment);
  SharedMemory segment;
  ASSERT_TRUE(segment.InitExclusive(kInvitationIconSegment, 10, false));
  EXPECT_FALSE(segment.OpenOnly());
  // The 10 bytes asked for are raised to the next multiple of four, and the file has that same
  // size.
  EXPECT_EQ(segment.Size(), 12u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 12);
  auto* view = static_cast<char*>(segment.Map());
  ASSERT_NE(view, nullptr);
  std::memcpy(view, "icon-bytes", 10);

  // A reader opens what was made, as the core does.
  SharedMemory reader;
  ASSERT_TRUE(reader.Init(kInvitationIconSegment, 10, false, true));
  const auto* seen = static_cast<const char*>(reader.Map());
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(std::string(seen, 10), "icon-bytes");
  // The reader lets go first, which leaves the creator as the last holder; its release below must
  // then remove the file.
  reader.Release();

  segment.Release();
  EXPECT_FALSE(EntryExists(path));
  EXPECT_FALSE(segment.InitExclusive(kInvitationIconSegment, 0, false))
      << "zero size makes nothing";
  EXPECT_FALSE(EntryExists(path));
}

TEST(SharedMemoryExclusiveTest, SegmentAnotherProcessHoldsIsRefusedAndLeftUntouched) {
  const std::string ready = TestPath("ready"), go = TestPath("go");
  ChildProcess peer;
  ASSERT_TRUE(
      peer.StartChild("shm_exclusive_peer_holds", {kInvitationIconSegment, "theirs", ready, go}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return EntryExists(ready); }, std::chrono::seconds(30)));
  const std::string path = SharedMemoryPath(kInvitationIconSegment);
  const ino_t before = Inode(path);

  SharedMemory segment;
  // Cleared so that EEXIST can only come from the call below and not from an earlier failure.
  errno = 0;
  EXPECT_FALSE(segment.InitExclusive(kInvitationIconSegment, 6, false));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(segment.IsInitialised());
  EXPECT_EQ(segment.Map(), nullptr);
  // The same inode shows the peer's file was neither replaced nor recreated.
  EXPECT_EQ(Inode(path), before);

  SharedMemory check;
  // Opens without creating, so the text read here must come from the peer's segment.
  ASSERT_TRUE(check.Init(kInvitationIconSegment, 6, false, true));
  ASSERT_NE(check.Map(), nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(check.View()), 6), "theirs");
  check.Release();
  testsupport::WriteFile(go, "go");
  EXPECT_EQ(peer.Wait(std::chrono::seconds(30)), 0);
}

TEST(SharedMemoryExclusiveTest, SegmentHeldInThisProcessIsRefusedToo) {
  SharedMemory first;
  ASSERT_TRUE(first.Init(kInvitationIconSegment, 8, false, false));
  SharedMemory second;
  EXPECT_FALSE(second.InitExclusive(kInvitationIconSegment, 8, false));
  SharedMemory third;
  ASSERT_TRUE(third.InitExclusive("velnor_other_sm", 8, false));
  SharedMemory fourth;
  EXPECT_FALSE(fourth.InitExclusive("velnor_other_sm", 8, false));
  // The name is free here, so the refusal comes from the object already having a segment.
  EXPECT_FALSE(third.InitExclusive("velnor_third_sm", 8, false)) << "already initialised";
}

TEST(SharedMemoryExclusiveTest, LeftoverOfAHolderThatDiedIsReplacedByAFreshSegment) {
  const std::string ready = TestPath("ready");
  ChildProcess peer;
  // Nothing writes the marker "x", so the child still holds the segment when it is killed.
  ASSERT_TRUE(peer.StartChild("shm_exclusive_peer_holds",
                              {kInvitationIconSegment, "stale!", ready, TestPath("x")}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return EntryExists(ready); }, std::chrono::seconds(30)));
  peer.Kill(SIGKILL);
  // Waiting for the child's end ensures it no longer holds anything when the segment is claimed.
  peer.Wait();
  const std::string path = SharedMemoryPath(kInvitationIconSegment);
  ASSERT_TRUE(EntryExists(path));

  SharedMemory segment;
  ASSERT_TRUE(segment.InitExclusive(kInvitationIconSegment, 6, false));
  const auto* view = static_cast<const char*>(segment.Map());
  ASSERT_NE(view, nullptr);
  // Compares all six bytes that "stale!" filled, so a reused file would show.
  EXPECT_EQ(std::string(view, 6), std::string(6, '\0')) << "nothing of the old content";
  segment.Release();
  EXPECT_FALSE(EntryExists(path));
}

TEST(SharedMemoryExclusiveTest, LinkAtTheNameIsNeverFollowed) {
  const std::string target = TestPath("elsewhere");
  testsupport::WriteFile(target, "keep me");
  const std::string path = SharedMemoryPath(kInvitationIconSegment);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

  SharedMemory segment;
  EXPECT_FALSE(segment.InitExclusive(kInvitationIconSegment, 16, false));
  EXPECT_EQ(testsupport::ReadFile(target), "keep me");
  struct stat st {};
  // lstat looks at the link itself, where stat would report on the target.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(SharedMemoryExclusiveTest, SystemLevelSegmentHasItsOwnName) {
  SharedMemory local;
  ASSERT_TRUE(local.InitExclusive(kInvitationIconSegment, 4, false));
  SharedMemory global;
  // The user level segment is still held, so this succeeds only if the two levels use different
  // files.
  ASSERT_TRUE(global.InitExclusive(kInvitationIconSegment, 4, true));
  EXPECT_TRUE(EntryExists(SharedMemoryPath(std::string("Global\\") + kInvitationIconSegment)));
  global.Release();
  EXPECT_FALSE(EntryExists(SharedMemoryPath(std::string("Global\\") + kInvitationIconSegment)));
}

}  // namespace
