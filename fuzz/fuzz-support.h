#pragma once

// What the harnesses share: one frame handed to a server's handler through a real socket pair,
// as a client sends it, and a private folder for what they write.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/foundation/pipe-frame.h"

namespace fuzz {

// Larger inputs are cut: a frame must fit in the socket's buffer, as nothing reads the other
// end while the handler runs.
inline constexpr std::size_t kMaximumFrame = 64 * 1024;

// Writes one frame of `data` and runs `handle(serverEnd)` on it once; whatever the handler
// answers is read and dropped. The pair is new for each input, so that a refused frame left
// half read does not shift the next one.
template <typename Handle>
bool FeedFrame(const std::uint8_t* data, std::size_t size, Handle handle) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  const int buffer = 1 << 20;
  setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  if (size > kMaximumFrame) size = kMaximumFrame;
  bool handled = false;
  if (WritePipeFrame(ends[0], data, static_cast<int32_t>(size))) {
    // The client is done writing: a handler that reads on finds the end, not a wait.
    shutdown(ends[0], SHUT_WR);
    handled = handle(ends[1]);
  }
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  char sink[4096];
  while (read(ends[0], sink, sizeof sink) > 0) {
  }
  close(ends[0]);
  close(ends[1]);
  return handled;
}

// A private folder of the process's own, made once; the user's runtime, data, configuration
// and cache folders point there, so that nothing a harness writes lands elsewhere.
inline const char* PrivateFolder() {
  static const char* folder = [] {
    // Below $TMPDIR when set (scripts/fuzz-smoke removes its own afterwards).
    static std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                              "/velnor-fuzz-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) std::abort();
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "HOME"}) {
      setenv(name, path.c_str(), 1);
    }
    return path.c_str();
  }();
  return folder;
}

}  // namespace fuzz
