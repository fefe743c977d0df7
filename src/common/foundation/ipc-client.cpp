#include "common/foundation/ipc-client.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sstream>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <json/reader.h>
#include <json/writer.h>

#include "common/foundation/log-message.h"
#include "common/foundation/runtime-places.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLengthSize = 4;
constexpr auto kRetryWindow = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
constexpr auto kBusyWait = std::chrono::milliseconds(100);
constexpr auto kBusyPoll = std::chrono::milliseconds(10);

// Sends framed bytes [from, to) of the frame made of `header` and `body`. A piece is one logical
// write: a send cut short by a signal is continued, or the stream would lose its framing.
bool SendRange(int fd, const uint8_t* header, const uint8_t* body, std::size_t from,
               std::size_t to) {
  while (from < to) {
    iovec iov[2];
    int count = 0;
    if (from < kLengthSize) {
      iov[count++] = {const_cast<uint8_t*>(header + from), kLengthSize - from};
      if (to > kLengthSize) iov[count++] = {const_cast<uint8_t*>(body), to - kLengthSize};
    } else {
      iov[count++] = {const_cast<uint8_t*>(body + (from - kLengthSize)), to - from};
    }
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = count;
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    from += static_cast<std::size_t>(sent);
  }
  return true;
}

// A frame-sized body lands in fresh memory; faulting it in 2 MiB pages instead of 4 KiB ones
// is most of the cost of reading it. Only advice: the buffer stays an ordinary new[] block.
void AdviseHugePages(uint8_t* body, std::size_t size) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  if (size < 2 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(body);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool ReceiveAll(int fd, uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = recv(fd, into + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// One connection attempt; -1 with errno set on failure. The attempt never blocks: a listener
// whose queue is full answers EAGAIN, which counts as a busy pipe.
int TryConnect(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool IsBusy(int error) { return error == ECONNREFUSED || error == EAGAIN; }

// Waits up to `wait` for a busy pipe to take a connection; the connection or -1.
int WaitForPipe(const sockaddr_un& address, Clock::duration wait) {
  const auto end = Clock::now() + wait;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(kBusyPoll);
    int fd = TryConnect(address);
    if (fd >= 0) return fd;
    if (!IsBusy(errno)) return -1;
  }
  return -1;
}

}  // namespace

std::string WriteCompactJson(const Json::Value& value) {
  thread_local std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    builder["indentation"] = "";
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  try {
    std::ostringstream text;
    writer->write(value, &text);
    return text.str();
  } catch (...) {
    return {};
  }
}

bool ParseJsonBody(const uint8_t* body, std::size_t length, Json::Value* value) {
  if (!value || (!body && length > 0)) return false;
  thread_local std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  const char* begin = reinterpret_cast<const char*>(body);
  const void* nul = length ? std::memchr(begin, '\0', length) : nullptr;
  const char* end = nul ? static_cast<const char*>(nul) : begin + length;
  try {
    Json::Value parsed;
    std::string errors;
    if (!reader->parse(begin, end, &parsed, &errors)) return false;
    *value = std::move(parsed);
    return true;
  } catch (...) {
    // jsoncpp throws on nesting beyond its stack limit: a refused message, never a crash.
    return false;
  }
}

PipeReadResult ReadPipeFrame(PipeHandle pipe, int32_t maximum, uint8_t** buffer, int32_t* length,
                             int32_t* announced) {
  *buffer = nullptr;
  *length = 0;
  uint8_t field[kLengthSize];
  if (!ReceiveAll(pipe, field, kLengthSize)) return PipeReadResult::kFailed;
  const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(field[0]) |
                                            static_cast<uint32_t>(field[1]) << 8 |
                                            static_cast<uint32_t>(field[2]) << 16 |
                                            static_cast<uint32_t>(field[3]) << 24);
  if (announced) *announced = size;
  if (size <= 0) return PipeReadResult::kFailed;
  if (maximum > 0 && size > maximum) return PipeReadResult::kTooLong;
  uint8_t* body = new (std::nothrow) uint8_t[static_cast<std::size_t>(size)];
  if (!body) return PipeReadResult::kNoMemory;
  AdviseHugePages(body, static_cast<std::size_t>(size));
  if (!ReceiveAll(pipe, body, static_cast<std::size_t>(size))) {
    delete[] body;
    return PipeReadResult::kFailed;
  }
  *buffer = body;
  *length = size;
  return PipeReadResult::kOk;
}

bool WritePipeFrame(PipeHandle pipe, const void* bytes, int32_t count) {
  if (count < 0) return false;
  const uint32_t size = static_cast<uint32_t>(count);
  const uint8_t header[kLengthSize] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                       static_cast<uint8_t>(size >> 16),
                                       static_cast<uint8_t>(size >> 24)};
  const auto* body = static_cast<const uint8_t*>(bytes);
  const std::size_t total = kLengthSize + size;
  // Whole pieces first, then the rest; no empty last piece.
  for (std::size_t from = 0; from < total; from += kPipeWritePiece) {
    const std::size_t to = std::min(total, from + kPipeWritePiece);
    if (!SendRange(pipe, header, body, from, to)) return false;
  }
  return true;
}

bool WritePipeJsonFrame(PipeHandle pipe, const Json::Value& value) {
  const std::string text = WriteCompactJson(value);
  // The length field cannot announce a text of 2 GiB or more.
  if (text.empty() || text.size() >= static_cast<std::size_t>(INT32_MAX)) return false;
  // The NUL that c_str() keeps after the text travels as the body's last byte.
  return WritePipeFrame(pipe, text.c_str(), static_cast<int32_t>(text.size() + 1));
}

IPCClient::IPCClient(bool verbose) : verbose_(verbose) {}

IPCClient::~IPCClient() { Disconnect(); }

bool IPCClient::Connect(const std::string& name, bool retry) {
  // A connection still held would be lost here, its server end left waiting for ever.
  Disconnect();
  label_ = name;
  const auto start = Clock::now();
  const std::string path = PipePath(name);  // logs why when the name or folder is unusable
  if (path.empty()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    if (verbose_) VLOG(kLogError) << label_ << " IPCClient connect failed, path too long: " << path;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  while (true) {
    int fd = TryConnect(address);
    if (fd < 0 && IsBusy(errno)) {
      if (verbose_) VLOG(kLogVerbose) << label_ << " IPCClient waiting, pipe is busy";
      fd = WaitForPipe(address, kBusyWait);
      if (fd < 0 && verbose_) {
        VLOG(kLogVerbose) << label_ << " IPCClient waiting is over, retrying to connect";
      }
    }
    if (fd >= 0) {
      pipe_ = fd;
      return true;
    }
    if (!retry || Clock::now() - start >= kRetryWindow) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

void IPCClient::Disconnect() {
  if (pipe_ == kInvalidPipeHandle) return;
  if (close(pipe_) != 0) {
    label_ = "disconnected";
    if (verbose_) VLOG(kLogError) << label_ << " IPCClient send message: failed.";
  }
  pipe_ = kInvalidPipeHandle;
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
  if (count < 0) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient write message failed, message size is negative";
    }
    return false;
  }
  return WritePipeFrame(pipe_, bytes, count);
}

bool IPCClient::ReadMessage(uint8_t** buffer, int32_t* length) {
  if (pipe_ == kInvalidPipeHandle) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient read message failed, invalid handle value";
    }
    return false;
  }
  if (!buffer) {
    if (verbose_) VLOG(kLogError) << label_ << " IPCClient read message failed, message is null";
    return false;
  }
  if (!length) {
    if (verbose_) {
      VLOG(kLogError) << label_ << " IPCClient read message failed, message size is null";
    }
    return false;
  }
  int32_t announced = 0;
  PipeReadResult result = ReadPipeFrame(pipe_, 0, buffer, length, &announced);
  if (result == PipeReadResult::kNoMemory && verbose_) {
    VLOG(kLogError) << label_ << " IPCClient read message failed, " << announced
                    << " bytes cannot be allocated";
  }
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
  uint8_t* body = nullptr;
  int32_t length = 0;
  if (!ReadMessage(&body, &length)) {
    if (verbose_) VLOG(kLogError) << label_ << " IPCClient read json message: failed.";
    return false;
  }
  const bool parsed = ParseJsonBody(body, static_cast<std::size_t>(length), value);
  delete[] body;
  return parsed;
}

bool IPCClient::SetReadTimeout(std::chrono::milliseconds timeout) {
  if (pipe_ == kInvalidPipeHandle) return false;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return setsockopt(pipe_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0;
}

bool SendPipeRequest(const std::string& name, const Json::Value& message, Json::Value* reply,
                     bool verbose, bool retry) {
  IPCClient client(verbose);
  if (!client.Connect(name, retry)) {
    if (verbose) VLOG(kLogError) << name << " IPCClient send message: failed.";
    return false;
  }
  bool ok = client.WriteJsonMessage(message) &&
            (!reply || (client.SetReadTimeout(kPipeReplyTimeout) && client.ReadJsonMessage(reply)));
  if (!ok && verbose) {
    VLOG(kLogError) << name << " IPCClient write ln message or read json message: failed.";
  }
  client.Disconnect();
  return ok;
}
