/*
 * Connects to a named pipe, here a Unix stream socket, and exchanges framed messages over it. Open
 * does the work of both connect methods: it tries, waits out a busy pipe if allowed, checks which
 * user serves it, and only then stores the descriptor that reads and writes use. Reads pass
 * through one reader and, for views and JSON, one reused buffer, so a body must be used before the
 * next read. SendPipeRequest runs the whole sequence on a client of its own and reports the step
 * that failed.
 */
#include "common/foundation/ipc-client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/foundation/log-message.h"
#include "common/foundation/runtime-places.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window is checked between attempts only, so the last round may end somewhat after 5 s.
constexpr auto kRetryWindow = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
// A busy pipe is tried again about every 10 ms within these 100 ms, so roughly ten times, before
// Open's own loop decides.
constexpr auto kBusyWait = std::chrono::milliseconds(100);
constexpr auto kBusyPoll = std::chrono::milliseconds(10);

// One connection attempt; -1 with errno set on failure. The attempt never blocks: a listener
// whose queue is full answers EAGAIN, which counts as a busy pipe.
int TryConnect(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // close() may change errno, and the callers tell a busy pipe from other failures by it.
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  // Only the connecting is non-blocking. Later reads must block, or they would fail whenever no
  // data is there yet, and the time-out of SetReadTimeout would have no effect.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The server must be ourselves or root: a pipe name taken by another user is not our peer.
bool ServerTrusted(int fd, uid_t* uid) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  // The kernel supplies these credentials, so they do not depend on anything the server sends.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  *uid = peer.uid;
  return peer.uid == 0 || peer.uid == geteuid();
}

// ECONNREFUSED means the socket file exists but nobody listens on it, as while a server starts. A
// missing file (ENOENT) does not count as busy; only Open's retry covers it.
bool IsBusy(int error) { return error == ECONNREFUSED || error == EAGAIN; }

// Waits up to `wait` for a busy pipe to take a connection; the connection or -1.
int WaitForPipe(const sockaddr_un& address, Clock::duration wait) {
  const auto end = Clock::now() + wait;
  while (Clock::now() < end) {
    // Sleeps first, because the caller's own attempt has just failed.
    std::this_thread::sleep_for(kBusyPoll);
    int fd = TryConnect(address);
    if (fd >= 0) return fd;
    // Any other error, such as the socket file vanishing, ends the wait early; Open then decides
    // whether to go on.
    if (!IsBusy(errno)) return -1;
  }
  return -1;
}

}  // namespace

IPCClient::IPCClient(bool verbose) : verbose_(verbose) {}

IPCClient::~IPCClient() { Disconnect(); }

// Even without retry, a busy pipe is given about 100 ms here; only ConnectNow skips that wait.
bool IPCClient::Connect(const std::string& name, bool retry) { return Open(name, retry, true); }

bool IPCClient::ConnectNow(const std::string& name) { return Open(name, false, false); }

// Each round makes one attempt, perhaps a busy wait, then the check of the server's user. A round
// without a connection is repeated only with retry.
bool IPCClient::Open(const std::string& name, bool retry, bool waitWhenBusy) {
  // A connection still held would be lost here, its server end left waiting for ever.
  Disconnect();
  label_ = name;
  const auto start = Clock::now();
  // Logs why when the name or folder is unusable.
  const std::string path = ClientPipePath(name);
  if (path.empty()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero, so one that fills sun_path exactly is refused too.
  // The copy below includes that zero.
  if (path.size() >= sizeof(address.sun_path)) {
    if (verbose_) VLOG(kLogError) << label_ << " IPCClient connect failed, path too long: " << path;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  while (true) {
    int fd = TryConnect(address);
    // errno says something only after a failed attempt, hence the test of fd first.
    if (fd < 0 && IsBusy(errno) && !waitWhenBusy) {
      if (verbose_) VLOG(kLogVerbose) << label_ << " IPCClient connect failed, pipe is busy";
      return false;
    }
    if (fd < 0 && IsBusy(errno)) {
      if (verbose_) VLOG(kLogVerbose) << label_ << " IPCClient waiting, pipe is busy";
      fd = WaitForPipe(address, kBusyWait);
      if (fd < 0 && verbose_) {
        VLOG(kLogVerbose) << label_ << " IPCClient waiting is over, retrying to connect";
      }
    }
    uid_t owner = 0;
    // A wrong owner ends the call at once, even with retry.
    if (fd >= 0 && !ServerTrusted(fd, &owner)) {
      close(fd);
      if (verbose_) {
        VLOG(kLogError) << label_ << " IPCClient connect refused, the pipe is served by uid "
                        << owner;
      }
      return false;
    }
    if (fd >= 0) {
      pipe_ = fd;
      // Bytes staged from an earlier connection must not be taken for the start of this one's
      // first frame.
      reader_.Reset();
      return true;
    }
    if (!retry || Clock::now() - start >= kRetryWindow) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

void IPCClient::Disconnect() {
  // Makes repeated calls harmless; Open, SendPipeRequest and the destructor all call this without
  // checking.
  if (pipe_ == kInvalidPipeHandle) return;
  if (close(pipe_) != 0) {
    label_ = "disconnected";
    if (verbose_) VLOG(kLogError) << label_ << " IPCClient send message: failed.";
  }
  // Cleared even when close() reports an error: Linux has released the descriptor by then, and
  // closing the number again could hit a file opened since.
  pipe_ = kInvalidPipeHandle;
  reader_.Reset();
}

bool IPCClient::WriteJsonMessage(const Json::Value& value) {
  if (pipe_ == kInvalidPipeHandle) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient write json message failed, invalid handle value";
    }
    return false;
  }
  return WritePipeJsonFrame(pipe_, value);
}

bool IPCClient::WriteMessage(const void* bytes, int32_t count) {
  if (pipe_ == kInvalidPipeHandle) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient write message failed, invalid handle value";
    }
    return false;
  }
  if (!bytes) {
    if (verbose_) VLOG(kLogError) << label_ << " IPCClient write message failed, message is null";
    return false;
  }
  // A count of 0 passes, but bytes must not be null even then.
  if (count < 0) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient write message failed, message size is negative";
    }
    return false;
  }
  return WritePipeFrame(pipe_, bytes, count);
}

// The checks shared by ReadMessage and ReadMessageView. The out pointer is only compared with
// null, so pointers of different types can be passed; what names the operation in the log.
bool IPCClient::CheckRead(const void* out, const int32_t* length, const char* what) {
  if (pipe_ == kInvalidPipeHandle) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient " << what << " failed, invalid handle value";
    }
    return false;
  }
  if (!out) {
    if (verbose_) VLOG(kLogError) << label_ << " IPCClient " << what << " failed, message is null";
    return false;
  }
  if (!length) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient " << what << " failed, message size is null";
    }
    return false;
  }
  return true;
}

bool IPCClient::ReadMessage(uint8_t** buffer, int32_t* length) {
  if (!CheckRead(buffer, length, "read message")) return false;
  int32_t announced = 0;
  PipeReadResult result = reader_.Read(pipe_, 0, buffer, length, &announced);
  // Only a failed allocation is logged here; other failures just return false, and ReadJsonMessage
  // adds a line of its own.
  if (result == PipeReadResult::kNoMemory && verbose_) {
    VLOG(kLogError) << label_ << " IPCClient read message failed, " << announced
                    << " bytes cannot be allocated";
  }
  return result == PipeReadResult::kOk;
}

bool IPCClient::ReadMessageView(const uint8_t** body, int32_t* length) {
  if (!CheckRead(body, length, "read message")) return false;
  int32_t announced = 0;
  // The body lands in readBuffer_, overwriting the previous message. On failure *body becomes
  // null, so that the old content cannot pass for a new message.
  PipeReadResult result = reader_.ReadInto(pipe_, 0, &readBuffer_, length, &announced);
  if (result == PipeReadResult::kNoMemory && verbose_) {
    VLOG(kLogError) << label_ << " IPCClient read message failed, " << announced
                    << " bytes cannot be allocated";
  }
  *body = result == PipeReadResult::kOk ? readBuffer_.Data() : nullptr;
  return result == PipeReadResult::kOk;
}

bool IPCClient::ReadJsonMessage(Json::Value* value) {
  if (pipe_ == kInvalidPipeHandle) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient read json message failed, invalid handle value";
    }
    return false;
  }
  if (!value) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient read json message failed, message is null";
    }
    return false;
  }
  const uint8_t* body = nullptr;
  int32_t length = 0;
  if (!ReadMessageView(&body, &length)) {
    if (verbose_) VLOG(kLogError) << label_ << " IPCClient read json message: failed.";
    return false;
  }
  // Parsing has to come before the trim, since body points into readBuffer_ and the trim may
  // release that memory.
  const bool parsed = ParseJsonBody(body, static_cast<std::size_t>(length), value);
  readBuffer_.Trim(kKeptJsonBuffer);
  return parsed;
}

bool IPCClient::SetReadTimeout(std::chrono::milliseconds timeout) {
  if (pipe_ == kInvalidPipeHandle) return false;
  timeval tv{};
  // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us. The setting
  // belongs to this socket, so it has to be made again after each connect.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return setsockopt(pipe_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0;
}

const char* PipeRequestStatusText(PipeRequestStatus status) {
  switch (status) {
    case PipeRequestStatus::kOk:
      return "ok";
    case PipeRequestStatus::kUnreachable:
      return "unreachable";
    case PipeRequestStatus::kWriteFailed:
      return "write failed";
    case PipeRequestStatus::kNoReply:
      return "no reply";
    case PipeRequestStatus::kBadReply:
      return "bad reply";
  }
  // Reached only by a value outside the enumeration, as each named status returns above.
  return "unknown";
}

PipeRequestStatus SendPipeRequest(const std::string& name, const Json::Value& message,
                                  Json::Value* reply, PipeRequestOptions options) {
  const bool verbose = options.verbose;
  IPCClient client(verbose);
  PipeRequestStatus status = PipeRequestStatus::kOk;
  // Changed only where a reply is parsed; it later separates broken JSON from valid JSON that is
  // not an object.
  bool parsed = true;
  if (!client.Connect(name, options.retry)) {
    status = PipeRequestStatus::kUnreachable;
  } else if (!client.WriteJsonMessage(message)) {
    status = PipeRequestStatus::kWriteFailed;
  } else if (reply) {
    const uint8_t* body = nullptr;
    int32_t length = 0;
    // The limit must be set before the read, which could otherwise block for ever. It runs while
    // no data arrives, not over the whole reply.
    if (!client.SetReadTimeout(kPipeReplyTimeout) || !client.ReadMessageView(&body, &length)) {
      if (verbose) VLOG(kLogError) << name << " IPCClient read json message: failed.";
      status = PipeRequestStatus::kNoReply;
    } else {
      parsed = ParseJsonBody(body, static_cast<std::size_t>(length), reply);
      // A reply of [1, 2] parses and is stored, yet gives kBadReply with parsed still true.
      if (!parsed || !reply->isObject()) status = PipeRequestStatus::kBadReply;
    }
  }
  // Closed before the logging below; body is no longer used, as the reply has been parsed into the
  // caller's value.
  client.Disconnect();
  if (status == PipeRequestStatus::kOk || !verbose) return status;
  // The error lines are those of a failed step; a reply that is JSON but not an object was
  // transferred whole, and its caller says what it makes of it. The last line says which.
  const bool notAnObject = status == PipeRequestStatus::kBadReply && parsed;
  // One error line for a missing connection, another for a failed write, read or parse. A reply
  // that is valid JSON but no object gets neither, only the status line below.
  if (status == PipeRequestStatus::kUnreachable) {
    VLOG(kLogError) << name << " IPCClient send message: failed.";
  } else if (!notAnObject) {
    VLOG(kLogError) << name << " IPCClient write ln message or read json message: failed.";
  }
  VLOG(kLogVerbose) << name << " IPCClient request: " << PipeRequestStatusText(status);
  return status;
}
