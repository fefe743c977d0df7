/*
 * Reads one member at a time from JSON whose shape cannot be relied on, giving the caller's
 * fallback for a missing or mistyped value. Text and integers go through a JsonFields made for
 * that single read, while booleans, doubles and containers are tested directly. Object and Array
 * return references, not copies, so a result must not outlive the value it was read from.
 */
#include "gui/viewer/peer-json.h"

#include <cmath>

#include "common/foundation/json-checked.h"

namespace peerjson {

namespace {

const Json::Value& Null() {
  // Static, so that Object and Array have something lasting to refer to when the member is
  // missing.
  static const Json::Value null;
  return null;
}

}  // namespace

// A reader per member: JsonFields stops reading after its first refusal.
std::string String(const Json::Value& object, const char* name, const std::string& fallback) {
  JsonFields fields(object);
  std::string value = fields.String(name, JsonPresence::kOptional, fallback);
  return fields.Ok() ? value : fallback;
}

QString QStringOf(const Json::Value& object, const char* name, const QString& fallback) {
  JsonFields fields(object);
  if (!fields.Has(name)) return fallback;
  const std::string value = fields.String(name, JsonPresence::kOptional);
  return fields.Ok() ? QString::fromStdString(value) : fallback;
}

bool Bool(const Json::Value& object, const char* name, bool fallback) {
  // The object test comes first because JsonCpp does not allow a member lookup on a string, number
  // or array.
  if (!object.isObject() || !object.isMember(name) || !object[name].isBool()) return fallback;
  return object[name].asBool();
}

int32_t Int(const Json::Value& object, const char* name, int32_t fallback) {
  // A number written as a string, such as "5", is turned away here and gives the fallback.
  if (!object.isObject() || !object.isMember(name) || !object[name].isNumeric()) return fallback;
  JsonFields fields(object);
  const int32_t value = fields.Int(name, JsonPresence::kOptional, fallback);
  return fields.Ok() ? value : fallback;
}

uint64_t UInt64(const Json::Value& object, const char* name, uint64_t fallback) {
  if (!object.isObject() || !object.isMember(name) || !object[name].isNumeric()) return fallback;
  JsonFields fields(object);
  const uint64_t value = fields.UInt64(name, JsonPresence::kOptional, fallback);
  return fields.Ok() ? value : fallback;
}

double Double(const Json::Value& object, const char* name, double fallback) {
  if (!object.isObject() || !object.isMember(name) || !object[name].isNumeric()) return fallback;
  const double value = object[name].asDouble();
  // An infinity or NaN would spread through later arithmetic, so it counts as absent.
  return std::isfinite(value) ? value : fallback;
}

const Json::Value& Object(const Json::Value& object, const char* name) {
  if (!object.isObject() || !object.isMember(name) || !object[name].isObject()) return Null();
  return object[name];
}

const Json::Value& Array(const Json::Value& object, const char* name) {
  if (!object.isObject() || !object.isMember(name) || !object[name].isArray()) return Null();
  return object[name];
}

}  // namespace peerjson
