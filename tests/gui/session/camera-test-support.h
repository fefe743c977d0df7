#pragma once

// What the session hubs' camera tests share: the application, and the core stand-in (its
// cameras and renderer-pipe messages) as the core's side.

#include <chrono>

#include "support/core-standin.h"
#include "support/widget-app.h"

namespace sessiontest {

inline constexpr auto kDeadline = std::chrono::seconds(30);

using testsupport::App;

}  // namespace sessiontest
