#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/shared-memory.h"

// The reader of one screen that velnor-core shares with this viewer: it asks the core for the
// newest frame on the screen's own pipe and keeps the frame's segment mapped, so that the pixels
// (B, G, R, A, rows without padding) are read in place.
class ScreenShareSource {
 public:
  ScreenShareSource(std::string id, std::string session_token, std::string share_id,
                    std::string shared_memory, std::string display_name);
  ~ScreenShareSource();
  ScreenShareSource(const ScreenShareSource&) = delete;
  ScreenShareSource& operator=(const ScreenShareSource&) = delete;

  // True when a new frame of Width() x Height() pixels is readable at Pixels(). Waits for the
  // reply up to the reply deadline; the renderer's pass uses the three steps below instead.
  bool RequestFrame();
  // Asks for a frame unless the source sits this pass out; true while a reply is awaited
  // (asked now or in an earlier pass). Never waits: the pipe is connected without the busy wait.
  bool SendRequest();
  // Reads the awaited reply, which poll() found readable: RequestFrame's result.
  bool TakeReply();
  // An awaited reply past the reply deadline counts as a failure; true when it did.
  bool ExpireAt(std::chrono::steady_clock::time_point now);
  bool Awaiting() const { return awaiting_; }
  std::chrono::steady_clock::time_point ReplyDue() const { return replyDue_; }
  PipeHandle Handle() const { return pipe_.Handle(); }
  // Failed this many times in a row: the renderer lets it go until it registers again.
  bool GivenUp() const { return failures_ >= kFailuresBeforeDropped; }
  // The file was cut short while the frame was read: the mapping is let go.
  void SegmentCut();
  // Maps the segment of `generation`, at least `bytes` long.
  bool MapSegment(uint32_t bytes, uint32_t generation);

  const std::string& Id() const { return id_; }
  const std::string& SessionToken() const { return sessionToken_; }
  const std::string& ShareId() const { return shareId_; }
  const std::string& DisplayName() const { return displayName_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  const uint8_t* Pixels() const { return pixels_; }

  // A frame above this many pixels is not shown (8K UHD).
  static constexpr uint64_t kMaximumPixels = 7680ull * 4320ull;
  // A core that does not answer a frame request within 100 ms is taken for gone: the pass over
  // the sources runs on the main thread. The kernel ends a socket's read timeout on a timer
  // tick (up to 4 ms late): asking for 96 ms keeps the wait within the 100.
  static constexpr std::chrono::milliseconds kReplyDeadline{96};
  // Tests lengthen it: on a loaded machine a stand-in core answering in its own time must not
  // pass for gone. Sources connected afterwards take it.
  static void SetReplyDeadline(std::chrono::milliseconds deadline);
  // A source whose pipe failed sits out the next passes, twice as many after each failure in a
  // row up to this many (about 2.6 s of 40 ms passes), so a silent one stops costing every pass
  // its deadline; any answer ends the wait.
  // Each wait is drawn between half and one and a half times that, so that screens which failed
  // together are not all asked again in the same pass.
  static constexpr int kMaximumSkippedPasses = 64;
  // Failures in a row (refused connections and missing replies alike) after which a source is
  // dropped: about 5 s of passes sat out, what a crashed sharer leaves behind.
  static constexpr int kFailuresBeforeDropped = 8;
  // Seeds the back-off draws of sources built afterwards (tests, for repeatable spreads).
  static void SetBackOffSeed(uint32_t seed);

 private:
  void ReleaseSegment();
  // Closes the pipe and sits out the next passes, more of them after each failure in a row.
  void Failed(const char* what);
  // Whether the mapped file still holds `bytes`: the core may cut a file under our mapping, and
  // reading past its end would fault.
  bool MappedFileHolds(uint64_t bytes) const;

  const std::string id_;
  const std::string sessionToken_;
  const std::string shareId_;
  const std::string sharedMemory_;
  const std::string displayName_;
  const std::string pipeName_;
  IPCClient pipe_{true};
  bool connected_ = false;
  SharedMemory segment_;
  const uint8_t* pixels_ = nullptr;
  uint32_t mappedSize_ = 0;
  uint32_t generation_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int skipped_ = 0;      // passes still to sit out
  int skipStreak_ = 0;   // passes sat out after the last failure, before the draw
  int failures_ = 0;     // failures in a row
  bool awaiting_ = false;
  std::chrono::steady_clock::time_point replyDue_;
  std::minstd_rand backOff_;
  // What the last refused reply was, so that a core repeating it every pass is logged once.
  std::string lastRefusal_;
};

// Serves "Velnor_Screen_renderer_CP", on which velnor-core announces the screens participants
// share, and keeps one source per announced screen. The viewer's 40 ms pass reads their frames
// under the same lock as registrations take, so no source goes while its pixels are read.
class ScreenShareRenderer : public IPCServer {
 public:
  ScreenShareRenderer();
  ~ScreenShareRenderer() override;

  // Called on the pipe's thread after each registration that added a source; set before Start.
  void SetRegisteredCallback(std::function<void()> callback) { registered_ = std::move(callback); }

  void Start();
  void Stop();
  // The ids of the registered sources, in the order of registration.
  std::vector<std::string> Sources();
  // Asks every source for a frame and calls `callback` with each that has one, all under the
  // lock: the callback reads the source only during the call and never calls the renderer.
  void ForEachReadySource(const std::function<void(ScreenShareSource&)>& callback);

  bool HandleConnectionMessage(PipeHandle client) override;

  // How long one pass waits for the sources' replies together: a reply still awaited then is
  // read in a later pass, until the reply deadline. The pass runs on the main thread.
  static constexpr std::chrono::milliseconds kPassWait{10};
  // Tests set it to the reply deadline, so that each pass ends every request it made.
  static void SetPassWait(std::chrono::milliseconds wait);

  // The most screens read at once; a registration past it is refused.
  static constexpr size_t kMaximumSources = 16;
  // Longest segment base name taken; a longer one counts as missing.
  static constexpr size_t kMaximumSegmentName = 200;

 private:
  void RegisterScreen(const Json::Value& message, Json::Value* reply);
  void UnregisterScreen(const Json::Value& message, Json::Value* reply);
  // With the lock held.
  void RemoveSource(const std::string& id);
  // With the lock held: waits until every awaited reply is in, or the pass's wait is over.
  void CollectReplies(std::vector<bool>* ready);

  std::mutex mutex_;
  std::vector<std::unique_ptr<ScreenShareSource>> sources_;
  bool started_ = false;
  std::function<void()> registered_;
};
