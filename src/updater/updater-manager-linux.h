#pragma once

#include <string>

#include "updater/control-signals.h"
#include "updater/updater-manager.h"

// The manager on Linux: runs under our service manager (started with "--service_manual_start",
// SIGTERM as the stop control) or in the foreground with "--no-service"; keeps the record in
// the machine settings store; starts the installer directly (the updater runs as root).
class UpdaterManagerLinux : public UpdaterManager {
 public:
  UpdaterManagerLinux();
  ~UpdaterManagerLinux() override;

  using UpdaterManager::NewPackageReadyToInstall;

  int Run(int argc, char** argv) override;
  void Stop() override;
  bool NewPackageReadyToInstall(std::string user, std::string display) override;

  bool GetRegPendingUpdate(bool& pending) override;
  bool ResetRegPendingUpdate(bool flag) override;
  bool GetUpdaterStringValue(const std::string& name, std::string& value) override;
  bool SetUpdaterStringValue(const std::string& name, const std::string& value) override;

  // The service body: serves the pipe until the stop event. Returns the exit code: 0, or
  // kExitPipeUnavailable when the pipe could not be served (another updater serves it).
  static int ServiceMain(int argc, char** argv);
  // The stop control (SIGTERM, SIGINT).
  static void ServiceControlHandler(int control);

 protected:
  bool ReportServiceState(ServiceState state) override;

 private:
  // Whether the updater's key exists in the store (the installer makes it, never the updater).
  bool UpdaterKeyExists();
  // Starts the verified installer detached; false when it could not be started.
  bool LaunchInstaller(const std::string& path, const std::string& installFolder);

  ControlSignalWatcher controlSignals_;
};

// Controls the service manager hands to ServiceControlHandler.
inline constexpr int kServiceControlStop = 1;
inline constexpr int kServiceControlShutdown = 5;

// Exit code of a start outside the service manager without "--no-service": nothing runs.
inline constexpr int kExitNotStartedAsService = 1;
// Exit code when the pipe cannot be served, most often because another updater serves it.
inline constexpr int kExitPipeUnavailable = 2;
