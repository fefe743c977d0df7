#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <json/value.h>

// Typed reads of the members of JSON that comes from a peer (pipe messages, the core's
// configuration). jsoncpp's own conversions throw on a wrong type; these never do: a member of
// the wrong type is reported, and the caller refuses what it was reading.

// Parses JSON text; never throws (jsoncpp throws on nesting beyond its depth limit). With
// `failIfExtra`, text after the value fails the parse. `errors`, when given, gets the reason.
bool ParseJsonText(std::string_view text, Json::Value* value, std::string* errors = nullptr,
                   bool failIfExtra = false);

// A value read as text: a string as it is, a number or boolean as its JSON text, null as the
// empty text. False (and `*text` empty) for an array or an object.
bool JsonToText(const Json::Value& value, std::string* text);
// A value read as a flag: true/false; a number is true when not zero; null is false. False (and
// `*flag` false) for a string, an array or an object.
bool JsonToBool(const Json::Value& value, bool* flag);

enum class JsonPresence { kRequired, kOptional };

// Reads members of one JSON object. Each read returns the member converted, or its default when
// the member is absent and optional. A required member that is absent, or any member of the
// wrong type, marks the reader as failed; the first failure is kept for the refusal's log line.
// The member's value never appears in that line.
//
//   JsonFields fields(message);
//   std::string command = fields.String("command", JsonPresence::kRequired);
//   if (!fields.Ok()) return Refuse(fields.Problem());
class JsonFields {
 public:
  // `object` must outlive the reader. A value that is not an object has no members.
  explicit JsonFields(const Json::Value& object);

  bool Has(const char* name) const;

  // A JSON string only.
  std::string String(const char* name, JsonPresence presence, const std::string& fallback = {});
  // See JsonToText.
  std::string Text(const char* name, JsonPresence presence, const std::string& fallback = {});
  // See JsonToBool.
  bool Bool(const char* name, JsonPresence presence, bool fallback = false);
  // A number or boolean within the type's range; a fraction is cut towards zero.
  int32_t Int(const char* name, JsonPresence presence, int32_t fallback = 0);
  int64_t Int64(const char* name, JsonPresence presence, int64_t fallback = 0);
  uint64_t UInt64(const char* name, JsonPresence presence, uint64_t fallback = 0);
  float Float(const char* name, JsonPresence presence, float fallback = 0.0f);
  // The member itself, whatever its type; null when absent.
  const Json::Value& Value(const char* name, JsonPresence presence);
  // The member when it is an object (or null and absent when optional).
  const Json::Value& Object(const char* name, JsonPresence presence);
  // The member when it is an array (or null and absent when optional).
  const Json::Value& Array(const char* name, JsonPresence presence);

  bool Ok() const { return problem_.empty(); }
  // "member \"name\" is missing" or "member \"name\" is not a <kind>"; empty while Ok.
  const std::string& Problem() const { return problem_; }

 private:
  // The member, or null when the reader should fall back (absent, or already failed).
  const Json::Value* Find(const char* name, JsonPresence presence);
  void Fail(const char* name, const char* what);
  // The member through `convert` (a JsonTo… reader); `what` names its kind in the problem.
  template <typename T, typename Convert>
  T Converted(const char* name, JsonPresence presence, const T& fallback, const char* what,
              Convert convert);

  const Json::Value& object_;
  std::string problem_;
};
