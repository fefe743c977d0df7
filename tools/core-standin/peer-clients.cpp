/*
 * Carries answers to join requests to the clients of the users they are meant for, one at a time
 * on a thread of its own. Control ties a user id to a socket path; OnContactMessage picks out the
 * two kinds of answer, wraps each and queues it with the path known at that moment. Run takes them
 * off the queue in order, and Deliver writes each on a new connection and records the outcome.
 * mutex_ guards the map, the queue and the stop flag, and is not held during socket work.
 */
#include "peer-clients.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "replies.h"

namespace {

std::string Text(const Json::Value& object, const char* name) {
  return object.isObject() && object[name].isString() ? object[name].asString() : std::string();
}

// The answers that go to the user named by "uid".
bool AddressedToUid(const std::string& action) {
  return action == "join_session_request_accepted" ||
         action == "join_session_request_not_accepted";
}

// One message on a fresh connection, then the peer's side drained.
bool WriteOnce(const std::string& path, const Json::Value& message) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy takes size() + 1 bytes, so the path must leave room for its closing zero; one that
  // exactly fills sun_path is refused.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return false;
  }
  const bool ok = WritePipeJsonFrame(fd, message);
  // Closing only the sending half tells the peer that nothing more follows, while its answer can
  // still be read. The two seconds bound each read, not the whole drain.
  shutdown(fd, SHUT_WR);
  timeval limit{};
  limit.tv_sec = 2;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  char rest[256];
  while (read(fd, rest, sizeof(rest)) > 0) {
  }
  close(fd);
  return ok;
}

}  // namespace

// The thread runs from construction on; thread_ is declared last in the class so that the members
// Run uses exist before it starts.
PeerClients::PeerClients(Record record)
    : record_(std::move(record)), thread_(&PeerClients::Run, this) {}

PeerClients::~PeerClients() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so Run cannot miss it between testing its condition and falling asleep.
    // A delivery under way is finished; those still queued are dropped unrecorded.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

Json::Value PeerClients::Control(const Json::Value& command) {
  const std::string uid = Text(command, "uid");
  const std::string dir = Text(command, "runtime_dir");
  if (uid.empty() || dir.empty() || dir.front() != '/') {
    return ErrorReply("\"uid\" must be a user id, \"runtime_dir\" an absolute folder");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A later command for the same user replaces the path, but answers already queued keep the old
  // one.
  pipes_[uid] = dir + "/" + kApplicationPipe;
  return OkReply();
}

void PeerClients::OnContactMessage(const Json::Value& data) {
  const std::string action = Text(data, "action");
  if (!AddressedToUid(action)) return;
  Delivery delivery;
  delivery.uid = Text(data, "uid");
  Json::Value input = data;
  input["status"] = "ok";
  delivery.message["type"] = "message_contact";
  delivery.message["data"]["input"] = input;
  delivery.message["data"]["output"] = Json::Value(Json::objectValue);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pipes_.find(delivery.uid);
    // Without a match the path stays empty and the answer is queued all the same, so that its drop
    // is recorded in turn.
    if (found != pipes_.end()) delivery.path = found->second;
    queue_.push_back(std::move(delivery));
  }
  wake_.notify_all();
}

void PeerClients::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Delivery next = queue_.front();
    queue_.pop_front();
    // Released for the delivery, so a slow peer does not hold up Control or OnContactMessage.
    lock.unlock();
    Deliver(next);
    lock.lock();
  }
}

void PeerClients::Deliver(const Delivery& delivery) {
  const std::string action = Text(delivery.message["data"]["input"], "action");
  bool delivered = false;
  if (delivery.path.empty()) {
    VLOG(kLogWarning) << "peer: no client of user \"" << delivery.uid << "\", " << action
                      << " dropped";
  } else {
    delivered = WriteOnce(delivery.path, delivery.message);
    if (!delivered) {
      VLOG(kLogWarning) << "peer: the client of user \"" << delivery.uid << "\" did not take "
                        << action;
    }
  }
  Json::Value line(Json::objectValue);
  line["type"] = "peer_delivery";
  line["uid"] = delivery.uid;
  line["action"] = action;
  line["delivered"] = delivered;
  record_(line);
}
