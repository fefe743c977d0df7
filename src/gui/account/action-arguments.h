#pragma once

// Reading an action's argument document and the result documents handed to its callbacks.
// A member of another JSON type than the one asked for reads as absent: each member is read
// on its own, so one odd member leaves the others as they are.

#include <string>

#include <QString>

#include <json/value.h>

#include "common/foundation/json-checked.h"
#include "common/foundation/json-read.h"

// A JSON string; `fallback` when absent or of another type.
inline QString TextArgument(const Json::Value& data, const char* name,
                            const char* fallback = "") {
  return QString::fromStdString(JsonMembers(data).String(name, fallback));
}

// A boolean, a number (true when not zero) or null (false); `fallback` when absent or of
// another type.
inline bool FlagArgument(const Json::Value& data, const char* name, bool fallback) {
  JsonFields fields(data);
  const bool flag = fields.Bool(name, JsonPresence::kOptional, fallback);
  return fields.Ok() ? flag : fallback;
}

// A result document's "status"; "error" when absent or not text.
inline std::string ResultStatus(const Json::Value& result) {
  return JsonMembers(result).String("status", "error");
}

// {"status": "error"}: where every request and reply handler starts.
inline Json::Value ErrorResult() {
  Json::Value result(Json::objectValue);
  result["status"] = "error";
  return result;
}
