// A process's own log file, and the log forwarder falling back to it when the log pipe is not
// there or breaks.
#include "common/foundation/local-log-file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/foundation/ipc-server.h"
#include "common/foundation/log-forwarder.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "support/child-process.h"
#include "support/recording-pipe.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::Dirs;
using testsupport::ReadFile;
using testsupport::WaitFor;
using testsupport::WriteFile;

// The error_code form does not throw for a missing folder but gives no entries, so the caller sees
// an empty list.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Builds a file name in the pattern of the log files, dated back by the given hours in local time.
// With 8 * 24 hours the name carries a date eight days ago, whatever the file's own timestamps
// say.
std::string DatedName(const std::string& prefix, std::chrono::hours ago) {
  const std::time_t when =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof(text), "_%Y-%m-%d_%H-%M-%S.log", &local);
  return prefix + text;
}

TEST(LocalLogFileTest, MakesThePrivateFileAndItsFoldersAndWritesTimedLines) {
  const std::string folder = Dirs().root + "/a/b/Logs/";
  LocalLogFile file;
  ASSERT_TRUE(file.Open(folder, "Test", 7));
  ASSERT_TRUE(file.WriteLine(kLogError, "Part: failed."));
  ASSERT_TRUE(file.WriteLine(kLogVerbose, "Part: step"));
  EXPECT_EQ(fs::path(file.Path()).parent_path(), fs::path(Dirs().root + "/a/b/Logs"));
  // The file must be 0600 and its folder 0700, so other users can neither read the log nor list
  // the folder.
  EXPECT_EQ(fs::status(file.Path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string text = ReadFile(file.Path());
  // regex_match has to cover the whole text, so an extra line or a missing newline fails as well.
  const std::regex lines(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \| error \| Part: failed\.\n)"
                         R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \| verbose \| Part: step\n)");
  EXPECT_TRUE(std::regex_match(text, lines)) << text;
}

TEST(LocalLogFileTest, RemovesItsOwnFilesOlderThanTheAgeLimit) {
  const std::string folder = Dirs().root + "/Logs/";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  // With a limit of 7 days, the name from 8 days ago is over it and the one from 6 days ago is
  // not. The file of 30 days has another prefix, and Test_notes.log has the prefix but no date, so
  // both must stay.
  const std::string old = DatedName("Test", std::chrono::hours(8 * 24));
  const std::string recent = DatedName("Test", std::chrono::hours(6 * 24));
  const std::string otherProgram = DatedName("Other", std::chrono::hours(30 * 24));
  for (const std::string& name : {old, recent, otherProgram, std::string("Test_notes.log")}) {
    // All four files are written now, so their modification times are fresh and the age can come
    // only from the name.
    WriteFile(folder + name, "x\n");
  }
  LocalLogFile file;
  ASSERT_TRUE(file.Open(folder, "Test", 7));
  const std::vector<std::string> names = FolderNames(folder);
  EXPECT_EQ(std::count(names.begin(), names.end(), old), 0);
  for (const std::string& kept : {recent, otherProgram, std::string("Test_notes.log"),
                                  fs::path(file.Path()).filename().string()}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
  }
}

TEST(LocalLogFileTest, RefusesAFolderOthersCanWriteAndNeverFollowsALink) {
  // Others may write into the folder: they could put anything where the file goes.
  const std::string shared = Dirs().root + "/shared/";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  LocalLogFile refused;
  // Root keeps it in root's own logs folder instead (log-folder-test.cpp).
  EXPECT_EQ(refused.Open(shared, "Test", 7), geteuid() == 0);
  EXPECT_EQ(refused.WriteLine(kLogError, "lost"), geteuid() == 0);
  // Holds for root and for other users: whether Open is refused or goes elsewhere, nothing may be
  // created in the shared folder.
  EXPECT_TRUE(FolderNames(shared).empty());

  // A link waiting under the names of the coming seconds is not followed.
  const std::string folder = Dirs().root + "/Logs/";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  const std::string target = Dirs().root + "/target";
  // The log's name contains the second in which it is opened, which the test cannot know
  // beforehand, so links are laid for the current second and the four after it.
  for (int second = 0; second < 5; ++second) {
    const std::time_t when =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + second;
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    std::strftime(name, sizeof(name), "Test_%Y-%m-%d_%H-%M-%S.log", &local);
    std::error_code exists;
    fs::create_symlink(target, folder + name, exists);
  }
  LocalLogFile linked;
  EXPECT_FALSE(linked.Open(folder, "Test", 7));
  // The links point to a file that does not exist. Opening one for creation and following it would
  // make the target, so its absence shows that no link was followed.
  EXPECT_FALSE(fs::exists(target));
}

// velnor-core's log pipe: keeps the text of every record.
class LogPipe : public testsupport::RecordingPipe {
 public:
  LogPipe() : RecordingPipe(kLogPipe) {
    // Has to come before Serve: the forwarder is created while the pipe is not there yet, so the
    // records received are those of the child.
    LogForwarder::Instance();  // this process's own forwarder never joins it
    Serve(/*unlocked=*/true);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Json::Value& record : Received()) texts.push_back(record["msg"].asString());
    return texts;
  }
};

// Keeps a local log file in args[0], makes one statement and says so in args[1], then, once
// args[2] exists, another.
VELNOR_CHILD(log_with_local_file) {
  LogForwarder::Instance()->KeepLocalLogFile(args.at(0), "Child");
  VLOG(kLogInfo) << "Child: first";
  WriteFile(args.at(1), "done");
  // Exit code 2 tells the parent that the go-ahead never came; the parent expects 0.
  if (!WaitFor([&] { return access(args.at(2).c_str(), F_OK) == 0; })) return 2;
  VLOG(kLogInfo) << "Child: second";
  return 0;
}

// Joins the files of a log folder; a folder that was never made gives an empty text, as in the
// case where the pipe takes both records.
std::string LocalLogText(const std::string& folder) {
  std::string text;
  for (const std::string& name : FolderNames(folder)) text += ReadFile(folder + name);
  return text;
}

// In the row "log pipe breaks", the first record arrives on the pipe, the pipe is then destroyed,
// and the second record must be in the file. Neither record may show up in both places.
TEST(LogForwarderLocalFileTest, RecordsGoToTheFileOnlyWhileThePipeCannotTakeThem) {
  const struct {
    const char* name;
    bool pipeAtStart;
    bool pipeStaysUp;
    std::vector<std::string> inFile;
    std::vector<std::string> onPipe;
  } cases[] = {
      {"no log pipe", false, false, {"Child: first", "Child: second"}, {}},
      {"log pipe there", true, true, {}, {"Child: first", "Child: second"}},
      {"log pipe breaks", true, false, {"Child: second"}, {"Child: first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = Dirs().root + "/" + c.name + "/";
    const std::string folder = root + "Logs/";
    // Only the root is made, for the marker files; the Logs folder is left to the child.
    fs::create_directories(root);
    // The pipe must be serving before the child starts, so that the child's first record can find
    // it.
    auto pipe = c.pipeAtStart ? std::make_unique<LogPipe>() : nullptr;
    ChildProcess child;
    ASSERT_TRUE(
        child.StartChild("log_with_local_file", {folder, root + "first-done", root + "go-on"}));
    ASSERT_TRUE(WaitFor([&] { return access((root + "first-done").c_str(), F_OK) == 0; }));
    std::vector<std::string> onPipe;
    if (pipe && !c.pipeStaysUp) {
      // The child's marker says that the statement was made, not that the record has arrived.
      // Destroying the pipe before it is received could lose it and make the test unstable.
      ASSERT_TRUE(WaitFor([&] { return !pipe->Texts().empty(); }));
      // Copied out now, because the received records go away with the pipe.
      onPipe = pipe->Texts();
      pipe.reset();  // the core goes away: the connection breaks
    }
    // Written after the pipe is gone, so the child's second statement is made on a broken
    // connection.
    WriteFile(root + "go-on", "go");
    ASSERT_EQ(child.Wait(std::chrono::seconds(30)), 0);
    if (pipe) {
      // Waits for the expected number of records; the exact comparison below then catches extra,
      // missing or reordered ones.
      ASSERT_TRUE(WaitFor([&] { return pipe->Texts().size() >= c.onPipe.size(); }));
      onPipe = pipe->Texts();
    }
    EXPECT_EQ(onPipe, c.onPipe);
    const std::string text = LocalLogText(folder);
    for (const std::string& record : {std::string("Child: first"), std::string("Child: second")}) {
      const bool expected = std::find(c.inFile.begin(), c.inFile.end(), record) != c.inFile.end();
      // Checked in both directions: a record meant for the pipe alone must be absent from the
      // file. The text around it also pins the level and the end of the line.
      EXPECT_EQ(text.find(" | info | " + record + "\n") != std::string::npos, expected)
          << record << "\n"
          << text;
    }
    // No file may be made when the pipe took both records, not even an empty one; otherwise the
    // child uses a single file.
    EXPECT_EQ(FolderNames(folder).size(), c.inFile.empty() ? 0u : 1u);
  }
}

}  // namespace
