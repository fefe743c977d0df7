#pragma once

// Reads of single members of JSON from the core or a peer for the bar widgets: a member of the
// wrong type reads as absent (the caller's default), and one bad member never spoils the others.

#include <cstdint>
#include <string>

#include <QString>

#include <json/value.h>

namespace peerjson {

// A JSON string, else `fallback`.
std::string String(const Json::Value& object, const char* name, const std::string& fallback = {});
QString QStringOf(const Json::Value& object, const char* name, const QString& fallback = {});
// A JSON boolean, else `fallback`.
bool Bool(const Json::Value& object, const char* name, bool fallback = false);
// A number within the type's range (a fraction cut towards zero), else `fallback`.
int32_t Int(const Json::Value& object, const char* name, int32_t fallback = 0);
uint64_t UInt64(const Json::Value& object, const char* name, uint64_t fallback = 0);
double Double(const Json::Value& object, const char* name, double fallback = 0.0);
// The member when it is an object (or an array), else a null value.
const Json::Value& Object(const Json::Value& object, const char* name);
const Json::Value& Array(const Json::Value& object, const char* name);

}  // namespace peerjson
