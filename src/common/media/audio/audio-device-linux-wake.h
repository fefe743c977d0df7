#pragma once

// The wake-ups of one streaming thread: eventfds for the stream's callback, the shutdown, the
// confirmed start and the thread's end, and a timerfd for loopback capture.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

struct AudioDeviceLinuxWake {
  int event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  int shutdown = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int started = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int ended = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  ~AudioDeviceLinuxWake() {
    for (int fd : {event, timer, shutdown, started, ended})
      if (fd >= 0) close(fd);
  }

  static void Set(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
  }
  static void Reset(int fd) {
    uint64_t value = 0;
    [[maybe_unused]] ssize_t got = read(fd, &value, sizeof value);
  }
  // Waits for `fd` to become readable; true when it did within `milliseconds`.
  static bool WaitFor(int fd, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, milliseconds) == 1;
  }
};
