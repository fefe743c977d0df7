#pragma once

#include <string>

#include <json/value.h>

// How one member of a session command or event payload travels.
enum class SessionFieldType {
  kString,        // JSON string
  kBool,          // JSON boolean
  kInt,           // integral JSON number within the 32-bit signed range
  kNumber,        // any JSON number, taken as a 32-bit float
  kValue,         // any JSON value, passed through
  kObject,        // a value that must be a JSON object
  kObjectOrNull,  // a value that must be a JSON object or null
  kBase64,        // JSON string holding standard base64 of a byte string
};

struct SessionField {
  const char* key;
  SessionFieldType type;
};

// Strict reading of one payload member: the payload must be an object holding `key`, and the
// member must have the form `type` asks for. On success `out` holds the member as it is handed
// to the handler: strings as strings, ints as ints, numbers as doubles holding the float value,
// base64 as a string of the decoded bytes.
bool ReadSessionField(const Json::Value& payload, const SessionField& field, Json::Value* out);

// Standard base64 text of a byte string, as base64 members are written.
std::string SessionBase64Encode(const std::string& bytes);
