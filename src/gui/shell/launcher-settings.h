#pragma once

#include <string>

#include <json/value.h>

#include "common/foundation/json-settings-file.h"

// The launcher's own settings file: "settings.conf" in the user data folder ("Velnor"). It is
// kept readable by its owner only.

// Loads the file, an empty document when it is missing (which writes it).
bool LoadUserSettings(JsonSettingsFile* settings);
bool SaveUserSettings(const JsonSettingsFile& settings);

// misc/launch_as_service; false when the file cannot be loaded or the value is absent.
bool ReadServiceMode();
// Sets misc/launch_as_service and saves; false when the file cannot be loaded or saved.
bool WriteServiceMode(bool serviceMode);

// One setting of a configuration document (section, then key); null when absent or when the
// document or the section is not an object.
const Json::Value& ConfigurationSetting(const Json::Value& document, const std::string& section,
                                        const std::string& key);
