#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/foundation/pipe-names.h"
#include "support/child-process.h"

// Runs the real velnor-updater in the running test's private folders and looks at what it
// leaves behind: its log, the machine settings store, its package folder.
namespace updatertest {

inline constexpr char kUpdaterKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Velnor\\Updater";
inline constexpr std::chrono::seconds kDeadline{30};

// Folders of the updater run by this test (all below the test's own folders).
struct UpdaterPlaces {
  std::string runtime;     // VELNOR_RUNTIME_DIR
  std::string systemData;  // VELNOR_SYSTEM_DATA_DIR
  std::string data;        // XDG_DATA_HOME
  std::string home;
  std::string systemRuntime;  // VELNOR_SYSTEM_RUNTIME_DIR: a root updater's pipe lies there

  std::string Registry() const { return systemData + "/Velnor/registry.json"; }
  std::string Settings() const { return data + "/Velnor/settings.conf"; }
  std::string LogFolder() const { return data + "/Velnor/Logs/"; }
  std::string Packages() const { return data + "/Velnor/Packages/"; }
  // Where a root updater serves (the system runtime folder); another user's in its runtime.
  std::string Pipe() const {
    return (systemRuntime.empty() ? runtime : systemRuntime) + "/" + kUpdaterPipe;
  }
  std::map<std::string, std::string> Environment() const;
};

// The test's own folders.
UpdaterPlaces DefaultPlaces();

// Writes the store with the updater's key holding `values` (the installer's part).
void WriteUpdaterKey(const UpdaterPlaces& places, const Json::Value& values);
// The updater's key as stored now; null when absent.
Json::Value ReadUpdaterKey(const UpdaterPlaces& places);
void WriteSettings(const UpdaterPlaces& places, const Json::Value& settings);

// Every log file of the folder, oldest first, joined.
std::string ReadLog(const std::string& folder);
std::vector<std::string> LogFiles(const std::string& folder);
bool WaitForLog(const std::string& folder, const std::string& text,
                std::chrono::milliseconds deadline = kDeadline);
int CountOf(const std::string& text, const std::string& needle);

// SHA-256 of a file as lower-case hex, computed independently of the program.
std::string Sha256Hex(const std::string& path);

// A copy of the stand-in installer script at `path` (made executable).
void CopyTestInstaller(const std::string& path);

// velnor-updater in the foreground, as a child of the test.
class Updater {
 public:
  explicit Updater(UpdaterPlaces places = DefaultPlaces()) : places_(std::move(places)) {}

  bool Start(const std::vector<std::string>& args = {"--no-service"},
             testsupport::SpawnOptions options = {});
  // The pipe's socket exists (the server listens).
  bool WaitReady();
  std::optional<int> Wait(std::chrono::milliseconds deadline = kDeadline) {
    return process_.Wait(deadline);
  }
  testsupport::ChildProcess& Process() { return process_; }
  const UpdaterPlaces& Places() const { return places_; }
  std::string InstallerRecord() const { return places_.home + "/installer-record.txt"; }

 private:
  UpdaterPlaces places_;
  testsupport::ChildProcess process_;
};

// One request from this process on the updater pipe; `reply` null when none is awaited.
bool Send(const Json::Value& message, Json::Value* reply = nullptr);
// Several messages in order on one connection (the updater handles them in that order), the
// answer of each answered one read before the next is written; `reply` holds the last. False
// when a step fails (the updater closed the connection).
bool Exchange(const std::vector<Json::Value>& messages, Json::Value* reply);
Json::Value Message(const std::string& text);  // parses JSON text

}  // namespace updatertest
