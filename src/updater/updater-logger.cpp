#include "updater/updater-logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "common/foundation/folders.h"
#include "common/foundation/json-settings-file.h"
#include "common/foundation/log-folder.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/system-reports.h"
#include "common/foundation/system-utils.h"

namespace {

constexpr const char* kFilePrefix = "VELNOR_UPDATER";
constexpr const char* kTag = "UPDATER";
constexpr int kDefaultMaximumDays = 7;
constexpr const char* kUpdaterVersion = "1.0";

enum class LoggerState { kAbsent, kCreating, kAlive, kGone };

// Created by main before any other thread exists; statements of other threads only read it.
UpdaterLogger* g_logger = nullptr;
std::atomic<LoggerState> g_state{LoggerState::kAbsent};
// Statements made while the logger builds itself (reading its settings), written once it can.
std::vector<std::pair<int, std::string>> g_early;

std::string WithLineEnd(std::string text) {
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

// A line whose message is empty: the three separators and nothing after the last.
bool HasEmptyMessage(const std::string& line) {
  static const std::string kEnd = " | ";
  return std::count(line.begin(), line.end(), '|') == 3 && line.size() >= kEnd.size() &&
         line.compare(line.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

Json::Value MemoryJson(const std::optional<MemoryFacts>& memory) {
  Json::Value ram(Json::objectValue);
  if (!memory) {
    ram["error"] = "unknown error";
    return ram;
  }
  auto pair = [](uint64_t total, uint64_t free) {
    Json::Value value(Json::objectValue);
    value["total"] = Json::UInt64(total >> 10);
    value["free"] = Json::UInt64(free >> 10);
    return value;
  };
  ram["percent_in_use"] = memory->loadPercent;
  ram["physical_memory"] = pair(memory->totalPhysical, memory->availablePhysical);
  ram["paging_file"] = pair(memory->totalPageFile, memory->availablePageFile);
  ram["virtual_memory"] = pair(memory->totalVirtual, memory->availableVirtual);
  ram["extended_memory"]["free"] = Json::UInt64(memory->availableExtendedVirtual >> 10);
  ram["unit"] = "KB";
  return ram;
}

Json::Value OsJson(const std::optional<OsVersionFacts>& os) {
  Json::Value value(Json::objectValue);
  if (!os) {
    value["error"] = "unknown error";
    return value;
  }
  value["name"] = "Linux";
  value["version"]["major"] = os->major;
  value["version"]["minor"] = os->minor;
  value["version"]["build_number"] = os->build;
  value["service_pack"]["major"] = os->servicePackMajor;
  value["service_pack"]["minor"] = os->servicePackMinor;
  value["other"]["suite"] = os->suiteMask;
  value["other"]["product_type"] = os->productType;
  value["other"]["platform_id"] = os->platformId;
  return value;
}

// Creates each missing level of an absolute folder path, private to its owner.
void MakeMissingFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    const std::string level = folder.substr(0, slash);
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

int ParseSeverityName(const std::string& word) {
  static const char* const kWords[] = {"sensitive", "verbose", "info", "warning", "error", "none"};
  for (int level = kLogSensitive; level <= kLogNone; ++level) {
    if (word == kWords[level]) return level;
  }
  return kLogInfo;
}

std::string SeverityLabel(int level) {
  static const char* const kLabels[] = {"SENSITIVE", "VERBOSE", "INFO   ",
                                        "WARNING",   "ERROR  ", "NONE   "};
  if (level < kLogSensitive || level > kLogNone) return {};
  return kLabels[level];
}

std::string GetUpdaterVersionAndArch() {
  return std::string(kUpdaterVersion) + " " + kClientArch;
}

UpdaterLogger* UpdaterLogger::Instance() {
  if (!g_logger && g_state.load(std::memory_order_acquire) != LoggerState::kCreating) {
    g_state.store(LoggerState::kCreating, std::memory_order_release);
    g_logger = new UpdaterLogger();
    g_state.store(LoggerState::kAlive, std::memory_order_release);
    for (const auto& [level, message] : g_early) g_logger->Log(level, message);
    g_early.clear();
  }
  return g_logger;
}

void UpdaterLogger::DestroyInstance() {
  g_state.store(LoggerState::kGone, std::memory_order_release);
  delete g_logger;
  g_logger = nullptr;
}

void UpdaterLogSink(int severity, const std::string& text) {
  switch (g_state.load(std::memory_order_acquire)) {
    case LoggerState::kCreating:
      g_early.emplace_back(severity, text);
      return;
    case LoggerState::kGone:
      return;
    default:
      UpdaterLogger::Instance()->Log(severity, text);
  }
}

UpdaterLogger::UpdaterLogger() : writer_(std::make_unique<LoggingUtils>()) {
  std::string folder;
  int maximumDays = kDefaultMaximumDays;
  ReadLogSettings(folder, maximumDays);
  // The folder text goes in front of the file name as it is: a configured path without a
  // final separator glues its last name to the file's.
  const std::size_t slash = folder.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  writer_->SetFolder(directory);
  writer_->SetMaximumDays(maximumDays);
  writer_->SetPrefix(folder.substr(directory.size()) + kFilePrefix);
  LogSystemHeader(maximumDays);
}

UpdaterLogger::~UpdaterLogger() = default;

void UpdaterLogger::AddListener(LogFileListener* listener) {
  if (listener) writer_->AddListener(listener);
}

void UpdaterLogger::RemoveListener(LogFileListener* listener) {
  writer_->RemoveListener(listener);
}

void UpdaterLogger::ReadLogSettings(std::string& folder, int& maximumDays) {
  std::string dataFolder;
  if (!GetFolderFilePath(kFolderLocalData, kUpdaterSettingsFolder, "", dataFolder)) {
    // No home to resolve: the files land in the working folder, everything is written.
    return;
  }
  // Root under another user's home (sudo keeps HOME) must not make folders or logs through that
  // user's links, nor take its log folder from that user's settings: its logs then go to root's
  // own logs folder (LoggingUtils stands it in for the refused default).
  const bool root = geteuid() == 0;
  const bool rootsData = root && IsRootsPlace(dataFolder, true);
  // A fresh account may lack the data folder's parents; without them neither the settings
  // file nor the logs could be made, and the log would land wherever the process was started.
  if (!root) MakeMissingFolders(dataFolder);
  JsonSettingsFile settings;
  Json::Value logging(Json::objectValue);
  if (settings.Load(kFolderLocalData, kUpdaterSettingsFolder, kUpdaterSettingsFile, nullptr,
                    Json::Value(Json::objectValue))) {
    // Values of the wrong type count as missing: the service starts with the defaults.
    logging = settings.Get("logging", Json::Value(Json::objectValue));
    if (!logging.isObject()) logging = Json::Value(Json::objectValue);
  }
  // An unreadable settings file leaves the defaults, the logs folder among them.
  const Json::Value& path = logging["path"];
  folder = path.isString() && (!root || rootsData) ? path.asString() : dataFolder + "Logs/";
  if (!root) {
    if (!folder.empty()) mkdir(folder.c_str(), 0755);
  } else if (rootsData && !folder.empty() && folder.front() == '/') {
    IsRootsPlace(folder.substr(0, folder.find_last_of('/') + 1), true);  // made through root's place only
  }
  const Json::Value& days = logging["maximum_days"];
  maximumDays =
      days.isConvertibleTo(Json::intValue) && !days.isNull() ? days.asInt() : kDefaultMaximumDays;
  const Json::Value& severity = logging["severity"];
  const std::string word = severity.isString() ? severity.asString() : "info";
  threshold_.store(ParseSeverityName(word), std::memory_order_release);
}

void UpdaterLogger::LogSystemHeader(int maximumDays) {
  writer_->OpenNewFile();
  // Hours of a large day count do not fit 32 bits.
  const int64_t hours = std::clamp<int64_t>(int64_t{maximumDays} * 24, INT32_MIN, INT32_MAX);
  writer_->RemoveOldLogFiles(static_cast<int32_t>(hours));
  std::string block;
  block += "Version Velnor updater: " + GetUpdaterVersionAndArch() + "\n";
  block += "CPU type : " + GetProcessorName() + "\n";
  block += "Number of Cores: " + GetProcessorCountText() + "\n";
  block += WithLineEnd(GetMemoryReport());
  block += WithLineEnd("OS: " + GetOsReport());
  // The machine's description is for the file: on a terminal it would bury what matters.
  writer_->Write(block, false);
}

void UpdaterLogger::Log(int level, const std::string& message) {
  if (level < Threshold()) return;
  const std::string line =
      writer_->Timestamp() + " | " + kTag + " | " + SeverityLabel(level) + " | " + message;
  if (HasEmptyMessage(line)) return;
  writer_->Write(line + "\n");
}

std::string UpdaterLogger::LogConfigurationFile() {
  static const std::string kHead = "File config.json: ";
  JsonSettingsFile settings;
  if (!settings.Load(kFolderLocalData, kUpdaterSettingsFolder, kUpdaterSettingsFile, nullptr,
                     Json::Value(Json::objectValue))) {
    return kHead + "Error load configuration file\n";
  }
  Json::Value document = settings.Root();
  if (document.isObject()) {
    Json::Value& server = document["server"];
    if (server.isObject()) {
      for (const char* secret :
           {"password", "password_admin", "user_session", "xsrf_token", "user_pwd"}) {
        server.removeMember(secret);
      }
    } else if (server.isNull()) {
      document.removeMember("server");
    }
    Json::Value& proxy = document["proxy"];
    if (proxy.isObject()) {
      proxy.removeMember("password");
    } else if (proxy.isNull()) {
      document.removeMember("proxy");
    }
  }
  return kHead + WriteCompactJson(document);
}

void UpdaterLogger::LogSignalingVersion(const std::string& version) {
  writer_->Write("Signaling version: " + version + "\n");
}

Json::Value UpdaterLogger::GetUpdaterSystemInfoJson() {
  Json::Value info(Json::objectValue);
  info["project_version"]["vn_version"] = kClientVersion;
  info["project_version"]["vn_arch"] = kClientArch;
  info["cpu"]["processor_type"] = GetProcessorName();
  info["cpu"]["num_cores"] =
      static_cast<int>(std::strtol(GetProcessorCountText().c_str(), nullptr, 10));
  info["ram"] = MemoryJson(ReadMemoryFacts());
  info["os"] = OsJson(ReadOsVersionFacts());
  return info;
}
