#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

#include <json/value.h>

#include "common/foundation/exclusive-file-lock.h"
#include "common/foundation/pipe-frame.h"

// How a server is started; call sites name what they set:
//   Start(kServicePipe, {.unlocked = true, .verbose = true});
struct IPCServerOptions {
  // Admits root only instead of our own uid and root (velnor-core running as a service).
  bool systemLevel = false;
  // Handlers of several connections run at once; the derived class guards its own state.
  bool unlocked = false;
  // Writes the pipe layer's log lines.
  bool verbose = false;
  // A root service's pipe for users (the updater's): when running as root it is served from the
  // system runtime folder, the socket 0660 with this group, and every peer reaches the handler,
  // which checks it itself. Empty, or not root: the runtime folder and the usual peer check.
  std::string administratorsGroup = {};
  // A connection that has sent part of a frame and then nothing for this long is closed.
  std::chrono::milliseconds partialFrameTimeout{10000};
  // One server of this name per folder: the socket is bound and kept under an flock of
  // "<socket>.lock", so a second server refuses to start (AnotherServerHolds) and never touches
  // the first one's socket.
  bool singleServer = false;
};

// The abstract pipe server every pipe server of both programs derives from: a listener thread,
// one thread per connected client, one call of HandleConnectionMessage per message.
class IPCServer {
 public:
  IPCServer();
  // Owners call Stop first: a handler still running while the derived part is gone is a bug.
  virtual ~IPCServer();
  IPCServer(const IPCServer&) = delete;
  IPCServer& operator=(const IPCServer&) = delete;

  // Reads one message from `client`, acts on it, may answer; false ends the connection.
  virtual bool HandleConnectionMessage(PipeHandle client) = 0;
  // Runs on the closing connection's thread after the connection has been closed.
  virtual void OnClientDisconnected() {}

  // Peers are checked per connection: user level admits our uid and root, system level root.
  // Returns once the socket listens (or the listener gave up and stopped by itself).
  void Start(const std::string& name, const IPCServerOptions& options);
  // Ends the listener and every connection, then joins their threads. A handler that has read
  // its message may still write its answer; one whose client does not take it within
  // kReplyGrace is cut off. Called by the owner, never from a handler of this server.
  void Stop();
  static constexpr std::chrono::seconds kReplyGrace{2};
  bool IsRunning() const { return !stopped_.load(std::memory_order_acquire); }
  // The last Start of a single server found the name's lock held by another server.
  bool AnotherServerHolds() const { return anotherServerHolds_.load(std::memory_order_acquire); }
  // Where the socket lies (set by Start; empty before).
  const std::string& SocketPath() const { return socketPath_; }
  const std::string& Name() const { return name_; }

  bool ReadMessage(PipeHandle client, uint8_t** buffer, int32_t* length);
  bool ReadJsonMessage(PipeHandle client, Json::Value* value);
  // One message into a buffer that the connection's thread keeps and reuses (no allocation
  // per message): *body stays valid until this thread's next read.
  bool ReadMessageView(PipeHandle client, const uint8_t** body, int32_t* length);
  bool WriteMessage(PipeHandle client, const void* bytes, int32_t count);
  bool WriteJsonMessage(PipeHandle client, const Json::Value& value);

  // velnor-updater's own log takes two sensitive lines more (a failed accept, each JSON message
  // read); it switches them on at start. Off everywhere else.
  static void EnableUpdaterLogging(bool on);

 protected:
  // Largest body accepted by ReadMessage; 0 means no limit. Servers of JSON traffic set
  // kJsonMaximumLength before Start.
  void SetMaximumLength(int32_t length) { maximumLength_ = length; }
  static constexpr int32_t kJsonMaximumLength = 16 * 1024 * 1024;

 private:
  struct ClientRecord;
  void Listen(std::promise<void> started);
  void ServeClient(ClientRecord* record);
  // Reads the next frame into the connection's kept buffer.
  bool ReadFrame(PipeHandle client, int32_t* length, bool idleWaits = false);
  int CreateListenSocket();
  bool PeerAdmitted(int fd);
  void ReapFinishedClients();
  void EndClients();
  void ShutConnections(int how);
  void RemoveSocketFile();
  bool CheckRead(PipeHandle client, const void* out, const int32_t* length);
  void LogRefusedRead(PipeReadResult result, int32_t announced);

  std::string name_;
  bool unlocked_ = false;
  bool verbose_ = false;
  bool systemLevel_ = false;
  std::string administratorsGroup_;
  bool servesAdministrators_ = false;  // root, serving administratorsGroup_ from /run/velnor
  std::chrono::milliseconds partialFrameTimeout_{0};
  int32_t maximumLength_ = 0;
  std::atomic<bool> stopped_{true};
  std::thread listener_;
  std::list<std::unique_ptr<ClientRecord>> clients_;  // the listener thread's alone
  std::mutex mutex_;
  std::mutex startMutex_;  // serialises Start and Stop
  std::mutex finishedMutex_;
  std::condition_variable clientFinished_;  // a connection's thread is about to end
  int listenFd_ = -1;
  int wakeFd_ = -1;  // eventfd that Stop signals to end the listener's wait
  std::string socketPath_;
  bool singleServer_ = false;
  ExclusiveFileLock serverLock_;  // held while a single server's socket exists
  std::atomic<bool> anotherServerHolds_{false};
  dev_t socketDevice_ = 0;  // identity of our socket file, so that Stop removes only ours
  ino_t socketInode_ = 0;
};
