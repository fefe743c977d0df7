#pragma once

// What the key-latency benchmarks share: the times at which a listener saw each key press, the
// bare XInput2 client they are measured against, the active window set as a window manager
// would, and percentiles.

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace rawkeys {

using Clock = std::chrono::steady_clock;

struct Seen {
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  size_t Count();
  void Add();
};

// Raw key presses on the root of `display`, nothing else, until *stop; *ready once selected.
void BareClient(const std::string& display, Seen* seen, std::atomic<bool>* ready,
                std::atomic<bool>* stop);

// _NET_ACTIVE_WINDOW on the root, as a window manager sets it.
void SetActiveWindow(xcb_connection_t* connection, uint32_t window);

}  // namespace rawkeys
