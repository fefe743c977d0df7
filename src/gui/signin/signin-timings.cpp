#include "gui/signin/signin-timings.h"

namespace {

// Main thread only, like every widget that reads it.
SignInTimings& Stored() {
  static SignInTimings timings;
  return timings;
}

}  // namespace

const SignInTimings& CurrentSignInTimings() { return Stored(); }

void SetSignInTimings(const SignInTimings& timings) { Stored() = timings; }
