#include "gui/account/monitoring-state.h"

const char* MonitoringStateName(MonitoringState state) {
  switch (state) {
    case MonitoringState::kStart:
      return "start";
    case MonitoringState::kArmed:
      return "armed";
    case MonitoringState::kPinging:
      return "pinging";
    case MonitoringState::kDraining:
      return "draining";
    case MonitoringState::kIdle:
      return "idle";
    case MonitoringState::kStopping:
      return "stopping";
  }
  return "unknown";
}

bool MonitoringTransitionAllowed(MonitoringState from, MonitoringState to) {
  using S = MonitoringState;
  if (from == S::kStopping) return false;  // final
  if (to == S::kStopping) return true;
  switch (from) {
    case S::kStart:
    case S::kArmed:
    case S::kIdle:
      // StartTimer (at once or by the timer), StopTimer.
      return to == S::kArmed || to == S::kPinging || to == S::kIdle;
    case S::kPinging:
      // A newer ping, the cycle's end, StopTimer waiting for the cycle.
      return to == S::kPinging || to == S::kArmed || to == S::kDraining;
    case S::kDraining:
      // The cycle ended, or the wait gave up.
      return to == S::kIdle;
    case S::kStopping:
      return false;
  }
  return false;
}
