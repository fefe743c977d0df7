#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <json/value.h>

#include "common/foundation/logging-utils.h"

// The configuration word to a level, exact and case-sensitive; any other word gives info (2).
int ParseSeverityName(const std::string& word);
// The 7-character label of a level in a line ("SENSITIVE" has 9); empty outside 0 to 5.
std::string SeverityLabel(int level);

// velnor-updater's own log: every statement of the process becomes one line
// "<local time> | UPDATER | <label> | <message>" in "<folder>VELNOR_UPDATER_<time>.log",
// filtered by the "logging" object of "settings.conf" in the local data folder "Velnor".
class UpdaterLogger {
 public:
  // The process-wide logger, created on first use. After DestroyInstance, statements are
  // dropped (they come from the process's last moments); only Instance() builds a new one.
  static UpdaterLogger* Instance();
  static void DestroyInstance();

  virtual void AddListener(LogFileListener* listener);
  virtual void RemoveListener(LogFileListener* listener);
  // Writes what is still queued, then stops the writer thread.
  virtual ~UpdaterLogger();

  void Log(int level, const std::string& message);
  int Threshold() const { return threshold_.load(std::memory_order_acquire); }
  std::string CurrentFilePath() const { return writer_->CurrentPath(); }

  // "File config.json: " and the settings file compact, without its secrets.
  std::string LogConfigurationFile();
  // Queues "Signaling version: <version>" on a line of its own, without time or label.
  void LogSignalingVersion(const std::string& version);
  // The machine's description for reports: version, processor, memory and OS.
  Json::Value GetUpdaterSystemInfoJson();

 private:
  UpdaterLogger();
  // Sets the threshold; the folder and the maximum age come back through the arguments.
  void ReadLogSettings(std::string& folder, int& maximumDays);
  void LogSystemHeader(int maximumDays);

  std::unique_ptr<LoggingUtils> writer_;
  std::atomic<int> threshold_{0};
};

// The statement sink of log-message.h: hands every statement to the updater's log.
void UpdaterLogSink(int severity, const std::string& text);

// velnor-updater's own version and the architecture it was built for: "1.0 x64".
std::string GetUpdaterVersionAndArch();

// The updater's settings file: "settings.conf" in the local data folder "Velnor".
inline constexpr const char kUpdaterSettingsFolder[] = "Velnor";
inline constexpr const char kUpdaterSettingsFile[] = "settings.conf";
