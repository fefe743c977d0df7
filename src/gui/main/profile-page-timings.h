#pragma once

#include <chrono>

// The profile page's delay: how long the spinner stays once the user data have arrived, so the
// page does not flicker. Tests shorten it before building the page; the program keeps the default.
struct ProfilePageTimings {
  std::chrono::milliseconds loadingDelay{1000};
};

const ProfilePageTimings& CurrentProfilePageTimings();
void SetProfilePageTimings(const ProfilePageTimings& timings);
