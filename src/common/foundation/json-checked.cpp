/*
 * Parses JSON text and converts its values to C++ types, reporting bad input through a return
 * value or a stored problem text. A member read first looks the member up, then checks or converts
 * its type, and falls back to a default if either step fails. The reader keeps the first failure
 * as shared state, and from then on its reads give only fallbacks. A caller can therefore read a
 * whole message in a row and check once at the end; until that check passes, a value may be just a
 * fallback.
 */
#include "common/foundation/json-checked.h"

#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include <json/reader.h>

namespace {

// A single null with static lifetime, so the reads that return a reference have something valid to
// refer to when there is no member.
const Json::Value& NullValue() {
  static const Json::Value null;
  return null;
}

// A number or boolean as an integer of type T, when it fits; a fraction is cut towards zero.
template <typename T>
bool JsonToInteger(const Json::Value& value, T* out) {
  using Limits = std::numeric_limits<T>;
  switch (value.type()) {
    case Json::booleanValue:
      *out = value.asBool() ? 1 : 0;
      return true;
    case Json::intValue: {
      const Json::LargestInt v = value.asLargestInt();
      if (v < 0 && !Limits::is_signed) return false;
      if (Limits::is_signed && v < static_cast<Json::LargestInt>(Limits::min())) return false;
      // Compared as unsigned because the maximum of uint64_t does not fit LargestInt. The v > 0
      // test comes first, since a negative v would turn into a huge number in the cast.
      if (v > 0 && static_cast<Json::LargestUInt>(v) > static_cast<Json::LargestUInt>(Limits::max()))
        return false;
      *out = static_cast<T>(v);
      return true;
    }
    case Json::uintValue: {
      const Json::LargestUInt v = value.asLargestUInt();
      if (v > static_cast<Json::LargestUInt>(Limits::max())) return false;
      *out = static_cast<T>(v);
      return true;
    }
    case Json::realValue: {
      // Cutting before the range test lets values just outside the limits in: for int32_t,
      // 2147483647.9 becomes 2147483647, below 2^31, and for an unsigned type -0.5 becomes zero.
      const double v = std::trunc(value.asDouble());
      // max()+1 is a power of two, exact as a double; max() itself may not be.
      const double above = std::ldexp(1.0, Limits::digits);
      const double below = Limits::is_signed ? -above : 0.0;
      // Must precede the cast, which is undefined for a value out of range. NaN needs isfinite, as
      // both comparisons are false for it.
      if (!std::isfinite(v) || v < below || v >= above) return false;
      *out = static_cast<T>(v);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool ParseJsonText(std::string_view text, Json::Value* value, std::string* errors,
                   bool failIfExtra) {
  if (!value) return false;
  // One reader per thread and setting: building one costs more than parsing a small message.
  thread_local std::unique_ptr<Json::CharReader> lenient(Json::CharReaderBuilder().newCharReader());
  thread_local std::unique_ptr<Json::CharReader> strict([] {
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    return builder.newCharReader();
  }());
  Json::CharReader& reader = failIfExtra ? *strict : *lenient;
  std::string ignored;
  std::string& reason = errors ? *errors : ignored;
  try {
    // Parsed into a local, so the caller's value keeps its old content when the parse fails or
    // throws.
    Json::Value parsed;
    if (!reader.parse(text.data(), text.data() + text.size(), &parsed, &reason)) return false;
    *value = std::move(parsed);
    return true;
  } catch (const std::exception& error) {
    reason = error.what();
    return false;
  }
}

bool JsonToText(const Json::Value& value, std::string* text) {
  text->clear();
  switch (value.type()) {
    case Json::nullValue:
      return true;
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      *text = value.asString();
      return true;
    default:
      return false;
  }
}

bool JsonToBool(const Json::Value& value, bool* flag) {
  *flag = false;
  switch (value.type()) {
    case Json::nullValue:
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      *flag = value.asBool();
      return true;
    default:
      return false;
  }
}

JsonFields::JsonFields(const Json::Value& object) : object_(object) {}

bool JsonFields::Has(const char* name) const {
  // isMember may only be asked of an object or null, hence the type test first. A member present
  // with the value null counts as present.
  return object_.isObject() && object_.isMember(name);
}

const Json::Value* JsonFields::Find(const char* name, JsonPresence presence) {
  // After a failure nothing is looked up any more, so no later read can overwrite the first
  // problem.
  if (!Ok()) return nullptr;
  if (Has(name)) return &object_[name];
  if (presence == JsonPresence::kRequired) problem_ = "member \"" + std::string(name) + "\" is missing";
  return nullptr;
}

void JsonFields::Fail(const char* name, const char* what) {
  problem_ = "member \"" + std::string(name) + "\" is not " + what;
}

std::string JsonFields::String(const char* name, JsonPresence presence, const std::string& fallback) {
  const Json::Value* member = Find(name, presence);
  if (!member) return fallback;
  if (!member->isString()) {
    Fail(name, "a string");
    return fallback;
  }
  return member->asString();
}

// Converts into a local, because a converter may write its output even when it refuses: JsonToBool
// sets false for a string, yet the caller still gets its own fallback.
template <typename T, typename Convert>
T JsonFields::Converted(const char* name, JsonPresence presence, const T& fallback,
                        const char* what, Convert convert) {
  const Json::Value* member = Find(name, presence);
  if (!member) return fallback;
  T value{};
  if (!convert(*member, &value)) {
    Fail(name, what);
    return fallback;
  }
  return value;
}

std::string JsonFields::Text(const char* name, JsonPresence presence, const std::string& fallback) {
  return Converted(name, presence, fallback, "a text", JsonToText);
}

bool JsonFields::Bool(const char* name, JsonPresence presence, bool fallback) {
  return Converted(name, presence, fallback, "a boolean", JsonToBool);
}

int32_t JsonFields::Int(const char* name, JsonPresence presence, int32_t fallback) {
  // For example 7.9 gives 7 and true gives 1, while 3000000000 fails the reader.
  return Converted(name, presence, fallback, "a 32-bit integer", JsonToInteger<int32_t>);
}

int64_t JsonFields::Int64(const char* name, JsonPresence presence, int64_t fallback) {
  return Converted(name, presence, fallback, "a 64-bit integer", JsonToInteger<int64_t>);
}

uint64_t JsonFields::UInt64(const char* name, JsonPresence presence, uint64_t fallback) {
  return Converted(name, presence, fallback, "an unsigned 64-bit integer", JsonToInteger<uint64_t>);
}

float JsonFields::Float(const char* name, JsonPresence presence, float fallback) {
  const Json::Value* member = Find(name, presence);
  if (!member) return fallback;
  const bool numeric = member->isNumeric() || member->isBool();
  const double number = numeric ? (member->isBool() ? (member->asBool() ? 1.0 : 0.0)
                                                    : member->asDouble())
                                : 0.0;
  // Rejects what a float cannot hold, such as 1e39, before the narrowing cast. Tiny values pass
  // and may round to zero.
  if (!numeric || !std::isfinite(number) || std::fabs(number) > FLT_MAX) {
    Fail(name, "a number");
    return fallback;
  }
  return static_cast<float>(number);
}

// The reference points into the object being read or to the shared null. An absent member and one
// that is null look the same here.
const Json::Value& JsonFields::Value(const char* name, JsonPresence presence) {
  const Json::Value* member = Find(name, presence);
  return member ? *member : NullValue();
}

const Json::Value& JsonFields::Object(const char* name, JsonPresence presence) {
  const Json::Value* member = Find(name, presence);
  if (!member) return NullValue();
  // A member that is present but null fails here even when optional; only absence is excused.
  if (!member->isObject()) {
    Fail(name, "an object");
    return NullValue();
  }
  return *member;
}

const Json::Value& JsonFields::Array(const char* name, JsonPresence presence) {
  const Json::Value* member = Find(name, presence);
  if (!member) return NullValue();
  // On failure the caller gets null, which has no elements, so a loop over the result simply does
  // nothing.
  if (!member->isArray()) {
    Fail(name, "an array");
    return NullValue();
  }
  return *member;
}
