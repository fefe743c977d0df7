#include "common/foundation/ipc-server.h"

#include <grp.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "common/foundation/log-message.h"
#include "common/foundation/runtime-places.h"
#include "common/foundation/system-utils.h"

namespace {

std::atomic<bool> g_updaterLogging{false};

bool FillAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Servers of one folder take its lock while they put a socket in place or take one away: a
// socket another server has bound but not yet listens on refuses connections like a stale one.
class SocketFolderLock {
 public:
  explicit SocketFolderLock(const std::string& socketPath) {
    const size_t slash = socketPath.rfind('/');
    if (slash == std::string::npos) return;
    const std::string folder = slash == 0 ? "/" : socketPath.substr(0, slash);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~SocketFolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  SocketFolderLock(const SocketFolderLock&) = delete;
  SocketFolderLock& operator=(const SocketFolderLock&) = delete;

 private:
  int fd_ = -1;
};

// A socket file that nobody listens on is left over from a process that ended without
// cleaning up; a live one belongs to another server and is never taken over.
bool IsStaleSocket(const std::string& path, const sockaddr_un& address) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  const bool refused =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
      errno == ECONNREFUSED;
  close(probe);
  return refused;
}

// The frame a connection's thread has read (into its kept buffer) before calling the handler;
// the handler's first read on that connection takes it.
struct PendingFrame {
  const IPCServer* server = nullptr;
  PipeHandle pipe = kInvalidPipeHandle;
  bool ready = false;
  int32_t length = 0;
};
thread_local PendingFrame* t_pendingFrame = nullptr;

// Each connection has a thread of its own: the thread's reader and buffer are the
// connection's.
struct ConnectionState {
  PipeHandle pipe = kInvalidPipeHandle;
  PipeFrameReader reader;
  PipeReadBuffer buffer;
};
ConnectionState& ThisConnection() {
  thread_local ConnectionState state;
  return state;
}
PipeReadBuffer& ConnectionReadBuffer() { return ThisConnection().buffer; }
// The reader of `client` when it is this thread's connection; reads of another handle go
// without one, so that no bytes of theirs are staged where nobody would find them.
PipeFrameReader* ReaderOf(PipeHandle client) {
  ConnectionState& state = ThisConnection();
  return client != kInvalidPipeHandle && client == state.pipe ? &state.reader : nullptr;
}

// The pre-read frame of `client`, handed out once.
PendingFrame* TakePending(const IPCServer* server, PipeHandle client) {
  PendingFrame* pending = t_pendingFrame;
  if (!pending || pending->server != server || pending->pipe != client || !pending->ready) {
    return nullptr;
  }
  pending->ready = false;
  return pending;
}

// A connection keeps its read buffer from message to message (a large body would otherwise be
// freed and faulted in again each time); only after this long without data does a buffer above
// kKeptJsonBuffer go back. Only such a buffer makes the thread wait before it reads: otherwise
// the read itself waits, without deadline (an idle client costs only its own thread), and the
// stop of the server, which shuts the socket's reading side, ends it.
constexpr int kQuietBeforeTrimMs = 3000;

bool WaitBeforeTrim(int fd, ConnectionState* connection) {
  pollfd wait{fd, POLLIN, 0};
  while (connection->buffer.Capacity() > kKeptJsonBuffer && !connection->reader.HasStaged()) {
    const int ready = poll(&wait, 1, kQuietBeforeTrimMs);
    if (ready > 0) return true;
    if (ready == 0) {
      connection->buffer.Trim(kKeptJsonBuffer);
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool GroupId(const std::string& name, gid_t* gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return false;
  }
  *gid = found->gr_gid;
  return true;
}

}  // namespace

struct IPCServer::ClientRecord {
  std::thread thread;
  std::atomic<bool> finished{false};
  std::mutex pipeMutex;  // the listener may cancel the connection while its thread closes it
  PipeHandle pipe = kInvalidPipeHandle;
};

void IPCServer::EnableUpdaterLogging(bool on) {
  g_updaterLogging.store(on, std::memory_order_release);
}

IPCServer::IPCServer() = default;

IPCServer::~IPCServer() {
  // A server left running would end the process in std::thread's destructor.
  Stop();
}

void IPCServer::Start(const std::string& name, const IPCServerOptions& options) {
  std::lock_guard<std::mutex> lock(startMutex_);
  if (IsRunning()) return;
  if (listener_.joinable()) listener_.join();  // a listener that gave up by itself
  if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    if (options.verbose) {
      VLOG(kLogError) << name << " IPCServer cannot start: " << std::strerror(errno);
    }
    return;
  }
  stopped_.store(false, std::memory_order_release);
  name_ = name;
  systemLevel_ = options.systemLevel;
  unlocked_ = options.unlocked;
  verbose_ = options.verbose;
  administratorsGroup_ = options.administratorsGroup;
  servesAdministrators_ = !administratorsGroup_.empty() && geteuid() == 0;
  partialFrameTimeout_ = options.partialFrameTimeout;
  singleServer_ = options.singleServer;
  anotherServerHolds_.store(false, std::memory_order_release);
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  listener_ = std::thread(&IPCServer::Listen, this, std::move(started));
  ready.wait();
}

void IPCServer::Stop() {
  std::lock_guard<std::mutex> lock(startMutex_);
  if (!listener_.joinable()) return;
  stopped_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof(one)) < 0 && errno != EAGAIN) {
    if (verbose_) VLOG(kLogError) << name_ << " IPCServer cannot wake its listener";
  }
  listener_.join();
  close(wakeFd_);
  wakeFd_ = -1;
}

int IPCServer::CreateListenSocket() {
  // Either path logs why when the name or the folder is unusable.
  socketPath_ = servesAdministrators_ ? SystemPipePath(name_) : PipePath(name_);
  sockaddr_un address;
  if (!FillAddress(socketPath_, &address)) {
    if (verbose_ && !socketPath_.empty()) {
      VLOG(kLogError) << name_ << " IPCServer socket path too long: " << socketPath_;
    }
    return -1;
  }
  if (singleServer_) {
    const ExclusiveFileLock::Result held = serverLock_.TryLock(socketPath_ + ".lock");
    if (held != ExclusiveFileLock::Result::kHeld) {
      anotherServerHolds_.store(held == ExclusiveFileLock::Result::kHeldByAnother,
                                std::memory_order_release);
      if (verbose_) {
        VLOG(kLogError) << name_ << " IPCServer: "
                        << (held == ExclusiveFileLock::Result::kHeldByAnother
                                ? "another server already serves "
                                : "cannot lock ")
                        << socketPath_;
      }
      return -1;
    }
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    serverLock_.Release();
    return -1;
  }
  const SocketFolderLock lock(socketPath_);
  auto bindSocket = [&] {
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  };
  bool bound = bindSocket();
  if (!bound && errno == EADDRINUSE && IsStaleSocket(socketPath_, address)) {
    unlink(socketPath_.c_str());
    bound = bindSocket();
  }
  // The administrators reach a root service's socket through its group; the handler decides.
  gid_t group = 0;
  const bool shared = servesAdministrators_ && GroupId(administratorsGroup_, &group);
  if (servesAdministrators_ && !shared && verbose_) {
    VLOG(kLogError) << name_ << " IPCServer: no group " << administratorsGroup_
                    << "; the pipe is served to root only";
  }
  const bool owned = !bound || !shared || lchown(socketPath_.c_str(), 0, group) == 0;
  struct stat st {};
  if (!bound || !owned || chmod(socketPath_.c_str(), shared ? 0660 : 0600) != 0 ||
      listen(fd, SOMAXCONN) != 0 ||
      lstat(socketPath_.c_str(), &st) != 0) {
    if (verbose_) {
      VLOG(kLogError) << name_ << " IPCServer cannot listen at " << socketPath_ << ": "
                      << std::strerror(errno);
    }
    if (bound) unlink(socketPath_.c_str());
    close(fd);
    serverLock_.Release();
    return -1;
  }
  socketDevice_ = st.st_dev;
  socketInode_ = st.st_ino;
  return fd;
}

void IPCServer::RemoveSocketFile() {
  const SocketFolderLock lock(socketPath_);
  struct stat st {};
  if (lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == socketDevice_ &&
      st.st_ino == socketInode_) {
    unlink(socketPath_.c_str());
  }
}

bool IPCServer::PeerAdmitted(int fd) {
  // Only root and the group can open the socket; the derived server checks each peer itself.
  if (servesAdministrators_) return true;
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    if (verbose_) VLOG(kLogWarning) << name_ << " IPCServer refused a client of unknown user";
    return false;
  }
  if (peer.uid == 0 || (!systemLevel_ && peer.uid == geteuid())) return true;
  if (verbose_) {
    VLOG(kLogWarning) << name_ << " IPCServer refused a client of another user (uid " << peer.uid
                      << ", pid " << peer.pid << ")";
  }
  return false;
}

void IPCServer::ReapFinishedClients() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if ((*it)->finished.load(std::memory_order_acquire)) {
      (*it)->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void IPCServer::ShutConnections(int how) {
  for (auto& record : clients_) {
    std::lock_guard<std::mutex> lock(record->pipeMutex);
    if (record->pipe != kInvalidPipeHandle) shutdown(record->pipe, how);
  }
}

void IPCServer::EndClients() {
  // Shutting the reading side ends every pending and later read at once, while a handler that
  // has read its message can still write the answer its client waits for.
  ShutConnections(SHUT_RD);
  {
    std::unique_lock<std::mutex> lock(finishedMutex_);
    clientFinished_.wait_for(lock, kReplyGrace, [this] {
      for (const auto& record : clients_) {
        if (!record->finished.load(std::memory_order_acquire)) return false;
      }
      return true;
    });
  }
  // A client that does not take its answer: the blocked write ends now.
  ShutConnections(SHUT_RDWR);
  for (auto& record : clients_) record->thread.join();
  clients_.clear();
}

void IPCServer::Listen(std::promise<void> started) {
  SetThreadName(name_);
  listenFd_ = CreateListenSocket();
  if (listenFd_ < 0) {
    if (verbose_) VLOG(kLogError) << name_ << " create named pipe INVALID_HANDLE_VALUE";
    stopped_.store(true, std::memory_order_release);
    started.set_value();
    return;
  }
  started.set_value();

  while (!stopped_.load(std::memory_order_acquire)) {
    ReapFinishedClients();
    pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (stopped_.load(std::memory_order_acquire)) break;
    if (!(waits[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EINTR || error == ECONNABORTED) continue;
      if (g_updaterLogging.load(std::memory_order_acquire)) {
        VLOG(kLogSensitive) << name_ << " client could not connect";
      }
      // Out of descriptors or memory: the pending client stays queued, so do not spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (!PeerAdmitted(fd)) {
      close(fd);
      continue;
    }
    auto record = std::make_unique<ClientRecord>();
    record->pipe = fd;
    record->thread = std::thread(&IPCServer::ServeClient, this, record.get());
    clients_.push_back(std::move(record));
  }

  EndClients();
  close(listenFd_);
  listenFd_ = -1;
  RemoveSocketFile();
  serverLock_.Release();
}

void IPCServer::ServeClient(ClientRecord* record) {
  SetThreadName(name_);
  const PipeHandle pipe = record->pipe;
  // Reads of a frame that has begun give up after this long without data; before its first
  // byte the time-out only repeats the wait.
  ConnectionState& connection = ThisConnection();
  connection.pipe = pipe;
  connection.reader.Reset();
  if (partialFrameTimeout_.count() > 0) {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(partialFrameTimeout_.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>(partialFrameTimeout_.count() % 1000 * 1000);
    setsockopt(pipe, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  while (!stopped_.load(std::memory_order_acquire)) {
    // The whole frame is read before the server's lock is taken: a client that sends nothing,
    // or part of a frame, holds back no other connection.
    PendingFrame frame{this, pipe, false, 0};
    if (!WaitBeforeTrim(pipe, &connection) || !ReadFrame(pipe, &frame.length, true)) break;
    frame.ready = true;
    t_pendingFrame = &frame;
    bool keep = false;
    if (unlocked_) {
      keep = HandleConnectionMessage(pipe);
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stopped_.load(std::memory_order_acquire)) keep = HandleConnectionMessage(pipe);
    }
    t_pendingFrame = nullptr;
    if (!keep) break;
  }
  connection.pipe = kInvalidPipeHandle;
  connection.reader.Reset();
  {
    std::lock_guard<std::mutex> lock(record->pipeMutex);
    close(record->pipe);
    record->pipe = kInvalidPipeHandle;
  }
  OnClientDisconnected();
  std::lock_guard<std::mutex> lock(finishedMutex_);
  record->finished.store(true, std::memory_order_release);
  clientFinished_.notify_all();
}

bool IPCServer::CheckRead(PipeHandle client, const void* out, const int32_t* length) {
  if (client == kInvalidPipeHandle) {
    if (verbose_) VLOG(kLogError) << name_ << " IPCServer read message failed, invalid handle value";
    return false;
  }
  if (!out) {
    if (verbose_) VLOG(kLogError) << name_ << " IPCServer read message failed, message is null";
    return false;
  }
  if (!length) {
    if (verbose_) {
      VLOG(kLogError) << name_ << " IPCServer read message failed, message size is null";
    }
    return false;
  }
  return true;
}

void IPCServer::LogRefusedRead(PipeReadResult result, int32_t announced) {
  if (result == PipeReadResult::kTooLong && verbose_) {
    VLOG(kLogWarning) << name_ << " IPCServer read message refused, " << announced
                      << " bytes announced";
  } else if (result == PipeReadResult::kNoMemory && verbose_) {
    VLOG(kLogWarning) << name_ << " IPCServer read message refused, " << announced
                      << " bytes cannot be allocated";
  }
}

bool IPCServer::ReadFrame(PipeHandle client, int32_t* length, bool idleWaits) {
  int32_t announced = 0;
  PipeFrameReader* reader = ReaderOf(client);
  const PipeReadResult result =
      reader ? reader->ReadInto(client, maximumLength_, &ConnectionReadBuffer(), length,
                                &announced, idleWaits)
             : ReadPipeFrameInto(client, maximumLength_, &ConnectionReadBuffer(), length,
                                 &announced);
  LogRefusedRead(result, announced);
  return result == PipeReadResult::kOk;
}

bool IPCServer::ReadMessage(PipeHandle client, uint8_t** buffer, int32_t* length) {
  if (!CheckRead(client, buffer, length)) return false;
  if (PendingFrame* pending = TakePending(this, client)) {
    // The caller owns what it gets: a copy of the pre-read body.
    *buffer = new (std::nothrow) uint8_t[pending->length > 0 ? pending->length : 1];
    if (!*buffer) return false;
    std::memcpy(*buffer, ConnectionReadBuffer().Data(), static_cast<std::size_t>(pending->length));
    *length = pending->length;
    return true;
  }
  int32_t announced = 0;
  PipeFrameReader* reader = ReaderOf(client);
  const PipeReadResult result =
      reader ? reader->Read(client, maximumLength_, buffer, length, &announced)
             : ReadPipeFrame(client, maximumLength_, buffer, length, &announced);
  LogRefusedRead(result, announced);
  return result == PipeReadResult::kOk;
}

bool IPCServer::ReadMessageView(PipeHandle client, const uint8_t** body, int32_t* length) {
  if (!CheckRead(client, body, length)) return false;
  if (PendingFrame* pending = TakePending(this, client)) {
    *body = ConnectionReadBuffer().Data();
    *length = pending->length;
    return true;
  }
  if (!ReadFrame(client, length)) {
    *body = nullptr;
    return false;
  }
  *body = ConnectionReadBuffer().Data();
  return true;
}

bool IPCServer::ReadJsonMessage(PipeHandle client, Json::Value* value) {
  if (client == kInvalidPipeHandle) {
    if (verbose_) {
      VLOG(kLogError) << name_ << " IPCServer read json message failed, invalid handle value";
    }
    return false;
  }
  if (!value) {
    if (verbose_) VLOG(kLogError) << name_ << " IPCServer read json message failed, message is null";
    return false;
  }
  const uint8_t* body = nullptr;
  int32_t length = 0;
  if (!ReadMessageView(client, &body, &length)) return false;
  const bool parsed = ParseJsonBody(body, static_cast<std::size_t>(length), value);
  ConnectionReadBuffer().Trim(kKeptJsonBuffer);
  if (parsed && verbose_ && g_updaterLogging.load(std::memory_order_acquire)) {
    VLOG(kLogSensitive) << name_ << " read json message";
  }
  return parsed;
}

bool IPCServer::WriteMessage(PipeHandle client, const void* bytes, int32_t count) {
  if (client == kInvalidPipeHandle) {
    if (verbose_) {
      VLOG(kLogError) << name_ << " IPCServer write message failed, invalid handle value";
    }
    return false;
  }
  if (!bytes) {
    if (verbose_) VLOG(kLogError) << name_ << " IPCServer write message failed, message is null";
    return false;
  }
  if (count <= 0) {
    if (verbose_) {
      VLOG(kLogError) << name_ << " IPCServer write message failed, message size is null";
    }
    return false;
  }
  return WritePipeFrame(client, bytes, count);
}

bool IPCServer::WriteJsonMessage(PipeHandle client, const Json::Value& value) {
  if (client == kInvalidPipeHandle) {
    if (verbose_) {
      VLOG(kLogError) << name_ << " IPCServer write json message failed, invalid handle value";
    }
    return false;
  }
  return WritePipeJsonFrame(client, value);
}
