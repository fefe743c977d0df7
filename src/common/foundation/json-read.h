#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include <json/value.h>

// Lenient reads of single members of JSON from a peer or the core, for what is shown or steered
// rather than refused. A member that is absent, null or of another type than asked reads as
// absent (std::nullopt, or the caller's fallback); so does a number outside the asked type's
// range and a string that is not valid UTF-8. Each member is read on its own: one odd member
// leaves the others as they are. JsonFields (json-checked.h) is the strict twin, which refuses
// the whole message instead; the reads have the same names.
//
//   const JsonMembers event(message);
//   const int32_t button = event.Int("btn", -1);

// Whether a number read takes a JSON boolean as 1 or 0; by default a boolean is another type.
enum class JsonBoolean { kAbsent, kAsNumber };

class JsonMembers {
 public:
  // `object` must outlive the reader. A value that is not an object has no members.
  explicit JsonMembers(const Json::Value& object);

  // A JSON string.
  std::optional<std::string> String(const char* name) const;
  std::string String(const char* name, const std::string& fallback) const;
  QString QStringOf(const char* name, const QString& fallback = {}) const;
  // A JSON string, or a number or boolean as its JSON text.
  std::optional<std::string> Text(const char* name) const;
  std::string Text(const char* name, const std::string& fallback) const;
  // A JSON boolean.
  std::optional<bool> Bool(const char* name) const;
  bool Bool(const char* name, bool fallback) const;
  // A JSON boolean, or a number: true when not zero.
  std::optional<bool> Flag(const char* name) const;
  bool Flag(const char* name, bool fallback) const;
  // A number within the type's range; a fraction is cut towards zero.
  std::optional<int32_t> Int(const char* name, JsonBoolean booleans = JsonBoolean::kAbsent) const;
  int32_t Int(const char* name, int32_t fallback,
              JsonBoolean booleans = JsonBoolean::kAbsent) const;
  std::optional<int64_t> Int64(const char* name) const;
  int64_t Int64(const char* name, int64_t fallback) const;
  std::optional<uint64_t> UInt64(const char* name) const;
  uint64_t UInt64(const char* name, uint64_t fallback) const;
  // A finite number (within a float's range for Float).
  std::optional<double> Double(const char* name) const;
  double Double(const char* name, double fallback) const;
  std::optional<float> Float(const char* name) const;
  float Float(const char* name, float fallback) const;
  // The member when it is an object (an array), else a null value.
  const Json::Value& Object(const char* name) const;
  const Json::Value& Array(const char* name) const;

 private:
  // The member, or null when absent or null.
  const Json::Value* Find(const char* name) const;

  const Json::Value& object_;
};

// How a stored on/off setting whose default is on reads, for its owner and for the box that
// shows it alike: absent, or of a type no box shows (text, array, object), it is on; null is
// off; a boolean is itself; a number is on when not zero.
bool ReadsAsOnByDefault(const std::optional<Json::Value>& stored);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(std::string_view text);
