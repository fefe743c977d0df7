#pragma once

#include <string>

#include "common/foundation/sync-objects.h"
#include "updater/package-store.h"

// The state the service reports to the service manager.
enum class ServiceState { kStopped, kStartPending, kStopPending, kRunning };

// velnor-updater's process-wide manager: the service state, the pending-update record and the
// installer launch.
class UpdaterManager {
 public:
  static UpdaterManager* Instance();
  static void DestroyInstance();

  // The process exit code.
  virtual int Run(int argc, char** argv) = 0;
  // Ends the run; from any thread, any number of times.
  virtual void Stop() = 0;
  // Verifies and starts the pending installer; true only when it was started.
  virtual bool NewPackageReadyToInstall(std::string user, std::string display) = 0;
  virtual ~UpdaterManager();

  // The pending-update record in the machine settings store.
  virtual bool GetRegPendingUpdate(bool& pending) = 0;
  virtual bool ResetRegPendingUpdate(bool flag) = 0;
  virtual bool GetUpdaterStringValue(const std::string& name, std::string& value) = 0;
  virtual bool SetUpdaterStringValue(const std::string& name, const std::string& value) = 0;

  // Records a downloaded installer: a private copy is kept and checked against `digest` first.
  // False when nothing was recorded (the log says why).
  bool NewPackageReadyToInstall(const std::string& path, const std::string& version,
                                const std::string& digest);
  // Whether the running `current` version is older than the pending installer's.
  bool PackageNeedsToBeInstalled(const std::string& current);
  // 0 undecided, 1 first older, 2 equal, 3 first newer.
  static int CompareVersions(const std::string& first, const std::string& second);

  bool SetStarting();
  bool SetStarted();
  bool SetStopping();
  bool SetStopped();

  bool RunAsService() const { return runAsService_; }
  ServiceState State() const { return state_; }

 protected:
  UpdaterManager();
  // Hands the new state to the service manager; only called when running as a service.
  virtual bool ReportServiceState(ServiceState state) = 0;

  ServiceState state_ = ServiceState::kStopped;
  bool runAsService_ = true;
  // Auto-reset: a stop requested before the service waits still ends the run.
  SyncEvent stopEvent_;
  PackageStore packages_;

 private:
  bool SetState(ServiceState state, const char* line);
};

// Values of the pending-update record.
inline constexpr const char kUpdaterKey[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Velnor\\Updater";
inline constexpr const char kPendingUpdateValue[] = "PendingUpdate";
inline constexpr const char kInstallerPathValue[] = "InstallerPath";
inline constexpr const char kInstallerTargetVersionValue[] = "InstallerTargetVersion";
inline constexpr const char kInstallerSha256Value[] = "InstallerSha256";
inline constexpr const char kInstallPathValue[] = "InstallPath";

inline constexpr const char kUpdaterServiceName[] = "VelnorUpdaterService";
