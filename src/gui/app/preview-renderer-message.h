#pragma once

#include <string>

#include <json/value.h>

// What velnor-core asks on the preview renderer pipe, read from one message. Nothing in it
// throws: any JSON is either understood or refused.
struct PreviewRendererMessage {
  enum class Kind { kRegister, kUnregister, kRefused };
  Kind kind = Kind::kRefused;
  // kRegister: the camera id in decimal, 0 to 4294967295, no sign, no leading zeros.
  std::string id;
  // kRefused: why, for the log (never the member's value).
  std::string problem;
};

// "register_webcam" needs an "id" that is a number (not a boolean) from 0 to 4294967295; a
// real number is cut to its integer part. "unregister_webcam" reads nothing more. Anything
// else, and anything that is not an object, is refused.
PreviewRendererMessage ReadPreviewRendererMessage(const Json::Value& message);
