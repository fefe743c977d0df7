#include "common/foundation/log-forwarder.h"

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"

namespace {

// Statements made while the forwarder connects (the runtime folder's own checks) are dropped:
// they would re-enter the forwarder's creation.
thread_local bool t_creatingForwarder = false;

}  // namespace

void ForwardLogStatement(int severity, const std::string& text) {
  if (t_creatingForwarder) return;
  LogForwarder* forwarder = LogForwarder::Instance();
  if (severity < forwarder->Threshold()) return;
  Json::Value record(Json::objectValue);
  record["type"] = "log";
  record["msg"] = text;
  record["severity"] = severity;
  forwarder->Send(record);
}

LogForwarder* LogForwarder::Instance() {
  // Never destroyed: statements may end during static destruction.
  static LogForwarder* const instance = new LogForwarder();
  return instance;
}

LogForwarder::LogForwarder() : client_(std::make_unique<IPCClient>(false)) {
  // One attempt only: a process that starts before the log pipe exists forwards nothing.
  t_creatingForwarder = true;
  client_->Connect(kLogPipe, false);
  t_creatingForwarder = false;
}

LogForwarder::~LogForwarder() = default;

void LogForwarder::SetSeverity(const std::string& word) {
  threshold_.store(SeverityFromWord(word), std::memory_order_release);
}

bool LogForwarder::Send(const Json::Value& record) {
  std::lock_guard<std::mutex> lock(writeLock_);
  if (!client_ || !client_->IsConnected()) return false;
  return client_->WriteJsonMessage(record);
}

void LogForwarder::Close() {
  std::lock_guard<std::mutex> lock(writeLock_);
  if (!client_) return;
  client_->Disconnect();
  client_.reset();
}
