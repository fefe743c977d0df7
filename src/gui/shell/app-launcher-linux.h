#pragma once

#include <string>

#include "gui/shell/app-launcher.h"

// The launcher's steps on Linux: velnor-core is started as a detached process from the
// executable's folder, service mode goes through our service manager, and administrator rights
// come from pkexec.
class AppLauncherLinux : public AppLauncher {
 public:
  AppLauncherLinux();
  ~AppLauncherLinux() override;

 protected:
  bool CanLaunch() override { return true; }
  const char* ExecutableName() const override { return "velnor-gui"; }
  bool IsOverlayEnabled() override;
  bool PendingUpdateAvailable(bool* updateNeeded) override;
  bool StartUpdateInstall() override;
  bool LaunchOrForward(const std::string& payload, const std::string& commandArgument) override;
  bool PrepareInit() override;
  void SetHighDpiPolicy() override;
  void ApplyColorScheme() override;
  void FollowColorScheme() override;

 private:
  // Starts "<executable folder>/velnor-core --no-service [command] [--login-start]".
  bool StartCore(const std::string& commandArgument);
  // Service mode with administrator rights: start the service, or reach the running client.
  bool StartOrReachService(const std::string& serviceName, const std::string& payload,
                           const std::string& commandArgument);
  // Service mode without them: the same words again through pkexec.
  bool RelaunchElevated(const std::string& commandArgument);
};
