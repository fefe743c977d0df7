/*
 * Checks the foundation helpers against tables of inputs and expected outputs, real sleeps for the
 * stopwatch, and files under the test folder for the machine identifier. Two small child programs
 * run in processes of their own: one lets several processes ask for a first identifier at once,
 * the other answers questions about user and session under a chosen environment and user. A child
 * hands its result back through a file or its exit code, and the parent compares it after waiting.
 */
#include <pthread.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "common/foundation/saturating-cast.h"
#include "common/foundation/stopwatch.h"
#include "common/foundation/string-utils.h"
#include "common/foundation/system-utils.h"
#include "support/child-process.h"
#include "support/test-env.h"

namespace {

using testsupport::ChildProcess;
using testsupport::Dirs;
using testsupport::ReadFile;
using testsupport::SpawnOptions;
using testsupport::WriteFile;

const std::regex kGuidPattern("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

// A peer's coordinate past the int range, or NaN, is no undefined cast.
TEST(SaturatingIntTest, EndsOfTheRangeAndNaN) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  // Fractions are cut towards zero, so -12.9 gives -12 and not -13. Each infinity lands on the end
  // of its own sign, and NaN gives 0.
  const struct {
    double value;
    int expected;
  } rows[] = {{0.0, 0},        {12.9, 12},    {-12.9, -12},  {5.5e21, kMax},
              {-5.5e21, kMin}, {2147483647.0, kMax}, {-2147483648.0, kMin},
              {std::numeric_limits<double>::infinity(), kMax},
              {-std::numeric_limits<double>::infinity(), kMin},
              {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& row : rows) EXPECT_EQ(SaturatingInt(row.value), row.expected) << row.value;
}

TEST(TokenTailForLogTest, ShowsOnlyAPieceOfLongTexts) {
  // The piece is five characters long and stops two short of the end: ten characters show indexes
  // 3 to 7, eight show 1 to 5. The rows with 7, 3 and 1 characters show nothing, while an empty
  // text gives the word "empty", so a log can tell the two apart.
  const struct {
    const char* text;
    const char* tail;
  } kCases[] = {
      {"abcdefghij", "defgh"}, {"abcdefgh", "bcdef"}, {"abcdefg", ""}, {"abc", ""}, {"a", ""},
      {"", "empty"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TokenTailForLog(c.text), c.tail) << c.text;
}

TEST(SplitStringTest, SplitsAtEveryWholeDelimiter) {
  // N delimiters give N + 1 parts, so "a--b--" ends with an empty third part and an empty text is
  // still one part. An empty delimiter splits nothing and returns the text whole.
  const struct {
    const char* text;
    const char* delimiter;
    std::vector<std::string> parts;
  } kCases[] = {
      {"a, b", ", ", {"a", "b"}},
      {"a,", ",", {"a", ""}},
      {"abc", ",", {"abc"}},
      {"", ",", {""}},
      {",a,,b", ",", {"", "a", "", "b"}},
      {"a--b--", "--", {"a", "b", ""}},
      {"a-b", "--", {"a-b"}},
      {"a,b", "", {"a,b"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SplitString(c.text, c.delimiter), c.parts) << c.text << " / " << c.delimiter;
  }
}

TEST(TrimTest, RemovesTheSetFromBothEndsOnly) {
  // The second argument is a set of characters, not a sequence. A text made up only of them
  // becomes empty, and those between other characters stay.
  const std::string kSpaces = " \t\n";
  const struct {
    const char* text;
    const char* trimmed;
  } kCases[] = {
      {" \tbody text\n", "body text"},      {" \t\n\n ", ""}, {"", ""},
      {"inner \t space", "inner \t space"}, {"\n\nx", "x"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Trim(c.text, kSpaces), c.trimmed) << c.text;
  EXPECT_EQ(Trim(" x ", ""), " x ");
}

TEST(StopwatchTest, PausedTimeIsLeftOut) {
  // Taken before the watch exists, so the wall time below covers everything the watch could have
  // counted.
  const auto before = std::chrono::steady_clock::now();
  Stopwatch watch;
  EXPECT_TRUE(watch.Paused());
  EXPECT_EQ(watch.ElapsedSeconds(), 0.0f);

  watch.Restart();
  EXPECT_FALSE(watch.Paused());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  watch.Pause();
  const float atPause = watch.ElapsedSeconds();
  // sleep_for may oversleep but does not return early, so only a lower bound holds on a busy
  // machine.
  EXPECT_GE(atPause, 0.05f);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(watch.ElapsedSeconds(), atPause);  // does not grow while paused
  watch.Resume();
  const float afterResume = watch.ElapsedSeconds();
  // Read after the last watch reading, which keeps it an upper bound. With about 2.05 s of wall
  // time the limit is about 0.05 s, and a watch that counted the pause would exceed it by two
  // seconds.
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();

  EXPECT_GE(afterResume, atPause);
  // The two paused seconds are not part of the measure.
  EXPECT_LE(afterResume, wall - 2.0 + 1e-3);
}

TEST(StopwatchTest, MarksAndReset) {
  Stopwatch watch;
  watch.Restart();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const float lap = watch.SecondsSinceMark();
  EXPECT_GE(lap, 0.02f);
  // The lap moved the mark: the next lap starts from there.
  EXPECT_LT(watch.SecondsSinceMark(), lap);

  watch.Pause();
  EXPECT_EQ(watch.SecondsSinceMark(), 0.0f);  // the pause set the mark
  watch.Reset();
  EXPECT_EQ(watch.ElapsedSeconds(), 0.0f);
  // The clock reading itself does not depend on the reset: it stays above zero while the elapsed
  // time is back at 0.
  EXPECT_GT(watch.NowSeconds(), 0.0f);
}

TEST(CreateUuidStringTest, RandomVersionFourInStandardForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string uuid = CreateUuidString();
    // Must stop the test on a mismatch, because the checks below index into the text at 14 and 19.
    ASSERT_TRUE(std::regex_match(uuid, kGuidPattern)) << uuid;
    // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version. Index 19 opens the
    // fourth, where the variant bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    seen.insert(uuid);
  }
  // The set drops duplicates, so a full count means that no two identifiers were equal.
  EXPECT_EQ(seen.size(), 1000u);
}

std::string ThreadName(pthread_t thread) {
  // Zeroed, so a failed call yields an empty name instead of stray bytes.
  char name[64] = {};
  pthread_getname_np(thread, name, sizeof(name));
  return name;
}

TEST(SetThreadNameTest, NamesAnotherThreadAndTheCurrentOne) {
  std::promise<void> named;
  std::promise<void> done;
  std::thread worker([&] {
    // Keeps the worker alive while it is being renamed; its native handle must not be used after
    // the thread has ended and been joined.
    named.get_future().wait();
    done.set_value();
  });
  SetThreadName(worker.native_handle(), "LoggingUtils");
  EXPECT_EQ(ThreadName(worker.native_handle()), "LoggingUtils");
  // The kernel keeps 15 bytes; a UTF-8 character is never cut in two.
  SetThreadName(worker.native_handle(), kApplicationPipe);
  EXPECT_EQ(ThreadName(worker.native_handle()), "Velnor_Applicat");
  // Fourteen bytes and then a two-byte character make 16. The 15-byte limit would fall inside that
  // character, so it is dropped whole and 14 bytes remain.
  SetThreadName(worker.native_handle(), "Velnor_Applica\xc3\xa9");
  EXPECT_EQ(ThreadName(worker.native_handle()), "Velnor_Applica");
  named.set_value();
  done.get_future().wait();
  worker.join();

  const std::string original = ThreadName(pthread_self());
  SetThreadName("TestMain");
  EXPECT_EQ(ThreadName(pthread_self()), "TestMain");
  // Puts the name back, since the renamed thread is the one that runs the other tests.
  SetThreadName(original);
}

TEST(VersionTextTest, VersionAndTheBuildsArchitecture) {
  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  const std::string machine = system.machine;
  // Two kernel names have a short form of their own; any other machine name is expected unchanged.
  const std::string arch = machine == "x86_64" ? "x64" : machine == "aarch64" ? "arm64" : machine;
  EXPECT_EQ(GetVersionAndArch(), "3.7.2 " + arch);
  EXPECT_EQ(GetPlatformText(), "linux " + arch);
}

TEST(MachineGuidTest, MachineIdBecomesGuidText) {
  const std::string machineId = Dirs().root + "/machine-id";
  const std::string store = Dirs().root + "/store/machine-id";
  // Upper case and the line end are deliberate: the result must be lower case, trimmed and cut
  // into groups of 8-4-4-4-12.
  WriteFile(machineId, "3D1219C7C4C5404AAA1F6D2A48ADFDA4\n");
  EXPECT_EQ(MachineGuidFrom(machineId, store), "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4");
  struct stat st {};
  EXPECT_NE(stat(store.c_str(), &st), 0) << "nothing is stored while machine-id exists";
}

TEST(MachineGuidTest, WithoutMachineIdOneIdentifierIsMadeAndKept) {
  const std::string store = Dirs().root + "/data/Velnor/machine-id";
  // The three rounds cover no file, too few digits, and 32 characters that are not all hex. They
  // share one store, which is not removed between rounds.
  for (const char* machineId : {"missing", "short", "not hex"}) {
    const std::string path = Dirs().root + "/" + machineId;
    if (std::string(machineId) != "missing") {
      WriteFile(path, std::string(machineId) == "short" ? "3d1219c7\n"
                                                        : "zz1219c7c4c5404aaa1f6d2a48adfda4\n");
    }
    const std::string first = MachineGuidFrom(path, store);
    ASSERT_TRUE(std::regex_match(first, kGuidPattern)) << first;
    // A second call must find the stored identifier; a newly made random one would differ.
    EXPECT_EQ(MachineGuidFrom(path, store), first) << machineId;
    EXPECT_EQ(ReadFile(store), first + "\n");
    EXPECT_NE(first, "12345678-1234-4321-1423-123456789abc");
  }
}

TEST(MachineGuidTest, AnUnreadableStoreIsReplaced) {
  const std::string store = Dirs().root + "/machine-id-store";
  // Text that is no identifier must not be returned or left in place: the new identifier
  // overwrites it.
  WriteFile(store, "garbage\n");
  const std::string guid = MachineGuidFrom(Dirs().root + "/missing", store);
  ASSERT_TRUE(std::regex_match(guid, kGuidPattern)) << guid;
  EXPECT_EQ(ReadFile(store), guid + "\n");
}

TEST(MachineGuidTest, AStoreThatCannotBeWrittenGivesNothing) {
  // A regular file used as a folder in the path makes creation fail even for root, whom permission
  // bits would not stop. The answer is then empty rather than an identifier that could not be
  // kept.
  const std::string blocker = Dirs().root + "/blocker";
  WriteFile(blocker, "a file where a folder should be");
  EXPECT_EQ(MachineGuidFrom(Dirs().root + "/missing", blocker + "/Velnor/machine-id"), "");
}

// Several processes asking at once for the first time all get the identifier that was kept.
VELNOR_CHILD(machine_guid) {
  // The arguments are the machine-id path, the output file and the store. The output has no line
  // end, so the parent adds one before comparing it with the store.
  WriteFile(args.at(1), MachineGuidFrom(args.at(0), args.at(2)));
  return 0;
}

TEST(MachineGuidTest, ProcessesRacingForTheFirstIdentifierAgree) {
  const std::string store = Dirs().root + "/shared/Velnor/machine-id";
  constexpr int kProcesses = 6;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(std::make_unique<ChildProcess>());
    ASSERT_TRUE(children.back()->StartChild(
        "machine_guid",
        {Dirs().root + "/missing", Dirs().root + "/out" + std::to_string(i), store}));
  }
  // Waiting starts only after all children have been started, so that their first requests can
  // overlap.
  for (auto& child : children) ASSERT_EQ(child->Wait(), 0);
  const std::string kept = ReadFile(store);
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_EQ(ReadFile(Dirs().root + "/out" + std::to_string(i)) + "\n", kept) << i;
  }
}

TEST(MachineGuidTest, TheMachinesIdentifierOrOneKeptInTheDataFolder) {
  const std::string guid = GetMachineGuid();
  ASSERT_TRUE(std::regex_match(guid, kGuidPattern)) << guid;
  EXPECT_EQ(GetMachineGuid(), guid);
  std::ifstream machineId("/etc/machine-id");
  std::string id;
  // Mirrors the choice under test: 32 characters in the system file must come back with dashes,
  // otherwise the identifier must be the one in the data folder.
  if (machineId >> id && id.size() == 32) {
    EXPECT_EQ(guid, id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
                        id.substr(16, 4) + "-" + id.substr(20));
  } else {
    EXPECT_EQ(ReadFile(SystemDataDir() + "/Velnor/machine-id"), guid + "\n");
  }
}

// Answers of the OS questions, as bits of the exit code.
VELNOR_CHILD(os_questions) {
  return (IsUserAdministrator() ? 1 : 0) | (IsSessionZero() ? 2 : 0) | (IsServerOs() ? 4 : 0);
}

// Asks in a child because the environment and user are chosen at its start and must not change for
// the test process.
int AskOsQuestions(const SpawnOptions& options) {
  ChildProcess child;
  EXPECT_TRUE(child.StartChild("os_questions", {}, options));
  return child.Wait().value_or(-1);
}

TEST(OsQuestionsTest, AdministratorAndServiceSession) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play root and another user";
  SpawnOptions headlessRoot;
  headlessRoot.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  const int headless = AskOsQuestions(headlessRoot);
  // The mask keeps the administrator (1) and service session (2) bits; the server bit (4) is left
  // open here.
  EXPECT_EQ(headless & 3, 3) << "root without a display is an administrator in the service session";

  SpawnOptions desktopRoot;
  desktopRoot.env = {{"DISPLAY", ":99"}};
  EXPECT_EQ(AskOsQuestions(desktopRoot), 1) << "a desktop session: no service session, no server";

  // Only the user differs from the desktop case, so a drop from 1 to 0 comes from the user alone.
  SpawnOptions nobody = desktopRoot;
  nobody.uid = testsupport::NobodyUid();
  EXPECT_EQ(AskOsQuestions(nobody), 0);
  EXPECT_TRUE(IsVistaOrLater());
}

}  // namespace
