#pragma once

// Where connection monitoring stands. The ping timer, the first-ping flag and the
// vertx-connected flag sit beside it.
enum class MonitoringState {
  kStart,     // monitoring on, no ping yet: the first StartTimer pings at once
  kArmed,     // monitoring on, no ping in flight; the ping timer may run
  kPinging,   // monitoring on, a ping (or its follow-up request) in flight
  kDraining,  // monitoring stopped while a ping was in flight: what follows waits for its end
  kIdle,      // monitoring off
  kStopping,  // the client quits: nothing more is sent
};

const char* MonitoringStateName(MonitoringState state);
// Whether monitoring may go from `from` to `to`.
bool MonitoringTransitionAllowed(MonitoringState from, MonitoringState to);
