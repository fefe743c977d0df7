#pragma once

// A JSON pipe served in the test process in place of a peer (velnor-core's Service or Log pipe,
// velnor-gui's Application pipe, velnor-updater's pipe ...): records every message in arrival
// order and answers by a table of message type -> reply.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/foundation/ipc-server.h"

namespace testsupport {

// What the pipe does with a message of one type.
struct PipeReply {
  enum class Kind {
    kNone,   // answers nothing and keeps reading the connection
    kJson,   // writes `json`
    kBytes,  // writes `bytes` as the body of one frame (e.g. text that is not JSON)
    kClose,  // closes the connection without a word
    kHold,   // answers nothing and holds the connection until the peer closes it
  };
  Kind kind = Kind::kNone;
  Json::Value json;
  std::string bytes;

  static PipeReply None() { return {}; }
  static PipeReply Json(const Json::Value& value) { return {Kind::kJson, value, {}}; }
  static PipeReply Bytes(const std::string& body) { return {Kind::kBytes, {}, body}; }
  static PipeReply Close() { return {Kind::kClose, {}, {}}; }
  static PipeReply Hold() { return {Kind::kHold, {}, {}}; }
};

// {"status": status}, the answer of most of velnor-core's commands.
Json::Value StatusReply(const std::string& status);

// The "type" member of a message, or "" when it has none.
std::string TypeOf(const Json::Value& message);

class RecordingPipe : public IPCServer {
 public:
  // `name` is one of pipe-names.h.
  explicit RecordingPipe(std::string name);
  ~RecordingPipe() override;

  // Listens at user level; `unlocked` also admits peers of other users.
  void Serve(bool unlocked = false);
  void Serve(const IPCServerOptions& options);

  void SetReply(const std::string& type, const PipeReply& reply);
  void SetReply(const std::string& type, const Json::Value& reply) {
    SetReply(type, PipeReply::Json(reply));
  }
  // The reply of every type without one of its own (None unless set).
  void SetDefaultReply(const PipeReply& reply);
  // After a message of `type`, the socket file goes: later connections find nobody.
  void VanishAfter(const std::string& type);
  // Runs on the connection's thread for every message, after it was recorded.
  void OnMessage(std::function<void(const Json::Value&)> observer);
  // Replies by message instead of by the table: gets each message and its number in arrival
  // order (from 1), on the connection's thread after the message was recorded; it may block,
  // keeping the sender waiting for its answer.
  using Replier = std::function<PipeReply(const Json::Value& message, std::size_t number)>;
  void SetReplier(Replier replier);

  // Every message so far, in arrival order; a message is recorded before its reply is written.
  std::vector<Json::Value> Received() const;
  std::vector<std::string> Types() const;
  std::vector<Json::Value> OfType(const std::string& type) const;
  // How many times exactly `message` arrived.
  std::size_t CountOf(const Json::Value& message) const;
  void Clear();

  // Waits until `count` messages in all have arrived.
  bool WaitForCount(std::size_t count,
                    std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
  // Waits until `count` messages of `type` have arrived.
  bool WaitForCount(const std::string& type, std::size_t count,
                    std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
  // Waits until a message of `type` has arrived; gives the first one.
  std::optional<Json::Value> WaitForType(
      const std::string& type, std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
  // Waits until `count` messages have been answered (or closed on) as the table says.
  bool WaitForHandled(std::size_t count,
                      std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
  // Waits until `condition` holds for the messages so far.
  bool WaitUntil(const std::function<bool(const std::vector<Json::Value>&)>& condition,
                 std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;

  // Connections that have ended so far.
  int Disconnects() const { return disconnects_; }

  bool HandleConnectionMessage(PipeHandle client) override;
  void OnClientDisconnected() override { ++disconnects_; }

 private:
  // The message's number in arrival order.
  std::size_t Record(const Json::Value& message);

  const std::string name_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, PipeReply> replies_;
  PipeReply defaultReply_;
  std::string vanishAfter_;
  std::function<void(const Json::Value&)> observer_;
  Replier replier_;
  std::vector<Json::Value> received_;
  std::size_t handled_ = 0;
  std::atomic<int> disconnects_{0};
};

}  // namespace testsupport
