#include "gui/shell/app-launcher-linux.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/foundation/folders.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/process-launch.h"
#include "common/foundation/services.h"
#include "common/foundation/system-utils.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/desktop-color-scheme.h"
#include "common/foundation/json-checked.h"
#include "gui/settings/general-configuration-widget.h"
#include "gui/shell/launcher-settings.h"
#include "gui/toolkit/color-manager.h"

namespace {

constexpr const char* kDefaultServiceName = "velnor";
constexpr const char* kRunValueName = "Velnor";
// pkexec's exit code when the user dismissed the authentication dialog.
constexpr int kPkexecDismissed = 126;
// What the elevated launcher keeps of our environment: the display and the session.
constexpr const char* kElevatedEnvironment[] = {
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_ID",
    "XDG_SESSION_TYPE", "XDG_SEAT", "LANG", "VELNOR_LOGIN_START"};
// Set by a user's launcher for the root launcher it raises through pkexec.
constexpr const char* kElevatedForService = "VELNOR_ELEVATED_FOR_SERVICE";

// Root raised by a user's launcher for the service: service mode, whatever root's own settings.
bool ElevatedForService() {
  const char* value = std::getenv(kElevatedForService);
  return geteuid() == 0 && value && std::string(value) == "1";
}

// The command line as a log line shows it: the quoted program, then the arguments.
std::string CommandLineText(const std::vector<std::string>& argv) {
  std::string text = "\"" + argv.front() + "\"";
  for (auto it = argv.begin() + 1; it != argv.end(); ++it) text += " " + *it;
  return text;
}

std::string ExecutablePath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool SendToRunningClient(const Json::Value& message) {
  return SendPipeRequest(kApplicationPipe, message, nullptr) == PipeRequestStatus::kOk;
}

}  // namespace

AppLauncherLinux::AppLauncherLinux() = default;

AppLauncherLinux::~AppLauncherLinux() = default;

bool AppLauncherLinux::IsOverlayEnabled() {
  const std::string* value = WordAfter("--overlay");
  return value == nullptr || *value != "no";
}

bool AppLauncherLinux::PendingUpdateAvailable(bool* updateNeeded) {
  Json::Value request(Json::objectValue);
  request["type"] = "is_update_needed";
  request["current_version"] = kClientVersion;
  Json::Value reply;
  if (SendPipeRequest(kUpdaterPipe, request, &reply) == PipeRequestStatus::kOk) {
    JsonFields fields(reply);
    const bool needed = fields.Bool("update_needed", JsonPresence::kRequired);
    if (fields.Ok()) {
      *updateNeeded = needed;
      return true;
    }
    if (fields.Has("update_needed")) {
      VLOG(kLogError) << "AppLauncher: updater reply refused: " << fields.Problem();
    }
  }
  VLOG(kLogInfo) << "AppLauncher::PendingUpdateAvailable failed: unable to retrieve information "
                    "from the updater service";
  return false;
}

bool AppLauncherLinux::StartUpdateInstall() {
  Json::Value request(Json::objectValue);
  request["type"] = "start_update_install";
  return SendPipeRequest(kUpdaterPipe, request, nullptr) == PipeRequestStatus::kOk;
}

bool AppLauncherLinux::LaunchOrForward(const std::string& payload,
                                       const std::string& commandArgument) {
  std::string serviceName = kDefaultServiceName;
  if (const std::string* name = WordAfter("--service")) serviceName = *name;
  if (HasWord("--disable-service")) WriteServiceMode(false);
  const bool serviceMode = ElevatedForService() || ReadServiceMode();
  if (const std::string* value = WordAfter("--set-autostart")) {
    SetAutostart(serviceMode, serviceMode ? serviceName : kRunValueName, *value == "true");
  }
  if (!serviceMode) return StartCore(commandArgument);
  if (geteuid() == 0) return StartOrReachService(serviceName, payload, commandArgument);
  return RelaunchElevated(commandArgument);
}

bool AppLauncherLinux::StartCore(const std::string& commandArgument) {
  std::vector<std::string> argv{GetExecutableFolder() + "velnor-core", "--no-service"};
  if (!commandArgument.empty()) argv.push_back(commandArgument);
  if (IsLoginStart()) argv.push_back("--login-start");
  // With our environment, standard streams and working folder.
  const LaunchResult started = StartDetached(argv, DetachedPlace::kOurs);
  if (!started.ok) {
    VLOG(kLogError) << "Could not start " << CommandLineText(argv);
    NoteFailure("cannot start the core " + argv.front() + " (" +
                (started.errorText.empty() ? std::string("unknown error") : started.errorText) +
                "); velnor-core belongs in the same folder as velnor-gui: reinstall Velnor, or "
                "build it there");
    return false;
  }
  return true;
}

bool AppLauncherLinux::StartOrReachService(const std::string& serviceName,
                                           const std::string& payload,
                                           const std::string& commandArgument) {
  int state = 0;
  if (!QueryServiceState(serviceName, state)) {
    std::cerr << "Get service status: failed." << std::endl;
    NoteFailureTold();
    return false;
  }
  if (state == kServiceStopped) {
    if (StartServiceWithArgument(serviceName, commandArgument)) return true;
    std::cerr << "Start service: failed." << std::endl;
    NoteFailureTold();
    return false;
  }
  // The service runs, so its velnor-gui serves the Application pipe.
  Json::Value display(Json::objectValue);
  display["type"] = "second_launch_display_gui";
  SendToRunningClient(display);
  if (!payload.empty()) {
    Json::Value command(Json::objectValue);
    command["type"] = "command";
    command["command"] = payload;
    SendToRunningClient(command);
  }
  return true;
}

bool AppLauncherLinux::RelaunchElevated(const std::string& commandArgument) {
  const std::string executable = ExecutablePath();
  const std::string pkexec = QStandardPaths::findExecutable("pkexec").toStdString();
  const std::string env = QStandardPaths::findExecutable("env").toStdString();
  if (executable.empty() || pkexec.empty() || env.empty()) {
    VLOG(kLogError) << "AppLauncher: starting Velnor as a service needs administrator rights, "
                       "and they cannot be asked for here (pkexec not found)";
    return false;
  }
  // The root launcher gets a clean environment: the display and session only, and root's own
  // places (this user's folders could point it at files of the user's choosing). It is told
  // that it was raised for the service, the one thing it read from this user's settings.
  std::vector<std::string> argv{pkexec, env};
  for (const char* name : kElevatedEnvironment) {
    if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + "=" + value);
  }
  argv.push_back(std::string(kElevatedForService) + "=1");
  argv.push_back(executable);
  argv.insert(argv.end(), Arguments().begin(), Arguments().end());

  // Not detached: pkexec may ask for the password on this terminal.
  ProcessLaunch launch;
  launch.argv = argv;
  const LaunchResult elevated = StartProcess(launch);
  if (!elevated.ok) {
    VLOG(kLogError) << "Could not start " << CommandLineText(argv);
    return false;
  }
  const int code = elevated.StatusCode();
  if (code == 0) return true;
  if (code != kPkexecDismissed) {
    VLOG(kLogError) << "AppLauncher: the elevated start ended with code " << code;
    return false;
  }
  std::cerr << "Elevation required to start Velnor as a service was refused, launching Velnor "
               "normally."
            << std::endl;
  if (!WriteServiceMode(false)) return false;
  return StartCore(commandArgument);
}

bool AppLauncherLinux::PrepareInit() {
  // An interface started by the service finds its display through DISPLAY: there is no
  // window station or input desktop to attach to here.
  return true;
}

void AppLauncherLinux::SetHighDpiPolicy() {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

// As the settings' appearance choice applies it: a stored "light" or "dark" holds from the start.
void AppLauncherLinux::ApplyColorScheme() {
  const std::string configured = ConfigManager::Instance()->TextSetting("misc", "color_scheme");
  ::ApplyColorScheme(QString::fromStdString(configured));
}

void AppLauncherLinux::FollowColorScheme() {
  ColorManager* colors = ColorManager::Instance();
  const int portal = ReadPortalColorScheme();
  const int scheme = portal != 0 ? portal : ReadPaletteColorScheme();
  if (scheme != 0 && ExplicitColorScheme() == 0) colors->SetScheme(scheme);
  FollowDesktopColorScheme(colors, portal != 0, [colors](int next) { colors->SetScheme(next); });
}
