// Root's logs never go through another user's links: a folder owned by "nobody" holding a link
// where the next log file goes, or whose log folder is a link to a root-only folder, gets
// root's own logs folder instead, and nothing is appended to or deleted from behind the links.
#include "common/foundation/log-folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/foundation/local-log-file.h"
#include "common/foundation/log-message.h"
#include "common/foundation/logging-utils.h"
#include "support/child-process.h"
#include "support/test-env.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Dirs;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string FileName(const std::string& prefix, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof(text), "_%Y-%m-%d_%H-%M-%S.log", &local);
  return prefix + text;
}

// A root-only folder (0700) with a root-only file (0600) in it, and a folder of nobody's.
struct Planted {
  std::string secretFolder = Dirs().root + "/root-only";
  std::string nobodys = Dirs().root + "/nobody";

  Planted() {
    fs::create_directories(secretFolder);
    chmod(secretFolder.c_str(), 0700);
    fs::create_directories(nobodys);
    chmod(Dirs().root.c_str(), 0755);
    chown(nobodys.c_str(), testsupport::NobodyUid(), testsupport::NobodyUid());
  }
  // A link of nobody's at `name` in nobody's folder.
  void Link(const std::string& target, const std::string& name) const {
    const std::string path = nobodys + "/" + name;
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    ASSERT_EQ(lchown(path.c_str(), testsupport::NobodyUid(), testsupport::NobodyUid()), 0);
  }
};

TEST(LogFolderTest, RootAppendsThroughNoLinkOfAnotherUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const Planted planted;
  const std::string secret = planted.secretFolder + "/secret";
  WriteFile(secret, "root only\n");
  chmod(secret.c_str(), 0600);
  const auto now = std::chrono::system_clock::now();
  planted.Link(secret, FileName("Test", now));
  {
    LoggingUtils writer([now] { return now; });
    writer.SetFolder(planted.nobodys + "/");
    writer.SetPrefix("Test");
    EXPECT_TRUE(writer.OpenNewFile());
    writer.Write("a line\n", false);
  }
  EXPECT_EQ(ReadFile(secret), "root only\n");
  EXPECT_EQ(ReadFile(RootLogsFolder() + "/" + FileName("Test", now)), "a line\n");
}

TEST(LogFolderTest, RootDeletesNothingBehindALinkedLogFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const Planted planted;
  const auto now = std::chrono::system_clock::now();
  const std::string old = planted.secretFolder + "/" + FileName("Test", now - std::chrono::hours(24 * 30));
  WriteFile(old, "kept\n");
  planted.Link(planted.secretFolder, "logs");
  {
    LoggingUtils writer([now] { return now; });
    writer.SetFolder(planted.nobodys + "/logs/");
    writer.SetPrefix("Test");
    writer.SetMaximumDays(7);
    EXPECT_TRUE(writer.OpenNewFile());
    EXPECT_TRUE(writer.RemoveOldLogFiles(7 * 24));
    EXPECT_EQ(writer.CurrentPath(), RootLogsFolder() + "/" + FileName("Test", now));
  }
  EXPECT_EQ(ReadFile(old), "kept\n");
  EXPECT_FALSE(fs::exists(planted.secretFolder + "/" + FileName("Test", now)));

  // The process's own log file alike.
  LocalLogFile file;
  ASSERT_TRUE(file.Open(planted.nobodys + "/logs/", "Test", 7));
  ASSERT_TRUE(file.WriteLine(kLogError, "Part: failed."));
  EXPECT_EQ(fs::path(file.Path()).parent_path(), fs::path(RootLogsFolder()));
  EXPECT_EQ(ReadFile(old), "kept\n");
  EXPECT_EQ(fs::directory_iterator(planted.secretFolder)->path(), fs::path(old));
}

TEST(LogFolderTest, RootsPlaceIsRootsAloneAllTheWayDown) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const Planted planted;
  EXPECT_TRUE(IsRootsPlace(planted.secretFolder));
  EXPECT_FALSE(IsRootsPlace(planted.nobodys));
  fs::create_directories(planted.nobodys + "/inner");  // root's, below nobody's
  EXPECT_FALSE(IsRootsPlace(planted.nobodys + "/inner"));
  planted.Link(planted.secretFolder, "link");
  EXPECT_FALSE(IsRootsPlace(planted.nobodys + "/link"));
  const std::string shared = Dirs().root + "/shared";
  fs::create_directories(shared);
  chmod(shared.c_str(), 0777);
  EXPECT_FALSE(IsRootsPlace(shared));
  chmod(shared.c_str(), 01777);  // sticky: passable, but no place for root's files
  fs::create_directories(shared + "/own");
  EXPECT_FALSE(IsRootsPlace(shared));
  EXPECT_TRUE(IsRootsPlace(shared + "/own"));
  EXPECT_TRUE(IsRootsPlace(Dirs().root + "/made/on/the/way", true));
}

}  // namespace
