#include "gui/app/link-sample-fields.h"

#include "common/foundation/json-checked.h"

namespace linkfields {

namespace {

using enum JsonPresence;

}  // namespace

const Json::Value* Object(const Json::Value& object, const char* name) {
  if (!object.isObject()) return nullptr;
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  return member && member->isObject() ? member : nullptr;
}

std::optional<int32_t> Int(const Json::Value& object, const char* name) {
  JsonFields fields(object);
  if (!fields.Has(name)) return std::nullopt;
  const int32_t value = fields.Int(name, kOptional);
  if (!fields.Ok()) return std::nullopt;
  return value;
}

int32_t Int(const Json::Value& object, const char* name, int32_t fallback) {
  return Int(object, name).value_or(fallback);
}

std::optional<uint64_t> Unsigned(const Json::Value& object, const char* name) {
  JsonFields fields(object);
  if (!fields.Has(name)) return std::nullopt;
  const uint64_t value = fields.UInt64(name, kOptional);
  if (!fields.Ok()) return std::nullopt;
  return value;
}

std::optional<double> Number(const Json::Value& object, const char* name) {
  // JsonFields reads floats only; a rate or a percentage keeps a double's precision here.
  if (!object.isObject()) return std::nullopt;
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  if (!member) return std::nullopt;
  if (member->isBool()) return member->asBool() ? 1.0 : 0.0;
  if (!member->isNumeric()) return std::nullopt;
  return member->asDouble();
}

double Number(const Json::Value& object, const char* name, double fallback) {
  return Number(object, name).value_or(fallback);
}

bool Bool(const Json::Value& object, const char* name, bool fallback) {
  JsonFields fields(object);
  return fields.Bool(name, kOptional, fallback);
}

std::optional<std::string> String(const Json::Value& object, const char* name) {
  JsonFields fields(object);
  if (!fields.Has(name)) return std::nullopt;
  std::string value = fields.String(name, kOptional);
  if (!fields.Ok()) return std::nullopt;
  return value;
}

std::string String(const Json::Value& object, const char* name, const std::string& fallback) {
  return String(object, name).value_or(fallback);
}

std::string NormalisedLimitation(const std::string& limitation) {
  if (limitation == "cpu" || limitation == "bandwidth") return limitation;
  return "none";
}

std::string SenderLimitation(const Json::Value& sample) {
  const Json::Value* video = Object(sample, "in_video");
  const Json::Value* sender = video ? Object(*video, "sender") : nullptr;
  if (!sender) return "none";
  return NormalisedLimitation(String(*sender, "limitation", "none"));
}

std::string Resolution(const Json::Value& video) {
  const std::optional<uint64_t> width = Unsigned(video, "width");
  const std::optional<uint64_t> height = Unsigned(video, "height");
  if (!width || !height) return {};
  return std::to_string(*width) + "x" + std::to_string(*height);
}

}  // namespace linkfields
