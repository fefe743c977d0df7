/*
 * Takes log lines from several threads into a bounded queue and has one writer thread append them
 * to a file named after its opening time. Write touches only the queue; WriterLoop takes lines
 * out, and WriteLine moves to a new file when the local date has changed, appends and echoes. The
 * queue, the file with its settings, and the listeners have a mutex each, and the methods ending
 * in "Locked" expect the file mutex to be held. Listing and removal share the folder descriptor
 * with the opening, so they look at the folder the files are made in.
 */
#include "common/foundation/logging-utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>

#include "common/foundation/log-folder.h"
#include "common/foundation/system-utils.h"

namespace {

// ParseFileTime reads this same pattern back; if the two drift apart, old files are no longer
// recognised and stay for good.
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
  // localtime_r fills our own tm; localtime would share one static buffer between the threads that
  // ask for the time.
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
  // strptime stops where the stamp ends, and what is left must be exactly ".log". With prefix
  // "app", a file of another writer with prefix "app_x" leaves a stamp starting with "x", fails
  // here and is not taken for ours.
  const char* end = strptime(stamp.c_str(), "%Y-%m-%d_%H-%M-%S", &local);
  if (end == nullptr || std::string(end) != kLogExtension) return false;
  local.tm_isdst = -1;  // the system decides daylight saving
  const std::time_t parsed = mktime(&local);
  if (parsed == static_cast<std::time_t>(-1)) return false;
  *time = parsed;
  return true;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  // write may take only part of the text, so the rest is offered again. With no file open (-1) the
  // loop is skipped and the text is discarded.
  while (fd >= 0 && done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // a failed write must not stop the later ones
    done += static_cast<std::size_t>(wrote);
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

LoggingUtils::LoggingUtils(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  // The thread uses the other members at once. writer_ is declared last, so they are constructed
  // by now, and clock_ must be set before this line.
  writer_ = std::thread([this] { WriterLoop(); });
  SetThreadName(writer_.native_handle(), "LoggingUtils");
}

LoggingUtils::~LoggingUtils() {
  {
    // stop_ is atomic, yet it is set under the queue mutex: otherwise the writer could find it
    // false, miss the notification just before it starts waiting, and leave join() hanging.
    std::lock_guard<std::mutex> lock(queueMutex_);
    stop_.store(true, std::memory_order_release);
  }
  queueChanged_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard<std::mutex> lock(fileMutex_);
  CloseFd(file_);
  CloseFd(folderFd_);
}

void LoggingUtils::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  // The file already open stays in use until the next one is opened; listing and removal go to the
  // new folder from their next call.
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
  // A limit of 0 would refuse all lines, so it is raised to 1.
  queueLimit_ = std::max<std::size_t>(lines, 1);
}

void LoggingUtils::Write(const std::string& line, bool echo) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (stop_.load(std::memory_order_acquire)) return;
    if (queue_.size() >= queueLimit_) {
      // Two counts: the writer resets this one when it reports the loss, while dropped_ keeps the
      // total for DroppedLineCount.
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
  // Listeners are not told and old files are not removed on this path; only rotation does both.
  return OpenNewFileLocked(clock_());
}

int LoggingUtils::FolderFdLocked() {
  if (folderFd_ >= 0 && openedFolder_ == folder_) return folderFd_;
  CloseFd(folderFd_);
  openedFolder_ = folder_;
  const LogFolder folder = OpenLogFolder(folder_, false, false);
  folderFd_ = folder.fd;
  if (folder.replaced) {
    // Taken while the file mutex is held. WriteLine lets go of the file mutex before it takes this
    // one, so the two cannot deadlock.
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    std::cout << "LoggingUtils: " << folder_ << " is not root's; logging to " << folder.path
              << std::endl;
  }
  folderPath_ = folder.fd >= 0 ? folder.path : folder_;
  return folderFd_;
}

bool LoggingUtils::OpenNewFileLocked(TimePoint now) {
  // Recorded before the opening is tried, so rotation makes one attempt per local date even when
  // it fails.
  opened_ = now;
  everOpened_ = true;
  const std::string name = prefix_ + FormatLocal(now, kFileNameFormat);
  CloseFd(file_);
  // Each new file looks at the folder afresh: it may have been removed and made again.
  CloseFd(folderFd_);
  const int folder = FolderFdLocked();
  // Set before the folder is checked: after a failure CurrentPath still names the file that was
  // meant.
  currentPath_ = (std::filesystem::path(folderPath_) / name).string();
  if (folder < 0) return false;
  // Two openings within the same second give the same name, and the second one appends to that
  // file. The umask narrows 0666.
  file_ = OpenLogFileAt(folder, name, 0666);
  return file_ >= 0;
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
  // Seven days are 168 hours, or 604'800'000'000 microseconds. At the bound the product is 3.6e18,
  // still below the 9.2e18 an int64_t can hold.
  const int64_t cutoffUs = nowUs - hours * 3'600'000'000LL;
  // Until a file is opened, opened_ is the epoch and practically all files would count as dated
  // later; everOpened_ keeps the test below from removing them.
  const int64_t openedUs =
      std::chrono::duration_cast<microseconds>(opened_.time_since_epoch()).count();

  for (const std::string& name : names) {
    std::time_t fileTime = 0;
    // A name that is not dated by this writer is not ours to judge.
    if (!ParseFileTime(name, prefix_, &fileTime)) continue;
    // Names hold whole seconds: a file opened at second 10.7 reads back as 10, so it does not
    // count as later than its own opening.
    const int64_t fileUs = static_cast<int64_t>(fileTime) * 1'000'000LL;
    // A file dated after the current one's opening is left from a clock set back.
    const bool fromTheFuture = everOpened_ && fileUs > openedUs;
    if (fileUs < cutoffUs || fromTheFuture) unlinkat(folderFd_, name.c_str(), 0);
  }
  return true;
}

bool LoggingUtils::ListLogFiles(std::vector<std::string>* names) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return ListLogFilesLocked(names);
}

bool LoggingUtils::ListLogFilesLocked(std::vector<std::string>* names) {
  names->clear();
  const std::string head = prefix_ + "_";
  const int folder = FolderFdLocked();
  // closedir closes the descriptor it was given, so the listing gets a duplicate and folderFd_
  // stays open for unlinkat and the next file.
  const int listFd = folder < 0 ? -1 : dup(folder);
  DIR* listing = listFd < 0 ? nullptr : fdopendir(listFd);
  if (listing == nullptr) {
    // When fdopendir fails it has not taken the descriptor over, so it is closed here.
    if (listFd >= 0) close(listFd);
    return false;
  }
  rewinddir(listing);  // the duplicate shares the position of earlier listings
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
      continue;
    }
    // Looser than ParseFileTime: with prefix "app", "app_.log" is listed although it has no date,
    // and removal then passes over it.
    const bool matches = name.size() >= head.size() + 4 &&
                         name.compare(0, head.size(), head) == 0 &&
                         name.compare(name.size() - 4, 4, kLogExtension) == 0;
    if (matches) names->push_back(name);
  }
  closedir(listing);
  // readdir gives no useful order. The stamp runs from year to second in fixed widths, so for
  // dated names the order by name is the order by time.
  std::sort(names->begin(), names->end());
  return !names->empty();
}

bool LoggingUtils::RotateIfNewDay() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return RotateIfNewDayLocked();
}

bool LoggingUtils::RotateIfNewDayLocked() {
  // One reading of the clock serves the date test, the file name and the age limit, so midnight
  // cannot fall between them.
  const TimePoint now = clock_();
  // The whole date is compared: the same day of a later month is a new day too.
  if (everOpened_ && SameLocalDate(now, opened_)) return true;
  if (!OpenNewFileLocked(now)) return false;
  {
    // Held during the calls, so once RemoveListener returns on another thread the listener is no
    // longer being called and may be destroyed. A listener that adds or removes listeners from its
    // callback would deadlock.
    std::lock_guard<std::mutex> lock(listenerMutex_);
    for (LogFileListener* listener : listeners_) listener->OnLogFileOpened(prefix_, currentPath_);
  }
  // Widened before multiplying, since a large number of days times 24 would overflow 32 bits.
  return RemoveOldLogFilesLocked(static_cast<int64_t>(maximumDays_) * 24, now);
}

std::string LoggingUtils::Timestamp() const {
  // No lock is taken here, so a clock given to the constructor must bear calls from several
  // threads at once.
  return FormatLocal(clock_(), kStampFormat);
}

void LoggingUtils::AddListener(LogFileListener* listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listeners_.push_back(listener);
}

void LoggingUtils::RemoveListener(LogFileListener* listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  // Drops all entries equal to the pointer, so a listener added twice is gone after one call.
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
      // Takes the count and leaves 0 in one step under the lock. If 3 lines were refused, one
      // notice of 3 goes out ahead of the line just taken.
      std::swap(dropped, droppedSinceNote_);
    }
    if (dropped > 0) {
      WriteLine({Timestamp() + " | LoggingUtils: " + std::to_string(dropped) +
                     " lines dropped, the queue was full\n",
                 true});
    }
    // Written with the queue mutex released, so threads calling Write do not wait for the disk.
    WriteLine(line);
  }
}

void LoggingUtils::WriteLine(const QueuedLine& line) {
  {
    // Released before the echo, so a slow terminal does not hold up the setters or CurrentPath.
    std::lock_guard<std::mutex> lock(fileMutex_);
    WriteAll(file_, RotateIfNewDayLocked() ? line.text : std::string("Error Logging\n"));
  }
  if (!line.echo) return;
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  std::cout << line.text << std::endl;
}
