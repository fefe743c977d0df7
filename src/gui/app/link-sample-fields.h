#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

// Typed reads of the members of a link sample from the core. A member of the wrong type reads as
// absent, so one odd member costs only itself: the rest of the sample still counts.
namespace linkfields {

// One value converted as the reads by name below convert a member.
// A number or boolean cut towards zero into the type's range; absent when out of range.
std::optional<int32_t> IntOf(const Json::Value& value);
std::optional<uint64_t> UnsignedOf(const Json::Value& value);
// A number (or boolean) as a double.
std::optional<double> NumberOf(const Json::Value& value);
// A boolean, number or null as a flag.
std::optional<bool> BoolOf(const Json::Value& value);
// A JSON string only; the view lives as long as the value.
std::optional<std::string_view> StringOf(const Json::Value& value);

// The member when it is an object, else null.
const Json::Value* Object(const Json::Value& object, const char* name);
// A number or boolean cut towards zero into 32 bits; absent when out of range.
std::optional<int32_t> Int(const Json::Value& object, const char* name);
int32_t Int(const Json::Value& object, const char* name, int32_t fallback);
std::optional<uint64_t> Unsigned(const Json::Value& object, const char* name);
// A number (or boolean) as a double.
std::optional<double> Number(const Json::Value& object, const char* name);
double Number(const Json::Value& object, const char* name, double fallback);
bool Bool(const Json::Value& object, const char* name, bool fallback);
// A JSON string only.
std::optional<std::string> String(const Json::Value& object, const char* name);
std::string String(const Json::Value& object, const char* name, const std::string& fallback);

}  // namespace linkfields
