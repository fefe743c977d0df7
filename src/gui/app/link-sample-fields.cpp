/*
 * Converts JSON values to optional C++ values, where a wrong type or an out-of-range number comes
 * back as nullopt. The readers by value hold the conversion rules, and the readers by name look
 * the member up and pass it to the same converter, so both forms agree. The overloads with a
 * fallback return it for a missing, mistyped or out-of-range member alike. No state is kept, but
 * the returned pointers and views refer into the JSON passed in.
 */
#include "gui/app/link-sample-fields.h"

#include <cmath>
#include <limits>

#include "common/foundation/json-checked.h"

namespace linkfields {

namespace {

// The integer reading of JsonFields: booleans as 0 and 1, numbers cut towards zero, refused out
// of the type's range.
template <typename T>
std::optional<T> IntegerOf(const Json::Value& value) {
  using Limits = std::numeric_limits<T>;
  switch (value.type()) {
    case Json::booleanValue:
      return static_cast<T>(value.asBool() ? 1 : 0);
    case Json::intValue: {
      const Json::LargestInt v = value.asLargestInt();
      // -1 read as uint64_t is absent; a plain cast would give 18446744073709551615.
      if (v < 0 && !Limits::is_signed) return std::nullopt;
      if (Limits::is_signed && v < static_cast<Json::LargestInt>(Limits::min())) return std::nullopt;
      // Compared as unsigned because the maximum of uint64_t does not fit LargestInt. The v > 0
      // test keeps a negative v from becoming a huge unsigned number here.
      if (v > 0 && static_cast<Json::LargestUInt>(v) > static_cast<Json::LargestUInt>(Limits::max()))
        return std::nullopt;
      return static_cast<T>(v);
    }
    case Json::uintValue: {
      const Json::LargestUInt v = value.asLargestUInt();
      if (v > static_cast<Json::LargestUInt>(Limits::max())) return std::nullopt;
      return static_cast<T>(v);
    }
    case Json::realValue: {
      // Cut before the range test, so 2147483647.9 still fits int32_t, and -0.9 reads as 0 even
      // for an unsigned type.
      const double v = std::trunc(value.asDouble());
      // max()+1 is a power of two, exact as a double; max() itself may not be.
      const double above = std::ldexp(1.0, Limits::digits);
      // digits leaves out the sign bit: int32_t has 31, giving -2147483648 up to but not including
      // 2147483648.
      const double below = Limits::is_signed ? -above : 0.0;
      // Must come before the cast, which is undefined for a double outside the type's range. NaN
      // fails both comparisons, so only isfinite catches it.
      if (!std::isfinite(v) || v < below || v >= above) return std::nullopt;
      return static_cast<T>(v);
    }
    default:
      return std::nullopt;
  }
}

const Json::Value* Member(const Json::Value& object, const char* name) {
  if (!object.isObject()) return nullptr;
  // A const lookup: a missing name gives null and adds nothing to the object.
  return object.find(name, name + std::char_traits<char>::length(name));
}

}  // namespace

std::optional<int32_t> IntOf(const Json::Value& value) { return IntegerOf<int32_t>(value); }

std::optional<uint64_t> UnsignedOf(const Json::Value& value) { return IntegerOf<uint64_t>(value); }

std::optional<double> NumberOf(const Json::Value& value) {
  // isNumeric is false for booleans, so they are answered first.
  if (value.isBool()) return value.asBool() ? 1.0 : 0.0;
  if (!value.isNumeric()) return std::nullopt;
  return value.asDouble();
}

std::optional<bool> BoolOf(const Json::Value& value) {
  bool flag = false;
  if (!JsonToBool(value, &flag)) return std::nullopt;
  return flag;
}

std::optional<std::string_view> StringOf(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.isString() || !value.getString(&begin, &end)) return std::nullopt;
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

const Json::Value* Object(const Json::Value& object, const char* name) {
  const Json::Value* member = Member(object, name);
  return member && member->isObject() ? member : nullptr;
}

std::optional<int32_t> Int(const Json::Value& object, const char* name) {
  const Json::Value* member = Member(object, name);
  return member ? IntOf(*member) : std::nullopt;
}

int32_t Int(const Json::Value& object, const char* name, int32_t fallback) {
  return Int(object, name).value_or(fallback);
}

std::optional<uint64_t> Unsigned(const Json::Value& object, const char* name) {
  const Json::Value* member = Member(object, name);
  return member ? UnsignedOf(*member) : std::nullopt;
}

std::optional<double> Number(const Json::Value& object, const char* name) {
  const Json::Value* member = Member(object, name);
  return member ? NumberOf(*member) : std::nullopt;
}

double Number(const Json::Value& object, const char* name, double fallback) {
  return Number(object, name).value_or(fallback);
}

bool Bool(const Json::Value& object, const char* name, bool fallback) {
  const Json::Value* member = Member(object, name);
  return member ? BoolOf(*member).value_or(fallback) : fallback;
}

std::optional<std::string> String(const Json::Value& object, const char* name) {
  const Json::Value* member = Member(object, name);
  if (!member) return std::nullopt;
  const std::optional<std::string_view> text = StringOf(*member);
  if (!text) return std::nullopt;
  // Copied, so unlike the view from StringOf the result may outlive the JSON.
  return std::string(*text);
}

std::string String(const Json::Value& object, const char* name, const std::string& fallback) {
  return String(object, name).value_or(fallback);
}

}  // namespace linkfields
