/*
 * Provides shared memory segments for frames and asks the grabber, over a pipe, to fill one. The
 * segment has to be created before a grab that uses it, one for the main share and one for each
 * extra share. The pipe's reply only describes the frame; the pixels are read in place from the
 * segment by a callback, and saving a PNG is one such callback. The mutex covers the map of extra
 * segments, not the grab itself.
 */
#include "frame-grab.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <QImage>
#include <QString>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/capture/grab-protocol.h"
#include "replies.h"

bool FrameGrab::CreateSegment(bool systemLevel) {
  if (!segment_.Init(kGrabSegment, kFrameSegmentSize, systemLevel, false) || !segment_.Map()) {
    VLOG(kLogError) << "cannot create the frame segment " << kGrabSegment;
    // Init may have succeeded before Map failed, so the segment is given back here.
    segment_.Release();
    return false;
  }
  return true;
}

// Accepts s, w or a followed by one to nine digits: "s1" and "a123456789" pass, "s" and "x1" do
// not. The id becomes part of a segment name, hence the strict form.
bool FrameGrab::IsShareId(const std::string& shareId) {
  if (shareId.size() < 2 || shareId.size() > 10) return false;
  if (shareId[0] != 's' && shareId[0] != 'w' && shareId[0] != 'a') return false;
  for (size_t i = 1; i < shareId.size(); ++i) {
    if (shareId[i] < '0' || shareId[i] > '9') return false;
  }
  return true;
}

bool FrameGrab::CreateShareSegment(const std::string& shareId, bool systemLevel) {
  if (!IsShareId(shareId)) {
    VLOG(kLogWarning) << "refused to prepare a share with the id \"" << shareId << "\"";
    return false;
  }
  auto segment = std::make_shared<SharedMemory>();
  const std::string name = kGrabSegmentPrefix + shareId;
  if (!segment->Init(name, kFrameSegmentSize, systemLevel, false) || !segment->Map()) {
    VLOG(kLogError) << "cannot create the frame segment " << name;
    segment->Release();
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  shareSegments_[shareId] = std::move(segment);
  return true;
}

void FrameGrab::FreeShareSegment(const std::string& shareId) {
  std::shared_ptr<SharedMemory> segment;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = shareSegments_.find(shareId);
    if (found == shareSegments_.end()) return;
    segment = std::move(found->second);
    shareSegments_.erase(found);
  }
  segment->Release();
}

Json::Value FrameGrab::GrabToPng(const std::string& pngPath, const std::string& shareId) {
  return Grab(shareId, [&](const uint8_t* pixels, int32_t width, int32_t height) {
    // The alpha byte of a screen capture means nothing: kept out of the picture.
    const QImage frame(pixels, width, height, width * 4, QImage::Format_RGB32);
    return frame.save(QString::fromStdString(pngPath), "PNG");
  });
}

Json::Value FrameGrab::Grab(const std::string& shareId, const FrameUse& use) {
  std::shared_ptr<SharedMemory> shareSegment;
  if (!shareId.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = shareSegments_.find(shareId);
    if (found == shareSegments_.end()) return ErrorReply("no extra share \"" + shareId + "\"");
    shareSegment = found->second;
  }
  // Hides the member of the same name, so the code below serves the main share and an extra one
  // alike.
  SharedMemory& segment_ = shareSegment ? *shareSegment : this->segment_;
  if (!segment_.View()) return ErrorReply("no frame segment");
  const std::string pipe = shareId.empty() ? std::string(kGrabberPipe) : kGrabberPipePrefix + shareId;
  IPCClient client(true);
  if (!client.Connect(pipe, true)) return ErrorReply("the grabber pipe is not reachable");
  client.SetReadTimeout(kPipeReplyTimeout);
  const auto request = EncodeGrabRequest(kGrabRequestFrame);
  if (!client.WriteMessage(request.data(), static_cast<int32_t>(request.size()))) {
    return ErrorReply("the request was not written");
  }
  uint8_t* raw = nullptr;
  int32_t length = 0;
  if (!client.ReadMessage(&raw, &length)) return ErrorReply("no reply");
  // Takes over the buffer, so that each return below frees it.
  std::unique_ptr<uint8_t[]> body(raw);
  const std::optional<GrabFrameReply> grab =
      GrabFrameReply::Decode(body.get(), static_cast<size_t>(length));
  if (!grab) return ErrorReply("not a grab reply");

  const uint32_t fourcc = grab->fourcc;
  const int32_t width = grab->width;
  const int32_t height = grab->height;
  Json::Value reply(Json::objectValue);
  reply["status"] = "ok";
  reply["ok"] = grab->ok == 1;
  reply["fourcc"] = fourcc;
  reply["width"] = width;
  reply["height"] = height;
  reply["nothing_shared"] = grab->nothingShared == 1;
  reply["source_unavailable"] = grab->sourceUnavailable == 1;
  reply["saved"] = false;
  // A grab that brought no ARGB frame is still answered with status "ok"; "ok", "fourcc" and
  // "saved" tell the caller what happened.
  if (!reply["ok"].asBool() || fourcc != kFourccArgb) return reply;
  // The size comes from another process, so it is checked before any pixel is read. The product is
  // taken in 64 bits: 40000 x 40000 x 4 is 6400000000, which 32 bits cannot hold.
  if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > segment_.Size()) {
    return ErrorReply("the frame size does not fit the segment");
  }
  if (!use(static_cast<const uint8_t*>(segment_.View()), width, height))
    return ErrorReply("the frame was not used");
  reply["saved"] = true;
  return reply;
}
