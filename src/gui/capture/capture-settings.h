#pragma once

#include <functional>
#include <string>

// The settings the capture reads ("screen_sharing"/"full_resolution_capture" on every grab,
// "misc"/"launch_as_service" when a segment is opened). They live in the program's
// configuration mirror, above this library; its owner installs the reader at start.
using CaptureSettingReader = std::function<bool(const std::string& section, const std::string& key)>;

void SetCaptureSettingReader(CaptureSettingReader reader);
// False when no reader is installed or the setting is missing.
bool ReadCaptureSetting(const std::string& section, const std::string& key);
