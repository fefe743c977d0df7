#include "gui/app/webcam-device-module.h"

#include <QCoreApplication>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/segment-access-guard.h"
#include "gui/app/preview-renderer-message.h"

namespace {

Json::Value StatusError() {
  Json::Value reply(Json::objectValue);
  reply["status"] = "error";
  return reply;
}

}  // namespace

WebcamDeviceModule* WebcamDeviceModule::Instance() {
  static std::mutex mutex;
  static WebcamDeviceModule* instance = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance) instance = new WebcamDeviceModule(QCoreApplication::instance());
  return instance;
}

WebcamDeviceModule::WebcamDeviceModule(QObject* parent) : QObject(parent) {
  timer_.SetInterval(kFrameIntervalMs);
  timer_.SetSingleShot(false);
  timer_.SetCallback([this] { RequestFrame(); });
  SetMaximumLength(kJsonMaximumLength);
  // One message at a time: a registration replaces the source as a whole before the next.
  Start(kPreviewWebcamRendererPipe, {.unlocked = false, .verbose = true});
}

WebcamDeviceModule::~WebcamDeviceModule() {
  // No registration may come in while the source is let go.
  Stop();
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    ReleaseSourceLocked();
  }
  std::lock_guard<std::mutex> lock(consumerMutex_);
  consumers_.clear();
}

void WebcamDeviceModule::AddPreviewConsumer(const void* key, const QString& deviceGuid,
                                            FrameCallback callback) {
  {
    std::lock_guard<std::mutex> lock(consumerMutex_);
    consumers_[key] = std::move(callback);
  }
  SendPreviewCapture(deviceGuid);
}

void WebcamDeviceModule::RemovePreviewConsumer(const void* key) {
  {
    std::lock_guard<std::mutex> lock(consumerMutex_);
    consumers_.erase(key);
    if (!consumers_.empty()) return;
  }
  // Released first: the tick takes the consumer lock under the timer's, never the reverse.
  UnregisterWebcamSource();
  SendPreviewCapture(QString());
}

void WebcamDeviceModule::SendPreviewCapture(const QString& deviceGuid) {
  Json::Value message(Json::objectValue);
  message["type"] = "preview_webcam_capture";
  message["device_guid"] = deviceGuid.toStdString();
  // Failures are logged by the request itself; the preview simply does not come.
  SendPipeRequest(kServicePipe, message, nullptr);
}

void WebcamDeviceModule::RegisterWebcamSource(std::string id) {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  // A new registration replaces the old camera whole: no tick may read the old segment under
  // the new id, and the old segment is let go before the new one is mapped.
  ReleaseSourceLocked();
  sourceId_ = id;
  MapSegment();
  timer_.Start();
}

bool WebcamDeviceModule::MapSegment() {
  if (segment_.Init(kPreviewCameraSegmentPrefix + sourceId_, kFrameBytes, false,
                    /*openOnly=*/true)) {
    frame_ = static_cast<const uint8_t*>(segment_.Map());
    if (!frame_) segment_.Release();
  }
  return frame_ != nullptr;
}

void WebcamDeviceModule::UnregisterWebcamSource() {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  ReleaseSourceLocked();
}

void WebcamDeviceModule::ReleaseSourceLocked() {
  timer_.Stop();
  segment_.Unmap();
  segment_.Release();
  frame_ = nullptr;
  segmentCut_ = false;
  sourceId_.clear();
}

std::string WebcamDeviceModule::SourceId() const {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return sourceId_;
}

int WebcamDeviceModule::ConsumerCount() const {
  std::lock_guard<std::mutex> lock(consumerMutex_);
  return static_cast<int>(consumers_.size());
}

void WebcamDeviceModule::RequestFrame() {
  // Mapped again once the core has given the segment its size back.
  if (segmentCut_) segmentCut_ = !MapSegment();
  const std::string pipe = kPreviewWebcamPipePrefix + sourceId_;
  Json::Value request(Json::objectValue);
  request["type"] = "frame_request";
  // A connection per tick, as SendPipeRequest would make, but with a short reply deadline: a
  // tick that waited 30 s would hold up the GUI thread's removal of the last consumer.
  IPCClient client(true);
  if (!client.Connect(pipe, true)) {
    VLOG(kLogError) << pipe << " IPCClient send message: failed.";
    return;
  }
  Json::Value reply;
  if (!client.SetReadTimeout(kFrameReplyDeadline) || !client.WriteJsonMessage(request) ||
      !client.ReadJsonMessage(&reply)) {
    VLOG(kLogError) << pipe << " IPCClient write ln message or read json message: failed.";
    return;
  }
  client.Disconnect();
  const Json::Value status = reply.isObject() ? reply.get("status", "error") : Json::Value("error");
  if (!status.isString() || status.asString() != "ok") return;
  std::lock_guard<std::mutex> lock(consumerMutex_);
  if (!frame_) return;
  bool faulted = false;
  {
    // The consumers read the frame in place while the core may cut the segment.
    SegmentAccessGuard guard(frame_, kFrameBytes);
    if (!guard.Active()) return;
    for (const auto& [key, callback] : consumers_) callback(frame_);
    faulted = guard.Faulted();
  }
  if (!faulted) return;
  VLOG(kLogError) << "WebcamDeviceModule " << sourceId_ << ": its segment shrank under the mapping";
  segment_.Unmap();
  segment_.Release();
  frame_ = nullptr;
  segmentCut_ = true;
}

bool WebcamDeviceModule::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;
  const PreviewRendererMessage read = ReadPreviewRendererMessage(message);
  Json::Value reply;  // null: accepted
  switch (read.kind) {
    case PreviewRendererMessage::Kind::kRegister:
      RegisterWebcamSource(read.id);
      break;
    case PreviewRendererMessage::Kind::kUnregister:
      UnregisterWebcamSource();
      break;
    case PreviewRendererMessage::Kind::kRefused:
      VLOG(kLogWarning) << Name() << ": message refused, " << read.problem;
      reply = StatusError();
      break;
  }
  return WriteJsonMessage(client, reply);
}
