// The console session's user through logind, and detached starts of programs for them.
#include "gui/shell/console-session.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QVariant>

#include "common/foundation/log-message.h"
#include "common/foundation/process-launch.h"
#include "gui/app/logind-property.h"

namespace {

constexpr const char kSeatPath[] = "/org/freedesktop/login1/seat/seat0";
constexpr const char kSeatInterface[] = "org.freedesktop.login1.Seat";
constexpr const char kSessionInterface[] = "org.freedesktop.login1.Session";
// The user is waiting for the switch: a logind that does not answer is given up soon.
constexpr int kDBusTimeoutMs = 2000;

// logind's (so) and (uo) properties: an id and an object path.
template <typename Id>
bool ReadIdAndPath(const QVariant& value, Id* id, QString* path) {
  // An invalid QVariant has another type and is refused here, before the cast. Id has to fit the
  // first member: QString for a session's id, uint for a user's.
  if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return false;
  const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
  if (argument.currentType() != QDBusArgument::StructureType) return false;
  QDBusObjectPath objectPath;
  argument.beginStructure();
  argument >> *id >> objectPath;
  argument.endStructure();
  *path = objectPath.path();
  return !path->isEmpty() && path->startsWith('/');
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// What a login of that user would hold, as the system builds it for a new session.
std::optional<ConsoleSessionUser> DescribeUser(uid_t uid, const std::string& display) {
  std::optional<ProcessUser> account = ProcessUserFor(uid);
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // getpwuid_r returns 0 for an unknown uid as well, so found has to be tested too. The strings of
  // entry lie in buffer, which must therefore live until the environment is built.
  if (!account || getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return {};
  }
  ConsoleSessionUser user;
  user.account = std::move(*account);
  // Built from the account record instead of copied from this process, whose HOME and USER belong
  // to root.
  user.environment = {
      "HOME=" + std::string(entry.pw_dir),     "USER=" + std::string(entry.pw_name),
      "LOGNAME=" + std::string(entry.pw_name), "SHELL=" + std::string(entry.pw_shell),
      "PATH=/usr/local/bin:/usr/bin:/bin",
  };
  const std::string runtime = "/run/user/" + std::to_string(uid);
  struct stat st {};
  // The folder is named only if it exists and belongs to the user: for uid 1000, /run/user/1000
  // must be a directory owned by 1000.
  if (stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
    user.environment.push_back("XDG_RUNTIME_DIR=" + runtime);
  }
  // The session's own display; a session without one is shown where we are shown.
  const std::string shownOn = display.empty() ? Env("DISPLAY") : display;
  if (!shownOn.empty()) user.environment.push_back("DISPLAY=" + shownOn);
  // Machine-wide places (locks, service records) are the same for every user.
  for (const char* name : {"LANG", "VELNOR_SYSTEM_DATA_DIR"}) {
    const std::string value = Env(name);
    if (!value.empty()) user.environment.push_back(std::string(name) + "=" + value);
  }
  return user;
}

}  // namespace

// Goes through logind in two steps: the seat's ActiveSession gives the path of the session object,
// and that object's User gives the uid for DescribeUser. After the root check, each failure is
// logged with the step that ended the search.
std::optional<ConsoleSessionUser> FindConsoleSessionUser() {
  if (geteuid() != 0) return {};
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    VLOG(kLogInfo) << "ConsoleSession: the system bus is not reachable, no console user";
    return {};
  }
  QString sessionId;
  QString sessionPath;
  if (!ReadIdAndPath(
          ReadLogindProperty(bus, kSeatPath, kSeatInterface, "ActiveSession", kDBusTimeoutMs),
          &sessionId, &sessionPath)) {
    VLOG(kLogInfo) << "ConsoleSession: logind names no active session on seat0";
    return {};
  }
  uint uid = 0;
  QString userPath;
  if (!ReadIdAndPath(
          ReadLogindProperty(bus, sessionPath, kSessionInterface, "User", kDBusTimeoutMs), &uid,
          &userPath)) {
    VLOG(kLogInfo) << "ConsoleSession: the user of session " << sessionId.toStdString()
                   << " cannot be read";
    return {};
  }
  // Not treated as a failure when empty: DescribeUser then falls back to our own DISPLAY.
  const QString display =
      ReadLogindProperty(bus, sessionPath, kSessionInterface, "Display", kDBusTimeoutMs).toString();
  std::optional<ConsoleSessionUser> user = DescribeUser(uid, display.toStdString());
  if (!user) VLOG(kLogInfo) << "ConsoleSession: user " << uid << " is not known here";
  return user;
}

bool StartDetachedProcess(const std::vector<std::string>& argv, const ConsoleSessionUser* user,
                          int* error) {
  *error = EINVAL;
  // These refusals leave *error at EINVAL: "velnor-gui" is refused, "/usr/bin/velnor-gui" goes on.
  if (argv.empty() || argv.front().empty() || argv.front().front() != '/') return false;
  ProcessLaunch launch;
  launch.argv = argv;
  launch.wait = LaunchWait::kDetached;
  launch.newSession = true;
  // Environment and account are set together: a program under the user's uid but with our
  // environment would be pointed at a home folder that is not theirs.
  if (user) {
    launch.environment = user->environment;
    launch.user = user->account;
  }
  const LaunchResult result = StartProcess(launch);
  *error = result.error;
  // *error is written on success too, so callers have to go by the result.
  return result.ok;
}
