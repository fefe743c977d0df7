/*
 * Checks a settings store that keeps named values under registry-style key strings in one JSON
 * file. Most cases change the store through its methods and then parse the file itself, so they
 * pin the layout on disk as well as what reads return. Two child programs run as separate
 * processes: one competes with the test for a single key, the other does a read that could block
 * for ever. Cases that build the file by hand rely on the store's default path being the one
 * StorePath() gives, which the first test checks.
 */
#include "common/foundation/machine-settings.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/stat.h>

#include <unistd.h>

#include <functional>
#include <optional>
#include <sstream>
#include <vector>
#include <thread>

#include "common/foundation/folders.h"
#include "support/child-process.h"
#include "support/json.h"
#include "support/test-env.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kVelnorKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor";
const std::string kUpdaterKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Velnor\\Updater";

using testsupport::Parse;

std::string StorePath() {
  return GetAppDataFolder() + "registry.json";
}

TEST(MachineSettingsTest, ValuesLieInTheStoreUnderTheirKeys) {
  MachineSettings store;
  EXPECT_EQ(store.Path(), StorePath());
  // The largest 32-bit value must land in the file as 4294967295, not as -1, and read back
  // unchanged.
  ASSERT_TRUE(store.WriteDword(kVelnorKey, "SoftwareSASGenerationBefore", 0xFFFFFFFF));
  ASSERT_TRUE(store.WriteString(kUpdaterKey, "PendingVersion", "3.8.0"));
  ASSERT_TRUE(store.WriteDword(kUpdaterKey, "PendingInstall", 1));
  EXPECT_EQ(Parse(ReadFile(StorePath())), Parse(R"({
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor": {"SoftwareSASGenerationBefore": 4294967295},
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Velnor\\Updater":
          {"PendingVersion": "3.8.0", "PendingInstall": 1}})"));
  struct stat st {};
  ASSERT_EQ(stat(StorePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "readable by every user, like the machine hive";

  uint32_t number = 0;
  std::string text;
  EXPECT_TRUE(store.ReadDword(kVelnorKey, "SoftwareSASGenerationBefore", number));
  EXPECT_EQ(number, 0xFFFFFFFFu);
  EXPECT_TRUE(store.ReadString(kUpdaterKey, "PendingVersion", text));
  EXPECT_EQ(text, "3.8.0");
  // Wrong type, other case, missing value, missing key: not read.
  EXPECT_FALSE(store.ReadString(kUpdaterKey, "PendingInstall", text));
  EXPECT_FALSE(store.ReadDword(kUpdaterKey, "PendingVersion", number));
  EXPECT_FALSE(store.ReadDword(kUpdaterKey, "pendinginstall", number));
  EXPECT_FALSE(store.ReadDword(kUpdaterKey, "Missing", number));
  // A key is one flat string in the file, so a longer path is simply another key: the backslash
  // leads to no nested lookup.
  EXPECT_FALSE(store.ReadDword(kVelnorKey + "\\Sub", "PendingInstall", number));
}

TEST(MachineSettingsTest, StoreWrittenByAPeerIsRead) {
  WriteFile(StorePath(), R"({"K": {"minus": -1, "big": 4294967296, "text": "t", "real": 1.5},
                             "Bad": 5})");
  MachineSettings store;
  uint32_t number = 0;
  EXPECT_TRUE(store.ReadDword("K", "minus", number));
  // A negative number is taken by its 32-bit pattern, so -1 reads as 0xFFFFFFFF.
  EXPECT_EQ(number, 0xFFFFFFFFu);
  // 4294967296 is 2^32, one more than a DWORD can hold; it is refused, not cut down to 0.
  EXPECT_FALSE(store.ReadDword("K", "big", number)) << "beyond 32 bits";
  EXPECT_FALSE(store.ReadDword("K", "real", number));
  EXPECT_FALSE(store.ReadDword("Bad", "x", number)) << "a key must be an object";
  // Writing under a key that is not an object makes it one; other keys stay.
  ASSERT_TRUE(store.WriteDword("Bad", "x", 3));
  EXPECT_TRUE(store.ReadDword("Bad", "x", number));
  EXPECT_EQ(number, 3u);
  EXPECT_TRUE(store.ReadDword("K", "minus", number));
}

TEST(MachineSettingsTest, DeletingValuesAndKeys) {
  MachineSettings store;
  // Starts as true so that the false expected below proves the call wrote to it.
  bool existed = true;
  EXPECT_TRUE(store.DeleteValue(kVelnorKey, "Nothing", &existed)) << "no store yet";
  EXPECT_FALSE(existed);
  ASSERT_TRUE(store.WriteDword(kVelnorKey, "A", 1));
  ASSERT_TRUE(store.WriteDword(kVelnorKey, "B", 2));
  EXPECT_TRUE(store.DeleteValue(kVelnorKey, "A", &existed));
  EXPECT_TRUE(existed);
  // Success means that the value is absent afterwards; only `existed` tells whether this call
  // removed it.
  EXPECT_TRUE(store.DeleteValue(kVelnorKey, "A", &existed));
  EXPECT_FALSE(existed);
  EXPECT_TRUE(store.DeleteValue(kVelnorKey, "B"));
  EXPECT_EQ(Parse(ReadFile(StorePath())), Parse(R"({"HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor": {}})"))
      << "the key stays";
  EXPECT_TRUE(store.DeleteKey(kVelnorKey));
  EXPECT_EQ(Parse(ReadFile(StorePath())), Json::Value(Json::objectValue));
  EXPECT_TRUE(store.DeleteKey(kVelnorKey)) << "a missing key counts as deleted";
}

TEST(MachineSettingsTest, UnparsableStoreIsKeptAsideOnTheNextChange) {
  // The text ends before both closing braces, so the whole store is unreadable although the value
  // 1 is there.
  WriteFile(StorePath(), "{\"K\": {\"a\": 1");
  MachineSettings store;
  uint32_t number = 0;
  EXPECT_FALSE(store.ReadDword("K", "a", number));
  ASSERT_TRUE(store.WriteDword("K", "b", 2));
  EXPECT_EQ(ReadFile(StorePath() + ".bad"), "{\"K\": {\"a\": 1");
  // The new store starts empty: "a" is not rescued from the broken text, only the fresh "b" is
  // present.
  EXPECT_EQ(Parse(ReadFile(StorePath())), Parse(R"({"K": {"b": 2}})"));
}

TEST(MachineSettingsTest, UpdateChangesSeveralValuesTogether) {
  MachineSettings store;
  ASSERT_TRUE(store.WriteDword("K", "a", 1));
  // The callback edits the parsed tree in place, and its return value decides whether that tree is
  // saved. The next update must therefore start from 1 and reach 2; had the declined 99 leaked
  // through, the result would be 100.
  EXPECT_FALSE(store.Update([](Json::Value& all) {
    all["K"]["a"] = 99;
    return false;  // declined: nothing is written
  }));
  ASSERT_TRUE(store.Update([](Json::Value& all) {
    all["K"]["a"] = all["K"]["a"].asUInt() + 1;
    all["K"]["b"] = "two";
    return true;
  }));
  EXPECT_EQ(Parse(ReadFile(StorePath())), Parse(R"({"K": {"a": 2, "b": "two"}})"));
}

// Writes `count` values named "<prefix><i>" into one key, one change at a time.
VELNOR_CHILD(machine_settings_writer) {
  MachineSettings store;
  const int count = std::stoi(args.at(1));
  for (int i = 0; i < count; ++i) {
    if (!store.WriteDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor\\Race",
                          args.at(0) + std::to_string(i), i)) {
      return 1;
    }
  }
  return 0;
}

// The test and two children each add 150 names to the same key. All of them rewrite one file, so a
// writer saving from a stale copy would wipe out the names of another; the prefixes differ, so
// exactly 3 * 150 = 450 must remain.
TEST(MachineSettingsTest, ConcurrentWritersLoseNothing) {
  constexpr int kCount = 150;
  testsupport::ChildProcess first;
  testsupport::ChildProcess second;
  ASSERT_TRUE(first.StartChild("machine_settings_writer", {"first", std::to_string(kCount)}));
  ASSERT_TRUE(second.StartChild("machine_settings_writer", {"second", std::to_string(kCount)}));
  MachineSettings store;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(store.WriteString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor\\Race",
                                  "third" + std::to_string(i), "t"));
  }
  // Both children must have ended before the file is read. Exit code 0 also says that each of
  // their writes returned true.
  ASSERT_EQ(first.Wait(std::chrono::seconds(60)), 0);
  ASSERT_EQ(second.Wait(std::chrono::seconds(60)), 0);
  const Json::Value race =
      Parse(ReadFile(StorePath()))["HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor\\Race"];
  ASSERT_EQ(race.size(), 3u * kCount);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(race["first" + std::to_string(i)].asInt(), i);
    EXPECT_EQ(race["second" + std::to_string(i)].asInt(), i);
    EXPECT_EQ(race["third" + std::to_string(i)].asString(), "t");
  }
}

TEST(MachineSettingsTest, StoreFollowsTheSystemDataFolder) {
  const std::string elsewhere = testsupport::Dirs().root + "/other-system";
  mkdir(elsewhere.c_str(), 0755);
  setenv("VELNOR_SYSTEM_DATA_DIR", elsewhere.c_str(), 1);
  MachineSettings store;
  EXPECT_EQ(store.Path(), elsewhere + "/Velnor/registry.json");
  // The store object is older than this change, so its path is looked up anew and not fixed at
  // construction. With the parent folder absent, the path is empty and writes fail.
  setenv("VELNOR_SYSTEM_DATA_DIR", (elsewhere + "/absent/deeper").c_str(), 1);
  EXPECT_EQ(store.Path(), "");
  EXPECT_FALSE(store.WriteDword("K", "a", 1));
  // A path given to the constructor does not depend on the variable, which still names the absent
  // folder.
  MachineSettings file(elsewhere + "/explicit.json");
  ASSERT_TRUE(file.WriteDword("K", "a", 1));
  EXPECT_EQ(Parse(ReadFile(elsewhere + "/explicit.json")), Parse(R"({"K": {"a": 1}})"));
}

}  // namespace

namespace {

// Reads a value in a process of its own: a read that hangs or grows without end shows as a
// child that does not end, never as a stuck test.
VELNOR_CHILD(read_store_value) {
  uint32_t value = 0;
  return MachineSettings().ReadDword(kVelnorKey, "Value", value) ? 0 : 1;
}

TEST(MachineSettingsTest, StoreThatIsNoRegularFileIsRefusedAtOnce) {
  // The folder must be there before a FIFO or link can be placed in it; it may already exist, so
  // the result is not checked.
  mkdir(GetAppDataFolder().c_str(), 0755);
  const std::string store = StorePath();
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(store.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", store.c_str()), 0); }},
      {"link to a good store", [&] {
         // The linked file holds the very value the child asks for, so exit code 1 here comes from
         // refusing the link, not from missing content.
         const std::string real = testsupport::Dirs().root + "/real-store.json";
         WriteFile(real, R"({"HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor":{"Value":1}})");
         ASSERT_EQ(symlink(real.c_str(), store.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    // mkfifo and symlink fail when the name exists, so the entry of the previous case goes first.
    // For a link, this removes the link and not its target.
    unlink(store.c_str());
    c.make();
    testsupport::ChildProcess reader;
    ASSERT_TRUE(reader.StartChild("read_store_value", {}));
    const std::optional<int> code = reader.Wait(std::chrono::seconds(20));
    // A hung read gives an empty code; the child is killed, and the comparison below then fails
    // with the name of the case.
    if (!code) reader.Kill();
    EXPECT_EQ(code, std::optional<int>(1)) << c.name;
  }
}

}  // namespace
