#include "gui/main/profile-page-timings.h"

namespace {

// Main thread only, like the page that reads it.
ProfilePageTimings& Stored() {
  static ProfilePageTimings timings;
  return timings;
}

}  // namespace

const ProfilePageTimings& CurrentProfilePageTimings() { return Stored(); }

void SetProfilePageTimings(const ProfilePageTimings& timings) { Stored() = timings; }
