#pragma once

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"

// Failures name the status instead of a number.
inline void PrintTo(PipeRequestStatus status, std::ostream* out) {
  *out << PipeRequestStatusText(status);
}

namespace ipctest {

// A JSON server for the tests: "echo" is answered with the message itself, "close" ends the
// connection without an answer, "quit" raises a flag, anything else is taken silently.
class EchoServer : public IPCServer {
 public:
  ~EchoServer() override { Stop(); }

  bool HandleConnectionMessage(PipeHandle client) override {
    ++entered;  // under the server mutex unless unlocked
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    ++handled;
    const std::string type = message.get("type", "").asString();
    if (type == "close") return false;
    if (type == "quit") quit = true;
    if (type == "echo") return WriteJsonMessage(client, message);
    return true;
  }
  void OnClientDisconnected() override { ++disconnected; }
  void Limit(int32_t maximum) { SetMaximumLength(maximum); }
  static constexpr int32_t kJsonLimit = kJsonMaximumLength;

  std::atomic<int> entered{0};
  std::atomic<int> handled{0};
  std::atomic<int> disconnected{0};
  std::atomic<bool> quit{false};
};

inline sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// A plain socket client, as a peer written by others would be; -1 on failure.
inline int ConnectRaw(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = Address(path);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A plain listening socket; -1 on failure.
inline int ListenRaw(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = Address(path);
  if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                  listen(fd, 16) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

// Everything the peer sends until it closes.
inline std::string ReceiveToEnd(int fd) {
  std::string bytes;
  char chunk[65536];
  ssize_t got;
  while ((got = recv(fd, chunk, sizeof(chunk), 0)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}

// Length field as it travels: 4 bytes, little-endian.
inline std::string LengthField(int32_t length) {
  const uint32_t value = static_cast<uint32_t>(length);
  return std::string{static_cast<char>(value), static_cast<char>(value >> 8),
                     static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
}

// Threads of this process whose kernel name is `name`.
inline int ThreadsNamed(const std::string& name) {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  closedir(tasks);
  return count;
}

}  // namespace ipctest
