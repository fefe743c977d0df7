#include "common/foundation/logging-utils.h"

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "common/foundation/system-utils.h"

namespace {

constexpr char kFileNameFormat[] = "_%Y-%m-%d_%H-%M-%S.log";
constexpr char kStampFormat[] = "%Y/%m/%d %H:%M:%S";
constexpr char kLogExtension[] = ".log";

// The echo to standard output is shared by every writer of the process.
std::mutex& ConsoleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::tm LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string FormatLocal(std::chrono::system_clock::time_point when, const char* format) {
  const std::tm local = LocalTime(when);
  char text[128];
  const std::size_t length = std::strftime(text, sizeof(text), format, &local);
  return std::string(text, length);
}

bool SameLocalDate(std::chrono::system_clock::time_point a,
                   std::chrono::system_clock::time_point b) {
  const std::tm x = LocalTime(a);
  const std::tm y = LocalTime(b);
  return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}

// The time in a file name "<prefix>_%Y-%m-%d_%H-%M-%S.log" read as local time; false for a
// name that does not follow the pattern exactly.
bool ParseFileTime(const std::string& name, const std::string& prefix, std::time_t* time) {
  const std::string head = prefix + "_";
  if (name.size() <= head.size() + 4 || name.compare(0, head.size(), head) != 0) return false;
  const std::string stamp = name.substr(head.size());
  std::tm local{};
  const char* end = strptime(stamp.c_str(), "%Y-%m-%d_%H-%M-%S", &local);
  if (end == nullptr || std::string(end) != kLogExtension) return false;
  local.tm_isdst = -1;  // the system decides daylight saving
  const std::time_t parsed = mktime(&local);
  if (parsed == static_cast<std::time_t>(-1)) return false;
  *time = parsed;
  return true;
}

}  // namespace

LoggingUtils::LoggingUtils(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  writer_ = std::thread([this] { WriterLoop(); });
  SetThreadName(writer_.native_handle(), "LoggingUtils");
}

LoggingUtils::~LoggingUtils() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stop_.store(true, std::memory_order_release);
  }
  queueChanged_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard<std::mutex> lock(fileMutex_);
  file_.close();
}

void LoggingUtils::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  folder_ = folder;
}

void LoggingUtils::SetPrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  prefix_ = prefix;
}

void LoggingUtils::SetMaximumDays(int32_t days) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  maximumDays_ = days;
}

void LoggingUtils::SetQueueLimit(std::size_t lines) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  queueLimit_ = std::max<std::size_t>(lines, 1);
}

void LoggingUtils::Write(const std::string& line, bool echo) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (stop_.load(std::memory_order_acquire)) return;
    if (queue_.size() >= queueLimit_) {
      ++droppedSinceNote_;
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    queue_.push_back({line, echo});
  }
  queueChanged_.notify_one();
}

bool LoggingUtils::OpenNewFile() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return OpenNewFileLocked(clock_());
}

bool LoggingUtils::OpenNewFileLocked(TimePoint now) {
  opened_ = now;
  everOpened_ = true;
  const std::string name = prefix_ + FormatLocal(now, kFileNameFormat);
  file_.close();
  file_.clear();
  currentPath_ = (std::filesystem::path(folder_) / name).string();
  file_.open(currentPath_, std::ios::out | std::ios::app | std::ios::binary);
  return file_.is_open();
}

bool LoggingUtils::RemoveOldLogFiles(int32_t hours) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return RemoveOldLogFilesLocked(hours, clock_());
}

bool LoggingUtils::RemoveOldLogFilesLocked(int64_t hours, TimePoint now) {
  if (hours <= 0) return true;
  std::vector<std::string> names;
  if (!ListLogFilesLocked(&names)) return false;

  using std::chrono::microseconds;
  // Beyond about 100,000 years nothing can be older; the bound keeps the arithmetic in range.
  hours = std::min<int64_t>(hours, 1'000'000'000);
  const int64_t nowUs = std::chrono::duration_cast<microseconds>(now.time_since_epoch()).count();
  const int64_t cutoffUs = nowUs - hours * 3'600'000'000LL;
  const int64_t openedUs =
      std::chrono::duration_cast<microseconds>(opened_.time_since_epoch()).count();

  for (const std::string& name : names) {
    std::time_t fileTime = 0;
    // A name that is not dated by this writer is not ours to judge.
    if (!ParseFileTime(name, prefix_, &fileTime)) continue;
    const int64_t fileUs = static_cast<int64_t>(fileTime) * 1'000'000LL;
    // A file dated after the current one's opening is left from a clock set back.
    const bool fromTheFuture = everOpened_ && fileUs > openedUs;
    if (fileUs < cutoffUs || fromTheFuture) {
      std::error_code error;
      std::filesystem::remove(std::filesystem::path(folder_) / name, error);
    }
  }
  return true;
}

bool LoggingUtils::ListLogFiles(std::vector<std::string>* names) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return ListLogFilesLocked(names);
}

bool LoggingUtils::ListLogFilesLocked(std::vector<std::string>* names) const {
  names->clear();
  const std::string head = prefix_ + "_";
  const std::filesystem::path folder = folder_.empty() ? "." : folder_;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) {
      names->clear();
      return false;
    }
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    const std::string name = it->path().filename().string();
    const bool matches = name.size() >= head.size() + 4 &&
                         name.compare(0, head.size(), head) == 0 &&
                         name.compare(name.size() - 4, 4, kLogExtension) == 0;
    if (matches) names->push_back(name);
  }
  if (error) {
    names->clear();
    return false;
  }
  std::sort(names->begin(), names->end());
  return !names->empty();
}

bool LoggingUtils::RotateIfNewDay() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return RotateIfNewDayLocked();
}

bool LoggingUtils::RotateIfNewDayLocked() {
  const TimePoint now = clock_();
  // The whole date is compared: the same day of a later month is a new day too.
  if (everOpened_ && SameLocalDate(now, opened_)) return true;
  if (!OpenNewFileLocked(now)) return false;
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    for (LogFileListener* listener : listeners_) listener->OnLogFileOpened(prefix_, currentPath_);
  }
  return RemoveOldLogFilesLocked(static_cast<int64_t>(maximumDays_) * 24, now);
}

std::string LoggingUtils::Timestamp() const {
  return FormatLocal(clock_(), kStampFormat);
}

void LoggingUtils::AddListener(LogFileListener* listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listeners_.push_back(listener);
}

void LoggingUtils::RemoveListener(LogFileListener* listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listeners_.remove(listener);
}

std::string LoggingUtils::CurrentPath() const {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return currentPath_;
}

void LoggingUtils::WriterLoop() {
  while (true) {
    QueuedLine line;
    uint64_t dropped = 0;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueChanged_.wait(
          lock, [this] { return !queue_.empty() || stop_.load(std::memory_order_acquire); });
      // At shutdown the queue is written out first.
      if (queue_.empty()) return;
      line = std::move(queue_.front());
      queue_.pop_front();
      std::swap(dropped, droppedSinceNote_);
    }
    if (dropped > 0) {
      WriteLine({Timestamp() + " | LoggingUtils: " + std::to_string(dropped) +
                     " lines dropped, the queue was full\n",
                 true});
    }
    WriteLine(line);
  }
}

void LoggingUtils::WriteLine(const QueuedLine& line) {
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (RotateIfNewDayLocked()) {
      file_ << line.text;
    } else {
      file_ << "Error Logging\n";
    }
    // A failed write must not stop the later ones.
    file_.flush();
    file_.clear();
  }
  if (!line.echo) return;
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  std::cout << line.text << std::endl;
}
