#include "gui/session/webcam-frame-source.h"

#include <utility>

#include <json/value.h>

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"

WebcamFrameSource::WebcamFrameSource(std::string id, std::string username,
                                     std::string session_token, bool native_client)
    : id_(std::move(id)),
      segment_name_((native_client ? kCameraNcSegmentPrefix : kCameraSegmentPrefix) + id_),
      username_(std::move(username)),
      session_token_(std::move(session_token)) {
  // Only the core makes camera segments; a short or missing one leaves the camera without frames.
  MapSegment();
}

bool WebcamFrameSource::MapSegment() {
  if (segment_.Init(segment_name_, kFrameBytes, false, /*openOnly=*/true)) {
    frame_ = static_cast<const uint8_t*>(segment_.Map());
    if (!frame_) segment_.Release();
  }
  return frame_ != nullptr;
}

void WebcamFrameSource::SegmentCut() {
  VLOG(kLogError) << "WebcamFrameSource " << id_ << ": its segment shrank under the mapping";
  segment_.Unmap();
  segment_.Release();
  frame_ = nullptr;
  cut_ = true;
}

WebcamFrameSource::~WebcamFrameSource() {
  if (connected_) client_.Disconnect();
  segment_.Unmap();
  segment_.Release();
}

bool WebcamFrameSource::RequestFrame() { return SendRequest() && TakeReply(); }

void WebcamFrameSource::Drop() {
  client_.Disconnect();
  connected_ = false;
  awaiting_ = false;
}

bool WebcamFrameSource::SendRequest() {
  // Mapped again once the core has given the segment its size back.
  if (cut_) cut_ = !MapSegment();
  if (!connected_) {
    // One attempt that never waits: a pipe left by a crashed core refuses at once, and the
    // busy wait would hold the tick, and with it every caller waiting for the renderer's lock
    // (the hub's own thread among them). The next tick tries again.
    if (!client_.ConnectNow(kWebcamPipePrefix + id_)) return false;
    client_.SetReadTimeout(kReplyDeadline);
    connected_ = true;
  }
  // One reply per request, in order: an answer left unread would be taken for the next one.
  if (awaiting_) TakeReply();
  if (!connected_) return false;
  Json::Value request(Json::objectValue);
  request["type"] = "frame_request";
  if (!client_.WriteJsonMessage(request)) {
    Drop();
    return false;
  }
  awaiting_ = true;
  return true;
}

bool WebcamFrameSource::TakeReply() {
  if (!awaiting_) return false;
  awaiting_ = false;
  Json::Value reply;
  if (!client_.ReadJsonMessage(&reply)) {
    Drop();
    return false;
  }
  const Json::Value& status = reply.isObject() ? reply["status"] : Json::Value::nullSingleton();
  return status.isString() && status.asString() == "ok";
}
