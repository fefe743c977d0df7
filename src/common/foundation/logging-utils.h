#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Told after the writer has moved to a new file. Runs on the writer's thread with the file
// lock held: it must not call back into the writer.
class LogFileListener {
 public:
  virtual ~LogFileListener() = default;
  virtual void OnLogFileOpened(const std::string& prefix, const std::string& path) = 0;
};

// Dated log files: lines are queued by any thread and appended by one writer thread to
// "<folder>/<prefix>_%Y-%m-%d_%H-%M-%S.log", a new file per local day, each line also echoed
// to standard output. Files older than the maximum age are removed at each new file. The folder
// is held open (OpenLogFolder: never through a link, root only in a root's place) and every
// file is made, listed and removed relative to it.
class LoggingUtils {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Lines beyond this many waiting are dropped and counted.
  static constexpr std::size_t kDefaultQueueLimit = 10000;

  // `clock` gives "now" (the system clock when empty); tests move it across midnight.
  explicit LoggingUtils(Clock clock = {});
  // Writes what is still queued, then stops the writer thread and closes the file.
  ~LoggingUtils();
  LoggingUtils(const LoggingUtils&) = delete;
  LoggingUtils& operator=(const LoggingUtils&) = delete;

  void SetFolder(const std::string& folder);
  void SetPrefix(const std::string& prefix);
  // 0 or less keeps every file.
  void SetMaximumDays(int32_t days);
  void SetQueueLimit(std::size_t lines);

  // Queues one line as it is (no line break is added); never blocks on the disk. Without
  // `echo` the line goes to the file only (a block meant for the file, not the terminal).
  void Write(const std::string& line, bool echo = true);

  // Opens "<folder>/<prefix>_<local time now>.log" for appending.
  bool OpenNewFile();
  // Removes this writer's dated files older than `hours` or dated after the current file's
  // opening; false when the folder cannot be listed. 0 or less removes nothing.
  bool RemoveOldLogFiles(int32_t hours);
  // Names (not paths) of "<prefix>_*.log" files in the folder; false when none matches or the
  // folder cannot be read.
  bool ListLogFiles(std::vector<std::string>* names);
  // Opens a new file when the local date has changed since the current one was opened (or
  // none was opened yet), then tells the listeners and removes old files.
  bool RotateIfNewDay();
  // Local time now, "%Y/%m/%d %H:%M:%S".
  std::string Timestamp() const;

  void AddListener(LogFileListener* listener);
  void RemoveListener(LogFileListener* listener);

  std::string CurrentPath() const;
  // Lines refused because the queue was full, since construction.
  uint64_t DroppedLineCount() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  using TimePoint = std::chrono::system_clock::time_point;

  void WriterLoop();
  struct QueuedLine {
    std::string text;
    bool echo;
  };

  void WriteLine(const QueuedLine& line);
  bool OpenNewFileLocked(TimePoint now);
  bool RemoveOldLogFilesLocked(int64_t hours, TimePoint now);
  bool ListLogFilesLocked(std::vector<std::string>* names);
  bool RotateIfNewDayLocked();
  // The folder's descriptor, opened again when the folder setting changed; -1 when refused.
  int FolderFdLocked();

  Clock clock_;

  // Guards the file, its path, the opening time and the settings below.
  mutable std::mutex fileMutex_;
  std::string folder_;
  std::string prefix_;
  int32_t maximumDays_ = -1;
  std::string currentPath_;
  TimePoint opened_{};
  bool everOpened_ = false;
  int folderFd_ = -1;
  std::string openedFolder_;  // the folder setting that folderFd_ was opened for
  std::string folderPath_;    // the folder actually used (root's own when it stood in)
  int file_ = -1;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<QueuedLine> queue_;
  std::size_t queueLimit_ = kDefaultQueueLimit;
  uint64_t droppedSinceNote_ = 0;
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> stop_{false};

  std::mutex listenerMutex_;
  std::list<LogFileListener*> listeners_;

  std::thread writer_;
};
