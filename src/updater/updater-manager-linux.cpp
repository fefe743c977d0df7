/*
 * Runs the updater as a service or in the foreground and starts recorded installers. ServiceMain
 * brings up signal handling and the pipe server, then sleeps on stopEvent_ until a signal or a
 * client's request calls Stop, and takes everything down in a fixed order. The package's state
 * lives in the machine settings under kUpdaterKey: a pending flag, the installer's path and
 * digest, and the install folder. NewPackageReadyToInstall checks these against the file on disk
 * before LaunchInstaller starts it detached.
 */
#include "updater/updater-manager-linux.h"

#include <unistd.h>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "common/foundation/file-digest.h"
#include "common/foundation/log-message.h"
#include "common/foundation/machine-settings.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/process-launch.h"
#include "updater/updater-ipc-server.h"
#include "updater/updater-logger.h"

namespace {

constexpr const char* kNoServiceSwitch = "--no-service";
// Our service manager puts it on the command line of every service it starts.
constexpr const char* kServiceStartSwitch = "--service_manual_start";
// Used twice: joined into one text for the log, and as separate arguments for the launch.
constexpr const char* kInstallerParameters[] = {"/S", "/U", "/R"};
constexpr const char* kInstallFolderParameter = "/D=";

// Windows error numbers, kept in the log lines that report them.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorUnsupportedType = 1630;

// Compares whole arguments, case included, and starts at 1 to leave out the program name.
bool HasArgument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], wanted) == 0) return true;
  }
  return false;
}

}  // namespace

UpdaterManagerLinux::UpdaterManagerLinux() {
  VLOG(kLogVerbose) << "UpdaterManagerLinux: create";
  stopEvent_.Init();
}

UpdaterManagerLinux::~UpdaterManagerLinux() {
  VLOG(kLogVerbose) << "UpdaterManagerLinux: destroy";
  stopEvent_.Close();
}

int UpdaterManagerLinux::Run(int argc, char** argv) {
  runAsService_ = true;
  // Tested first, so this switch wins when the service manager's switch is on the command line
  // too.
  if (HasArgument(argc, argv, kNoServiceSwitch)) {
    runAsService_ = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], kNoServiceSwitch) != 0) rest.push_back(argv[i]);
    }
    // Keeps the argv convention of a closing null, which the count leaves out: "prog --no-service
    // x" becomes prog, x, null, so size 3 is passed on as argc 2.
    rest.push_back(nullptr);
    return ServiceMain(static_cast<int>(rest.size()) - 1, rest.data());
  }
  if (!HasArgument(argc, argv, kServiceStartSwitch)) {
    // Whoever typed the command sees why nothing happened before anything else.
    std::cerr << "velnor-updater: not started by the service manager; run it with --no-service "
                 "to serve in the foreground (log: "
              << UpdaterLogger::Instance()->CurrentFilePath() << ")" << std::endl;
    VLOG(kLogError) << "UpdaterManagerLinux: not started by the service manager; run "
                       "with --no-service to serve in the foreground";
    return kExitNotStartedAsService;
  }
  return ServiceMain(argc, argv);
}

void UpdaterManagerLinux::Stop() {
  // Only wakes ServiceMain, which does the teardown itself. A request handler can therefore call
  // this from inside the server without having to wait for that same server to stop.
  stopEvent_.Set();
}

int UpdaterManagerLinux::ServiceMain(int, char**) {
  auto* manager = static_cast<UpdaterManagerLinux*>(Instance());
  // The service manager's stop control is SIGTERM; in the foreground it ends the run as well,
  // as does Ctrl-C.
  manager->controlSignals_.Start([] { ServiceControlHandler(kServiceControlStop); });
  manager->SetStarting();
  const std::string administrators = ReadAdministratorsGroupSetting();
  // Holds a plain pointer to the manager, so the server is destroyed before this function returns
  // on either path.
  auto server = std::make_unique<UpdaterIPCServer>(manager, administrators);
  // As root, served to the administrators from the system runtime folder; the server's own
  // check answers each of them.
  server->Start(kUpdaterPipe, {.verbose = true,
                                .administratorsGroup = administrators,
                                .singleServer = true});
  // The reason is put together first because it asks the server for its state and path, which are
  // gone after the reset.
  if (!server->IsRunning()) {
    // An updater that serves nothing would only look alive: it says why and ends.
    const std::string why =
        server->AnotherServerHolds()
            ? "another velnor-updater already serves " + server->SocketPath()
            : "cannot serve the pipe " + std::string(kUpdaterPipe) + " at " +
                  server->SocketPath();
    std::cerr << "velnor-updater: " << why << "; see the log "
              << UpdaterLogger::Instance()->CurrentFilePath() << std::endl;
    VLOG(kLogError) << "UpdaterManagerLinux: " << why << "; the updater ends";
    manager->SetStopping();
    manager->SetStopped();
    server.reset();
    manager->controlSignals_.Stop();
    return kExitPipeUnavailable;
  }
  manager->SetStarted();
  VLOG(kLogInfo) << "Updater ready";
  // Blocks for the whole life of the service; requests are served meanwhile, and Stop ends the
  // wait.
  manager->stopEvent_.Wait(kInfinite);
  manager->SetStopping();
  // No more requests are taken before the stopped state is reported, and the signal handling goes
  // last, so it covers the shutdown as well.
  server->Stop();
  manager->SetStopped();
  server.reset();
  manager->controlSignals_.Stop();
  return 0;
}

void UpdaterManagerLinux::ServiceControlHandler(int control) {
  UpdaterManager* manager = Instance();
  if (control == kServiceControlStop || control == kServiceControlShutdown) {
    VLOG(kLogInfo) << "Windows Service is asked to be stopped...";
    manager->Stop();
  }
}

bool UpdaterManagerLinux::ReportServiceState(ServiceState) {
  // Our service manager follows the process itself (its pid file); there is no status to hand
  // over.
  return true;
}

bool UpdaterManagerLinux::UpdaterKeyExists() {
  bool exists = false;
  MachineSettings().Update([&exists](Json::Value& store) {
    exists = store.isMember(kUpdaterKey) && store[kUpdaterKey].isObject();
    return false;  // a look only: nothing is written
  });
  return exists;
}

// The return value says whether the flag could be read, and pending what it says. Only 1 means
// pending: a stored 2 gives true with pending false. When false is returned, pending is left
// untouched, so callers must check the result first.
bool UpdaterManagerLinux::GetRegPendingUpdate(bool& pending) {
  MachineSettings store;
  uint32_t value = 0;
  if (store.ReadDword(kUpdaterKey, kPendingUpdateValue, value)) {
    pending = value == 1;
    return true;
  }
  if (!UpdaterKeyExists()) {
    VLOG(kLogError) << "UpdaterManager::GetRegPendingUpdate error while opening the updater "
                       "registry key. Discarding possible update.";
    return false;
  }
  // Reached when the key exists but the number could not be read: a value that is there is
  // reported as 1630, a missing one as 2.
  const int error = store.ValueExists(kUpdaterKey, kPendingUpdateValue) ? kErrorUnsupportedType
                                                                        : kErrorFileNotFound;
  VLOG(kLogError) << "UpdaterManager::GetRegPendingUpdate error while reading the PendingUpdate "
                     "registry value "
                  << error << ". Discarding possible update.";
  return false;
}

bool UpdaterManagerLinux::GetUpdaterStringValue(const std::string& name, std::string& value) {
  if (MachineSettings().ReadString(kUpdaterKey, name, value)) return true;
  // Looked up only after a failed read, to log whether the whole key or just this value is the
  // trouble.
  if (!UpdaterKeyExists()) {
    VLOG(kLogError) << "UpdaterManager::GetUpdaterStringValue error while opening the updater "
                       "registry key.";
  } else {
    VLOG(kLogError) << "UpdaterManager::GetUpdaterStringValue error while reading the " << name
                    << " registry value.";
  }
  return false;
}

bool UpdaterManagerLinux::ResetRegPendingUpdate(bool flag) {
  // Set inside the callback to tell two failures apart: the key is missing, or it was there but
  // the change could not be stored. The key is not created here, so an absent one makes the call
  // fail.
  bool keyFound = false;
  const bool written = MachineSettings().Update([&](Json::Value& store) {
    if (!store.isMember(kUpdaterKey) || !store[kUpdaterKey].isObject()) return false;
    keyFound = true;
    store[kUpdaterKey][kPendingUpdateValue] = flag ? 1u : 0u;
    return true;
  });
  if (written) return true;
  if (!keyFound) {
    VLOG(kLogError) << "UpdaterManager::ResetRegPendingUpdate error while opening the updater "
                       "registry key.";
  } else {
    VLOG(kLogError) << "UpdaterManager::ResetRegPendingUpdate error while reseting the "
                       "PendingUpdate value.";
  }
  return false;
}

bool UpdaterManagerLinux::SetUpdaterStringValue(const std::string& name, const std::string& value) {
  bool keyFound = false;
  const bool written = MachineSettings().Update([&](Json::Value& store) {
    // As in ResetRegPendingUpdate, returning false leaves the store unwritten, and a missing key
    // is an error instead of being created.
    if (!store.isMember(kUpdaterKey) || !store[kUpdaterKey].isObject()) return false;
    keyFound = true;
    store[kUpdaterKey][name] = value;
    return true;
  });
  if (written) return true;
  if (!keyFound) {
    VLOG(kLogError) << "UpdaterManager::SetUpdaterStringValue error while opening the updater "
                       "registry key.";
  } else {
    VLOG(kLogError) << "UpdaterManager::SetUpdaterStringValue error while writing the " << name
                    << " registry value.";
  }
  return false;
}

// Both arguments are ignored here; what gets started depends only on the recorded values. Failures
// from the path lookup up to the install folder go through fail, which also clears the pending
// flag, so a package that did not pass has to be recorded again before another try.
bool UpdaterManagerLinux::NewPackageReadyToInstall(std::string, std::string) {
  static const std::string kHead = "UpdaterManagerLinux::NewPackageReadyToInstall: ";
  auto fail = [this](const std::string& text) {
    VLOG(kLogError) << kHead << text;
    ResetRegPendingUpdate(false);
    return false;
  };

  // A package starts once: only while it is pending, and the flag is cleared before it starts.
  bool pending = false;
  if (!GetRegPendingUpdate(pending)) {
    VLOG(kLogError) << kHead << "error while getting the PendingUpdate property.";
    return false;
  }
  if (!pending) {
    VLOG(kLogError) << kHead << "no package is pending; nothing is started.";
    return false;
  }
  std::string installer;
  if (!GetUpdaterStringValue(kInstallerPathValue, installer)) {
    return fail("error while getting the InstallerPath property. Trying to reset PendingUpdate...");
  }
  // The recorded path must lie directly in the updater's own folder before its digest means
  // anything: there the file that is hashed is also the file that gets started.
  if (!packages_.Holds(installer)) {
    return fail("the recorded installer " + installer +
                " is not a verified copy. Trying to reset PendingUpdate...");
  }
  VLOG(kLogInfo) << "Checking installer SHA256...";
  std::string expected;
  if (!GetUpdaterStringValue(kInstallerSha256Value, expected)) {
    return fail(
        "error while getting the InstallerSha256 property. Trying to reset PendingUpdate...");
  }
  std::string computed;
  if (!GetFileSha256(installer, computed)) {
    return fail("error while computing the installer SHA256. Trying to reset PendingUpdate...");
  }
  VLOG(kLogError) << "Expected: " << expected;
  VLOG(kLogError) << "Computed: " << computed;
  // An exact text comparison, so the recorded digest must have the very form GetFileSha256
  // produces, letter case included.
  if (computed != expected) {
    return fail("SHA256 hash mismatch. Trying to reset PendingUpdate...");
  }
  std::string installFolder;
  if (!GetUpdaterStringValue(kInstallPathValue, installFolder)) {
    return fail("error while getting the InstallPath property. Trying to reset PendingUpdate...");
  }
  // This joined text is for the log only. LaunchInstaller builds its own argument list from the
  // same constants, so a change to the parameters has to be made in both places.
  std::string parameters;
  for (const char* parameter : kInstallerParameters) parameters += std::string(parameter) + " ";
  parameters += kInstallFolderParameter + installFolder;
  VLOG(kLogInfo) << "Launch installation of " << installer << " with parameters " << parameters;

  // If the flag cannot be cleared, nothing starts: a package that ran while still marked pending
  // could be started again by the next request.
  if (!ResetRegPendingUpdate(false)) {
    VLOG(kLogError) << "UpdaterManager::Install: error while setting the PendingUpdate property.";
    return false;
  }
  if (!LaunchInstaller(installer, installFolder)) {
    VLOG(kLogError) << "Update : Error while launching " << installer;
    // Not started: the package stays on offer.
    ResetRegPendingUpdate(true);
    return false;
  }
  return true;
}

// True means the process was started, not that the installation succeeded; the installer's exit
// code is not looked at. Without root it still tries and only logs a warning.
bool UpdaterManagerLinux::LaunchInstaller(const std::string& path,
                                          const std::string& installFolder) {
  if (geteuid() != 0) {
    VLOG(kLogWarning) << "UpdaterManagerLinux: not running as root; the installer runs without "
                         "elevation";
  }
  ProcessLaunch launch;
  launch.argv.push_back(path);
  for (const char* parameter : kInstallerParameters) launch.argv.emplace_back(parameter);
  // Passed as one argument without a shell-style joined line, so a folder with blanks stays whole:
  // "/opt/My App" arrives as "/D=/opt/My App", after /S, /U and /R.
  launch.argv.push_back(kInstallFolderParameter + installFolder);
  // Detached (its own session, reaped by the system): the installer outlives this service,
  // which it stops.
  launch.wait = LaunchWait::kDetached;
  launch.newSession = true;
  launch.nullInput = true;
  const LaunchResult started = StartProcess(launch);
  if (!started.ok) return false;
  VLOG(kLogInfo) << "UpdaterManagerLinux: installer started, pid " << started.pid;
  return true;
}
