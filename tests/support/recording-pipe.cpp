/*
 * Serves one message per call on a connection's thread: read it, pick the reply, record it, answer
 * it, count it. Test threads configure the replies and wait on one condition variable, and a
 * single mutex guards what the two sides share, so replies can change while the pipe serves.
 * Waiters are woken twice per message, once when it is recorded and again when its handling has
 * ended. The observer and the replier run without the mutex, whereas wait conditions run with it
 * held.
 */
#include "support/recording-pipe.h"

#include <unistd.h>
#include <algorithm>

#include "common/foundation/runtime-places.h"

namespace testsupport {

Json::Value StatusReply(const std::string& status) {
  Json::Value reply(Json::objectValue);
  reply["status"] = status;
  return reply;
}

std::string TypeOf(const Json::Value& message) {
  // The object check comes first because looking up a key in a JSON array or string is an error in
  // JsonCpp.
  return message.isObject() && message["type"].isString() ? message["type"].asString() : "";
}

RecordingPipe::RecordingPipe(std::string name) : name_(std::move(name)) {
  SetMaximumLength(kJsonMaximumLength);
}

// Stopping has to begin here, while the mutex, the replies and this class's override of
// HandleConnectionMessage still exist; by the base destructor they are gone.
RecordingPipe::~RecordingPipe() { Stop(); }

void RecordingPipe::Serve(bool unlocked) { Start(name_, {.unlocked = unlocked}); }

void RecordingPipe::Serve(const IPCServerOptions& options) {
  Start(name_, options);
}

void RecordingPipe::SetReply(const std::string& type, const PipeReply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[type] = reply;
}

void RecordingPipe::SetDefaultReply(const PipeReply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultReply_ = reply;
}

void RecordingPipe::VanishAfter(const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  vanishAfter_ = type;
}

void RecordingPipe::OnMessage(std::function<void(const Json::Value&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

void RecordingPipe::SetReplier(Replier replier) {
  std::lock_guard<std::mutex> lock(mutex_);
  replier_ = std::move(replier);
}

std::vector<Json::Value> RecordingPipe::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<std::string> RecordingPipe::Types() const {
  std::vector<std::string> types;
  for (const auto& message : Received()) types.push_back(TypeOf(message));
  return types;
}

std::vector<Json::Value> RecordingPipe::OfType(const std::string& type) const {
  std::vector<Json::Value> out;
  // Received returns a copy, so the loop runs without the mutex and leaves out messages that
  // arrive meanwhile.
  for (const auto& message : Received()) {
    if (TypeOf(message) == type) out.push_back(message);
  }
  return out;
}

std::size_t RecordingPipe::CountOf(const Json::Value& message) const {
  const std::vector<Json::Value> received = Received();
  return static_cast<std::size_t>(std::count(received.begin(), received.end(), message));
}

// Later waits count from zero again, and so do the numbers given to a replier, which come from the
// size of received_. Replies, observer and replier stay set.
void RecordingPipe::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
  handled_ = 0;
}

bool RecordingPipe::WaitForHandled(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, deadline, [&] { return handled_ >= count; });
}

bool RecordingPipe::WaitUntil(
    const std::function<bool(const std::vector<Json::Value>&)>& condition,
    std::chrono::milliseconds deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition runs with mutex_ held, so it must look only at its argument: calling Received or
  // another locking method from it would deadlock. A condition that already holds returns at once.
  return arrived_.wait_for(lock, deadline, [&] { return condition(received_); });
}

bool RecordingPipe::WaitForCount(std::size_t count, std::chrono::milliseconds deadline) const {
  return WaitUntil([&](const auto& received) { return received.size() >= count; }, deadline);
}

bool RecordingPipe::WaitForCount(const std::string& type, std::size_t count,
                                 std::chrono::milliseconds deadline) const {
  const auto ofType = [&](const Json::Value& message) { return TypeOf(message) == type; };
  return WaitUntil(
      [&](const auto& received) {
        return std::count_if(received.begin(), received.end(), ofType) >=
               static_cast<std::ptrdiff_t>(count);
      },
      deadline);
}

std::optional<Json::Value> RecordingPipe::WaitForType(const std::string& type,
                                                      std::chrono::milliseconds deadline) const {
  std::optional<Json::Value> found;
  // The result can be ignored, because found is set exactly when the condition returns true.
  WaitUntil(
      [&](const auto& received) {
        for (const auto& message : received) {
          if (TypeOf(message) == type) {
            found = message;
            return true;
          }
        }
        return false;
      },
      deadline);
  return found;
}

std::size_t RecordingPipe::Record(const Json::Value& message) {
  std::function<void(const Json::Value&)> observer;
  std::size_t number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(message);
    // Taken under the same lock as the push, so messages arriving on two connections at once get
    // different numbers.
    number = received_.size();
    observer = observer_;
  }
  arrived_.notify_all();
  // Called on a copy after the lock is released, so the observer may itself call Received or the
  // setters.
  if (observer) observer(message);
  return number;
}

bool RecordingPipe::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;
  const std::string type = TypeOf(message);
  PipeReply reply;
  Replier replier;
  bool vanish = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = replies_.find(type);
    // A type without an entry of its own, including "" for an untyped message, falls back to the
    // default reply.
    reply = it != replies_.end() ? it->second : defaultReply_;
    replier = replier_;
    vanish = !vanishAfter_.empty() && vanishAfter_ == type;
  }
  // Removes only the socket's name: this connection stays open and the message is still answered.
  // Done before recording, so a test that sees the message can rely on the name being gone.
  if (vanish) unlink(PipePath(name_).c_str());
  // Recorded before the reply goes out: an asker that has its answer finds its message here.
  const std::size_t number = Record(message);
  if (replier) reply = replier(message, number);
  bool keepOpen = true;
  switch (reply.kind) {
    case PipeReply::Kind::kNone:
      break;
    case PipeReply::Kind::kJson:
      keepOpen = WriteJsonMessage(client, reply.json);
      break;
    case PipeReply::Kind::kBytes:
      keepOpen = WriteMessage(client, reply.bytes.data(), static_cast<int32_t>(reply.bytes.size()));
      break;
    case PipeReply::Kind::kClose:
      keepOpen = false;
      break;
    case PipeReply::Kind::kHold: {
      Json::Value ignored;
      // Messages read while holding are dropped unrecorded, and this one counts as handled only
      // after the peer has closed.
      while (ReadJsonMessage(client, &ignored)) {
      }
      keepOpen = false;
      break;
    }
  }
  {
    // Counted after the reply attempt, even when the write failed. Taking the mutex keeps a waiter
    // from missing the change between its check and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    ++handled_;
  }
  arrived_.notify_all();
  return keepOpen;
}

}  // namespace testsupport
