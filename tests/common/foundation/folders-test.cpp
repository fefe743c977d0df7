#include "common/foundation/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "common/foundation/pipe-names.h"
#include "support/json.h"
#include "support/recording-pipe.h"
#include "support/test-env.h"

namespace {

using testsupport::Dirs;
using testsupport::Parse;

// stat follows links, so a link to a folder counts as one; a missing path gives false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FoldersTest, KindsResolveToTheirFolders) {
  // An empty optional marks a kind that is refused: the call returns false and leaves the output
  // alone. Kinds 0, 3 and 5 share one folder.
  const struct {
    int kind;
    std::optional<std::string> folder;
  } cases[] = {
      {0, Dirs().systemData + "/"},
      {1, Dirs().config + "/"},
      {2, Dirs().data + "/"},
      {3, Dirs().systemData + "/"},
      {4, Dirs().home + "/Documents/"},
      {5, Dirs().systemData + "/"},
      {6, std::nullopt},
      {-1, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string path = "untouched";
    EXPECT_EQ(GetFolderPath(c.kind, path), c.folder.has_value()) << c.kind;
    EXPECT_EQ(path, c.folder.value_or("untouched")) << c.kind;
    std::string file = "untouched";
    // Joining a file name has to accept and refuse the same kinds as the plain lookup.
    EXPECT_EQ(GetFolderFilePath(c.kind, "Velnor", "x", file), c.folder.has_value()) << c.kind;
    if (!c.folder) {
      EXPECT_EQ(file, "untouched");
    }
  }
}

TEST(FoldersTest, XdgDefaultsFollowHome) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  std::string path;
  ASSERT_TRUE(GetFolderPath(1, path));
  EXPECT_EQ(path, Dirs().home + "/.config/");
  ASSERT_TRUE(GetFolderPath(2, path));
  EXPECT_EQ(path, Dirs().home + "/.local/share/");
  // A relative XDG folder is not a folder: the default is used.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  ASSERT_TRUE(GetFolderPath(2, path));
  EXPECT_EQ(path, Dirs().home + "/.local/share/");
  unsetenv("HOME");
  // XDG_DATA_HOME is still relative here, so with HOME gone nothing is left to build a path from,
  // and both kinds fail.
  EXPECT_FALSE(GetFolderPath(2, path));
  EXPECT_FALSE(GetFolderPath(4, path));
}

TEST(FoldersTest, DocumentsFolderComesFromUserDirs) {
  mkdir(Dirs().config.c_str(), 0700);
  const std::string userDirs = Dirs().config + "/user-dirs.dirs";
  const struct {
    std::string line;
    std::string folder;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", Dirs().home + "/Dokumente/"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs/"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", Dirs().home + "/My \"Docs\"/"},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"", Dirs().home + "/Documents/"},
      {"XDG_DOCUMENTS_DIR=\"relative\"", Dirs().home + "/Documents/"},
  };
  for (const auto& c : cases) {
    // The file changes before each lookup, so an answer remembered from the first case would fail
    // the second.
    testsupport::WriteFile(userDirs, "# written by xdg-user-dirs-update\n" + c.line + "\n");
    std::string path;
    ASSERT_TRUE(GetFolderPath(4, path)) << c.line;
    EXPECT_EQ(path, c.folder) << c.line;
  }
}

TEST(FoldersTest, FilePathsJoinKindFolderAndFile) {
  std::string path;
  ASSERT_TRUE(GetFolderFilePath(2, "Velnor", "settings.conf", path));
  EXPECT_EQ(path, Dirs().data + "/Velnor/settings.conf");
  // An empty file name gives the folder itself with its closing slash.
  ASSERT_TRUE(GetFolderFilePath(2, "Velnor", "", path));
  EXPECT_EQ(path, Dirs().data + "/Velnor/");
  EXPECT_FALSE(IsFolder(path)) << "nothing is created";
}

TEST(FoldersTest, AppDataFolderIsMadeAndKept) {
  const std::string expected = Dirs().systemData + "/Velnor/";
  ASSERT_EQ(GetAppDataFolder(), expected);
  EXPECT_TRUE(IsFolder(expected));
  testsupport::WriteFile(expected + "keep.txt", "kept");
  // The folder exists by now; that has to count as success, and its content must stay.
  EXPECT_EQ(GetAppDataFolder(), expected);
  EXPECT_EQ(testsupport::ReadFile(expected + "keep.txt"), "kept");
  // The system data folder itself is not made: only the last level is.
  setenv("VELNOR_SYSTEM_DATA_DIR", (Dirs().root + "/absent/system").c_str(), 1);
  EXPECT_EQ(GetAppDataFolder(), "");
}

TEST(FoldersTest, ModelsFolderMakesTheProductFolderOfAFreshProfile) {
  mkdir(Dirs().data.c_str(), 0700);
  EXPECT_EQ(GetModelsFolder(), Dirs().data + "/Velnor/Models/");
  EXPECT_TRUE(IsFolder(Dirs().data + "/Velnor/Models"));
  EXPECT_EQ(GetModelsFolder(), Dirs().data + "/Velnor/Models/") << "an existing folder is kept";
}

TEST(FoldersTest, ReceivedFilesAndSessionRecordsMakeBothLevels) {
  mkdir(Dirs().home.c_str(), 0700);
  mkdir((Dirs().home + "/Documents").c_str(), 0700);
  // The flag chooses the base: true takes the system data folder, false the user's Documents.
  EXPECT_EQ(GetReceivedFilesFolder(true), Dirs().systemData + "/Velnor/Received Files/");
  EXPECT_EQ(GetSessionRecordsFolder(true), Dirs().systemData + "/Velnor/Sessions Records/");
  EXPECT_EQ(GetReceivedFilesFolder(false), Dirs().home + "/Documents/Velnor/Received Files/");
  EXPECT_EQ(GetSessionRecordsFolder(false), Dirs().home + "/Documents/Velnor/Sessions Records/");
  for (const char* sub : {"/Velnor/Received Files", "/Velnor/Sessions Records"}) {
    EXPECT_TRUE(IsFolder(Dirs().systemData + sub));
    EXPECT_TRUE(IsFolder(Dirs().home + "/Documents" + sub));
  }
}

// A fresh account has neither Documents nor ~/.local/share: received files, records and models
// still get their folders.
TEST(FoldersTest, TheUsersOwnFoldersAreMadeWhereTheAccountHasNone) {
  mkdir(Dirs().home.c_str(), 0700);
  // Removes the data folder whatever its state, so the models folder has to create each level from
  // there down.
  std::filesystem::remove_all(Dirs().data);
  EXPECT_EQ(GetReceivedFilesFolder(false), Dirs().home + "/Documents/Velnor/Received Files/");
  EXPECT_EQ(GetSessionRecordsFolder(false), Dirs().home + "/Documents/Velnor/Sessions Records/");
  EXPECT_TRUE(IsFolder(Dirs().home + "/Documents/Velnor/Received Files"));
  EXPECT_EQ(GetModelsFolder(), Dirs().data + "/Velnor/Models/");
  EXPECT_TRUE(IsFolder(Dirs().data + "/Velnor/Models"));
}

TEST(FoldersTest, ExecutableFilesLieBesideTheProgram) {
  char resolved[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
  std::string exe = resolved;
  // Cuts behind the last slash and keeps it: "/opt/app/test" becomes "/opt/app/". Only the strings
  // are compared below, so the model files need not exist.
  const std::string folder = exe.substr(0, exe.rfind('/') + 1);
  EXPECT_EQ(GetExecutableFolder(), folder);
  EXPECT_EQ(GetDeepFilterModelPath(), folder + "deep_filter_model.tar.gz");
  EXPECT_EQ(GetDenoiserModelPath(), folder + "denoiser_model.blob");
  EXPECT_EQ(GetBackgroundsFolder(), folder + "backgrounds/");
}

TEST(FoldersTest, TempFolderIsTheUsersOwn) {
  const std::string base = Dirs().root + "/tmp";
  const std::string own = base + "/velnor-" + std::to_string(getuid());
  ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
  // How the place is found decides; each case starts from what the one before left.
  const struct {
    const char* name;
    // Returning void lets a step use ASSERT. A failed ASSERT leaves only the lambda, and the loop
    // goes on with the checks.
    std::function<void()> prepare;
    bool accepted;
  } cases[] = {
      {"made", [] {}, true},
      {"made before", [] {}, true},
      {"loose mode tightened", [&] { chmod(own.c_str(), 0777); }, true},
      {"a link", [&] {
         rmdir(own.c_str());
         ASSERT_EQ(symlink(base.c_str(), own.c_str()), 0);
       }, false},
      {"a file", [&] {
         unlink(own.c_str());
         std::ofstream(own) << "x";
       }, false},
      {"another user's", [&] {
         unlink(own.c_str());
         ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
         ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // A closing slash in TMPDIR must not double the separator, so both spellings give the same
    // path.
    for (const std::string& tmpdir : {base, base + "/"}) {
      setenv("TMPDIR", tmpdir.c_str(), 1);
      EXPECT_EQ(GetTempFolder(), c.accepted ? own + "/" : "");
    }
    struct stat st {};
    if (c.accepted) {
      ASSERT_EQ(lstat(own.c_str(), &st), 0);
      // The mask drops the file type bits. After the 0777 case this shows that an own folder is
      // narrowed to 0700 and not refused.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempFolder(), "/tmp/velnor-" + std::to_string(getuid()) + "/");
}

// Plays velnor-core on the Service pipe: answers "get_log_path_sync" with a fixed reply.
class ServicePipeStandIn : public testsupport::RecordingPipe {
 public:
  explicit ServicePipeStandIn(const Json::Value& reply) : RecordingPipe(kServicePipe) {
    // The reply is set before Serve, so no request can be answered without it.
    SetDefaultReply(testsupport::PipeReply::Json(reply));
    Serve();
  }
  // Counts the requests equal to this exact message, so a changed or extended request would give
  // 0.
  std::size_t Asked() const { return CountOf(Parse(R"({"type":"get_log_path_sync"})")); }
};

TEST(FoldersTest, LogPathComesFromTheCore) {
  // A path is taken only with the status "ok" or "pending" and only if it is a string. An object
  // as path, a list as status or a list as the whole reply has to end in an empty string, not an
  // exception.
  const struct {
    std::string reply;
    std::string path;
  } cases[] = {
      {R"({"status":"ok","log_path":"/var/log/velnor/"})", "/var/log/velnor/"},
      {R"({"status":"pending","log_path":"/var/log/velnor/"})", "/var/log/velnor/"},
      {R"({"status":"ok"})", ""},
      {R"({"status":"error","log_path":"/var/log/velnor/"})", ""},
      {R"({"log_path":"/var/log/velnor/"})", ""},
      {R"({"status":"ok","log_path":{"folder":"/x"}})", ""},
      {R"({"status":["ok"],"log_path":"/x"})", ""},
      {R"([1,2])", ""},
  };
  for (const auto& c : cases) {
    ServicePipeStandIn core(Parse(c.reply));
    EXPECT_EQ(GetLogPathFromCore(), c.path) << c.reply;
    // One request is sent for each call, even when the reply is useless: there is no retry.
    EXPECT_EQ(core.Asked(), 1u) << c.reply;
  }
}

TEST(FoldersTest, LogPathIsEmptyWithoutCore) {
  EXPECT_EQ(GetLogPathFromCore(), "");
}

}  // namespace
