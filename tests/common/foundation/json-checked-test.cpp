/*
 * Checks JsonFields, the reader that returns a plain value and remembers that something went
 * wrong. One test turns each read into text and compares it with a table of members, kinds and
 * expected results; the other follows a single object through absent members and several failures.
 * Since a problem stays in the object once recorded, a caller can do a run of reads and ask Ok()
 * or Problem() at the end.
 */
#include "common/foundation/json-checked.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <QString>

#include "common/foundation/ipc-client.h"
#include "support/json.h"

namespace {

using testsupport::Parse;

// The typed reads behind every message: each JSON type against each kind of field.
TEST(JsonFieldsTest, ReadsRefuseWrongTypesAndRanges) {
  // The integer members come in pairs around a limit: 2147483647 is the last value an int32 holds
  // and 2147483648 the first it does not. "big" is 2^32, which needs 64 bits, and 1e300 lies
  // outside the float range too.
  const Json::Value message = Parse(R"({
      "s":"x", "n":null, "t":true, "i":-7, "big":4294967296, "neg":-1, "r":2.9, "o":{}, "a":[1],
      "i32max":2147483647, "i32over":2147483648, "i32min":-2147483648, "i32under":-2147483649,
      "u64max":18446744073709551615, "i64min":-9223372036854775808, "huge":1e300, "rneg":-2.5})");
  enum Kind { kString, kText, kBool, kInt, kInt64, kUInt64, kFloat, kObject, kArray };
  struct Case {
    const char* member;
    Kind kind;
    bool ok;
    const char* read;  // the value read, as text, when ok
  } cases[] = {
      {"s", kString, true, "x"},       {"n", kString, false, ""},     {"t", kString, false, ""},
      {"s", kText, true, "x"},         {"n", kText, true, ""},        {"t", kText, true, "true"},
      {"i", kText, true, "-7"},        {"o", kText, false, ""},       {"a", kText, false, ""},
      {"t", kBool, true, "1"},         {"n", kBool, true, "0"},       {"i", kBool, true, "1"},
      {"r", kBool, true, "1"},         {"s", kBool, false, ""},       {"o", kBool, false, ""},
      {"i32max", kInt, true, "2147483647"},  {"i32over", kInt, false, ""},
      {"i32min", kInt, true, "-2147483648"}, {"i32under", kInt, false, ""},
      {"r", kInt, true, "2"},          {"rneg", kInt, true, "-2"},    {"t", kInt, true, "1"},
      {"huge", kInt, false, ""},       {"s", kInt, false, ""},        {"n", kInt, false, ""},
      {"big", kInt64, true, "4294967296"}, {"i64min", kInt64, true, "-9223372036854775808"},
      {"u64max", kInt64, false, ""},   {"u64max", kUInt64, true, "18446744073709551615"},
      {"neg", kUInt64, false, ""},     {"rneg", kUInt64, false, ""},  {"huge", kUInt64, false, ""},
      {"r", kFloat, true, "2.9"},      {"huge", kFloat, false, ""},   {"t", kFloat, true, "1"},
      {"a", kFloat, false, ""},        {"o", kObject, true, "{}"},    {"a", kObject, false, ""},
      {"a", kArray, true, "[1]"},      {"o", kArray, false, ""},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh object. A refused read leaves Ok() false, so a shared one would fail
    // the accepted rows that follow.
    JsonFields fields(message);
    std::string read;
    switch (c.kind) {
      case kString: read = fields.String(c.member, JsonPresence::kRequired); break;
      case kText: read = fields.Text(c.member, JsonPresence::kRequired); break;
      case kBool: read = fields.Bool(c.member, JsonPresence::kRequired) ? "1" : "0"; break;
      case kInt: read = std::to_string(fields.Int(c.member, JsonPresence::kRequired)); break;
      case kInt64: read = std::to_string(fields.Int64(c.member, JsonPresence::kRequired)); break;
      case kUInt64: read = std::to_string(fields.UInt64(c.member, JsonPresence::kRequired)); break;
      case kFloat:
        // QString::number prints six significant digits, so the float nearest 2.9 reads "2.9";
        // std::to_string would give "2.900000".
        read = QString::number(fields.Float(c.member, JsonPresence::kRequired)).toStdString();
        break;
      case kObject: read = WriteCompactJson(fields.Object(c.member, JsonPresence::kRequired)); break;
      case kArray: read = WriteCompactJson(fields.Array(c.member, JsonPresence::kRequired)); break;
    }
    EXPECT_EQ(fields.Ok(), c.ok) << c.member << " as kind " << c.kind;
    // What a refused read returns is left open here; just the recorded failure counts.
    if (c.ok) {
      EXPECT_EQ(read, c.read) << c.member << " as kind " << c.kind;
    }
  }
}

TEST(JsonFieldsTest, AbsentMembersAndTheFirstProblem) {
  const Json::Value message = Parse(R"({"a":1})");
  JsonFields fields(message);
  EXPECT_EQ(fields.String("x", JsonPresence::kOptional, "d"), "d");
  EXPECT_EQ(fields.Int("x", JsonPresence::kOptional, 9), 9);
  EXPECT_TRUE(fields.Value("x", JsonPresence::kOptional).isNull());
  EXPECT_TRUE(fields.Ok());
  // Optional covers absence, not a wrong type: "a" holds 1, so the default comes back and a
  // problem is recorded as well.
  EXPECT_EQ(fields.String("a", JsonPresence::kOptional, "d"), "d");
  EXPECT_EQ(fields.Problem(), "member \"a\" is not a string");
  // A second failure must not replace the first, which is the one that explains the message.
  fields.Bool("missing", JsonPresence::kRequired);
  EXPECT_EQ(fields.Problem(), "member \"a\" is not a string");

  const Json::Value notAnObject = Parse("[1]");
  JsonFields none(notAnObject);
  // An array index is not a member name, so "0" is not found in [1].
  EXPECT_FALSE(none.Has("0"));
  none.Text("type", JsonPresence::kRequired);
  EXPECT_EQ(none.Problem(), "member \"type\" is missing");
}

}  // namespace
