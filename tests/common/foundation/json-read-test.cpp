/*
 * Checks JsonMembers, whose reads report an unusable member as absent instead of recording a
 * problem. Read() picks the accessor for a kind and the Shown() overloads turn its result into
 * text, with "-" standing for absent, so a single table can cover strings, numbers, flags and
 * nodes. The second loop runs the same path on values that are not objects.
 */
#include "common/foundation/json-read.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/foundation/json-checked.h"
#include "common/foundation/pipe-frame.h"

namespace {

// kBool and kFlag differ on numbers: -7 is absent as a Bool but true as a Flag. kInt and
// kIntOrBool differ on booleans: true is absent for the first and 1 for the second.
enum Kind { kString, kQString, kText, kBool, kFlag, kInt, kIntOrBool, kInt64, kUInt64, kDouble,
            kFloat, kObject, kArray };

// A read value as text; "-" when the member reads as absent.
std::string Shown(const std::optional<std::string>& text) { return text ? *text : "-"; }
// Being no template, this overload wins for optional<bool>; the template below would print 1 and 0
// instead of true and false.
std::string Shown(const std::optional<bool>& flag) {
  return flag ? (*flag ? "true" : "false") : "-";
}
// Integers print exactly, floating values with six significant digits, which is why the table can
// expect "2.9" for a float and "1e+300" for a double.
template <typename Number>
std::string Shown(const std::optional<Number>& number) {
  return number ? QString::number(*number).toStdString() : "-";
}
std::string Shown(const Json::Value& node) { return node.isNull() ? "-" : WriteCompactJson(node); }

std::string Read(const Json::Value& object, const char* name, Kind kind) {
  const JsonMembers members(object);
  switch (kind) {
    case kString: return Shown(members.String(name));
    // This accessor takes a fallback instead of returning an optional, so passing "-" brings it to
    // the same notation as the others.
    case kQString: return members.QStringOf(name, QStringLiteral("-")).toStdString();
    case kText: return Shown(members.Text(name));
    case kBool: return Shown(members.Bool(name));
    case kFlag: return Shown(members.Flag(name));
    case kInt: return Shown(members.Int(name));
    case kIntOrBool: return Shown(members.Int(name, JsonBoolean::kAsNumber));
    case kInt64: return Shown(members.Int64(name));
    case kUInt64: return Shown(members.UInt64(name));
    case kDouble: return Shown(members.Double(name));
    case kFloat: return Shown(members.Float(name));
    case kObject: return Shown(members.Object(name));
    case kArray: return Shown(members.Array(name));
  }
  // Reached just for a value outside the enum; no row expects "?", so it would show as a failure.
  return "?";
}

// Every member kind a peer may send against every kind of read.
TEST(JsonMembersTest, EachReadTakesItsTypeAndRangeElseReadsAsAbsent) {
  Json::Value message;
  ASSERT_TRUE(ParseJsonText(R"({
      "s":"x", "n":null, "t":true, "f":false, "i":-7, "r":2.9, "rneg":-2.5, "o":{"k":1}, "a":[1],
      "digits":"5", "i32max":2147483647, "i32over":2147483648, "i32under":-2147483649,
      "big":4294967296, "u64max":18446744073709551615, "i64min":-9223372036854775808,
      "huge":1e300, "wide":"\u00e9\u20ac\ud83d\ude00"})", &message));
  // These strings are set directly because their bytes are not valid UTF-8. Here e9 announces a
  // three-byte character that never follows; below, c0 af is an overlong form of "/".
  message["latin1"] = std::string("caf\xe9");
  message["overlong"] = std::string("\xc0\xaf");
  // ed a0 80 would be U+D800, a surrogate; f4 90 80 80 would be U+110000, one past the last code
  // point; e2 82 is a euro sign without its last byte.
  message["surrogate"] = std::string("\xed\xa0\x80");
  message["beyond"] = std::string("\xf4\x90\x80\x80");
  message["cut"] = std::string("\xe2\x82");
  // Fractions are cut toward zero, so 2.9 reads as 2 and -2.5 as -2, while an unsigned read
  // refuses -2.5. Text that looks like a number stays text: "5" is absent as an Int.
  struct Case {
    const char* member;
    Kind kind;
    const char* read;
  } cases[] = {
      {"s", kString, "x"},          {"s", kQString, "x"},           {"s", kText, "x"},
      {"s", kBool, "-"},            {"s", kInt, "-"},               {"s", kObject, "-"},
      {"digits", kInt, "-"},        {"digits", kDouble, "-"},       {"digits", kText, "5"},
      {"wide", kString, "\u00e9\u20ac\U0001F600"},                  {"latin1", kString, "-"},
      {"latin1", kQString, "-"},    {"latin1", kText, "-"},         {"overlong", kString, "-"},
      {"surrogate", kString, "-"},  {"beyond", kString, "-"},       {"cut", kString, "-"},
      {"n", kString, "-"},          {"n", kText, "-"},              {"n", kBool, "-"},
      {"n", kFlag, "-"},            {"n", kInt, "-"},               {"n", kObject, "-"},
      {"absent", kString, "-"},     {"absent", kFlag, "-"},         {"absent", kDouble, "-"},
      {"t", kString, "-"},          {"t", kText, "true"},           {"t", kBool, "true"},
      {"f", kBool, "false"},        {"t", kFlag, "true"},           {"f", kFlag, "false"},
      {"t", kInt, "-"},             {"t", kIntOrBool, "1"},         {"f", kIntOrBool, "0"},
      {"t", kInt64, "-"},           {"t", kDouble, "-"},            {"t", kFloat, "-"},
      {"i", kBool, "-"},            {"i", kFlag, "true"},           {"r", kFlag, "true"},
      {"i", kText, "-7"},           {"i", kInt, "-7"},              {"i", kIntOrBool, "-7"},
      {"i", kUInt64, "-"},          {"i", kDouble, "-7"},           {"r", kInt, "2"},
      {"rneg", kInt, "-2"},         {"rneg", kInt64, "-2"},         {"rneg", kUInt64, "-"},
      {"r", kDouble, "2.9"},        {"r", kFloat, "2.9"},           {"i32max", kInt, "2147483647"},
      {"i32over", kInt, "-"},       {"i32under", kInt, "-"},
      {"i32over", kInt64, "2147483648"},
      {"big", kInt, "-"},           {"big", kUInt64, "4294967296"}, {"u64max", kInt64, "-"},
      {"u64max", kUInt64, "18446744073709551615"},                  {"i64min", kUInt64, "-"},
      {"i64min", kInt64, "-9223372036854775808"},                   {"huge", kInt64, "-"},
      {"huge", kFloat, "-"},        {"huge", kDouble, "1e+300"},    {"o", kObject, R"({"k":1})"},
      {"o", kArray, "-"},           {"o", kText, "-"},              {"o", kFlag, "-"},
      {"a", kArray, "[1]"},         {"a", kObject, "-"},            {"a", kString, "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(message, c.member, c.kind), c.read) << c.member << " read as kind " << c.kind;
  }
  // What is not an object has no members.
  const Json::Value others[] = {Json::Value(), Json::Value("s"), Json::Value(Json::arrayValue)};
  // A null, a string and an array: looking up a member by name in the last two is an error in
  // jsoncpp, so the type has to be checked before the lookup.
  for (const Json::Value& other : others) {
    for (Kind kind : {kString, kText, kFlag, kInt, kDouble, kObject, kArray}) {
      EXPECT_EQ(Read(other, "s", kind), "-") << "kind " << kind;
    }
  }
}

}  // namespace
