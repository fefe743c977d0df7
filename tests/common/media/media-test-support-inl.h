/*
 * Runs the Qt event loop in short slices until a condition holds or time is up; a template, so
 * media-test-support.h includes it.
 */
#pragma once

#include <chrono>

#include <QEventLoop>

namespace mediatest {

template <typename Condition>
bool ProcessUntil(Condition&& condition, int deadline_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  while (!condition()) {
    // Asks once more, in case the condition came true just before the deadline.
    if (std::chrono::steady_clock::now() >= end) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace mediatest
