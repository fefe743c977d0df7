/*
 * Checks one payload member against the form its field asks for and converts it to what a handler
 * receives; the base64 writer is the counterpart for byte strings.
 */
#include "common/session/session-field.h"

#include "common/foundation/base64.h"

bool ReadSessionField(const Json::Value& payload, const SessionField& field, Json::Value* out) {
  // An absent member fails for each type, even those that accept null: {"a":null} passes as
  // kValue, {} does not.
  if (!payload.isObject() || !payload.isMember(field.key)) return false;
  const Json::Value& member = payload[field.key];
  switch (field.type) {
    case SessionFieldType::kString:
      if (!member.isString()) return false;
      *out = member;
      return true;
    case SessionFieldType::kBool:
      if (!member.isBool()) return false;
      *out = member;
      return true;
    case SessionFieldType::kInt:
      // isInt() also admits a floating value that holds a whole number in range (3.0).
      if (!member.isInt()) return false;
      *out = member.asInt();
      return true;
    case SessionFieldType::kNumber:
      // The value goes through float and back, so the handler sees what a 32-bit float can hold:
      // 0.1 becomes about 0.10000000149.
      if (!member.isNumeric()) return false;
      *out = static_cast<double>(static_cast<float>(member.asDouble()));
      return true;
    case SessionFieldType::kValue:
      *out = member;
      return true;
    case SessionFieldType::kObject:
      if (!member.isObject()) return false;
      *out = member;
      return true;
    case SessionFieldType::kObjectOrNull:
      if (!member.isObject() && !member.isNull()) return false;
      *out = member;
      return true;
    case SessionFieldType::kBase64: {
      if (!member.isString()) return false;
      std::string bytes;
      StandardBase64Decoder().Base64Decode(member.asString(), &bytes);
      *out = bytes;
      return true;
    }
  }
  // Reached only when `type` holds a value outside the enum.
  return false;
}

std::string SessionBase64Encode(const std::string& bytes) {
  std::string text;
  StandardBase64Encoder().Base64Encode(bytes, &text);
  return text;
}
