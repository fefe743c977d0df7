#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

// Typed reads of the members of a link sample from the core. A member of the wrong type reads as
// absent, so one odd member costs only itself: the rest of the sample still counts.
namespace linkfields {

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

// "cpu" or "bandwidth" as given, anything else "none".
std::string NormalisedLimitation(const std::string& limitation);
// The sender's limitation of a received video: in_video."sender"."limitation", normalised.
std::string SenderLimitation(const Json::Value& sample);
// "<width>x<height>" when both are there, else empty.
std::string Resolution(const Json::Value& video);

}  // namespace linkfields
