// Pipe messages come from any local peer: whatever JSON a body holds, every typed read of every
// member either gives a value or refuses the message (reads as absent, for the lenient reads),
// without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/foundation/json-checked.h"
#include "common/foundation/json-read.h"
#include "common/foundation/pipe-frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json::Value message;
  if (!ParseJsonBody(data, size, &message)) return 0;
  std::string text;
  bool flag = false;
  JsonToText(message, &text);
  JsonToBool(message, &flag);
  if (!message.isObject()) return 0;
  for (const std::string& name : message.getMemberNames()) {
    const char* member = name.c_str();
    for (JsonPresence presence : {JsonPresence::kRequired, JsonPresence::kOptional}) {
      // A fresh reader per kind: a failed read stops the reads after it.
      JsonFields(message).String(member, presence);
      JsonFields(message).Text(member, presence);
      JsonFields(message).Bool(member, presence);
      JsonFields(message).Int(member, presence);
      JsonFields(message).Int64(member, presence);
      JsonFields(message).UInt64(member, presence);
      JsonFields(message).Float(member, presence);
      JsonFields(message).Object(member, presence);
      JsonFields(message).Array(member, presence);
      JsonFields(message).Value(member, presence);
    }
    const JsonMembers members(message);
    members.String(member);
    members.QStringOf(member);
    members.Text(member);
    members.Bool(member);
    members.Flag(member);
    members.Int(member);
    members.Int(member, JsonBoolean::kAsNumber);
    members.Int64(member);
    members.UInt64(member);
    members.Double(member);
    members.Float(member);
    members.Object(member);
    members.Array(member);
  }
  return 0;
}
