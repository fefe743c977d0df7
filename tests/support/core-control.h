#pragma once

// The core stand-in's control pipe, how a test steers build/bin/velnor-core.

#include <json/value.h>

namespace testsupport {

inline constexpr const char kCoreControlPipe[] = "Velnor_CoreStandin_Control_CP";

// One control command and the stand-in's answer; null when it could not be sent or answered.
Json::Value CoreControl(const Json::Value& command);
// {"type": type}
Json::Value CoreCommand(const char* type);

}  // namespace testsupport
