/*
 * Turns single members of a JSON object into typed C++ values, giving nothing or the caller's
 * fallback where a member does not fit. The reads go through Find, which drops absent and null
 * members, and then check the type. Integer and float reads leave the range to a JsonFields made
 * for that one read, while strings must pass IsValidUtf8. The fallback overloads call the optional
 * ones, so a rule changed there holds for both. The reader keeps only a reference to the object,
 * so reads may come in any order.
 */
#include "common/foundation/json-read.h"

#include <cmath>

#include "common/foundation/json-checked.h"

namespace {

// One null shared by the whole program, since Object and Array return references that must outlive
// the call. A JsonMembers built on it finds no members, so nested reads need no check in between.
const Json::Value& NullValue() {
  static const Json::Value null;
  return null;
}

bool IsNumber(const Json::Value& value, JsonBoolean booleans) {
  return value.isNumeric() || (booleans == JsonBoolean::kAsNumber && value.isBool());
}

// A number member by the strict reader's rule for T, or nullopt where it would refuse: one reader
// per member, since a refusal stops the reads after it.
template <typename T>
std::optional<T> Number(const Json::Value& object, const char* name, const Json::Value* member,
                        T (JsonFields::*read)(const char*, JsonPresence, T),
                        JsonBoolean booleans = JsonBoolean::kAbsent) {
  if (!member || !IsNumber(*member, booleans)) return std::nullopt;
  JsonFields fields(object);
  // T{} is only a filler: a refusal is told by Ok below, so a genuine 0 is not mistaken for one.
  const T value = (fields.*read)(name, JsonPresence::kRequired, T{});
  if (!fields.Ok()) return std::nullopt;
  return value;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
  while (at < end) {
    const unsigned char lead = *at;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // more counts the continuation bytes, point gathers the code point and least is the smallest
    // one that needs this length. For E2 82 AC point goes 0x2, 0x82, 0x20AC, which is above 0x800
    // and passes.
    int more = 0;
    char32_t point = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      more = 1, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, point = lead & 0x07, least = 0x10000;
    } else {
      // A continuation byte (80 to BF) or a byte from F8 up cannot start a character.
      return false;
    }
    // The whole sequence must fit before at[i] is read: a text ending in E2 82 has 2 bytes left
    // where more is 2, and is refused.
    if (end - at <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((at[i] & 0xC0) != 0x80) return false;
      point = (point << 6) | (at[i] & 0x3F);
    }
    // C0 80 gives 0, below 0x80, so it is overlong; ED A0 80 gives 0xD800, a surrogate.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    at += more + 1;
  }
  return true;
}

JsonMembers::JsonMembers(const Json::Value& object) : object_(object) {}

const Json::Value* JsonMembers::Find(const char* name) const {
  // jsoncpp's find fails on a value that is neither an object nor null, so other types are turned
  // away first.
  if (!object_.isObject()) return nullptr;
  const Json::Value* member = object_.find(name, name + std::char_traits<char>::length(name));
  return member && !member->isNull() ? member : nullptr;
}

std::optional<std::string> JsonMembers::String(const char* name) const {
  const Json::Value* member = Find(name);
  if (!member || !member->isString()) return std::nullopt;
  std::string text = member->asString();
  if (!IsValidUtf8(text)) return std::nullopt;
  return text;
}

std::string JsonMembers::String(const char* name, const std::string& fallback) const {
  return String(name).value_or(fallback);
}

QString JsonMembers::QStringOf(const char* name, const QString& fallback) const {
  const std::optional<std::string> text = String(name);
  // fromStdString expects UTF-8, which String has already checked.
  return text ? QString::fromStdString(*text) : fallback;
}

std::optional<std::string> JsonMembers::Text(const char* name) const {
  const Json::Value* member = Find(name);
  std::string text;
  if (!member || !JsonToText(*member, &text) || !IsValidUtf8(text)) return std::nullopt;
  return text;
}

std::string JsonMembers::Text(const char* name, const std::string& fallback) const {
  return Text(name).value_or(fallback);
}

std::optional<bool> JsonMembers::Bool(const char* name) const {
  const Json::Value* member = Find(name);
  if (!member || !member->isBool()) return std::nullopt;
  return member->asBool();
}

bool JsonMembers::Bool(const char* name, bool fallback) const {
  return Bool(name).value_or(fallback);
}

std::optional<bool> JsonMembers::Flag(const char* name) const {
  const Json::Value* member = Find(name);
  if (!member || !IsNumber(*member, JsonBoolean::kAsNumber)) return std::nullopt;
  return member->asBool();
}

bool JsonMembers::Flag(const char* name, bool fallback) const {
  return Flag(name).value_or(fallback);
}

std::optional<int32_t> JsonMembers::Int(const char* name, JsonBoolean booleans) const {
  return Number<int32_t>(object_, name, Find(name), &JsonFields::Int, booleans);
}

int32_t JsonMembers::Int(const char* name, int32_t fallback, JsonBoolean booleans) const {
  // The JsonBoolean argument picks the optional overload, because an enum class does not convert
  // to int32_t; the call does not come back here.
  return Int(name, booleans).value_or(fallback);
}

std::optional<int64_t> JsonMembers::Int64(const char* name) const {
  return Number<int64_t>(object_, name, Find(name), &JsonFields::Int64);
}

int64_t JsonMembers::Int64(const char* name, int64_t fallback) const {
  return Int64(name).value_or(fallback);
}

std::optional<uint64_t> JsonMembers::UInt64(const char* name) const {
  return Number<uint64_t>(object_, name, Find(name), &JsonFields::UInt64);
}

uint64_t JsonMembers::UInt64(const char* name, uint64_t fallback) const {
  return UInt64(name).value_or(fallback);
}

std::optional<double> JsonMembers::Double(const char* name) const {
  const Json::Value* member = Find(name);
  if (!member || !member->isNumeric()) return std::nullopt;
  const double number = member->asDouble();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

double JsonMembers::Double(const char* name, double fallback) const {
  return Double(name).value_or(fallback);
}

std::optional<float> JsonMembers::Float(const char* name) const {
  return Number<float>(object_, name, Find(name), &JsonFields::Float);
}

float JsonMembers::Float(const char* name, float fallback) const {
  return Float(name).value_or(fallback);
}

const Json::Value& JsonMembers::Object(const char* name) const {
  const Json::Value* member = Find(name);
  return member && member->isObject() ? *member : NullValue();
}

const Json::Value& JsonMembers::Array(const char* name) const {
  const Json::Value* member = Find(name);
  return member && member->isArray() ? *member : NullValue();
}

bool ReadsAsOnByDefault(const std::optional<Json::Value>& stored) {
  if (!stored) return true;
  // jsoncpp's asBool throws on text, arrays and objects, so only the types listed here may reach
  // it; for null it gives false.
  switch (stored->type()) {
    case Json::nullValue:
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return stored->asBool();
    default:
      return true;  // read as absent
  }
}
