#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "common/foundation/pipe-frame.h"

// The client side of one pipe connection; one thread uses it at a time.
class IPCClient {
 public:
  explicit IPCClient(bool verbose);
  ~IPCClient();
  IPCClient(const IPCClient&) = delete;
  IPCClient& operator=(const IPCClient&) = delete;

  // With retry, every failure is retried every 20 ms for up to 5 s. A connection already held
  // is closed first.
  bool Connect(const std::string& name, bool retry);
  // One attempt that never waits: a busy or absent pipe fails at once, for a caller whose
  // thread must not stall (the window's own).
  bool ConnectNow(const std::string& name);
  void Disconnect();
  bool IsConnected() const { return pipe_ != kInvalidPipeHandle; }
  // For waiting on a reply with poll(); kInvalidPipeHandle when not connected. Bytes already
  // read ahead (HasReadAhead) are not seen by a poll of it.
  PipeHandle Handle() const { return pipe_; }
  bool HasReadAhead() const { return reader_.HasStaged(); }
  // Reads on this connection fail after `timeout` without data (0: wait forever).
  bool SetReadTimeout(std::chrono::milliseconds timeout);

  bool WriteJsonMessage(const Json::Value& value);
  bool WriteMessage(const void* bytes, int32_t count);
  // On success the caller owns *buffer (new[]).
  bool ReadMessage(uint8_t** buffer, int32_t* length);
  bool ReadJsonMessage(Json::Value* value);
  // One message into the connection's own buffer, which is reused: *body stays valid until
  // the next read.
  bool ReadMessageView(const uint8_t** body, int32_t* length);

 private:
  bool Open(const std::string& name, bool retry, bool waitWhenBusy);
  bool CheckRead(const void* out, const int32_t* length, const char* what);
  PipeHandle pipe_ = kInvalidPipeHandle;
  PipeFrameReader reader_;
  PipeReadBuffer readBuffer_;
  bool verbose_;
  std::string label_ = "not connected";
};

// A core that stops answering must not freeze its caller: a reply waited for gives up after
// this long, like a failed read.
constexpr std::chrono::seconds kPipeReplyTimeout{30};

// How one request ended, so that a caller can tell a missing peer from a broken answer.
enum class PipeRequestStatus {
  kOk,
  kUnreachable,  // no connection within the retry window (or at the one attempt)
  kWriteFailed,  // connected, but the message did not leave whole
  kNoReply,      // the peer closed, failed or timed out before a reply arrived
  kBadReply,     // a reply arrived but is not a JSON object
};
// A few words for log lines: "ok", "unreachable", "write failed", "no reply", "bad reply".
const char* PipeRequestStatusText(PipeRequestStatus status);

// How SendPipeRequest goes about it; most callers want both, and pass nothing.
struct PipeRequestOptions {
  bool verbose = true;  // failures are logged
  bool retry = true;    // a pipe that is not there yet is waited for, within the retry window
};

// One request on a fresh connection: connect, write `message`, read one JSON reply into
// `reply` when given, disconnect. A reply that is not an object is still stored in `reply`.
PipeRequestStatus SendPipeRequest(const std::string& name, const Json::Value& message,
                                  Json::Value* reply, PipeRequestOptions options = {});
