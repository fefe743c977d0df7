/*
 * Keeps the newest WebRTC frame of a shared screen and serves it to the renderer through a pipe
 * and shared memory. OnFrame fills frame_; a request on the pipe later runs
 * HandleConnectionMessage, CopyFrameToSegment and EnsureSegment, which place the picture in the
 * segment and answer with its size and generation. frameMutex_ guards the picture and the segment,
 * while a process-wide list under its own mutex lets CopyLatestFrame find a sink by session and
 * screen. Init must come before Register, and Close undoes Init so that the sink can be
 * initialised again.
 */
#include "common/media/video/screen-video-sink.h"

#include <algorithm>
#include <list>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/media/video/sink-frames.h"
#include "common/media/video/sink-id-pool.h"

namespace {

std::mutex& ListMutex() {
  static std::mutex mutex;
  return mutex;
}

// The initialised sinks of the process, in the order of their Init.
std::list<ScreenVideoSink*>& Sinks() {
  static std::list<ScreenVideoSink*> sinks;
  return sinks;
}

// Returns what follows the first marker: "abc-screen-2" has it at 3, it is 8 long, so the result
// is "2".
std::string ScreenOfShare(const std::string& shareId) {
  static const std::string kMarker = "-screen-";
  const size_t at = shareId.find(kMarker);
  return at == std::string::npos ? std::string() : shareId.substr(at + kMarker.size());
}

}  // namespace

ScreenVideoSink::~ScreenVideoSink() {
  RemoveFromList();
  Stop();
}

// Waits for a running CopyLatestFrame, which holds the same mutex, so afterwards no copy still
// uses this sink. A sink not in the list is left alone, so a second call does no harm.
void ScreenVideoSink::RemoveFromList() {
  std::lock_guard<std::mutex> lock(ListMutex());
  Sinks().remove(this);
}

bool ScreenVideoSink::Init(const std::string& sessionToken, const std::string& shareId,
                           const std::string& displayName) {
  if (initialised_) {
    VLOG(kLogError) << "ScreenVideoSink: can't initialize, already initialized";
    return false;
  }
  uint32_t id = 0;
  if (!SinkIdPool::Screens().Take(&id)) {
    VLOG(kLogError) << "ScreenVideoSink: no sink id left for share " << shareId;
    return false;
  }
  // Everything that a request or a lookup reads is set before Start and before the sink enters the
  // list.
  id_ = static_cast<int32_t>(id);
  sessionToken_ = sessionToken;
  shareId_ = shareId;
  displayName_ = displayName;
  segmentBase_ = kScreenSegmentPrefix + std::to_string(id_);
  SetMaximumLength(kJsonMaximumLength);
  Start(kScreenPipePrefix + std::to_string(id_), {.systemLevel = systemLevel_, .verbose = true});
  initialised_ = true;
  std::lock_guard<std::mutex> lock(ListMutex());
  Sinks().push_back(this);
  return true;
}

// Clearing newFrame_ makes frame requests fail until the next OnFrame, so an older picture is not
// served. The lock ends before the pipe request, so OnFrame need not wait for the renderer.
void ScreenVideoSink::Register() {
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    newFrame_ = false;
  }
  Json::Value message(Json::objectValue);
  message["type"] = "register_screen";
  message["id"] = id_;
  message["session_token"] = sessionToken_;
  message["share_id"] = shareId_;
  message["display_name"] = displayName_;
  message["shared_memory"] = segmentBase_;
  Json::Value reply;
  SendPipeRequest(kScreenRendererPipe, message, &reply);
}

// Only tells the renderer; id, pipe and segment stay, so Register may follow without a new Init.
void ScreenVideoSink::Unregister() {
  Json::Value message(Json::objectValue);
  message["type"] = "unregister_screen";
  message["id"] = id_;
  Json::Value reply;
  SendPipeRequest(kScreenRendererPipe, message, &reply);
}

void ScreenVideoSink::Close() {
  if (!initialised_) {
    VLOG(kLogError) << "ScreenVideoSink: can't close, not initialized";
    return;
  }
  RemoveFromList();
  Json::Value message(Json::objectValue);
  message["type"] = "unregister_screen";
  message["id"] = id_;
  Json::Value reply;
  SendPipeRequest(kScreenRendererPipe, message, &reply, {.retry = false});
  Stop();
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (segment_.IsInitialised()) {
      segment_.Release();
      // Size 0 makes the next EnsureSegment create a segment; generation_ is kept and goes on
      // counting.
      segmentSize_ = 0;
    }
    // The swap frees the memory, which clear() would keep. The frame size stays set, which is why
    // CopyLatestFrame also tests for an empty frame_.
    std::vector<uint8_t>().swap(frame_);
    newFrame_ = false;
  }
  // Comes after the pipe and segment are gone: the pool hands this id out next, and another sink
  // would then use the same names.
  SinkIdPool::Screens().GiveBack(static_cast<uint32_t>(id_));
  initialised_ = false;
}

uint32_t ScreenVideoSink::Generation() const {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return generation_;
}

void ScreenVideoSink::OnFrame(const webrtc::VideoFrame& frame) {
  // The picture is turned before its size is read, so the limits apply to the upright picture.
  // This work needs no member state and stays outside the lock.
  const auto image = UprightI420(frame);
  if (!image || image->width() <= 0 || image->height() <= 0) return;
  const uint32_t width = static_cast<uint32_t>(image->width());
  const uint32_t height = static_cast<uint32_t>(image->height());
  if (width > kSinkMaxWidth || height > kSinkMaxHeight) {
    VLOG(kLogError) << "ScreenVideoSink " << id_ << ": frame of " << width << "x" << height
                    << " dropped, larger than " << kSinkMaxWidth << "x" << kSinkMaxHeight;
    return;
  }
  std::lock_guard<std::mutex> lock(frameMutex_);
  ConvertToArgb(*image, &frame_);
  if (width != frameWidth_ || height != frameHeight_) {
    VLOG(kLogInfo) << "ScreenVideoSink " << id_ << ": frame size changed from " << frameWidth_
                   << "x" << frameHeight_ << " to " << width << "x" << height;
    frameWidth_ = width;
    frameHeight_ = height;
  }
  // Serving a frame does not clear this, so repeated requests get the same picture until a newer
  // one arrives.
  newFrame_ = true;
}

bool ScreenVideoSink::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;
  Json::Value answer(Json::objectValue);
  uint32_t width = 0, height = 0, generation = 0;
  // The frame is copied only for a "frame_request"; another type, no frame yet or a segment
  // failure all give "error".
  if (JsonMembers(message).String("type", "") == "frame_request" &&
      CopyFrameToSegment(&width, &height, &generation)) {
    answer["status"] = "ok";
    answer["width"] = width;
    answer["height"] = height;
    answer["generation"] = generation;
  } else {
    answer["status"] = "error";
  }
  return WriteJsonMessage(client, answer);
}

// The lock is held through the write, so size, generation and pixels belong together. The outputs
// are set only on success.
bool ScreenVideoSink::CopyFrameToSegment(uint32_t* width, uint32_t* height,
                                         uint32_t* generation) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (!newFrame_) return false;
  const uint64_t bytes = uint64_t{frameWidth_} * frameHeight_ * 4;
  // The reader may cut the segment short at any moment: the copy goes under its guard.
  if (!EnsureSegment(bytes) || !segment_.Write(0, frame_.data(), bytes)) return false;
  *width = frameWidth_;
  *height = frameHeight_;
  *generation = generation_;
  return true;
}

// Call with frameMutex_ held. A segment that is large enough is kept, so smaller frames never
// shrink it.
bool ScreenVideoSink::EnsureSegment(uint64_t bytes) {
  if (segmentSize_ >= bytes) return true;
  // Rounds up to whole steps: 1920x1080 needs 8294400 bytes and gets 2 steps, 8388608. The largest
  // accepted frame gets 32 steps, 134217728, which fits the 32-bit size.
  const uint64_t size = (bytes + kSegmentStep - 1) / kSegmentStep * kSegmentStep;
  if (segment_.IsInitialised()) {
    segment_.Release();
    segmentSize_ = 0;
  }
  // The counter moves only once the segment is mapped, so a failed attempt leaves generation_ as
  // it was and the next request tries the same name.
  const std::string name = segmentBase_ + "_" + std::to_string(generation_ + 1);
  // Only a segment of our own making: a name someone else holds is refused, never written.
  if (!segment_.InitExclusive(name, static_cast<uint32_t>(size), systemLevel_)) {
    VLOG(kLogError) << "ScreenVideoSink " << id_ << ": could not create a segment of " << size
                    << " bytes";
    return false;
  }
  if (!segment_.Map()) {
    VLOG(kLogError) << "ScreenVideoSink " << id_ << ": could not map its segment";
    segment_.Release();
    return false;
  }
  segmentSize_ = static_cast<uint32_t>(size);
  ++generation_;
  return true;
}

// Takes the list mutex first, then the sink's frameMutex_. No other method here holds both; keep
// this order to avoid a deadlock. A matching sink without a picture is passed over and the search
// goes on.
bool ScreenVideoSink::CopyLatestFrame(const std::string& sessionToken, const std::string& screen,
                                      std::vector<uint8_t>* bytes, uint32_t* width,
                                      uint32_t* height) {
  std::lock_guard<std::mutex> listLock(ListMutex());
  for (ScreenVideoSink* sink : Sinks()) {
    if (sink->sessionToken_ != sessionToken || ScreenOfShare(sink->shareId_) != screen) continue;
    std::lock_guard<std::mutex> lock(sink->frameMutex_);
    if (sink->frameWidth_ == 0 || sink->frameHeight_ == 0 || sink->frame_.empty()) continue;
    // frame_ may be longer than the current picture: after 1920x1080, a 1280x720 frame uses only
    // the first 3686400 bytes.
    const size_t count = size_t(sink->frameWidth_) * sink->frameHeight_ * 4;
    bytes->assign(sink->frame_.begin(), sink->frame_.begin() + count);
    *width = sink->frameWidth_;
    *height = sink->frameHeight_;
    return true;
  }
  return false;
}
