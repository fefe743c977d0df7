#include "common/foundation/log-forwarder.h"

#include <cstring>

#include "common/foundation/ipc-client.h"
#include "common/foundation/local-log-file.h"
#include "common/foundation/pipe-names.h"

namespace {

// The local log file keeps a week of starts.
constexpr int kLocalLogMaximumDays = 7;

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

void LogForwarder::KeepLocalLogFile(const std::string& folder, const std::string& prefix) {
  std::lock_guard<std::mutex> lock(writeLock_);
  if (closed_ || localFile_) return;
  localFolder_ = folder;
  localPrefix_ = prefix;
  localOpenTried_ = false;
  if (!client_ || !client_->IsConnected()) OpenLocalFileLocked();
}

std::string LogForwarder::LocalLogPath() const {
  std::lock_guard<std::mutex> lock(writeLock_);
  return localFile_ ? localFile_->Path() : std::string();
}

std::string LogForwarder::LocalLogProblem() const {
  std::lock_guard<std::mutex> lock(writeLock_);
  if (localFile_) {
    const int error = localFile_->Error();
    if (error == 0) return {};
    return "the log " + localFile_->Path() + " could not be written: " + std::strerror(error);
  }
  if (localOpenError_ == 0) return {};
  return "no log could be made in " + localFolder_ + ": " + std::strerror(localOpenError_);
}

bool LogForwarder::OpenLocalFileLocked() {
  if (localFile_) return true;
  // One attempt: a refused folder must not cost a directory walk per record.
  if (localFolder_.empty() || localOpenTried_) return false;
  localOpenTried_ = true;
  auto file = std::make_unique<LocalLogFile>();
  if (!file->Open(localFolder_, localPrefix_, kLocalLogMaximumDays)) {
    localOpenError_ = file->Error();
    return false;
  }
  localFile_ = std::move(file);
  return true;
}

bool LogForwarder::Send(const Json::Value& record) {
  std::lock_guard<std::mutex> lock(writeLock_);
  if (closed_) return false;
  if (client_ && client_->IsConnected()) {
    if (client_->WriteJsonMessage(record)) return true;
    // The pipe broke: the connection is not made again.
    client_->Disconnect();
  }
  if (!record.isObject() || !OpenLocalFileLocked()) return false;
  const Json::Value& severity = record["severity"];
  const Json::Value& text = record["msg"];
  return localFile_->WriteLine(severity.isInt() ? severity.asInt() : kLogInfo,
                               text.isString() ? text.asString() : std::string());
}

void LogForwarder::Close() {
  std::lock_guard<std::mutex> lock(writeLock_);
  closed_ = true;
  localFile_.reset();
  if (!client_) return;
  client_->Disconnect();
  client_.reset();
}
