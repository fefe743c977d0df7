// Ending and restarting velnor-gui, the core's start mode, and notices about the main window and
// a few user choices.

#include <string>
#include <utility>
#include <vector>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "common/foundation/json-checked.h"
#include "gui/shell/ui-output-controller.h"

namespace {

// The command line as the log shows it: the quoted program, then the arguments.
std::string CommandLineText(const std::vector<std::string>& argv) {
  std::string text = "\"" + argv.front() + "\"";
  for (auto word = argv.begin() + 1; word != argv.end(); ++word) text += " " + *word;
  return text;
}

}  // namespace

void UiOutputController::SetRelaunchProgramFolder(const std::string& folder) {
  relaunchProgramFolder_ = folder;
}

void UiOutputController::SetConsoleUserLookup(ConsoleUserLookup lookup) {
  consoleUserLookup_ = std::move(lookup);
}

void UiOutputController::Quit() {
  VLOG(kLogInfo) << "UiOutputController: quit";
  emit QuitSignal();
}

void UiOutputController::QuitApplication() {
  VLOG(kLogInfo) << "UiOutputController: quit application";
  emit QuitApplicationSignal();
}

void UiOutputController::RestartApplication() {
  VLOG(kLogInfo) << "UiOutputController: asking the core to restart the application";
  SendToCore(Command("restart_gui"), CoreReply::kNone, "restart gui message: failed.");
}

void UiOutputController::SaveLaunchAsService(bool launch_as_service, bool autostart) {
  VLOG(kLogInfo) << "UiOutputController: sending to core save launch as service "
                 << Flag(launch_as_service) << " autostart is " << Flag(autostart);
  Json::Value change(Json::objectValue);
  change["misc"]["launch_as_service"] = launch_as_service;
  if (!ConfigManager::Instance()->SendChanges(change, /*needConfirmation=*/false)) return;
  // This instance stops only for a successor that runs: without one the user would be left
  // with no velnor at all. The new start mode applies from the next start.
  if (!StartRelaunchedGui(launch_as_service, autostart)) return;
  emit QuitSignal();
}

bool UiOutputController::StartRelaunchedGui(bool launch_as_service, bool autostart) {
  const std::string folder =
      relaunchProgramFolder_.empty() ? GetExecutableFolder() : relaunchProgramFolder_;
  // The new instance waits until this one and its core have gone, then starts in the new mode.
  std::vector<std::string> argv{folder + "velnor-gui", "--wait-and-restart", "--set-autostart",
                                autostart ? "true" : "false"};
  // Back to a plain process: the interface belongs to the user at the screen, not to the
  // service's account. Without such a user it is started as we run.
  std::optional<ConsoleSessionUser> user;
  if (!launch_as_service && consoleUserLookup_) user = consoleUserLookup_();
  if (user) argv.emplace_back("--disable-service");

  int error = 0;
  if (!StartDetachedProcess(argv, user ? &*user : nullptr, &error)) {
    VLOG(kLogError) << "Could not start " << CommandLineText(argv);
    VLOG(kLogInfo) << "UiOutputController: the start failed with error " << error
                   << ", this instance keeps running";
    return false;
  }
  return true;
}

void UiOutputController::VisibleWindowApplication(bool visibe_window) {
  VLOG(kLogVerbose) << "UiOutputController: Visible window application " << Flag(visibe_window);
  SendField("visible_window_application", "visible", visibe_window,
            "close window application message: failed.");
}

void UiOutputController::MinimizedWindowApplication(bool is_minimized) {
  VLOG(kLogVerbose) << "UiOutputController: window application is minimzed " << Flag(is_minimized);
  SendField("is_minimized_window_application", "is_minimized", is_minimized,
            "is minimized window application message: failed.");
}

void UiOutputController::SaveOldUserStatus(const Json::Value& data) {
  VLOG(kLogInfo) << "UiOutputController: sending to core old user status";
  JsonFields fields(data);
  const std::string status = fields.String("old_user_status", JsonPresence::kOptional);
  if (!fields.Ok()) {
    VLOG(kLogWarning) << "UiOutputController: old user status refused: " << fields.Problem();
    return;
  }
  SendField("save_old_user_status", "old_user_status", status, "remove all peers: failed.");
}

void UiOutputController::IgnoreReleaseVersion(const QString& version) {
  VLOG(kLogInfo) << "UiOutputController: sending to core ignore release version";
  SendField("ignore_release_version", "version", Utf8(version), "Ignore release version: failed.");
}

void UiOutputController::UpdateUrl(const QString& update_url) {
  VLOG(kLogInfo) << "UiOutputController: update Url " << update_url.toStdString();
  SendField("update_url", "url", Utf8(update_url), "update url: failed.");
}

void UiOutputController::RemoteDesktopEnabled(bool enabled) {
  VLOG(kLogInfo) << "UiOutputController: remote dekstop enabled " << Flag(enabled);
  SendField("remote_desktop", "enabled", enabled, "Status session bar: failed.");
}
