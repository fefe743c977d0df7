#pragma once

// A stand-in for velnor-core's end of a frame pipe: every request it reads is answered with the
// body last set, so a harness feeds the core's replies to the interface's real pipe client.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/foundation/ipc-server.h"

namespace fuzz {

class ReplyServer : public IPCServer {
 public:
  explicit ReplyServer(const std::string& name) { Start(name, {}); }
  ~ReplyServer() override { Stop(); }

  void SetReply(const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_.assign(bytes, bytes + size);
  }

  bool HandleConnectionMessage(PipeHandle client) override {
    uint8_t* request = nullptr;
    int32_t length = 0;
    if (!ReadMessage(client, &request, &length)) return false;
    delete[] request;
    std::vector<uint8_t> reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reply = reply_;
    }
    return WriteMessage(client, reply.data(), static_cast<int32_t>(reply.size()));
  }

 private:
  std::mutex mutex_;
  std::vector<uint8_t> reply_;
};

}  // namespace fuzz
