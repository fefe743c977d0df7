/*
 * Keeps background services as files in one folder and runs them as detached processes, handles
 * start at log-on, and keeps a policy value with its backup. A service has a JSON record, a pid
 * file and a lock file, named after it by ServiceFile. Calls that start, stop or change a service
 * take ServiceLock first, then load the record through LoadRecord, which checks the ownership and
 * mode of each path step; queries read without the lock. Whether a service runs is worked out
 * afresh from its pid file and /proc. Log-on start is either the record's start type or a desktop
 * entry in the user's autostart folder.
 */
#include "common/foundation/services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <json/value.h>
#include <json/writer.h>

#include "common/foundation/folders.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/json-settings-file.h"
#include "common/foundation/log-message.h"
#include "common/foundation/machine-settings.h"
#include "common/foundation/process-launch.h"

const char* const kSasPolicyKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const char* const kSasPolicyValue = "SoftwareSASGeneration";
const char* const kSasBackupKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor";
const char* const kSasBackupValue = "SoftwareSASGenerationBefore";

namespace {

// ---- files ----------------------------------------------------------------------------------

bool ReadWholeFile(const std::string& path, std::string& content) {
  // The output changes only on success. An empty file succeeds with empty content, because copying
  // no characters sets failbit on the string stream, not on the file.
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return false;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return false;
  content = text.str();
  return true;
}

std::string StyledJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["commentStyle"] = "None";
  builder["indentation"] = "  ";
  return Json::writeString(builder, value);
}

// ---- service records --------------------------------------------------------------------------

struct ServiceRecord {
  std::string executable;
  int startType = kServiceDemandStart;
  std::vector<std::string> arguments;
};

// The name becomes part of a file name, so a slash or a leading dot is refused: "a.b" passes,
// "../a" and ".a" do not. The unsigned char parameter keeps isalnum defined for bytes above 127.
bool ValidServiceName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '.';
  });
}

std::string ServicesFolder() {
  std::string base = GetAppDataFolder();
  if (base.empty()) return {};
  // No separator is added, so the base must already end in a slash. mkdir makes one level only, so
  // the base must exist.
  std::string folder = base + "services/";
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return {};
  return folder;
}

// "<services folder><name><suffix>", empty for a refused name or an unresolvable folder.
std::string ServiceFile(const std::string& name, const char* suffix) {
  if (!ValidServiceName(name)) {
    VLOG(kLogError) << "Services: service name refused: " << name;
    return {};
  }
  std::string folder = ServicesFolder();
  return folder.empty() ? std::string() : folder + name + suffix;
}

// ---- trusted paths ------------------------------------------------------------------------------

// What decides what runs, possibly as root, must be ours or root's and writable by nobody else.
// A root-owned sticky folder (/tmp) lets nobody else move what lies in it.
bool TrustedEntry(const struct stat& st) {
  // Judged by owner and mode: a root file of mode 0644 passes, 0664 does not. A 1777 folder passes
  // only when root owns it.
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  if (!(st.st_mode & (S_IWGRP | S_IWOTH))) return true;
  return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && st.st_uid == 0;
}

// Opens `path` (absolute) with `flags`, walking every folder from / down without following a
// symbolic link and checking each one on its descriptor, then the file itself. -1 when any
// step is refused (logged).
int OpenTrusted(const std::string& path, int flags) {
  if (path.empty() || path.front() != '/') return -1;
  int folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (folder < 0 || fstat(folder, &st) != 0 || !TrustedEntry(st)) {
    if (folder >= 0) close(folder);
    VLOG(kLogError) << "Services: " << path << " refused: / is not root's";
    return -1;
  }
  // Takes the path apart between slashes: "/var/lib/x" gives "var", "lib" and "x", each opened
  // relative to the descriptor of the folder before it. Renaming a checked folder meanwhile
  // therefore cannot redirect the walk.
  std::size_t from = 1;
  while (true) {
    const std::size_t slash = path.find('/', from);
    const bool last = slash == std::string::npos;
    const std::string part = path.substr(from, last ? std::string::npos : slash - from);
    from = last ? path.size() : slash + 1;
    // Doubled slashes and "." are skipped. A path that ends in one of them names no file, so the
    // loop ends and the result is -1.
    if (part.empty() || part == ".") {
      if (last) break;
      continue;
    }
    // Combined with O_PATH, O_NOFOLLOW opens a link in last place itself instead of failing. The
    // link's mode of 0777 then makes TrustedEntry refuse it.
    const int next = openat(folder, part.c_str(),
                            (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once, since close may overwrite errno before the message is built.
    const int error = errno;
    close(folder);
    folder = next;
    // ".." is refused even where it opens, because it would lead back out of the folders just
    // checked.
    if (folder < 0 || part == ".." || fstat(folder, &st) != 0 || !TrustedEntry(st)) {
      if (folder >= 0) close(folder);
      VLOG(kLogError) << "Services: " << path << " refused at \"" << part << "\": "
                      << (folder < 0 ? std::strerror(error)
                                     : "a link, or writable by other users");
      return -1;
    }
    if (last) return folder;
  }
  close(folder);
  return -1;
}

bool ReadTrustedFile(const std::string& path, std::string& content) {
  // Non-blocking: a FIFO put in place of the record must not hang us.
  const int fd = OpenTrusted(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  constexpr off_t kMaximumRecord = 1 << 20;
  // Checked on the open descriptor, so the file examined is the one read. The limit is 1048576
  // bytes.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaximumRecord) {
    VLOG(kLogError) << "Services: " << path << " refused: not a record file";
    close(fd);
    return false;
  }
  content.clear();
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    // The size is counted again here, as the file may have grown since fstat.
    if (got < 0 || content.size() + static_cast<std::size_t>(got) > kMaximumRecord) {
      close(fd);
      return false;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

// The program a record names runs with the service's rights: a regular file that only root
// (or we) can change, in folders that only root (or we) can change.
bool TrustedExecutable(const std::string& path) {
  // O_PATH is enough for fstat and needs no read permission on the program itself.
  const int fd = OpenTrusted(path, O_PATH);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) VLOG(kLogError) << "Services: " << path << " refused: not a program file";
  return regular;
}

bool LoadRecord(const std::string& name, ServiceRecord& record) {
  const std::string path = ServiceFile(name, ".json");
  std::string text;
  if (path.empty() || !ReadTrustedFile(path, text)) return false;
  Json::Value value;
  // isObject comes before the member lookups because operator[] is only valid on an object or
  // null. A missing member comes back as null and so fails its type test.
  if (!ParseJsonText(text, &value, nullptr, /*failIfExtra=*/true) || !value.isObject() || !value["executable"].isString() ||
      !value["start_type"].isInt() || !value["arguments"].isArray()) {
    VLOG(kLogError) << "Services: record " << path << " is malformed; refused";
    return false;
  }
  ServiceRecord parsed;
  parsed.executable = value["executable"].asString();
  parsed.startType = value["start_type"].asInt();
  for (const Json::Value& argument : value["arguments"]) {
    if (!argument.isString()) {
      VLOG(kLogError) << "Services: record " << path << " is malformed; refused";
      return false;
    }
    parsed.arguments.push_back(argument.asString());
  }
  if (parsed.executable.empty() || parsed.executable.front() != '/') {
    VLOG(kLogError) << "Services: record " << path << " has no absolute executable; refused";
    return false;
  }
  // Assigned only after the last check, so a refused record leaves the caller's copy untouched.
  record = std::move(parsed);
  return true;
}

bool SaveRecord(const std::string& name, const ServiceRecord& record) {
  const std::string path = ServiceFile(name, ".json");
  if (path.empty()) return false;
  Json::Value value(Json::objectValue);
  value["executable"] = record.executable;
  value["start_type"] = record.startType;
  value["arguments"] = Json::Value(Json::arrayValue);
  for (const std::string& argument : record.arguments) value["arguments"].append(argument);
  // 0644 leaves out the group and other write bits, which would make LoadRecord refuse the file
  // next time.
  return ReplaceFileContents(path, StyledJson(value), 0644);
}

// Serialises starts and stops of one service between processes.
class ServiceLock {
 public:
  // The constructor blocks until it owns the lock; Held is false if the name is refused or the
  // file cannot be opened or locked. Each instance opens the file anew, so flock also excludes
  // threads of one process, and a caller that already holds the lock must not take it again for
  // the same name. The lock has a file of its own because the record is replaced and the pid file
  // deleted while it is held.
  explicit ServiceLock(const std::string& name) {
    const std::string path = ServiceFile(name, ".lock");
    if (path.empty()) return;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    int result;
    do {
      result = flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ServiceLock() {
    // Closing the descriptor releases the lock. O_CLOEXEC at the open keeps a launched service
    // from inheriting the descriptor and holding the lock for its lifetime.
    if (fd_ >= 0) close(fd_);
  }
  ServiceLock(const ServiceLock&) = delete;
  ServiceLock& operator=(const ServiceLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// ---- processes ----------------------------------------------------------------------------------

pid_t ReadPidFile(const std::string& name) {
  std::string text;
  const std::string path = ServiceFile(name, ".pid");
  if (path.empty() || !ReadWholeFile(path, text)) return -1;
  char* end = nullptr;
  long pid = std::strtol(text.c_str(), &end, 10);
  // Values of 1 and below are refused because kill treats 0 and negative numbers as process
  // groups. Text after the digits is ignored, so "1234\n" gives 1234.
  if (end == text.c_str() || pid <= 1 || pid > 0x3FFFFFFF) return -1;
  return static_cast<pid_t>(pid);
}

// A live process running `executable`. A service whose binary was replaced since it started
// shows "<path> (deleted)". Another user's process hides its exe link: use argv[0] then.
bool ProcessRuns(pid_t pid, const std::string& executable) {
  // Signal 0 only tests for existence. EPERM still means that the process exists, so only ESRCH
  // ends the check here.
  if (pid <= 1 || (kill(pid, 0) != 0 && errno == ESRCH)) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  char target[4096];
  ssize_t length = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
  if (length >= 0) {
    std::string exe(target, static_cast<std::size_t>(length));
    return exe == executable || exe == executable + " (deleted)";
  }
  // Only a permission error leads to the fallback; any other, such as ENOENT from a process that
  // has just gone, counts as not running.
  if (errno != EACCES && errno != EPERM) return false;
  std::string stat;
  if (!ReadWholeFile(proc + "/stat", stat)) return false;
  // The program name in parentheses may itself contain spaces or ")", so the search goes from the
  // end. In "1234 (a) b) S 1" the last ")" is followed by a space and then the state letter; Z
  // marks a zombie, which no longer runs.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') {
    return false;
  }
  std::string cmdline;
  if (!ReadWholeFile(proc + "/cmdline", cmdline)) return false;
  // Arguments are separated by NUL bytes. The first equals the record's path because
  // StartServiceWithArgument passes that path as argv[0].
  return cmdline.substr(0, cmdline.find('\0')) == executable;
}

bool ServiceRuns(const std::string& name, const ServiceRecord& record) {
  // A stale pid file does no harm to the answer: if the number now belongs to another program, the
  // executable differs and the service counts as stopped.
  return ProcessRuns(ReadPidFile(name), record.executable);
}

// ---- start at log-on ----------------------------------------------------------------------------

std::string AutostartFile(const std::string& name) {
  if (!ValidServiceName(name)) {
    VLOG(kLogError) << "Autostart: name refused: " << name;
    return {};
  }
  std::string config;
  if (!GetFolderPath(kFolderRoamingData, config)) return {};
  // Names that differ only in ASCII case share one entry file, so "Velnor" and "VELNOR" both give
  // "velnor.desktop".
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return config + "autostart/" + lower + ".desktop";
}

// A desktop entry value: backslashes and control characters escaped.
std::string EscapeEntryValue(const std::string& text) {
  // An unescaped line break would end the value and turn the rest into a line of its own in the
  // entry.
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string AutostartExecLine() {
  // SetAutostart writes this line and IsAutostartEnabled compares with it, so both must build it
  // here. A "$" in the path is escaped twice: the command has "\$", and the entry line has "\\$".
  return "Exec=" + EscapeEntryValue(BuildAutostartCommand());
}

}  // namespace

// ---- services -----------------------------------------------------------------------------------

bool QueryServiceState(const std::string& name, int& state) {
  // Takes no lock, so the answer is a snapshot that a concurrent start or stop may outdate. False
  // means that the record could not be loaded and leaves state unset; a stopped service still
  // returns true.
  ServiceRecord record;
  if (!LoadRecord(name, record)) return false;
  state = ServiceRuns(name, record) ? kServiceRunning : kServiceStopped;
  return true;
}

bool StartServiceWithArgument(const std::string& name, const std::string& argument) {
  // Taken before the running check and held until the pid file is written; otherwise two callers
  // could both find the service stopped and start it twice.
  ServiceLock lock(name);
  ServiceRecord record;
  if (!lock.Held() || !LoadRecord(name, record)) return false;
  if (ServiceRuns(name, record)) {
    VLOG(kLogWarning) << "Services: " << name << " is already running";
    return false;
  }
  if (!TrustedExecutable(record.executable)) return false;
  std::vector<std::string> argv{record.executable};
  // The recorded arguments come first, then the marker and the caller's argument. A record with
  // "-v" and argument "x" gives: executable, "-v", "--service_manual_start", "x".
  argv.insert(argv.end(), record.arguments.begin(), record.arguments.end());
  argv.push_back("--service_manual_start");
  argv.push_back(argument);
  const LaunchResult started = StartDetached(argv, DetachedPlace::kService);
  if (!started.ok) {
    VLOG(kLogError) << "Services: cannot start " << name << ": " << std::strerror(started.error);
    return false;
  }
  const pid_t pid = started.pid;
  // Later stops and queries find the process only through this file, so a service whose pid cannot
  // be stored is told to end at once.
  if (!ReplaceFileContents(ServiceFile(name, ".pid"), std::to_string(pid) + "\n", 0644)) {
    VLOG(kLogError) << "Services: cannot write the pid file of " << name << "; stopping it";
    kill(pid, SIGTERM);
    return false;
  }
  return true;
}

bool StopService(const std::string& name, std::chrono::milliseconds timeout) {
  ServiceLock lock(name);
  ServiceRecord record;
  if (!lock.Held() || !LoadRecord(name, record)) return false;
  const pid_t pid = ReadPidFile(name);
  if (ProcessRuns(pid, record.executable)) {
    // ESRCH means that the process ended between the check and the signal, which is the wanted
    // outcome.
    if (kill(pid, SIGTERM) != 0 && errno != ESRCH) {
      VLOG(kLogError) << "Services: cannot stop " << name << ": " << std::strerror(errno);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Compares the executable each time, so a pid reused by another program ends the wait too. The
    // lock stays held throughout. On timeout the pid file is kept, so the service is still seen as
    // running and a later call can try again.
    while (ProcessRuns(pid, record.executable)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        VLOG(kLogError) << "Services: " << name << " did not stop in time";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Also reached when the service was not running: stopping it then succeeds and clears a stale
  // pid file.
  unlink(ServiceFile(name, ".pid").c_str());
  return true;
}

bool GetServiceStartType(const std::string& name, int& startType) {
  ServiceRecord record;
  if (!LoadRecord(name, record)) return false;
  startType = record.startType;
  return true;
}

bool SetServiceStartType(const std::string& name, int startType) {
  // Covers both load and save, so that two changes at once cannot overwrite each other's fields.
  ServiceLock lock(name);
  ServiceRecord record;
  if (!lock.Held() || !LoadRecord(name, record)) return false;
  record.startType = startType;
  return SaveRecord(name, record);
}

bool InstallService(const std::string& name, const std::string& executable, int startType,
                    const std::vector<std::string>& arguments) {
  struct stat st {};
  // The path must be absolute, as LoadRecord refuses any other. stat follows links, so a link to a
  // program is accepted here and resolved below.
  if (executable.empty() || executable.front() != '/' || stat(executable.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || access(executable.c_str(), X_OK) != 0) {
    VLOG(kLogError) << "Services: " << name << ": not an executable: " << executable;
    return false;
  }
  // The record names the file itself, as /proc/PID/exe will show it.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(executable.c_str(), nullptr), &free);
  if (!resolved) return false;
  ServiceLock lock(name);
  if (!lock.Held()) return false;
  // Replaces an earlier record of the same name completely, including its start type and
  // arguments.
  ServiceRecord record{resolved.get(), startType, arguments};
  return SaveRecord(name, record);
}

bool RemoveService(const std::string& name) {
  ServiceLock lock(name);
  if (!lock.Held()) return false;
  ServiceRecord record;
  // Only a record that loads can block the removal; a missing or malformed one goes straight on to
  // the unlinks, so a damaged service can still be removed.
  if (LoadRecord(name, record) && ServiceRuns(name, record)) {
    VLOG(kLogError) << "Services: " << name << " is running; stop it before removing it";
    return false;
  }
  unlink(ServiceFile(name, ".pid").c_str());
  return unlink(ServiceFile(name, ".json").c_str()) == 0 || errno == ENOENT;
}

// ---- start at log-on ----------------------------------------------------------------------------

std::string BuildAutostartCommand() {
  // Inside the quotes of an Exec value, '"', '`', '$' and '\' are escaped; '%' is doubled.
  std::string quoted;
  // For example, "/opt/50%/" gives "/opt/50%%/velnor-gui" between the quotes. The folder must end
  // in a slash, since none is added.
  for (char c : GetExecutableFolder() + "velnor-gui") {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return "\"" + quoted + "\" --login-start";
}

bool SetAutostart(bool serviceMode, const std::string& name, bool enable) {
  if (serviceMode) {
    // For a service, disabling means start on demand; the record stays and a running process is
    // not touched.
    return SetServiceStartType(name, enable ? kServiceAutoStart : kServiceDemandStart);
  }
  const std::string path = AutostartFile(name);
  if (path.empty()) return false;
  // An entry that is already absent counts as disabled, so repeating the call succeeds.
  if (!enable) return unlink(path.c_str()) == 0 || errno == ENOENT;
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string config = folder.substr(0, folder.rfind('/'));
  // mkdir makes one level at a time, so the parent comes first: for
  // "/home/u/.config/autostart/x.desktop" that is ".config", then "autostart".
  for (const std::string& level : {config, folder}) {
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeEntryValue(name) +
                            "\n" + AutostartExecLine() +
                            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return ReplaceFileContents(path, entry, 0644);
}

// The return value says whether the setting could be determined; the setting itself is in enabled,
// which is left alone on false.
bool IsAutostartEnabled(bool serviceMode, const std::string& name, bool& enabled) {
  if (serviceMode) {
    int startType = 0;
    if (!GetServiceStartType(name, startType)) return false;
    enabled = startType == kServiceAutoStart;
    return true;
  }
  const std::string path = AutostartFile(name);
  if (path.empty()) return false;
  std::string text;
  if (!ReadWholeFile(path, text)) {
    // A file that exists but cannot be read leaves the answer unknown; a missing one plainly means
    // disabled.
    if (access(path.c_str(), F_OK) == 0) return false;
    enabled = false;
    return true;
  }
  const std::string expected = AutostartExecLine();
  bool inEntry = false;
  bool execMatches = false;
  bool switchedOff = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Keys count only inside this group, so an Exec line under another heading, such as a
      // desktop action, has no effect.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    // The whole line must match, so an entry that starts a copy in another folder reads as
    // disabled. With several Exec lines the last one decides.
    if (line.compare(0, 5, "Exec=") == 0) execMatches = line == expected;
    // The desktop's own switch for an autostart entry.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") switchedOff = true;
  }
  enabled = execMatches && !switchedOff;
  return true;
}

// ---- secure attention policy
// ---------------------------------------------------------------------- Nothing on Linux reads
// this policy: the values are kept in the machine settings store so that the enable/restore
// protocol and its backup behave as designed.

bool SetSoftwareSasGeneration(bool enable) {
  // The exchange lets one call per process write the message, even if several threads arrive
  // together.
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    VLOG(kLogInfo) << "SetSoftwareSasGeneration: no secure attention policy on this system; "
                      "the value is kept in the machine settings only";
  }
  MachineSettings store;
  const std::string path = store.Path();
  // The policy key opens for writing only with write access to the machine store.
  if (path.empty() || access(path.substr(0, path.rfind('/')).c_str(), W_OK) != 0) return false;

  uint32_t value = 0;
  const bool exists = store.ReadDword(kSasPolicyKey, kSasPolicyValue, value);
  if (!exists) value = 0;
  if (enable) {
    // Bit 0 is already set, so nothing is changed and no backup is made. Without an earlier
    // backup, a later disable then leaves the value alone.
    if (value & 1) return true;
    // The backup goes first: if it cannot be written, the policy is not changed, and an
    // interruption between the two writes cannot lose the old value. A value of 2 is backed up as
    // 2 and becomes 3; an absent one is backed up as kSasBackupMissing and becomes 1.
    if (!WriteSasBackup(exists ? value : kSasBackupMissing)) return false;
    return store.WriteDword(kSasPolicyKey, kSasPolicyValue, value | 1);
  }
  uint32_t backup = 0;
  // Without a backup there is no change of ours to undo, so this counts as success.
  if (!ReadSasBackup(backup)) return true;
  if (!exists) {
    DeleteSasBackup();
    return true;
  }
  // Recomputes what enabling wrote: backup 2 gives 3. If the store still holds 3, then 2 is put
  // back; if it holds 0, someone else changed it and only the backup goes.
  const uint32_t written = backup == kSasBackupMissing ? 1 : (backup | 1);
  if (value != written) {
    // Changed since we set it: the administrator's value stays.
    DeleteSasBackup();
    return true;
  }
  // A value that was absent before is deleted again rather than set to 0, so the store returns to
  // its earlier state.
  const bool restored = backup == kSasBackupMissing
                            ? store.DeleteValue(kSasPolicyKey, kSasPolicyValue)
                            : store.WriteDword(kSasPolicyKey, kSasPolicyValue, backup);
  // If the restore fails, the backup stays and a later call can try again.
  if (restored) DeleteSasBackup();
  return restored;
}

bool ReadSasBackup(uint32_t& value) {
  // SetSoftwareSasGeneration takes a false result to mean that nothing is left to undo.
  return MachineSettings().ReadDword(kSasBackupKey, kSasBackupValue, value);
}

bool WriteSasBackup(uint32_t value) {
  // The value may also be kSasBackupMissing, which records that the policy had no value at all.
  return MachineSettings().WriteDword(kSasBackupKey, kSasBackupValue, value);
}

void DeleteSasBackup() {
  MachineSettings().DeleteValue(kSasBackupKey, kSasBackupValue);
}
