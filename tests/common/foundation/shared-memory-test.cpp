/*
 * Exercises SharedMemory through its whole life: Init creates or opens a named segment, Map gives
 * the view, and Release lets go of it. Child processes act as the other side, either writing a
 * seeded pattern into the parent's segment or creating one and holding it until a marker file
 * appears. The tests then compare the pattern, the size of the backing file and the log lines.
 * Together they fix the sharing rules: a segment lasts until its last holder releases it, and one
 * that is held is never resized.
 */
#include "common/foundation/shared-memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "ipc-test-helpers.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::PathExists;
using testsupport::TestPath;

// One camera's segment.
const std::string kCamera7 = std::string(kCameraSegmentPrefix) + "7";

using testsupport::ChildProcess;
using testsupport::LogCapture;

// Comes to 132710400 bytes, which fits in 32 bits and is already a multiple of four, so Init keeps
// it unrounded.
constexpr uint32_t kFrameSize = 7680u * 4320u * 4u;
constexpr size_t kStride = 65536;  // one marked word per stride keeps the large tests light

// A word that depends on its offset and on a seed, so a stale or shifted segment shows.
uint32_t PatternWord(size_t offset, uint32_t seed) {
  // Unsigned arithmetic wraps at 32 bits, so large offsets are well defined. Offset 0 gives the
  // seed itself; offset 65536 with seed 5 gives 0x79B10000 ^ 5, which is 0x79B10005.
  return static_cast<uint32_t>(offset) * 2654435761u ^ seed;
}

// Marks one word per stride and then the last word. Size must be at least 4, or size - 4 wraps
// around.
void WritePattern(void* view, uint32_t size, uint32_t seed) {
  auto* bytes = static_cast<uint8_t*>(view);
  for (size_t offset = 0; offset + 4 <= size; offset += kStride) {
    const uint32_t word = PatternWord(offset, seed);
    std::memcpy(bytes + offset, &word, 4);
  }
  // The strides seldom reach the end. For 1228800 bytes the last stride starts at 1179648, so this
  // word at 1228796 is what proves the tail is mapped.
  const uint32_t last = PatternWord(size - 4, seed);
  std::memcpy(bytes + size - 4, &last, 4);
}

// Reads back exactly the offsets that WritePattern marks, so size and seed must be the same as on
// the writing side.
bool HasPattern(const void* view, uint32_t size, uint32_t seed) {
  const auto* bytes = static_cast<const uint8_t*>(view);
  for (size_t offset = 0; offset + 4 <= size; offset += kStride) {
    uint32_t word;
    std::memcpy(&word, bytes + offset, 4);
    if (word != PatternWord(offset, seed)) return false;
  }
  uint32_t last;
  std::memcpy(&last, bytes + size - 4, 4);
  return last == PatternWord(size - 4, seed);
}

// Gives -1 when there is no file, which keeps a missing file apart from an empty one.
off_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// args: name, size, seed. Opens the parent's segment and writes the pattern into it.
VELNOR_CHILD(shm_write_pattern) {
  SharedMemory segment;
  // Opens only, so the child fails with 2 instead of making a segment of its own when the parent's
  // is missing.
  if (!segment.Init(args.at(0), std::stoul(args.at(1)), false, true)) return 2;
  void* view = segment.Map();
  if (!view) return 3;
  // Uses the rounded size. The parent checks with the size it asked for, so the two agree on the
  // last word only for multiples of four.
  WritePattern(view, segment.Size(), std::stoul(args.at(2)));
  segment.Release();
  return 0;
}

// args: name, size, seed, ready marker, go marker. Creates a segment with the pattern, says so,
// and holds it until told to go (or killed).
VELNOR_CHILD(shm_create_and_hold) {
  SharedMemory segment;
  if (!segment.Init(args.at(0), std::stoul(args.at(1)), false, false)) return 2;
  void* view = segment.Map();
  if (!view) return 3;
  WritePattern(view, segment.Size(), std::stoul(args.at(2)));
  // Written after the pattern, so whoever sees the marker can rely on the content being there.
  testsupport::WriteFile(args.at(3), "ready");
  if (!testsupport::WaitFor([&] { return PathExists(args.at(4)); }, std::chrono::seconds(60)))
    return 4;
  segment.Release();
  return 0;
}

TEST(SharedMemoryTest, ChildWritesAFrameIntoTheSegmentTheParentCreated) {
  SharedMemory segment;
  ASSERT_TRUE(segment.Init(kGrabSegment, kFrameSize, false, false));
  void* view = segment.Map();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(FileSize(SharedMemoryPath(kGrabSegment)), static_cast<off_t>(kFrameSize));

  ChildProcess child;
  ASSERT_TRUE(
      child.StartChild("shm_write_pattern", {kGrabSegment, std::to_string(kFrameSize), "77"}));
  ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0);
  // The view was mapped before the child started, so finding the pattern proves both processes
  // share the same memory.
  EXPECT_TRUE(HasPattern(view, kFrameSize, 77));
  segment.Release();
}

TEST(SharedMemoryTest, ParentOpensTheSegmentAChildCreatedAndItGoesWithItsLastHolder) {
  const std::string ready = TestPath("ready"), go = TestPath("go");
  ChildProcess child;
  ASSERT_TRUE(child.StartChild("shm_create_and_hold", {kCamera7, "1228800", "5", ready, go}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return PathExists(ready); }, std::chrono::seconds(30)));

  SharedMemory segment;
  ASSERT_TRUE(segment.Init(kCamera7, 1228800, false, true));
  const void* view = segment.Map();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(HasPattern(view, 1228800, 5));

  // The creator lets go first: the segment stays for the one still holding it.
  testsupport::WriteFile(go, "go");
  // Once the child has exited, the parent is the only holder left, which the next checks depend
  // on.
  ASSERT_EQ(child.Wait(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(PathExists(SharedMemoryPath(kCamera7)));
  EXPECT_TRUE(HasPattern(view, 1228800, 5));

  segment.Release();
  EXPECT_FALSE(PathExists(SharedMemoryPath(kCamera7)));
  LogCapture log;
  // Opening again must fail with error 2, no such file, because the release above removed the
  // name.
  EXPECT_FALSE(segment.Init(kCamera7, 1228800, false, true));
  EXPECT_TRUE(log.Has("SharedMemory: init, file desc is null, get last error 2", kLogError));
}

TEST(SharedMemoryTest, SegmentShorterThanAskedIsRefusedWithoutMapping) {
  SharedMemory holder;
  ASSERT_TRUE(holder.Init(kInvitationIconSegment, 100, false, false));
  // Both ways must refuse, since growing or replacing a segment that is in use would pull it from
  // under its holder.
  for (bool openOnly : {true, false}) {
    LogCapture log;
    SharedMemory segment;
    EXPECT_FALSE(segment.Init(kInvitationIconSegment, 200, false, openOnly)) << openOnly;
    EXPECT_EQ(segment.Map(), nullptr);
    EXPECT_TRUE(log.Has(std::string("SharedMemory: init, segment ") + kInvitationIconSegment +
                            " holds 100 bytes, fewer than 200, refused",
                        kLogError));
    // Only the opening path also logs error 22, invalid argument; the creating path stops at the
    // refusal line.
    EXPECT_EQ(log.Has("SharedMemory: init, file desc is null, get last error 22", kLogError),
              openOnly);
  }
  // Equal or smaller requests share it.
  SharedMemory smaller;
  EXPECT_TRUE(smaller.Init(kInvitationIconSegment, 100, false, true));
  EXPECT_NE(smaller.Map(), nullptr);
  // Still 100 bytes, so neither refused request resized the file.
  EXPECT_EQ(FileSize(SharedMemoryPath(kInvitationIconSegment)), 100);
}

TEST(SharedMemoryTest, ShortFileOfAPeerThatIsGoneIsReplacedOnCreate) {
  // Left behind by a creator that was killed: nobody holds it any more.
  const std::string ready = TestPath("ready");
  ChildProcess child;
  ASSERT_TRUE(child.StartChild("shm_create_and_hold",
                               {"velnor_sm_gen", "64", "1", ready, TestPath("never")}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return PathExists(ready); }, std::chrono::seconds(30)));
  child.Kill(SIGKILL);
  // The child must be fully gone before the checks below, as a segment that is still held would be
  // refused and not replaced.
  child.Wait();
  ASSERT_EQ(FileSize(SharedMemoryPath("velnor_sm_gen")), 64);

  SharedMemory opened;
  // Opening is refused even though nobody holds the file: only a creating call may replace a
  // leftover.
  EXPECT_FALSE(opened.Init("velnor_sm_gen", 128, false, true));  // opening never changes it
  SharedMemory created;
  ASSERT_TRUE(created.Init("velnor_sm_gen", 128, false, false));
  EXPECT_NE(created.Map(), nullptr);
  EXPECT_EQ(FileSize(SharedMemoryPath("velnor_sm_gen")), 128);
}

TEST(SharedMemoryTest, SizeIsRaisedToAMultipleOfFour) {
  // Pairs of the size asked for and the size kept: 10 becomes 12, 12 stays, and 1228801 becomes
  // 1228804.
  const std::pair<uint32_t, uint32_t> cases[] = {{1, 4}, {10, 12}, {12, 12}, {1228801, 1228804}};
  for (const auto& [asked, kept] : cases) {
    SharedMemory segment;
    ASSERT_TRUE(segment.Init("velnor_size", asked, false, false)) << asked;
    EXPECT_EQ(segment.Size(), kept);
    EXPECT_EQ(FileSize(SharedMemoryPath("velnor_size")), static_cast<off_t>(kept));
    auto* view = static_cast<uint8_t*>(segment.Map());
    ASSERT_NE(view, nullptr);
    view[kept - 1] = 0xAB;  // the whole rounded size is usable
    // Each round reuses the name with a larger size, and a shorter segment still held would make
    // the next Init fail.
    segment.Release();
  }
}

// 0xFFFFFFFE needs 2 more bytes to reach a multiple of four, which makes 4294967296 and leaves 0
// in 32 bits. Both sizes must therefore be refused before a file is made.
TEST(SharedMemoryTest, ZeroSizeCreatesNothing) {
  SharedMemory segment;
  EXPECT_FALSE(segment.Init("velnor_empty", 0, false, false));
  EXPECT_FALSE(segment.IsInitialised());
  EXPECT_FALSE(PathExists(SharedMemoryPath("velnor_empty")));
  // Raised past 32 bits, the size wraps to 0 as well.
  EXPECT_FALSE(segment.Init("velnor_empty", 0xFFFFFFFEu, false, false));
}

TEST(SharedMemoryTest, InitTwiceIsRefusedAndKeepsTheFirstMapping) {
  SharedMemory segment;
  ASSERT_TRUE(segment.Init("velnor_twice", 10, false, false));
  void* view = segment.Map();
  ASSERT_NE(view, nullptr);
  LogCapture log;
  EXPECT_FALSE(segment.Init("velnor_other", 10, false, false));
  EXPECT_EQ(segment.View(), view);
  EXPECT_EQ(segment.Size(), 12u);
  EXPECT_TRUE(log.Has("SharedMemory: init", kLogVerbose));
  // Without this line in the log, the second call stopped before it chose between creating and
  // opening.
  EXPECT_FALSE(log.HasContaining("not open only"));
  EXPECT_FALSE(PathExists(SharedMemoryPath("velnor_other")));
  // After a release it can be initialised again.
  segment.Release();
  EXPECT_TRUE(segment.Init("velnor_other", 10, false, false));
}

// Map, Unmap and Release must cope with an object that never had a segment, and the handle stays
// at -1.
TEST(SharedMemoryTest, OperationsBeforeInitTouchNothing) {
  SharedMemory segment;
  EXPECT_EQ(segment.Map(), nullptr);
  segment.Unmap();
  segment.Release();
  EXPECT_FALSE(segment.IsInitialised());
  EXPECT_EQ(segment.Handle(), -1);
}

TEST(SharedMemoryTest, OpeningAMissingSegmentFailsWithErrorTwo) {
  LogCapture log;
  SharedMemory segment;
  EXPECT_FALSE(segment.Init("velnor_missing", 16, false, true));
  EXPECT_TRUE(log.Has("SharedMemory: init", kLogVerbose));
  EXPECT_TRUE(log.Has("SharedMemory: init, open only", kLogVerbose));
  EXPECT_TRUE(
      log.Has("SharedMemory: init, system level false and local name velnor_missing", kLogVerbose));
  EXPECT_TRUE(log.Has("SharedMemory: init, file desc is null, get last error 2", kLogError));
  // A failed open must not leave an empty file behind, or a later open would find it.
  EXPECT_FALSE(PathExists(SharedMemoryPath("velnor_missing")));
}

TEST(SharedMemoryTest, SystemLevelSegmentLiesUnderTheGlobalName) {
  LogCapture log;
  SharedMemory segment;
  ASSERT_TRUE(segment.Init(kClipboardSegment, 10000000, true, false));
  EXPECT_TRUE(log.Has("SharedMemory: init, not open only", kLogVerbose));
  EXPECT_TRUE(log.Has("SharedMemory: init, system level is true", kLogVerbose));
  EXPECT_TRUE(log.Has(std::string("SharedMemory: init, local name is Global\\") + kClipboardSegment,
                      kLogVerbose));
  // The path is spelled out here instead of taken from SharedMemoryPath, so the test also fixes
  // how the name maps to a file: the backslash of "Global\" becomes a dash.
  const std::string path = testsupport::Dirs().runtime + "/shm/Global-" + kClipboardSegment;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which allow the owner alone to
  // read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(PathExists(SharedMemoryPath(kClipboardSegment)));

  SharedMemory user;  // the same name at user level is another segment
  // Opens only, because a creating call would succeed by making a user level segment.
  EXPECT_FALSE(user.Init(kClipboardSegment, 10000000, false, true));
  SharedMemory system;
  EXPECT_TRUE(system.Init(kClipboardSegment, 10000000, true, true));
}

TEST(SharedMemoryTest, NamesThatWouldLeaveTheFolderAreRefused) {
  // These names would reach the parent folder, a subfolder and the parent itself; creating and
  // opening must both refuse them.
  for (const char* name : {"../escape", "a/b", ".."}) {
    SharedMemory segment;
    EXPECT_FALSE(segment.Init(name, 16, false, false)) << name;
    EXPECT_FALSE(segment.Init(name, 16, false, true)) << name;
  }
}

}  // namespace
