#include "common/foundation/log-message.h"

#include "common/foundation/ipc-client.h"

namespace {

constexpr const char* kLogPipe = "Velnor_Log_CP";

std::atomic<LogSink> g_sink{nullptr};

// Statements made while the forwarder connects (the runtime folder's own checks) are dropped:
// they would re-enter the forwarder's creation.
thread_local bool t_creatingForwarder = false;

}  // namespace

void SetLogSink(LogSink sink) {
  g_sink.store(sink, std::memory_order_release);
}

int SeverityFromWord(const std::string& word) {
  static const char* const kWords[] = {"sensitive", "verbose", "info", "warning", "error", "none"};
  for (int i = 0; i <= kLogNone; ++i) {
    if (word == kWords[i]) return i;
  }
  return kLogInfo;
}

LogMessage::LogMessage(int severity) : severity_(severity) {}

std::ostream& LogMessage::Stream() {
  text_ << std::boolalpha;
  return text_;
}

LogMessage::~LogMessage() {
  // Logging never throws into the caller: a record that cannot be built is dropped.
  try {
    if (LogSink sink = g_sink.load(std::memory_order_acquire)) {
      sink(severity_, text_.str());
      return;
    }
    if (t_creatingForwarder) return;
    LogForwarder* forwarder = LogForwarder::Instance();
    if (severity_ < forwarder->Threshold()) return;
    Json::Value record(Json::objectValue);
    record["type"] = "log";
    record["msg"] = text_.str();
    record["severity"] = severity_;
    forwarder->Send(record);
  } catch (...) {
  }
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
