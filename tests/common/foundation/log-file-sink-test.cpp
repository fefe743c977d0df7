/*
 * Runs LogFileSink against a fake message source that maps each sink to its minimum severity and
 * calls it directly from Log. Tests give the sink a folder, prefix and severity word, open it,
 * send messages through the source, then check the file's text and which old files are left. Text
 * may reach the file after Log returns, so a test either polls for it or reads the file once the
 * sink's scope has ended, since destruction writes what was handed over.
 */
#include "common/foundation/log-file-sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::PathExists;

namespace fs = std::filesystem;

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 2025 and 3 are stored as 125 and 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime work out whether summer time applies, so the digits given here come back
  // unchanged in file names and stamps.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Plays the logging library: delivers messages at or above each sink's minimum severity, 5
// delivering nothing.
class FakeLogSource : public LogMessageSource {
 public:
  void AddSink(LogFileSink* sink, int minimumSeverity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Assignment replaces the entry, so adding a sink again changes its minimum and does not
    // deliver twice.
    sinks_[sink] = minimumSeverity;
  }
  void RemoveSink(LogFileSink* sink) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sinks_.erase(sink);
  }
  void Log(int severity, const std::string& message) {
    // Held during delivery too: RemoveSink has to wait for a running OnLogMessage, and after it
    // returns no call can reach that sink. The mutex is not recursive, so a sink must not call
    // back into the source from OnLogMessage.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [sink, minimum] : sinks_) {
      if (minimum < 5 && severity >= minimum) sink->OnLogMessage(message);
    }
  }
  std::map<LogFileSink*, int> Sinks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sinks_;
  }

 private:
  std::mutex mutex_;
  std::map<LogFileSink*, int> sinks_;
};

std::string Folder() {
  const std::string folder = testsupport::Dirs().root + "/viewer-logs";
  fs::create_directories(folder);
  return folder;
}

void WriteOldLog(const std::string& path) {
  testsupport::WriteFile(path, "old\n");
}

TEST(LogFileSinkTest, SeverityWordsTurnUnknownWordsOff) {
  // Words must match exactly: another case, a trailing space or an empty word gives 5, the same as
  // "none".
  const std::pair<const char*, int> cases[] = {
      {"sensitive", 0}, {"verbose", 1}, {"info", 2}, {"warning", 3}, {"error", 4},
      {"none", 5},      {"debug", 5},   {"Info", 5}, {"", 5},        {"info ", 5},
  };
  for (const auto& [word, severity] : cases) {
    EXPECT_EQ(LogFileSeverityFromWord(word), severity) << word;
    FakeLogSource source;
    LogFileSink sink(&source);
    sink.SetSeverity(word);
    EXPECT_EQ(sink.Severity(), severity) << word;
    // Checked before the lookup below, because operator[] gives 0 for a missing sink, which would
    // pass as "sensitive".
    ASSERT_EQ(source.Sinks().count(&sink), 1u) << word;
    EXPECT_EQ(source.Sinks()[&sink], severity) << word;
  }
}

TEST(LogFileSinkTest, ViewerSetupPrunesAtOpenAndStampsEachMessage) {
  std::atomic<std::time_t> now{LocalTime(2025, 3, 7, 14, 5, 9)};
  const std::string folder = Folder();
  // With the clock at 7 March 14:05:09 and 7 days allowed, the limit is 28 February 14:05:09. The
  // file of 27 February is past it, the one of 1 March is not, and a file stamped later than the
  // clock is removed as well.
  const std::string eightDaysAgo = folder + "/VelnorViewer_2025-02-27_14-05-09.log";
  const std::string sixDaysAgo = folder + "/VelnorViewer_2025-03-01_14-05-09.log";
  const std::string oneMinuteLater = folder + "/VelnorViewer_2025-03-07_14-06-09.log";
  WriteOldLog(eightDaysAgo);
  WriteOldLog(sixDaysAgo);
  WriteOldLog(oneMinuteLater);

  FakeLogSource source;
  const std::string current = folder + "/VelnorViewer_2025-03-07_14-05-09.log";
  {
    LogFileSink sink(&source, [&now] { return std::chrono::system_clock::from_time_t(now); });
    sink.SetPath(folder);
    sink.SetMaximumDays(7);
    sink.SetPrefix("VelnorViewer");
    sink.SetSeverity("info");
    ASSERT_TRUE(sink.Open());
    EXPECT_FALSE(PathExists(eightDaysAgo));
    EXPECT_TRUE(PathExists(sixDaysAgo));
    EXPECT_FALSE(PathExists(oneMinuteLater));
    EXPECT_TRUE(PathExists(current));

    source.Log(1, "verbose is below the threshold\n");
    source.Log(2, "(port_allocator.cc:1) Allocating\n");
    source.Log(4, "(peer.cc:7) failed\n");
    // The last message is awaited, so the earlier one is in the file by then too.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return testsupport::ReadFile(current).find("failed") != std::string::npos; }));
  }
  // Destroyed: the sink has left the source.
  EXPECT_TRUE(source.Sinks().empty());
  // The whole text is compared, which also proves that the severity 1 message was left out at
  // minimum 2. The sink puts the stamp in front; the line break comes from the message.
  EXPECT_EQ(testsupport::ReadFile(current),
            "2025/03/07 14:05:09 | (port_allocator.cc:1) Allocating\n"
            "2025/03/07 14:05:09 | (peer.cc:7) failed\n");
}

TEST(LogFileSinkTest, OpenWithMaximumDaysZeroOrLessKeepsEveryFile) {
  for (const int32_t days : {0, -1}) {
    // Gives the folders "10" and "9", so the two rounds do not see each other's files.
    const std::string folder = Folder() + "/" + std::to_string(days + 10);
    fs::create_directories(folder);
    WriteOldLog(folder + "/VelnorViewer_2019-01-01_00-00-00.log");
    FakeLogSource source;
    LogFileSink sink(&source);
    sink.SetPath(folder);
    sink.SetPrefix("VelnorViewer");
    sink.SetMaximumDays(days);
    sink.SetSeverity("verbose");
    EXPECT_TRUE(sink.Open()) << days;
    EXPECT_TRUE(PathExists(folder + "/VelnorViewer_2019-01-01_00-00-00.log")) << days;
  }
}

TEST(LogFileSinkTest, OpenReportsAFolderThatCannotBeListed) {
  FakeLogSource source;
  LogFileSink sink(&source);
  // Folder() makes only the parent; "absent" stays missing, and Open is expected to report that
  // instead of creating it.
  sink.SetPath(Folder() + "/absent");
  sink.SetPrefix("VelnorViewer");
  sink.SetMaximumDays(7);
  EXPECT_FALSE(sink.Open());
}

TEST(LogFileSinkTest, NoneDeliversNothing) {
  FakeLogSource source;
  std::string path;
  {
    LogFileSink sink(&source);
    sink.SetPath(Folder());
    sink.SetPrefix("Quiet");
    // Not a known word, so it sets 5 and even the severity 4 message below is held back.
    sink.SetSeverity("debug");
    sink.Open();
    path = sink.Writer().CurrentPath();
    source.Log(4, "error\n");
  }
  // Read after the sink is gone, so a line still waiting in its queue would have shown up here.
  EXPECT_EQ(testsupport::ReadFile(path), "");
}

TEST(LogFileSinkTest, DestroyingWhileAnotherThreadLogsWritesWhatWasHandedOver) {
  FakeLogSource source;
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::string path;
  // Declared outside the sink's scope so that the thread goes on logging while the sink is
  // destroyed.
  std::thread logger;
  {
    LogFileSink sink(&source);
    sink.SetPath(Folder());
    sink.SetPrefix("Busy");
    sink.SetSeverity("info");
    sink.Open();
    path = sink.Writer().CurrentPath();
    logger = std::thread([&] {
      while (!stop) {
        source.Log(2, "message " + std::to_string(sent.load()) + "\n");
        // Counted after Log returns, so the count may trail the messages delivered by one.
        ++sent;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    // EXPECT rather than ASSERT: returning early would destroy a thread that was not joined, which
    // ends the process.
    EXPECT_TRUE(testsupport::WaitFor([&] { return sent.load() > 200; }));
  }
  const int afterDestruction = sent.load();
  stop = true;
  logger.join();
  // What reached the sink before it left the source was written, from the first message on.
  const std::string content = testsupport::ReadFile(path);
  const auto lines = std::count(content.begin(), content.end(), '\n');
  EXPECT_GE(lines, 200);
  // If 250 were counted, message 251 may already have been delivered, hence the one extra line
  // allowed.
  EXPECT_LE(lines, afterDestruction + 1);  // the last may be counted just after
  EXPECT_NE(content.find(" | message 0\n"), std::string::npos);
}

}  // namespace
