#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Polls `condition` until it holds or `deadline` has passed; returns its last value.
template <typename Condition>
bool WaitFor(Condition&& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10),
             std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace testsupport
