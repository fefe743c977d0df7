#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Runs the main thread's Qt event loop until `condition` holds or `deadline` passes; returns the
// condition's last value.
bool ProcessEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds deadline = std::chrono::seconds(15));

}  // namespace testsupport
