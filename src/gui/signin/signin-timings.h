#pragma once

#include <chrono>

// The delays of the connection window: how long an action's loading text stays before the action
// leaves, and how often the account validation page asks whether the account is valid. Tests
// shorten them before building the window; the program keeps the defaults.
struct SignInTimings {
  std::chrono::milliseconds loadingDelay{1000};
  std::chrono::milliseconds validationPoll{10000};
};

const SignInTimings& CurrentSignInTimings();
void SetSignInTimings(const SignInTimings& timings);
