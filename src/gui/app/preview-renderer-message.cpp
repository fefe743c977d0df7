/*
 * Turns one JSON message into a request by a chain of tests, where the first that fails ends the
 * read with its reason. A result keeps its default kind, kRefused, until the tests for its type
 * have passed.
 */
#include "gui/app/preview-renderer-message.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr uint64_t kLargestId = 4294967295u;

PreviewRendererMessage Refused(const char* problem) {
  PreviewRendererMessage read;
  read.problem = problem;
  return read;
}

}  // namespace

PreviewRendererMessage ReadPreviewRendererMessage(const Json::Value& message) {
  if (!message.isObject()) return Refused("not a JSON object");
  const Json::Value& type = message["type"];
  if (!type.isString()) return Refused("no text \"type\"");
  PreviewRendererMessage read;
  if (type.asString() == "unregister_webcam") {
    read.kind = PreviewRendererMessage::Kind::kUnregister;
    return read;
  }
  if (type.asString() != "register_webcam") return Refused("unknown \"type\"");
  if (!message.isMember("id")) return Refused("member \"id\" is missing");
  const Json::Value& id = message["id"];
  uint64_t number = 0;
  // JsonCpp keeps signed, unsigned and real numbers apart, so each is brought to uint64_t in its
  // own way; null, text and booleans fall to the default.
  switch (id.type()) {
    case Json::intValue:
      if (id.asLargestInt() < 0) return Refused("member \"id\" is negative");
      number = static_cast<uint64_t>(id.asLargestInt());
      break;
    case Json::uintValue:
      number = id.asLargestUInt();
      break;
    case Json::realValue: {
      const double real = id.asDouble();
      if (real < 0) return Refused("member \"id\" is negative");
      // Negated so that NaN, for which the comparison is false, is refused too. The bound is
      // 4294967296: 4294967295.9 passes and is cut to 4294967295.
      if (!(real < static_cast<double>(kLargestId) + 1)) return Refused("member \"id\" is too big");
      number = static_cast<uint64_t>(std::trunc(real));
      break;
    }
    default:
      return Refused("member \"id\" is not a number");
  }
  if (number > kLargestId) return Refused("member \"id\" is too big");
  read.kind = PreviewRendererMessage::Kind::kRegister;
  read.id = std::to_string(number);
  return read;
}
