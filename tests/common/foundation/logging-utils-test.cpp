/*
 * Tests LoggingUtils, which takes lines through Write and has a thread of its own put them into
 * files named by prefix and local opening time. A hand-moved clock makes names, day changes and
 * age limits exact, and a listener can stop the writer thread in the middle of an opening so that
 * the queue fills predictably. Since writing is asynchronous, tests poll the file for the expected
 * text or destroy the writer first, which writes what is still queued. The clock and any listener
 * must stay alive as long as the writer can call them.
 */
#include "common/foundation/logging-utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

namespace fs = std::filesystem;

std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Leaves the summer time question to mktime, so the expected file names hold in whatever time
  // zone the test runs.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// A clock the test moves by hand.
struct ManualClock {
  // Atomic because the test moves it while the writer thread may be reading it.
  std::atomic<std::time_t> now{0};
  LoggingUtils::Clock Function() {
    // Captures this, so the clock has to outlive the writer; the tests declare it first for that
    // reason.
    return [this] { return std::chrono::system_clock::from_time_t(now.load()); };
  }
};

std::string LogFolder() {
  const std::string folder = testsupport::Dirs().root + "/logs";
  fs::create_directories(folder);
  return folder;
}

void WriteOldFile(const std::string& path) {
  testsupport::WriteFile(path, "old\n");
}

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared with
  // a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

bool FileHas(const std::string& path, const std::string& text) {
  return testsupport::ReadFile(path).find(text) != std::string::npos;
}

// Holds the writer thread inside a rotation until released.
class BlockingListener : public LogFileListener {
 public:
  // Called by the writer while it opens a file. It records the arguments, wakes WaitEntered and
  // then sleeps until Release; the wait gives up the mutex, so Release can take it. Since
  // released_ is never reset, later openings pass straight through, and a listener released
  // beforehand merely records.
  void OnLogFileOpened(const std::string& prefix, const std::string& path) override {
    std::unique_lock<std::mutex> lock(mutex_);
    prefix_ = prefix;
    path_ = path;
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers an opening that happened before this call, so no wake-up can be
    // missed.
    changed_.wait(lock, [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Read by the tests without the mutex, after the new file is seen to hold its first line.
  std::string prefix_, path_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(LoggingUtilsTest, NamesFilesFromTheLocalOpeningTimeInsideAFolderWithoutTrailingSlash) {
  ManualClock clock;
  clock.now = Local(2025, 3, 7, 14, 5, 9);
  const std::string folder = LogFolder();
  LoggingUtils writer(clock.Function());
  writer.SetFolder(folder);  // no trailing separator
  writer.SetPrefix("VelnorViewer");
  ASSERT_TRUE(writer.OpenNewFile());
  EXPECT_EQ(writer.CurrentPath(), folder + "/VelnorViewer_2025-03-07_14-05-09.log");
  EXPECT_EQ(writer.Timestamp(), "2025/03/07 14:05:09");

  // Write adds no time stamp either: the text goes into the file exactly as given.
  writer.Write("first line without break|");
  writer.Write("second\n");
  ASSERT_TRUE(testsupport::WaitFor([&] { return FileHas(writer.CurrentPath(), "second\n"); }));
  // The writer adds no line break of its own.
  EXPECT_EQ(testsupport::ReadFile(writer.CurrentPath()), "first line without break|second\n");
}

TEST(LoggingUtilsTest, WriterThreadIsNamed) {
  const auto named = [] {
    // Linux shows each thread's name in its comm file, followed by a line break, hence the "\n" in
    // the comparison.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      if (testsupport::ReadFile(task.path().string() + "/comm") == "LoggingUtils\n") return true;
    }
    return false;
  };
  // Without this check, a thread left over from another writer would make the test pass.
  ASSERT_FALSE(named());
  LoggingUtils writer;
  // Checked without waiting, so the name has to be set by the time the constructor returns.
  EXPECT_TRUE(named());
}

TEST(LoggingUtilsTest, ListsOnlyItsOwnPrefixAndFailsOnAMissingOrEmptyFolder) {
  const std::string folder = LogFolder();
  LoggingUtils writer;
  writer.SetFolder(folder);
  writer.SetPrefix("VelnorViewer");
  // The leftover entry shows that the list is emptied even when the call returns false.
  std::vector<std::string> names{"stale"};
  EXPECT_FALSE(writer.ListLogFiles(&names));  // nothing matches
  EXPECT_TRUE(names.empty());

  // A name matches if the prefix is followed by "_" and it ends in ".log"; a date is not needed,
  // so the notes file is listed. "VelnorViewerX" fails at the underscore, and the directory is
  // left out despite its matching name.
  WriteOldFile(folder + "/VelnorViewer_2025-03-07_14-05-09.log");
  WriteOldFile(folder + "/VelnorViewer_notes.log");
  WriteOldFile(folder + "/VelnorViewerX_2025-03-07_14-05-09.log");
  WriteOldFile(folder + "/Other_2025-03-07_14-05-09.log");
  WriteOldFile(folder + "/VelnorViewer_2025-03-07_14-05-09.txt");
  fs::create_directories(folder + "/VelnorViewer_dir.log");
  ASSERT_TRUE(writer.ListLogFiles(&names));
  EXPECT_EQ(names, (std::vector<std::string>{"VelnorViewer_2025-03-07_14-05-09.log",
                                             "VelnorViewer_notes.log"}));

  writer.SetFolder(folder + "/missing");
  EXPECT_FALSE(writer.ListLogFiles(&names));
  EXPECT_FALSE(writer.RemoveOldLogFiles(24));
}

TEST(LoggingUtilsTest, FirstLineAfterMidnightOpensANewFileAndPrunesOldOnes) {
  ManualClock clock;
  clock.now = Local(2025, 3, 7, 23, 59, 58);
  const std::string folder = LogFolder();
  // At opening the limit is 28 February 23:59:58, so the noon file of that day goes and the one of
  // 1 March 00:00:01 stays. The file stamped 8 March goes because it lies after the clock's time.
  WriteOldFile(folder + "/VelnorViewer_2025-02-28_12-00-00.log");  // older than 7 days at opening
  WriteOldFile(folder + "/VelnorViewer_2025-03-01_00-00-01.log");  // older only after midnight
  WriteOldFile(folder + "/VelnorViewer_2025-03-05_10-00-00.log");  // young
  WriteOldFile(folder + "/VelnorViewer_2025-03-08_00-00-58.log");  // after the opening
  WriteOldFile(folder + "/VelnorViewer_notes.log");                // not dated: kept
  WriteOldFile(folder + "/Other_2025-01-01_00-00-00.log");         // another writer's

  LoggingUtils writer(clock.Function());
  BlockingListener listener;
  // Released before it is added, so it never holds the writer here and only records the openings.
  listener.Release();
  writer.AddListener(&listener);
  writer.SetFolder(folder);
  writer.SetPrefix("VelnorViewer");
  writer.SetMaximumDays(7);
  ASSERT_TRUE(writer.OpenNewFile());
  // The age is given in hours, while SetMaximumDays above takes days and governs the pruning at a
  // day change.
  ASSERT_TRUE(writer.RemoveOldLogFiles(7 * 24));
  EXPECT_EQ(FileNames(folder), (std::vector<std::string>{
                               "Other_2025-01-01_00-00-00.log",
                               "VelnorViewer_2025-03-01_00-00-01.log",
                               "VelnorViewer_2025-03-05_10-00-00.log",
                               "VelnorViewer_2025-03-07_23-59-58.log",
                               "VelnorViewer_notes.log",
                           }));

  const std::string before = folder + "/VelnorViewer_2025-03-07_23-59-58.log";
  writer.Write("before midnight\n");
  // The line must be in the file before the clock moves; otherwise the writer thread could meet it
  // after midnight and put it into the new file.
  ASSERT_TRUE(testsupport::WaitFor([&] { return FileHas(before, "before midnight\n"); }));

  clock.now = Local(2025, 3, 8, 0, 0, 3);
  writer.Write("after midnight\n");
  const std::string after = folder + "/VelnorViewer_2025-03-08_00-00-03.log";
  ASSERT_TRUE(testsupport::WaitFor([&] { return FileHas(after, "after midnight\n"); }));
  EXPECT_EQ(testsupport::ReadFile(before), "before midnight\n");
  EXPECT_EQ(listener.prefix_, "VelnorViewer");
  EXPECT_EQ(listener.path_, after);
  // The limit has moved to 1 March 00:00:03, two seconds past the file of 00:00:01, which is now
  // gone. The folder is read as soon as the new line is visible, so the pruning has to come before
  // that line is written.
  EXPECT_EQ(FileNames(folder), (std::vector<std::string>{
                               "Other_2025-01-01_00-00-00.log",
                               "VelnorViewer_2025-03-05_10-00-00.log",
                               "VelnorViewer_2025-03-07_23-59-58.log",
                               "VelnorViewer_2025-03-08_00-00-03.log",
                               "VelnorViewer_notes.log",
                           }));

  // The same day of the next month is a new day too.
  clock.now = Local(2025, 4, 8, 0, 0, 3);
  // Day 8 follows day 8 here, so comparing only the day of the month would keep the March file
  // open.
  writer.Write("a month later\n");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return FileHas(folder + "/VelnorViewer_2025-04-08_00-00-03.log", "a month later"); }));
  // The listener was declared after the writer and is destroyed before it, so it has to be taken
  // off first.
  writer.RemoveListener(&listener);
}

TEST(LoggingUtilsTest, MaximumAgeOfZeroOrLessPrunesNothing) {
  // Taken literally, a negative age would put the limit in the future, about 273 years ahead for
  // -100000, and every older file would be removed.
  for (const int32_t days : {0, -1, -100000}) {
    SCOPED_TRACE(days);
    ManualClock clock;
    clock.now = Local(2025, 3, 7, 23, 59, 58);
    const std::string folder = LogFolder();
    // LogFolder returns the same path each time, so the files of the previous round are cleared
    // away.
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteOldFile(folder + "/VelnorViewer_2020-01-01_00-00-00.log");
    WriteOldFile(folder + "/VelnorViewer_2025-03-07_23-59-57.log");
    {
      LoggingUtils writer(clock.Function());
      writer.SetFolder(folder);
      writer.SetPrefix("VelnorViewer");
      writer.SetMaximumDays(days);
      ASSERT_TRUE(writer.OpenNewFile());
      // Having nothing to prune counts as success, unlike a folder that cannot be listed.
      EXPECT_TRUE(writer.RemoveOldLogFiles(days * 24));
      clock.now = Local(2025, 3, 8, 0, 0, 1);
      // Crosses midnight so that the pruning done at a day change is tried with this limit too.
      writer.Write("next day\n");
    }  // the destructor writes what is queued
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{
                                 "VelnorViewer_2020-01-01_00-00-00.log",
                                 "VelnorViewer_2025-03-07_23-59-57.log",
                                 "VelnorViewer_2025-03-07_23-59-58.log",
                                 "VelnorViewer_2025-03-08_00-00-01.log",
                             }));
    EXPECT_EQ(testsupport::ReadFile(folder + "/VelnorViewer_2025-03-08_00-00-01.log"),
              "next day\n");
  }
}

TEST(LoggingUtilsTest, FullQueueDropsAndCountsAndShutdownWritesWhatIsQueued) {
  ManualClock clock;
  clock.now = Local(2025, 3, 7, 10, 0, 0);
  const std::string folder = LogFolder();
  const std::string path = folder + "/Updater_2025-03-07_10-00-00.log";
  // Outlives the writer, whose thread may still be inside the listener when its destruction
  // begins.
  BlockingListener listener;
  {
    LoggingUtils writer(clock.Function());
    writer.SetFolder(folder);
    writer.SetPrefix("Updater");
    writer.SetQueueLimit(5);
    writer.AddListener(&listener);
    // The first line opens the file; the listener then holds the writer thread.
    writer.Write("line 0\n");
    listener.WaitEntered();
    for (int i = 1; i <= 8; ++i) writer.Write("line " + std::to_string(i) + "\n");
    EXPECT_EQ(writer.DroppedLineCount(), 3u);
    // Has to come before the writer is destroyed: the destructor writes the queued lines, which
    // the held thread could not do.
    listener.Release();
  }
  EXPECT_EQ(testsupport::ReadFile(path),
            "line 0\n"
            "2025/03/07 10:00:00 | LoggingUtils: 3 lines dropped, the queue was full\n"
            "line 1\nline 2\nline 3\nline 4\nline 5\n");
}

TEST(LoggingUtilsTest, LinesFromManyThreadsEachLandOnce) {
  const std::string folder = LogFolder();
  std::string path;
  {
    // No queue limit is set, so the default has to take 400 lines in quick succession; a dropped
    // one would be missing below.
    LoggingUtils writer;
    writer.SetFolder(folder);
    writer.SetPrefix("Many");
    ASSERT_TRUE(writer.OpenNewFile());
    path = writer.CurrentPath();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < 100; ++i) {
          writer.Write("t" + std::to_string(t) + "-" + std::to_string(i) + "\n");
        }
      });
    }
    // The threads hold a reference to the writer and must end before it does.
    for (auto& thread : threads) thread.join();
  }
  std::vector<std::string> expected;
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 100; ++i)
      expected.push_back("t" + std::to_string(t) + "-" + std::to_string(i));
  }
  std::vector<std::string> lines;
  std::istringstream content(testsupport::ReadFile(path));
  for (std::string line; std::getline(content, line);) lines.push_back(line);
  // Lines of different threads may interleave in any way, so both lists are put into the same
  // string order, where "t0-10" comes before "t0-2". A lost, doubled or torn line still makes them
  // differ; the order within one thread is not checked.
  std::sort(expected.begin(), expected.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, expected);
}

TEST(LoggingUtilsTest, AFailedOpeningIsRetriedOnTheNextDay) {
  ManualClock clock;
  clock.now = Local(2025, 3, 7, 10, 0, 0);
  const std::string folder = LogFolder() + "/absent";
  LoggingUtils writer(clock.Function());
  writer.SetFolder(folder);
  writer.SetPrefix("VelnorViewer");
  // The folder does not exist yet and the writer does not create it.
  EXPECT_FALSE(writer.OpenNewFile());
  // Once the folder exists, the next day's first line opens a file there.
  fs::create_directories(folder);
  clock.now = Local(2025, 3, 8, 0, 0, 0);
  // No second OpenNewFile is called: the change of day alone makes the writer try again, and the
  // line that set it off is kept.
  writer.Write("kept\n");
  const std::string path = folder + "/VelnorViewer_2025-03-08_00-00-00.log";
  ASSERT_TRUE(testsupport::WaitFor([&] { return FileHas(path, "kept\n"); }));
  EXPECT_EQ(testsupport::ReadFile(path), "kept\n");
}

}  // namespace
