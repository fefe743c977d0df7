#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

// The configuration document the stand-in owns and hands to velnor-gui: one JSON object of
// sections, each an object of settings.

// The document a fresh stand-in starts with; `logFolder` fills "logging"/"path".
Json::Value DefaultConfigDocument(const std::string& logFolder);
// The "shortcuts" section built from the built-in shortcut table.
Json::Value DefaultShortcuts();

// Reads a whole document (a JSON object) from a file.
bool LoadConfigDocument(const std::string& path, Json::Value* document, std::string* error);
// The settings of `kept` laid over `document`, section by section: a setting the stand-in has
// gained since stays at its default.
void OverlayConfigDocument(const Json::Value& kept, Json::Value* document);
// "SECTION/KEY=JSON" (from the command line) set into the document.
bool ApplyConfigSetting(const std::string& assignment, Json::Value* document, std::string* error);

// One change record {configuration_type, configuration_key, configuration_value} per setting
// that differs between the two documents, in section then key order; a setting that is gone
// reports null. Members that are not objects are not sections and report nothing.
std::vector<Json::Value> ChangeRecords(const Json::Value& before, const Json::Value& after);

// The document, shared by the pipe threads.
class ConfigStore {
 public:
  explicit ConfigStore(Json::Value document) : document_(std::move(document)) {}

  Json::Value Document() const;
  // From now on the document is written to `path` (0600, replaced whole) at every change.
  bool KeepIn(const std::string& path, std::string* error);
  // Replaces the whole document; returns what changed.
  std::vector<Json::Value> Replace(const Json::Value& document);
  // Replaces one section; returns what changed.
  std::vector<Json::Value> ReplaceSection(const std::string& section, const Json::Value& value);

 private:
  // The caller holds the mutex.
  bool Save(std::string* error) const;

  mutable std::mutex mutex_;
  Json::Value document_;
  std::string keptPath_;
};
