#pragma once

// An action's flag arguments and the result documents handed to its callbacks (other members
// are read with JsonMembers; a result's "status" reads as "error" when absent).

#include <json/value.h>

#include "common/foundation/json-checked.h"

// A boolean, a number (true when not zero) or null (false); `fallback` when absent or of
// another type.
inline bool FlagArgument(const Json::Value& data, const char* name, bool fallback) {
  JsonFields fields(data);
  const bool flag = fields.Bool(name, JsonPresence::kOptional, fallback);
  return fields.Ok() ? flag : fallback;
}

// {"status": "error"}: where every request and reply handler starts.
inline Json::Value ErrorResult() {
  Json::Value result(Json::objectValue);
  result["status"] = "error";
  return result;
}
