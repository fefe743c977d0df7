#pragma once

// What the captions tests share.

#include <json/json.h>

#include "gui/app/config-manager.h"

namespace captionstest {

// A setting as the core's "updated_configuration" would bring it.
inline void SetConfig(const char* section, const char* key, const Json::Value& value) {
  Json::Value record;
  record["configuration_type"] = section;
  record["configuration_key"] = key;
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

}  // namespace captionstest
