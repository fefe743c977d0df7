/*
 * Takes JsonSettingsFile through load, get, set, save, remove and the validity check, using real
 * files below the test data folder. The fixture works out the expected path, and the tests compare
 * what is on disk with what the object holds in memory. Folder kind 2 resolves to that data
 * folder, while -1 and 6 stand for kinds that do not resolve. The last tests also call
 * ReplaceFileContents directly, to pin down how links and file owners are treated.
 */
#include "common/foundation/json-settings-file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "common/foundation/folders.h"
#include "support/child-process.h"
#include "support/json.h"
#include "support/test-env.h"

namespace {

using testsupport::Dirs;
using testsupport::ReadFile;
using testsupport::WriteFile;

using testsupport::Parse;

class JsonSettingsFileTest : public ::testing::Test {
 protected:
  // Only the data folder is made here. The Velnor folder is left out on purpose for the tests: a
  // load has to create it, and a test that needs a file beforehand makes it itself.
  void SetUp() override {
    mkdir(Dirs().data.c_str(), 0700);
    folder_ = Dirs().data + "/Velnor/";
    path_ = folder_ + "settings.conf";
  }
  // Everything in the user data folder, so that stray temporary files show.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    // A folder that does not exist yields an empty list, the same as an empty folder.
    if (DIR* dir = opendir(folder_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    // readdir returns entries in no fixed order, so they are sorted to be comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_;
  std::string path_;
};

TEST_F(JsonSettingsFileTest, MissingFileWithNullDefaultsWritesNull) {
  JsonSettingsFile settings;
  // Starts with the opposite of the expected value, so the check proves that Load sets it.
  bool created = false;
  ASSERT_TRUE(settings.Load(2, "Velnor", "settings.conf", &created, Json::Value()));
  EXPECT_TRUE(created);
  EXPECT_EQ(ReadFile(path_), "null");
  EXPECT_TRUE(settings.Root().isNull());
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.conf"});
}

// The whole text is compared, so a change in spacing, member order or the missing newline at the
// end would show.
TEST_F(JsonSettingsFileTest, DefaultsAreWrittenAsStyledJson) {
  JsonSettingsFile settings;
  ASSERT_TRUE(settings.Load(2, "Velnor", "settings.conf", nullptr,
                            Parse(R"({"misc":{"launch_as_service":true},"tags":[1,"a"]})")));
  EXPECT_EQ(ReadFile(path_),
            "{\n"
            "  \"misc\" : \n"
            "  {\n"
            "    \"launch_as_service\" : true\n"
            "  },\n"
            "  \"tags\" : [ 1, \"a\" ]\n"
            "}");
}

TEST_F(JsonSettingsFileTest, ExistingFileIsReadAndRemembered) {
  mkdir(folder_.c_str(), 0755);
  WriteFile(path_, R"({"logging":{"level":"verbose"}})");
  JsonSettingsFile settings;
  bool created = true;
  // The file exists, so these defaults must appear neither in memory nor on disk.
  ASSERT_TRUE(settings.Load(2, "Velnor", "settings.conf", &created, Json::Value("unused")));
  EXPECT_FALSE(created);
  EXPECT_EQ(settings.Path(), path_);
  EXPECT_EQ(settings.Get("logging", Json::Value())["level"].asString(), "verbose");
  EXPECT_EQ(ReadFile(path_), R"({"logging":{"level":"verbose"}})") << "a load writes nothing";
}

TEST_F(JsonSettingsFileTest, InvalidFileIsKeptAsBadAndReplacedByDefaults) {
  mkdir(folder_.c_str(), 0755);
  // 5000 nested arrays are well-formed JSON, yet they must be handled like a broken file: nesting
  // depth alone can make a document invalid.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  for (const std::string& broken : {std::string("{\"misc\": "), std::string(""), deep}) {
    WriteFile(path_, broken);
    JsonSettingsFile settings;
    bool created = false;
    ASSERT_TRUE(settings.Load(2, "Velnor", "settings.conf", &created, Parse(R"({"a":1})")));
    EXPECT_TRUE(created);
    // The bad copy holds the exact bytes of this round, so it replaces the one from the round
    // before. That is why two files remain after three rounds.
    EXPECT_EQ(ReadFile(path_ + ".bad"), broken);
    EXPECT_EQ(Parse(ReadFile(path_)), Parse(R"({"a":1})"));
    EXPECT_EQ(settings.Get("a", 0).asInt(), 1);
  }
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"settings.conf", "settings.conf.bad"}));
}

TEST_F(JsonSettingsFileTest, GetAndSetOnNullAndForeignRoots) {
  JsonSettingsFile settings;
  EXPECT_EQ(settings.Get("missing", "fallback").asString(), "fallback");
  // The root of a new object is null; the first Set turns it into an object.
  settings.Set("launch_as_service", true);
  EXPECT_EQ(settings.Root(), Parse(R"({"launch_as_service":true})"));
  EXPECT_TRUE(settings.Get("launch_as_service", false).asBool());
  EXPECT_EQ(settings.Get("other", 7).asInt(), 7);

  // A document that is not an object gives defaults and becomes an object on Set.
  mkdir(folder_.c_str(), 0755);
  WriteFile(path_, "[1,2,3]");
  ASSERT_TRUE(settings.Load(2, "Velnor", "settings.conf", nullptr, Json::Value()));
  // "0" is not taken as an index into [1,2,3], so the fallback is returned instead of 1.
  EXPECT_EQ(settings.Get("0", "fallback").asString(), "fallback");
  settings.Set("k", "v");
  EXPECT_EQ(settings.Root(), Parse(R"({"k":"v"})"));
}

TEST_F(JsonSettingsFileTest, SaveReplacesTheFileWhole) {
  JsonSettingsFile settings;
  ASSERT_TRUE(settings.Load(2, "Velnor", "settings.conf", nullptr, Json::Value()));
  // The save writes a new file in place of this one, so the mode has to be carried over; 0600 is
  // set here to have a known mode to look for.
  chmod(path_.c_str(), 0600);
  settings.Set("first", 1);
  ASSERT_TRUE(settings.Save(2, "Velnor", "settings.conf"));
  EXPECT_EQ(Parse(ReadFile(path_)), Parse(R"({"first":1})"));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "the file keeps its mode";
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.conf"}) << "no temporary left";
}

TEST_F(JsonSettingsFileTest, SaveMakesOnlyTheLastLevel) {
  // Two levels are missing, "absent" and "data", besides the Velnor folder. Creating just the last
  // level cannot succeed, so both Save and Load must fail.
  setenv("XDG_DATA_HOME", (Dirs().root + "/absent/data").c_str(), 1);
  JsonSettingsFile settings;
  settings.Set("a", 1);
  EXPECT_FALSE(settings.Save(2, "Velnor", "settings.conf"));
  bool created = false;
  EXPECT_FALSE(settings.Load(2, "Velnor", "settings.conf", &created, Json::Value()));
  // The flag is set even though Load failed: it tells that no existing file was used, not that one
  // was written.
  EXPECT_TRUE(created);
  struct stat st {};
  EXPECT_NE(stat((Dirs().root + "/absent").c_str(), &st), 0);
  EXPECT_FALSE(settings.Save(6, "Velnor", "settings.conf")) << "kind 6 does not resolve";
}

TEST_F(JsonSettingsFileTest, RemoveEmptiesRootAndDeletesTheFile) {
  JsonSettingsFile settings;
  ASSERT_TRUE(settings.Load(2, "Velnor", "settings.conf", nullptr, Parse(R"({"a":[1,2]})")));
  EXPECT_TRUE(settings.Remove(2, "Velnor", "settings.conf"));
  // After Remove the root is an empty object, not null as in a new JsonSettingsFile.
  EXPECT_TRUE(settings.Root().isObject());
  EXPECT_EQ(settings.Root().size(), 0u);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
  EXPECT_FALSE(settings.Remove(2, "Velnor", "settings.conf")) << "nothing left to delete";
  EXPECT_FALSE(settings.Remove(-1, "Velnor", "settings.conf"));
}

TEST_F(JsonSettingsFileTest, ValidityNeedsAWholeParsableFile) {
  mkdir(folder_.c_str(), 0755);
  EXPECT_FALSE(JsonSettingsFile::IsValidJsonFile(2, "Velnor", "settings.conf")) << "missing";
  const struct {
    std::string content;
    bool valid;
  } cases[] = {{"{}", true}, {"null", true}, {" [1, {\"a\": 2}] ", true},
               {"{", false}, {"", false},    {"{\"a\":}", false}};
  for (const auto& c : cases) {
    WriteFile(path_, c.content);
    EXPECT_EQ(JsonSettingsFile::IsValidJsonFile(2, "Velnor", "settings.conf"), c.valid)
        << c.content;
  }
  EXPECT_FALSE(JsonSettingsFile::IsValidJsonFile(6, "Velnor", "settings.conf"));
  // A folder under the file's name exists but cannot be read as a file, so it is not valid either.
  mkdir((folder_ + "folder.conf").c_str(), 0755);
  EXPECT_FALSE(JsonSettingsFile::IsValidJsonFile(2, "Velnor", "folder.conf"));
}

}  // namespace

namespace {

// A link put in place of the settings file is never read through, chmodded nor taken over: the
// bad copy would otherwise show its target's content (think /etc/shadow) to the folder's owner.
TEST_F(JsonSettingsFileTest, LinkInPlaceOfTheFileIsNeverFollowed) {
  const std::string secret = Dirs().root + "/secret";
  WriteFile(secret, "root:secret-hash:::");
  chmod(secret.c_str(), 0640);
  mkdir(folder_.c_str(), 0755);
  ASSERT_EQ(symlink(secret.c_str(), path_.c_str()), 0);
  JsonSettingsFile settings;
  settings.Load(kFolderLocalData, "Velnor", "settings.conf", nullptr,
                Json::Value(Json::objectValue));
  // Holds whether or not a bad copy was made, since the result of the load is left open; what
  // matters is that the target's text did not get into it.
  EXPECT_EQ(ReadFile(path_ + ".bad").find("secret-hash"), std::string::npos);
  // A save replaces the link with a file of its own; the target keeps its content and mode.
  EXPECT_TRUE(ReplaceFileContents(path_, "{}", 0600));
  EXPECT_EQ(ReadFile(secret), "root:secret-hash:::");
  struct stat st {};
  // lstat looks at the entry itself. With stat, a link left in place would pass as the regular
  // file it points to.
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Root never hands a file to another file's owner, and never works in a settings folder that
// another user owns.
TEST_F(JsonSettingsFileTest, RootKeepsWhatItWritesAndRefusesAnotherUsersFolder) {
  // Giving files to another user with chown needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  mkdir(folder_.c_str(), 0755);
  WriteFile(path_, "{}");
  // The old file belongs to another user while the folder is still root's, so the replacement is
  // allowed but must end up owned by root.
  ASSERT_EQ(chown(path_.c_str(), testsupport::NobodyUid(), 0), 0);
  ASSERT_TRUE(ReplaceFileContents(path_, R"({"a":1})", 0600));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);

  // From here the folder itself belongs to the other user, so both Load and Save must refuse it.
  ASSERT_EQ(chown(folder_.c_str(), testsupport::NobodyUid(), 0), 0);
  JsonSettingsFile settings;
  EXPECT_FALSE(settings.Load(kFolderLocalData, "Velnor", "settings.conf", nullptr,
                             Json::Value(Json::objectValue)));
  settings.Set("b", 2);
  EXPECT_FALSE(settings.Save(kFolderLocalData, "Velnor", "settings.conf"));
  // Set changed only the memory: the file still holds "a" from the direct write above and no "b".
  EXPECT_EQ(Parse(ReadFile(path_)), Parse(R"({"a":1})"));
}

}  // namespace
