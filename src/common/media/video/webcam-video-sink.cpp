/*
 * Passes camera pictures from the engine's frame callback to a renderer reached over pipes and a
 * shared memory segment. Init takes a pool id, derives the segment and pipe names from it and
 * starts the pipe server; Register then tells the renderer which id to ask for. OnFrame overwrites
 * one frame buffer, and a frame request on the sink's own pipe makes WriteFrameToSegment copy or
 * scale that buffer into the segment. frameMutex_ guards the buffer, its size and newFrame_
 * between the two sides. Close undoes Init, after which Init may be called again.
 */
#include "common/media/video/webcam-video-sink.h"

#include <algorithm>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/media/video/sink-frames.h"
#include "common/media/video/sink-id-pool.h"
#include "libyuv/scale_argb.h"

// Stops the server here because the virtual message handler and the members it uses are gone once
// this destructor has finished.
WebcamVideoSink::~WebcamVideoSink() { Stop(); }

void WebcamVideoSink::AddRef() const { refs_.fetch_add(1, std::memory_order_relaxed); }

rtc::RefCountReleaseStatus WebcamVideoSink::Release() const {
  // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
  // reference. The acquire-release order makes writes by earlier holders visible before the
  // delete.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
    return rtc::RefCountReleaseStatus::kDroppedLastRef;
  }
  return rtc::RefCountReleaseStatus::kOtherRefsRemained;
}

bool WebcamVideoSink::Init(const std::string& username, const std::string& sessionToken,
                           int clientKind, bool preview) {
  // A second Init without Close would replace id_ and so lose the id already taken.
  if (initialised_) {
    VLOG(kLogError) << "WebcamVideoSink: can't initialize, already initialized";
    return false;
  }
  uint32_t id = 0;
  if (!SinkIdPool::Cameras().Take(&id)) return false;
  id_ = static_cast<int32_t>(id);
  username_ = username;
  sessionToken_ = sessionToken;
  // The viewer and the default client share one pipe prefix; their ids, drawn from the same pool,
  // keep the pipes apart. Only preview changes the prefix.
  std::string pipePrefix = kWebcamPipePrefix;
  if (preview) {
    segmentName_ = kPreviewCameraSegmentPrefix;
    pipePrefix = kPreviewWebcamPipePrefix;
    rendererPipe_ = kPreviewWebcamRendererPipe;
  } else if (clientKind == 1) {
    segmentName_ = kCameraNcSegmentPrefix;
    rendererPipe_ = kWebcamRendererNcPipe;
  } else {
    segmentName_ = kCameraSegmentPrefix;
    rendererPipe_ = kWebcamRendererPipe;
  }
  // With id 3, both the segment name and the sink's own pipe name end in "3". The renderer pipe
  // has no such suffix, so messages to it carry the id.
  segmentName_ += std::to_string(id_);
  // A failed Init gives back what it took: the id and the segment.
  if (!segment_.InitExclusive(segmentName_, kSegmentBytes, false)) {
    VLOG(kLogError) << "WebcamVideoSink, open webcam shared memory failed with sink id " << id_;
    SinkIdPool::Cameras().GiveBack(id);
    return false;
  }
  if (!segment_.Map()) {
    VLOG(kLogError) << "WebcamVideoSink, webcam shared memory buffer map failed with sink id "
                    << id_;
    segment_.Release();
    SinkIdPool::Cameras().GiveBack(id);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    frame_.assign(kSegmentBytes, 0);
    frameWidth_ = kWidth;
    frameHeight_ = kHeight;
    newFrame_ = false;
  }
  SetMaximumLength(kJsonMaximumLength);
  // Started after the segment is mapped and the buffer sized, since a request can arrive once the
  // server runs.
  Start(pipePrefix + std::to_string(id_), {.verbose = true});
  initialised_ = true;
  return true;
}

// Clears newFrame_ first, so a picture kept from before this registration is not handed out:
// requests get "error" until the next OnFrame.
void WebcamVideoSink::Register() {
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    newFrame_ = false;
  }
  Json::Value message(Json::objectValue);
  message["type"] = "register_webcam";
  message["id"] = id_;
  message["username"] = username_;
  message["session_token"] = sessionToken_;
  Json::Value reply;
  SendPipeRequest(rendererPipe_, message, &reply);
  VLOG(kLogInfo) << "WebcamVideoSink: camera " << id_ << " of " << sessionToken_
                 << " offered to " << rendererPipe_;
}

// Leaves the id, segment and pipe server in place, so Register can offer the same camera again.
void WebcamVideoSink::Unregister() {
  Json::Value message(Json::objectValue);
  message["type"] = "unregister_webcam";
  message["id"] = id_;
  Json::Value reply;
  SendPipeRequest(rendererPipe_, message, &reply);
  VLOG(kLogInfo) << "WebcamVideoSink: camera " << id_ << " taken back from " << rendererPipe_;
}

void WebcamVideoSink::Close() {
  if (!initialised_) {
    VLOG(kLogError) << "WebcamVideoSink: can't close, not initialized";
    return;
  }
  Json::Value message(Json::objectValue);
  message["type"] = "unregister_webcam";
  message["id"] = id_;
  Json::Value reply;
  SendPipeRequest(rendererPipe_, message, &reply, {.retry = false});
  // The server must stop before the segment and buffer go, because its request handler uses both.
  Stop();
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    segment_.Release();
    // Swapping with an empty vector releases the memory, which clear() need not do. The lock keeps
    // this apart from an OnFrame still running.
    std::vector<uint8_t>().swap(frame_);
    newFrame_ = false;
  }
  // Given back after the pipe and segment are released: the next sink to take this id builds the
  // same names and creates its segment exclusively.
  SinkIdPool::Cameras().GiveBack(static_cast<uint32_t>(id_));
  initialised_ = false;
}

void WebcamVideoSink::SendVoiceScore(double score) {
  Json::Value message(Json::objectValue);
  message["type"] = "voice_score";
  message["id"] = id_;
  message["session_token"] = sessionToken_;
  message["score"] = score;
  SendPipeRequest(rendererPipe_, message, nullptr);
}

// Identifies the participant by session token alone, as there is no sink id to send, and has no
// way to choose the preview renderer.
void WebcamVideoSink::SendVoiceScore(const std::string& sessionToken, int clientKind,
                                     double score) {
  Json::Value message(Json::objectValue);
  message["type"] = "voice_score";
  message["session_token"] = sessionToken;
  message["score"] = score;
  SendPipeRequest(clientKind == 1 ? kWebcamRendererNcPipe : kWebcamRendererPipe, message, nullptr);
}

void WebcamVideoSink::OnFrame(const webrtc::VideoFrame& frame) {
  const auto image = UprightI420(frame);
  if (!image || image->width() <= 0 || image->height() <= 0) return;
  // The size comes from the converted image, not from the incoming frame, and is checked before
  // the shared buffer is touched.
  const uint32_t width = static_cast<uint32_t>(image->width());
  const uint32_t height = static_cast<uint32_t>(image->height());
  if (width > kSinkMaxWidth || height > kSinkMaxHeight) {
    VLOG(kLogError) << "WebcamVideoSink " << id_ << ": frame of " << width << "x" << height
                    << " dropped, larger than " << kSinkMaxWidth << "x" << kSinkMaxHeight;
    return;
  }
  // Held through the conversion, so a request cannot read a half-written picture or a size that
  // does not match the pixels.
  std::lock_guard<std::mutex> lock(frameMutex_);
  ConvertToArgb(*image, &frame_);
  if (width != frameWidth_ || height != frameHeight_) {
    VLOG(kLogInfo) << "WebcamVideoSink frame size changed from " << frameWidth_ << "x"
                   << frameHeight_ << " to " << width << "x" << height;
    frameWidth_ = width;
    frameHeight_ = height;
  }
  newFrame_ = true;
}

bool WebcamVideoSink::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;
  Json::Value answer(Json::objectValue);
  // Another message type short-circuits before the segment is touched. It gets the same "error" as
  // a request with no frame ready or a failed write.
  const bool ok =
      JsonMembers(message).String("type", "") == "frame_request" && WriteFrameToSegment();
  answer["status"] = ok ? "ok" : "error";
  return WriteJsonMessage(client, answer);
}

bool WebcamVideoSink::WriteFrameToSegment() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  // A write does not clear the flag, so repeated requests get the same picture until OnFrame
  // replaces it.
  if (!newFrame_) return false;
  const uint32_t w = frameWidth_;
  const uint32_t h = frameHeight_;
  // The reader may cut the segment short at any moment: every write goes under its guard.
  if (w == kWidth && h == kHeight) return segment_.Write(0, frame_.data(), kSegmentBytes);
  // Finds the largest centred 4:3 cut. For 1280x720 the width is min(960, 1280) = 960 and the
  // height min(960, 720) = 720, so left is 160 and top 0. For 480x640 the cut is 480x360 with top
  // 140.
  const uint32_t cutWidth = std::min<uint64_t>(uint64_t{h} * kWidth / kHeight, w);
  const uint32_t cutHeight = std::min<uint64_t>(uint64_t{w} * kHeight / kWidth, h);
  const uint32_t left = (w - cutWidth) / 2;
  const uint32_t top = (h - cutHeight) / 2;
  // Points at the cut's first pixel. The stride passed below stays the full row, w * 4, so each
  // step down lands on the same column.
  const uint8_t* source = frame_.data() + (size_t(top) * w + left) * 4;
  // Stays -1 if Access never runs the callback; ARGBScale returns 0 on success. Both results are
  // needed to report a written frame.
  int scaled = -1;
  const bool held = segment_.Access(0, kSegmentBytes, [&](uint8_t* target) {
    scaled = libyuv::ARGBScale(source, static_cast<int>(w * 4), static_cast<int>(cutWidth),
                               static_cast<int>(cutHeight), target, kWidth * 4, kWidth, kHeight,
                               libyuv::kFilterBilinear);
  });
  return held && scaled == 0;
}
