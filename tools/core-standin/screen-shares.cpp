/*
 * Plays the sharing side of other people's screens: frames are drawn into shared memory, frame
 * requests are answered on a pipe per screen, and screens are announced to velnor-gui's renderer
 * pipe. Control commands enter through Handle, while the pipes come in through Answer; both meet
 * in screens_, which mutex_ guards. The first successful frame of a screen creates its pipe, and
 * screen_stop takes pipe, segment and counters away again. Pipes are started and stopped without
 * the mutex held, because their handler needs it.
 */
#include "screen-shares.h"

#include <unistd.h>

#include <cstring>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "replies.h"
#include "screen-pattern.h"

namespace {

bool ReadId(const Json::Value& command, uint32_t* id) {
  const Json::Value& value = command["id"];
  // Refuses a negative number, a text such as "7" and anything from 4294967296 up; *id is then
  // left as it was.
  if (!value.isUInt() || value.isBool()) return false;
  *id = value.asUInt();
  return true;
}

}  // namespace

// One screen's "Velnor_Screen_CP_<id>".
class ScreenShares::FramePipe : public JsonPipeServer {
 public:
  FramePipe(ScreenShares& owner, uint32_t id) : owner_(owner), id_(id) {}
  // Stop has to run here, while the object is still a FramePipe: once this destructor is done, a
  // request could no longer reach the override below.
  ~FramePipe() override { Stop(); }

  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value request;
    if (!ReadObject(client, &request)) return false;
    Json::Value reply;
    if (!owner_.Answer(id_, &reply)) return false;
    // Silence: the request stays unanswered, the connection open.
    return reply.isNull() || WriteJsonMessage(client, reply);
  }

 private:
  ScreenShares& owner_;
  const uint32_t id_;
};

ScreenShares::ScreenShares() = default;

ScreenShares::~ScreenShares() {
  // The pipes call back into this object: stop them before anything goes.
  std::map<uint32_t, Screen> screens;
  {
    // The map is emptied under the lock, so a request that arrives during the stop finds no screen
    // and has its connection closed. The pipes are then reset without the lock, which Answer may
    // be waiting for.
    std::lock_guard<std::mutex> lock(mutex_);
    screens.swap(screens_);
  }
  for (auto& [id, screen] : screens) screen.pipe.reset();
}

Json::Value ScreenShares::Handle(const std::string& type, const Json::Value& command) {
  // Registering and unregistering come before the id check, so that a test can send velnor-gui an
  // "id" of any JSON type.
  if (type == "screen_register") return Register(command);
  if (type == "screen_unregister") {
    Json::Value message(Json::objectValue);
    message["type"] = "unregister_screen";
    message["id"] = command["id"];
    Json::Value reply;
    const PipeRequestStatus status =
        SendPipeRequest(kScreenRendererPipe, message, &reply, {.verbose = false});
    if (status != PipeRequestStatus::kOk) return ErrorReply("no reply from velnor-gui");
    Json::Value answer = StatusReply("ok");
    answer["reply"] = reply;
    return answer;
  }
  uint32_t id = 0;
  if (!ReadId(command, &id)) return ErrorReply("\"id\" must be an unsigned 32-bit number");
  if (type == "screen_frame") return Frame(id, command);
  if (type == "screen_stop") {
    std::unique_ptr<FramePipe> stopped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = screens_.find(id);
      // Stopping an unknown screen succeeds, so a test may stop one twice.
      if (found == screens_.end()) return StatusReply("ok");
      // The entry stays in the map with an empty pipe until the stop is over, so a request still
      // in progress is answered by the screen's mode. Erasing it afterwards frees the segment, and
      // a later screen_frame starts again at frame 1.
      stopped = std::move(found->second.pipe);
    }
    // Stopped without the lock: its handler takes it.
    stopped.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    screens_.erase(id);
    return StatusReply("ok");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (type == "screen_reply") {
    const Json::Value& mode = command["mode"];
    if (!mode.isString()) return ErrorReply("\"mode\" must be ok, silence, hang_up or reply");
    // Creates the entry if need be: the answers can be scripted before the first frame is written.
    Screen& screen = screens_[id];
    screen.mode = mode.asString();
    screen.reply = command["reply"];
    return StatusReply("ok");
  }
  if (type == "screen_requests") {
    Json::Value answer = StatusReply("ok");
    const auto found = screens_.find(id);
    answer["requests"] = found == screens_.end() ? 0u : found->second.requests;
    return answer;
  }
  return ErrorReply("unknown control command \"" + type + "\"");
}

Json::Value ScreenShares::Frame(uint32_t id, const Json::Value& command) {
  const Json::Value& width = command["width"];
  const Json::Value& height = command["height"];
  // The limit is on the area, not on each side: 16384 x 4096 passes. The product is taken in 64
  // bits, since 65536 x 65536 would wrap to 0 in 32 bits and slip under the limit.
  if (!width.isUInt() || !height.isUInt() || width.asUInt() == 0 || height.asUInt() == 0 ||
      static_cast<uint64_t>(width.asUInt()) * height.asUInt() > 8192ull * 8192ull) {
    return ErrorReply("\"width\" and \"height\" must be sizes of at most 8192 x 8192");
  }
  const Json::Value& generationValue = command["generation"];
  const Json::Value& color = command["color"];
  if (!color.isNull() && (!color.isArray() || color.size() != 4)) {
    return ErrorReply("\"color\" must be [B, G, R, A]");
  }
  bool startPipe = false;
  Json::Value answer = StatusReply("ok");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Screen& screen = screens_[id];
    if (screen.base.empty()) screen.base = kScreenSegmentPrefix + std::to_string(id);
    // Without "generation" the screen stays at its current one: after a frame with 3, the next one
    // goes to 3 too. 1 is for a screen that has none yet.
    const uint32_t generation = generationValue.isUInt() ? generationValue.asUInt()
                                : screen.generation      ? screen.generation
                                                         : 1;
    // Fits 32 bits thanks to the area limit: at most 8192 * 8192 * 4 = 268435456.
    const uint32_t bytes = width.asUInt() * height.asUInt() * 4;
    const std::string name = screen.base + "_" + std::to_string(generation);
    // A smaller frame of the same generation reuses the segment: 1280 x 720 (3686400 bytes) fits
    // where 1920 x 1080 (8294400) was. A larger one gets a new segment under the same name, and
    // the assignment below destroys the old one before Init runs.
    if (!screen.segment || generation != screen.generation || screen.segment->Size() < bytes) {
      // The core replaces a segment by a new one; the old name is let go.
      screen.segment = std::make_unique<SharedMemory>();
      if (!screen.segment->Init(name, bytes, false, false) || !screen.segment->Map()) {
        // Left empty so that the next frame tries again; size, generation and frame count still
        // describe the last good frame.
        screen.segment.reset();
        return ErrorReply("cannot make the segment " + name);
      }
    }
    auto* view = static_cast<uint8_t*>(screen.segment->View());
    const uint32_t frame = ++screen.frames;
    // A solid colour is read once: a 2160p frame is 33 million bytes.
    uint8_t solid[4] = {};
    for (int i = 0; i < 4 && !color.isNull(); ++i) {
      solid[i] = static_cast<uint8_t>(color[i].asUInt() & 0xff);
    }
    const size_t stride = static_cast<size_t>(width.asUInt()) * 4;
    for (uint32_t y = 0; y < height.asUInt(); ++y) {
      uint8_t* row = view + y * stride;
      // The pattern depends on y, so its rows are all computed; a solid colour needs just the
      // first.
      if (!color.isNull() && y > 0) {
        std::memcpy(row, view, stride);  // the first row, already filled
        continue;
      }
      for (uint32_t x = 0; x < width.asUInt(); ++x) {
        for (int i = 0; i < 4; ++i) {
          row[x * 4 + i] = color.isNull() ? ScreenPatternByte(x, y, frame, i) : solid[i];
        }
      }
    }
    // The cut must follow the drawing, because writing to mapped pages beyond the end of a file
    // raises SIGBUS. Width and height below stay those of the full frame, so the viewer is told of
    // more than the file holds.
    const Json::Value& shrink = command["shrink_to"];
    if (shrink.isUInt() && ftruncate(screen.segment->Handle(), shrink.asUInt()) != 0) {
      return ErrorReply("cannot cut the segment " + name);
    }
    screen.width = width.asUInt();
    screen.height = height.asUInt();
    screen.generation = generation;
    startPipe = !screen.pipe;
    if (startPipe) screen.pipe = std::make_unique<FramePipe>(*this, id);
    answer["frame"] = frame;
    answer["segment"] = name;
  }
  // Started after the lock is released, since a request may call Answer at once.
  if (startPipe) {
    IPCServerOptions options;
    FramePipe* pipe = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pipe = screens_[id].pipe.get();
    }
    pipe->Start(kScreenPipePrefix + std::to_string(id), options);
  }
  return answer;
}

bool ScreenShares::Answer(uint32_t id, Json::Value* reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = screens_.find(id);
  if (found == screens_.end()) return false;
  Screen& screen = found->second;
  // Counted before the mode is looked at, so silent and hung-up requests are in "requests" too.
  ++screen.requests;
  if (screen.mode == "hang_up") return false;
  if (screen.mode == "silence") {
    *reply = Json::Value();
  } else if (screen.mode == "reply") {
    *reply = screen.reply;
    // A null would be taken for silence by the frame pipe, so a missing "reply" is sent as an
    // empty object.
    if (reply->isNull()) *reply = Json::Value(Json::objectValue);
  } else {
    *reply = StatusReply("ok");
    (*reply)["width"] = screen.width;
    (*reply)["height"] = screen.height;
    (*reply)["generation"] = screen.generation;
  }
  return true;
}

Json::Value ScreenShares::Register(const Json::Value& command) {
  Json::Value message = command["message"];
  if (message.isNull()) {
    message = Json::Value(Json::objectValue);
    message["type"] = "register_screen";
    message["id"] = command["id"];
    for (const char* name : {"session_token", "share_id", "display_name"}) {
      // A text that was left out is sent as "", not dropped.
      message[name] = command.isMember(name) ? command[name] : Json::Value("");
    }
    if (command.isMember("shared_memory")) {
      message["shared_memory"] = command["shared_memory"];
    } else {
      uint32_t id = 0;
      if (!ReadId(command, &id)) return ErrorReply("give \"shared_memory\" with an odd \"id\"");
      // Held for the lookup alone, not while velnor-gui is being asked. The name announced has no
      // generation: screen 5 is "velnor_scr_sm_5" and its first segment "velnor_scr_sm_5_1".
      // Before any frame the same default is built here as Frame will choose.
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = screens_.find(id);
      message["shared_memory"] = found != screens_.end() && !found->second.base.empty()
                                     ? found->second.base
                                     : kScreenSegmentPrefix + std::to_string(id);
    }
  }
  Json::Value reply;
  const PipeRequestStatus status =
      SendPipeRequest(kScreenRendererPipe, message, &reply, {.verbose = false});
  if (status != PipeRequestStatus::kOk) {
    return ErrorReply(std::string("no reply from velnor-gui: ") + PipeRequestStatusText(status));
  }
  // The outer "ok" says that velnor-gui replied; whether it accepted the screen is in "reply".
  Json::Value answer = StatusReply("ok");
  answer["reply"] = reply;
  return answer;
}
