#pragma once

#include <deque>
#include <mutex>

#include <json/value.h>

#include "file-peer.h"
#include "service-pipe.h"

// kSessionPipe: the viewer's session commands ({"type":"session_command","command","payload"}).
// Each is recorded and answered {"status":"ok"}, the answer the sender waits for before its
// next command. The latest kKept are also kept for the control pipe.
class SessionPipe : public JsonPipeServer {
 public:
  static constexpr size_t kKept = 10000;

  explicit SessionPipe(StandinHost& host) : host_(host), files_(host) {}
  ~SessionPipe() override { Stop(); }

  bool HandleConnectionMessage(PipeHandle client) override;

  // {"commands":[...]} in arrival order; with "clear": true they are forgotten afterwards.
  Json::Value Received(const Json::Value& command);
  // "file_peer_serve" and "file_peer_fetch" (file-peer.h).
  Json::Value FilePeerControl(const Json::Value& command) { return files_.Control(command); }

 private:
  StandinHost& host_;
  std::mutex mutex_;
  std::deque<Json::Value> received_;
  FilePeer files_;
};
