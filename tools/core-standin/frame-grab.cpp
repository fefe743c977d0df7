#include "frame-grab.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include <QImage>
#include <QString>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"

namespace {

constexpr const char kGrabSegment[] = "velnor_grab_sm";
constexpr const char kGrabberPipe[] = "Velnor_Grabber_CP";
constexpr uint32_t kSegmentSize = 7680u * 4320u * 4u;
constexpr int32_t kGrabReplyBytes = 28;
constexpr uint32_t kFourccArgb = 0x42475241;  // the bytes "ARGB": blue, green, red, alpha

uint32_t Le32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

Json::Value Error(const std::string& error) {
  Json::Value reply(Json::objectValue);
  reply["status"] = "error";
  reply["error"] = error;
  return reply;
}

}  // namespace

bool FrameGrab::CreateSegment(bool systemLevel) {
  if (!segment_.Init(kGrabSegment, kSegmentSize, systemLevel, false) || !segment_.Map()) {
    VLOG(kLogError) << "cannot create the frame segment " << kGrabSegment;
    segment_.Release();
    return false;
  }
  return true;
}

Json::Value FrameGrab::GrabToPng(const std::string& pngPath) {
  if (!segment_.View()) return Error("no frame segment");
  IPCClient client(true);
  if (!client.Connect(kGrabberPipe, true)) return Error("the grabber pipe is not reachable");
  client.SetReadTimeout(kPipeReplyTimeout);
  const uint8_t request[4] = {0, 0, 0, 0};  // grab a frame
  if (!client.WriteMessage(request, sizeof request)) return Error("the request was not written");
  uint8_t* raw = nullptr;
  int32_t length = 0;
  if (!client.ReadMessage(&raw, &length)) return Error("no reply");
  std::unique_ptr<uint8_t[]> body(raw);
  if (length != kGrabReplyBytes || Le32(body.get()) != 1) return Error("not a grab reply");

  const uint32_t fourcc = Le32(body.get() + 8);
  const int32_t width = static_cast<int32_t>(Le32(body.get() + 12));
  const int32_t height = static_cast<int32_t>(Le32(body.get() + 16));
  Json::Value reply(Json::objectValue);
  reply["status"] = "ok";
  reply["ok"] = Le32(body.get() + 4) == 1;
  reply["fourcc"] = fourcc;
  reply["width"] = width;
  reply["height"] = height;
  reply["nothing_shared"] = Le32(body.get() + 20) == 1;
  reply["source_unavailable"] = Le32(body.get() + 24) == 1;
  reply["saved"] = false;
  if (!reply["ok"].asBool() || fourcc != kFourccArgb) return reply;
  if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > segment_.Size()) {
    return Error("the frame size does not fit the segment");
  }
  // The alpha byte of a screen capture means nothing: kept out of the picture.
  const QImage frame(static_cast<const uchar*>(segment_.View()), width, height, width * 4,
                     QImage::Format_RGB32);
  if (!frame.save(QString::fromStdString(pngPath), "PNG")) return Error("the PNG was not saved");
  reply["saved"] = true;
  return reply;
}
