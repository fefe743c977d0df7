/*
 * Plays the camera side of the settings' preview: a shared-memory picture, a pipe that answers
 * frame requests, and the messages that register and unregister the camera. A capture message with
 * a guid leads to StartCamera, an empty one to StopCamera; between them AnswerFrameRequest redraws
 * the picture through WriteFrame or misbehaves as the settings ask. Configure changes the settings
 * at any time; frame answers follow at once, while id and segment size wait for the next camera
 * made. Frame handlers never take mutex_, because stopping the pipe under it waits for them.
 */
#include "preview-camera.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "replies.h"

namespace {

constexpr uint32_t kFrameWidth = 640;
constexpr uint32_t kFrameHeight = 480;
// Four bytes a pixel: 640 * 480 * 4 = 1228800.
constexpr uint32_t kFrameBytes = kFrameWidth * kFrameHeight * 4;

// Length and digits are checked first, so stoul cannot throw and the outputs stay untouched on
// failure. "#2090e0" gives 0x2090e0, of which the shifts and casts leave 0x20, 0x90 and 0xe0.
bool ParseColour(const std::string& text, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  const unsigned long value = std::stoul(text.substr(1), nullptr, 16);
  *red = static_cast<uint8_t>(value >> 16);
  *green = static_cast<uint8_t>(value >> 8);
  *blue = static_cast<uint8_t>(value);
  return true;
}

}  // namespace

// "Velnor_Preview_Webcam_CP_<id>": frame requests, answered as the settings say. Handlers of
// several connections run at once, so that a stalled one holds up nobody.
class PreviewCamera::FramePipe : public JsonPipeServer {
 public:
  explicit FramePipe(PreviewCamera& camera) : camera_(camera) {}
  // Stopped here, while the object is still a whole FramePipe, since running connections call its
  // HandleConnectionMessage.
  ~FramePipe() override { Stop(); }

  bool HandleConnectionMessage(PipeHandle client) override {
    return camera_.AnswerFrameRequest(*this, client);
  }
  bool Reply(PipeHandle client, const Json::Value& reply) {
    return WriteJsonMessage(client, reply);
  }
  bool Read(PipeHandle client, Json::Value* message) { return ReadObject(client, message); }

 private:
  PreviewCamera& camera_;
};

PreviewCamera::PreviewCamera(Recorder record) : record_(std::move(record)) {}

PreviewCamera::~PreviewCamera() {
  Shutdown();
}

void PreviewCamera::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before Stop, which waits for the handlers: a stalled one leaves its loop only on
  // this flag or when its client hangs up. Unlike StopCamera, this path sends no
  // "unregister_webcam" and counts no stop.
  stopping_.store(true);
  if (pipe_) pipe_->Stop();
  pipe_.reset();
  std::lock_guard<std::mutex> frameLock(frameMutex_);
  segment_.Release();
  frame_ = nullptr;
  running_ = false;
}

void PreviewCamera::OnPreviewCapture(const Json::Value& message) {
  const Json::Value& guid = message["device_guid"];
  if (!guid.isString()) {
    VLOG(kLogWarning) << "preview_webcam_capture refused, \"device_guid\" is not a text";
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (guid.asString().empty()) {
    StopCamera();
  } else {
    StartCamera(guid.asString());
  }
}

void PreviewCamera::StartCamera(const std::string& guid) {
  // A copy, because WriteFrame below locks settingsMutex_ itself and would deadlock if it were
  // still held here.
  Settings settings;
  {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    settings = settings_;
  }
  guid_ = guid;
  ++starts_;
  // A start while the camera runs keeps its id, segment and pipe; only the guid and the count
  // change, and it is registered again. An "id" changed from 1 to 2 meanwhile takes effect after
  // the next stop.
  if (!running_) {
    runningId_ = settings.id;
    const std::string id = std::to_string(runningId_);
    {
      std::lock_guard<std::mutex> frameLock(frameMutex_);
      frameBytes_ = settings.segmentBytes;
      counter_ = 0;
      // With size 0 or a failed Init, frame_ stays null: WriteFrame then draws nothing, yet the
      // pipe still opens and answers.
      if (frameBytes_ > 0 &&
          segment_.Init(kPreviewCameraSegmentPrefix + id, frameBytes_, false, false)) {
        frame_ = static_cast<uint8_t*>(segment_.Map());
      }
    }
    // Drawn before the pipe opens and the camera is registered, so the first reader finds a
    // picture. This takes counter_ to 1 without adding to framesWritten_.
    WriteFrame();
    // Cleared before the pipe starts; left over from an earlier stop, it would end "stall" and
    // "delay" at once.
    stopping_.store(false);
    pipe_ = std::make_unique<FramePipe>(*this);
    pipe_->Start(kPreviewWebcamPipePrefix + id, {.unlocked = true, .verbose = true});
    running_ = true;
    VLOG(kLogInfo) << "preview camera " << id << " started for \"" << guid << "\"";
  }
  if (!settings.registerCamera) return;
  registerReply_ = SendToRenderer("register_webcam");
}

void PreviewCamera::StopCamera() {
  // Counted even when no camera is running.
  ++stops_;
  guid_.clear();
  if (!running_) return;
  // Sent while the pipe and segment still exist, so velnor-gui can let go of them first. Frame
  // requests are still answered meanwhile, as they do not need mutex_.
  unregisterReply_ = SendToRenderer("unregister_webcam");
  stopping_.store(true);
  pipe_->Stop();
  pipe_.reset();
  {
    std::lock_guard<std::mutex> frameLock(frameMutex_);
    segment_.Release();
    frame_ = nullptr;
  }
  running_ = false;
  VLOG(kLogInfo) << "preview camera " << runningId_ << " stopped";
}

Json::Value PreviewCamera::SendToRenderer(const char* type) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  message["id"] = runningId_;
  Json::Value reply;
  const PipeRequestStatus status = SendPipeRequest(kPreviewWebcamRendererPipe, message, &reply);
  // velnor-gui's null reply is not an object, but it arrived whole.
  if (status != PipeRequestStatus::kOk && status != PipeRequestStatus::kBadReply) {
    // A failed exchange puts the status text where the reply would be, so the record and the
    // status command show what went wrong.
    reply = PipeRequestStatusText(status);
  }
  Json::Value line(Json::objectValue);
  line["type"] = "preview_camera";
  line["sent"] = message;
  line["reply"] = reply;
  if (record_) record_(line);
  return reply;
}

bool PreviewCamera::AnswerFrameRequest(FramePipe& pipe, int client) {
  Json::Value request;
  if (!pipe.Read(client, &request)) return false;
  // Counted once read and before the mode is looked at, so "close" and "stall" requests are
  // included.
  frameRequests_.fetch_add(1);
  std::string mode;
  uint32_t delayMs = 0;
  {
    // Copied out, so that Configure is not blocked while this request stalls or is delayed.
    std::lock_guard<std::mutex> lock(settingsMutex_);
    mode = settings_.frameReply;
    delayMs = settings_.delayMs;
  }
  if (mode == "close") return false;
  if (mode == "stall") {
    WaitWhileStalled(client);
    return false;
  }
  if (mode == "delay") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    // Sleeps in short steps so that a stop is noticed within about 5 ms. After the delay the
    // request goes on as with "ok".
    while (!stopping_.load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (mode == "error") return pipe.Reply(client, StatusReply("error"));
  if (mode == "no_status") return pipe.Reply(client, Json::Value(Json::objectValue));
  if (request["type"] != Json::Value("frame_request")) return pipe.Reply(client, StatusReply("error"));
  // "ok" over the picture already there: a test may cut the segment without the stand-in writing.
  if (mode == "ok_unwritten") return pipe.Reply(client, StatusReply("ok"));
  WriteFrame();
  framesWritten_.fetch_add(1);
  return pipe.Reply(client, StatusReply("ok"));
}

void PreviewCamera::WaitWhileStalled(int client) {
  // Only a hang-up or an error ends the poll early, not further data from the client; the 20 ms
  // limit lets stopping_ be tested in between.
  pollfd watched{client, POLLRDHUP, 0};
  while (!stopping_.load()) {
    watched.revents = 0;
    if (poll(&watched, 1, 20) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
  }
}

void PreviewCamera::WriteFrame() {
  Settings settings;
  {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    settings = settings_;
  }
  std::lock_guard<std::mutex> lock(frameMutex_);
  // A segment too small for a whole picture is left unwritten, and the counter does not move.
  if (!frame_ || frameBytes_ < kFrameBytes) return;
  ++counter_;
  for (uint32_t y = 0; y < kFrameHeight; ++y) {
    uint8_t* row = frame_ + static_cast<std::size_t>(y) * kFrameWidth * 4;
    for (uint32_t x = 0; x < kFrameWidth; ++x) {
      uint8_t* pixel = row + x * 4;
      uint8_t r = settings.red, g = settings.green, b = settings.blue;
      // Columns 0 to 159 are red; of the rest, rows 0 to 239 are blue and 240 to 479 green.
      if (settings.pattern) {
        if (x < kFrameWidth / 4) {
          r = 255, g = 0, b = 0;
        } else if (y < kFrameHeight / 2) {
          r = 0, g = 0, b = 255;
        } else {
          r = 0, g = 255, b = 0;
        }
      }
      pixel[0] = b;
      pixel[1] = g;
      pixel[2] = r;
      pixel[3] = 255;
    }
  }
  if (settings.pattern) {
    // Written after the picture, over the last green pixel, lowest byte first: counter 300 gives
    // 44, 1, 0. Only the low 24 bits are kept, and plain colour carries no counter.
    uint8_t* last = frame_ + kFrameBytes - 4;
    last[0] = static_cast<uint8_t>(counter_);
    last[1] = static_cast<uint8_t>(counter_ >> 8);
    last[2] = static_cast<uint8_t>(counter_ >> 16);
  }
}

Json::Value PreviewCamera::Control(const std::string& type, const Json::Value& command) {
  if (type == "preview_camera") return Configure(command);
  if (type == "preview_camera_status") return Status();
  return ErrorReply("unknown control command \"" + type + "\"");
}

Json::Value PreviewCamera::Configure(const Json::Value& command) {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  // Changes gather in a copy that replaces settings_ only at the end, so a refused command changes
  // nothing. Members left out keep their present value, not the default.
  Settings next = settings_;
  const Json::Value& id = command["id"];
  if (!id.isNull()) {
    if (!id.isUInt()) return ErrorReply("\"id\" must be an unsigned number");
    next.id = id.asUInt();
  }
  const Json::Value& content = command["content"];
  if (!content.isNull()) {
    if (content != Json::Value("colour") && content != Json::Value("pattern")) {
      return ErrorReply("\"content\" is \"colour\" or \"pattern\"");
    }
    next.pattern = content == Json::Value("pattern");
  }
  const Json::Value& colour = command["color"];
  if (!colour.isNull() &&
      (!colour.isString() || !ParseColour(colour.asString(), &next.red, &next.green, &next.blue))) {
    return ErrorReply("\"color\" must be #rrggbb");
  }
  const Json::Value& reply = command["frame_reply"];
  if (!reply.isNull()) {
    static const char* const kModes[] = {"ok", "ok_unwritten", "error", "no_status", "delay", "stall", "close"};
    bool known = false;
    for (const char* mode : kModes) known = known || reply == Json::Value(mode);
    if (!known) return ErrorReply("unknown \"frame_reply\"");
    next.frameReply = reply.asString();
  }
  for (auto [name, target] :
       {std::pair{"delay_ms", &next.delayMs}, std::pair{"segment_bytes", &next.segmentBytes}}) {
    const Json::Value& value = command[name];
    if (value.isNull()) continue;
    if (!value.isUInt()) return ErrorReply(std::string("\"") + name + "\" must be an unsigned number");
    *target = value.asUInt();
  }
  const Json::Value& registerCamera = command["register"];
  if (!registerCamera.isNull()) {
    if (!registerCamera.isBool()) return ErrorReply("\"register\" must be a boolean");
    next.registerCamera = registerCamera.asBool();
  }
  settings_ = next;
  return StatusReply("ok");
}

Json::Value PreviewCamera::Status() {
  Json::Value status = StatusReply("ok");
  // StartCamera and StopCamera run under this lock, so a status asked for meanwhile waits until
  // their exchange with velnor-gui is over.
  std::lock_guard<std::mutex> lock(mutex_);
  status["running"] = running_;
  // The id of the camera last made, which may differ from the configured one; 0 before the first
  // start.
  status["id"] = runningId_;
  status["guid"] = guid_;
  status["starts"] = starts_;
  status["stops"] = stops_;
  status["frame_requests"] = frameRequests_.load();
  status["frames_written"] = framesWritten_.load();
  status["register_reply"] = registerReply_;
  status["unregister_reply"] = unregisterReply_;
  return status;
}
