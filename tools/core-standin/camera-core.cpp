/*
 * Plays cameras for other processes: each camera paints frames into a shared memory segment and
 * answers requests on its own pipe, following a script that control commands rewrite. CameraCore
 * turns a command into calls on a Camera that its map holds by shared_ptr, so a camera taken out
 * of the map lives on while a command still uses it. A request copies the script under the
 * camera's lock, waits if a delay is set, paints, and replies with no lock held. RendererSend goes
 * the other way and is a client on a renderer pipe.
 */
#include "camera-core.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "replies.h"

namespace {

constexpr uint32_t kDefaultConnectMs = 5000;
constexpr auto kRendererReplyTimeout = std::chrono::seconds(10);

// Takes the colour as red, green, blue but stores it blue first, with an opaque alpha. Yellow
// (255, 255, 0) becomes the bytes 0, 255, 255, 255.
void PutPixel(uint8_t* pixel, uint8_t red, uint8_t green, uint8_t blue) {
  pixel[0] = blue;
  pixel[1] = green;
  pixel[2] = red;
  pixel[3] = 255;
}

// -1 marks a character that is no hex digit, so callers test the sign. Both cases are taken: 'b'
// and 'B' give 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The frame pipe's scripted answer.
enum class FrameReply { kOk, kError, kNoStatus, kText, kStall, kClose };

// The match is exact and case-sensitive. On false, *reply keeps its value.
bool ParseFrameReply(const std::string& name, FrameReply* reply) {
  static const std::pair<const char*, FrameReply> kNames[] = {
      {"ok", FrameReply::kOk},       {"error", FrameReply::kError},
      {"no_status", FrameReply::kNoStatus}, {"text", FrameReply::kText},
      {"stall", FrameReply::kStall}, {"close", FrameReply::kClose}};
  for (const auto& [text, value] : kNames) {
    if (name == text) {
      *reply = value;
      return true;
    }
  }
  return false;
}

// A camera id as the core writes it: decimal, no sign, no leading zeros, 32 bits.
bool CameraIdText(const Json::Value& id, std::string* text) {
  // isUInt64 turns down negatives, fractions and texts, and the bound keeps the rest to 32 bits.
  // Each number has one text only, which matters because that text is the map key and the end of
  // the segment and pipe names.
  if (!id.isUInt64() || id.isBool() || id.asUInt64() > 0xffffffffull) return false;
  *text = std::to_string(id.asUInt64());
  return true;
}

// Has to compare every member of CameraLook: one left out could change without WriteFrame
// repainting the segment.
bool SameLook(const CameraLook& a, const CameraLook& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.pattern == b.pattern &&
         a.moving == b.moving;
}

}  // namespace

// Bit n covers x from 20n to 20n + 19, and the 32 blocks fill the 640 pixels of a row exactly.
// Counter 5 has bits 0 and 2 set, so x 0-19 and 40-59 turn yellow and the rest black. The geometry
// must stay the same as in PaintCameraFrame, because WriteFrame refreshes a still pattern with
// this method alone.
void PaintCameraCounter(uint8_t* bgra, uint32_t counter) {
  for (int y = 0; y < 16; ++y) {
    uint8_t* row = bgra + static_cast<size_t>(y) * kCameraFrameWidth * 4;
    for (int x = 0; x < 32 * 20; ++x) {
      const bool bit = (counter >> (x / 20)) & 1u;
      PutPixel(row + x * 4, bit ? 255 : 0, bit ? 255 : 0, 0);
    }
  }
}

// Writes a whole frame without knowing the buffer's size; both callers compare the segment's size
// with kCameraFrameBytes first.
void PaintCameraFrame(uint8_t* bgra, const CameraLook& look, uint32_t counter) {
  for (int y = 0; y < kCameraFrameHeight; ++y) {
    uint8_t* row = bgra + static_cast<size_t>(y) * kCameraFrameWidth * 4;
    for (int x = 0; x < kCameraFrameWidth; ++x) {
      uint8_t* pixel = row + x * 4;
      // A plain look depends on neither the counter nor `moving`, so its picture is the same in
      // every frame.
      if (!look.pattern) {
        PutPixel(pixel, look.red, look.green, look.blue);
        continue;
      }
      // The strip takes precedence over the quadrants and is never shaded, so the counter stays
      // readable while the pattern moves.
      if (y < 16 && x < 32 * 20) {
        const bool bit = (counter >> (x / 20)) & 1u;
        PutPixel(pixel, bit ? 255 : 0, bit ? 255 : 0, 0);
        continue;
      }
      // Just one of the four quadrant tests below holds for a pixel; column 320 already counts as
      // right and row 240 as bottom. On the ramp, x + y + counter = 40 leaves 8, so the value is
      // 255 - 32 = 223. The sum is unsigned and wraps at a multiple of 32, so the ramp runs on
      // without a jump when the counter is large.
      const bool right = x >= kCameraFrameWidth / 2;
      const bool bottom = y >= kCameraFrameHeight / 2;
      // 255 still, 255 down to 131 along the moving ramp.
      const uint8_t on = look.moving ? static_cast<uint8_t>(255 - 4 * ((x + y + counter) % 32)) : 255;
      if (!right && !bottom) PutPixel(pixel, on, 0, 0);
      if (right && !bottom) PutPixel(pixel, 0, on, 0);
      if (!right && bottom) PutPixel(pixel, 0, 0, on);
      if (right && bottom) PutPixel(pixel, on, on, on);
    }
  }
}

// The look is written only after all three pairs have parsed, and its `pattern` and `moving` are
// left alone. "#ff8000" gives 255, 128, 0.
bool ParseCameraColor(const Json::Value& value, CameraLook* look) {
  if (!value.isString()) return false;
  const std::string text = value.asString();
  if (text.size() != 7 || text[0] != '#') return false;
  uint8_t parts[3];
  for (int i = 0; i < 3; ++i) {
    // Pair i starts at character 1 + 2i, that is 1, 3 and 5. The pair "1a" gives 1 * 16 + 10 = 26.
    const int high = HexDigit(text[1 + 2 * i]);
    const int low = HexDigit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return false;
    parts[i] = static_cast<uint8_t>(high * 16 + low);
  }
  look->red = parts[0];
  look->green = parts[1];
  look->blue = parts[2];
  return true;
}

// One camera: its segment and its frame pipe. Connections are served at once (unlocked), so
// that a stalled answer holds back only its own connection.
class CameraCore::Camera : public JsonPipeServer {
 public:
  Camera(std::string id, bool nc) : id_(std::move(id)), nc_(nc) {}
  // Shutdown has to run here, while the members and the overrides that the handlers use still
  // exist; in the base class's destructor it would be too late. A camera that Remove or StopAll
  // has shut down passes through it a second time.
  ~Camera() override { Shutdown(); }

  const std::string& Id() const { return id_; }

  // Applies the members of a "camera_add" or "camera_set" command; an error text when one is
  // wrong (nothing applied then).
  std::string Configure(const Json::Value& command) {
    // Edits a copy: members missing from the command keep their present values, and an error on a
    // later member also drops the ones already parsed.
    Script script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      script = script_;
    }
    if (command.isMember("color") && !ParseCameraColor(command["color"], &script.look)) {
      return "\"color\" must be \"#rrggbb\"";
    }
    if (command.isMember("pattern")) {
      if (!command["pattern"].isBool()) return "\"pattern\" must be a boolean";
      script.look.pattern = command["pattern"].asBool();
    }
    if (command.isMember("moving")) {
      if (!command["moving"].isBool()) return "\"moving\" must be a boolean";
      script.look.moving = command["moving"].asBool();
    }
    if (command.isMember("frame_reply")) {
      if (!command["frame_reply"].isString() ||
          !ParseFrameReply(command["frame_reply"].asString(), &script.reply)) {
        return "\"frame_reply\" is ok, error, no_status, text, stall or close";
      }
    }
    if (command.isMember("status")) {
      if (!command["status"].isString()) return "\"status\" must be a text";
      script.statusText = command["status"].asString();
    }
    if (command.isMember("delay_ms")) {
      // isUInt turns down negative numbers and those above 32 bits. 0 is valid and means no wait.
      if (!command["delay_ms"].isUInt() || command["delay_ms"].isBool()) {
        return "\"delay_ms\" must be a number of milliseconds";
      }
      script.delay = std::chrono::milliseconds(command["delay_ms"].asUInt());
    }
    {
      // Script and generation change under one lock, so a request copies a matching pair. A
      // command that names no script member still raises the generation and thereby ends the
      // stalls.
      std::lock_guard<std::mutex> lock(mutex_);
      script_ = script;
      ++generation_;  // a stalled answer ends
    }
    // A request waiting out its delay wakes as well, but finds stopping_ false and waits for the
    // rest of its time.
    changed_.notify_all();
    return {};
  }

  // The segment, `bytes` long (a short one on purpose when below a frame), painted at once.
  bool CreateSegment(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An existing segment is kept whatever its size; a different size takes a ReleaseSegment
    // first.
    if (segment_.IsInitialised()) return true;
    // Without this, a segment made after a release could pass for painted with the old look, and
    // WriteFrame would leave it blank.
    painted_.reset();
    const std::string name = (nc_ ? kCameraNcSegmentPrefix : kCameraSegmentPrefix) + id_;
    if (!segment_.Init(name, bytes, false, false) || !segment_.Map()) {
      VLOG(kLogError) << "cannot create the camera segment " << name;
      // Covers the case where Init worked but Map did not: a segment left initialised would make
      // the next call return true at the check above.
      segment_.Release();
      return false;
    }
    // Painting writes a full frame, so a shorter segment is left unpainted. frames_ is shown here
    // but not raised, since it counts answered requests; a new camera starts with an all-black
    // strip.
    if (segment_.Size() >= kCameraFrameBytes) {
      PaintCameraFrame(static_cast<uint8_t*>(segment_.View()), script_.look, frames_);
      painted_ = script_.look;
    }
    return true;
  }

  // Taking the lock lets a painting in progress finish before the view goes away.
  void ReleaseSegment() {
    std::lock_guard<std::mutex> lock(mutex_);
    segment_.Release();
  }

  // Whether the start worked is read back through IsRunning; on false, Add takes the camera out
  // again.
  bool Serve() {
    Start(kWebcamPipePrefix + id_, {.unlocked = true, .verbose = true});
    return IsRunning();
  }

  // The order matters. stopping_ is set and announced first, because a stall has no timeout of its
  // own, and the lock is let go before Stop, because waking handlers need it to return. The
  // segment goes last, after the pipe whose answers paint it. stopping_ is never cleared, so a
  // camera is not served again after this.
  void Shutdown() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    Stop();
    ReleaseSegment();
  }

  // One lock covers all the counters, so they belong to the same moment. "requests" rises as soon
  // as a request is read, before any delay, while "frames" rises only when WriteFrame finds a
  // segment; a stalled request therefore shows in the first alone.
  Json::Value StatusReport() {
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value reply = OkReply();
    reply["id"] = id_;
    reply["nc"] = nc_;
    reply["requests"] = static_cast<Json::UInt64>(requests_);
    reply["frames"] = frames_;
    reply["disconnections"] = static_cast<Json::UInt64>(disconnections_);
    reply["segment"] = segment_.View() != nullptr;
    reply["serving"] = IsRunning();
    return reply;
  }

  void OnClientDisconnected() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++disconnections_;
  }

  // The script is copied when the request is counted, so a change made during the delay does not
  // alter this answer. Returning false ends the connection without a reply.
  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value request;
    if (!ReadObject(client, &request)) return false;
    Script script;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++requests_;
      script = script_;
      generation = generation_;
    }
    if (script.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The result is that of the condition: true when the camera is stopping, false when the
      // delay has run out. The lock is free during the wait, so other connections and commands go
      // on.
      if (changed_.wait_for(lock, script.delay, [&] { return stopping_; })) return false;
    }
    Json::Value reply(Json::objectValue);
    switch (script.reply) {
      case FrameReply::kStall: {
        // Answers nothing until the script changes or the camera goes; then the pipe closes.
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before the first wait, so a script changed during the delay ends
        // the stall at once.
        changed_.wait(lock, [&] { return stopping_ || generation_ != generation; });
        return false;
      }
      case FrameReply::kClose:
        return false;
      // Sends an empty object, unlike kText, which sends a "status" even when its text is empty.
      case FrameReply::kNoStatus:
        break;
      case FrameReply::kText:
        reply["status"] = script.statusText;
        break;
      case FrameReply::kError:
        reply["status"] = "error";
        break;
      case FrameReply::kOk:
        // The frame is complete in the segment before "ok" leaves, so the client can read it as
        // soon as it has the answer. A request of another type, or a missing segment, gives
        // "error".
        reply["status"] = WriteFrame(request, script.look) ? "ok" : "error";
        break;
    }
    return WriteJsonMessage(client, reply);
  }

 private:
  // Copied as a whole under the lock, so that a request never mixes two scripts. The defaults
  // answer "ok" at once with a plain grey frame.
  struct Script {
    CameraLook look;
    FrameReply reply = FrameReply::kOk;
    std::string statusText;
    std::chrono::milliseconds delay{0};
  };

  // The newest picture into the segment, as the core does right before it answers "ok". A
  // segment made short on purpose gets nothing, yet the answer is "ok": velnor-gui must refuse
  // such a segment by itself. The look is the script's when the request was counted, so that a
  // test that waited for the count knows the answer whatever it changes afterwards.
  bool WriteFrame(const Json::Value& request, const CameraLook& look) {
    // Json::Value equality compares the kind as well as the content, so a missing or non-text
    // "type" is refused too.
    if (request["type"] != Json::Value("frame_request")) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!segment_.View()) return false;
    // Raised before painting, so the first answered frame carries counter 1. It also rises when
    // the segment is too short to paint or the picture stays as it is.
    ++frames_;
    if (segment_.Size() >= kCameraFrameBytes) {
      auto* frame = static_cast<uint8_t*>(segment_.View());
      // Answered at once: a picture that did not change is left as it is, and the still
      // pattern only gets its counter anew.
      if (!painted_ || !SameLook(*painted_, look) || (look.pattern && look.moving)) {
        // The full repaint is for the first picture, a changed look, and the moving pattern, whose
        // shading shifts with each count.
        PaintCameraFrame(frame, look, frames_);
        painted_ = look;
      } else if (look.pattern) {
        PaintCameraCounter(frame, frames_);
      }
    }
    return true;
  }

  const std::string id_;
  const bool nc_;
  std::mutex mutex_;  // everything below; never held across a read or a write on the pipe
  // Serves two different waits, the delay on stopping_ and the stall on stopping_ or generation_,
  // hence notify_all wherever either changes.
  std::condition_variable changed_;
  Script script_;
  // Raised by each successful Configure; a stall lasts while it equals the value its request
  // copied.
  uint64_t generation_ = 0;
  bool stopping_ = false;
  SharedMemory segment_;
  uint64_t requests_ = 0;
  uint32_t frames_ = 0;
  uint64_t disconnections_ = 0;
  std::optional<CameraLook> painted_;  // what the segment shows
};

CameraCore::CameraCore(StandinHost& host) : host_(host) {}

CameraCore::~CameraCore() {
  StopAll();
}

// Has to list the same types as the dispatch in Handle.
bool CameraCore::Handles(const std::string& type) {
  return type == "camera_add" || type == "camera_set" || type == "camera_remove" ||
         type == "camera_status" || type == "renderer_send";
}

Json::Value CameraCore::Handle(const std::string& type, const Json::Value& command) {
  if (type == "camera_add") return Add(command);
  if (type == "camera_set") return Set(command);
  if (type == "camera_remove") return Remove(command);
  if (type == "camera_status") return Status(command);
  if (type == "renderer_send") return RendererSend(command);
  return ErrorReply("not a camera command");
}

// The map is emptied under the lock and the cameras are shut down after it, so that ending their
// connections does not block other commands on the map.
void CameraCore::StopAll() {
  std::map<std::string, std::shared_ptr<Camera>> cameras;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cameras.swap(cameras_);
  }
  for (auto& [id, camera] : cameras) camera->Shutdown();
}

// Returns a shared owner, so the caller can go on using the camera after the lock is gone, even if
// Remove erases it meanwhile. *error is written only when the result is null.
std::shared_ptr<CameraCore::Camera> CameraCore::Find(const Json::Value& id, std::string* error) {
  std::string text;
  if (!CameraIdText(id, &text)) {
    *error = "\"id\" must be a camera id (0 to 4294967295)";
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = cameras_.find(text);
  if (found == cameras_.end()) {
    *error = "no camera " + text;
    return nullptr;
  }
  return found->second;
}

Json::Value CameraCore::Add(const Json::Value& command) {
  std::string id;
  if (!CameraIdText(command["id"], &id)) return ErrorReply("\"id\" must be a camera id (0 to 4294967295)");
  const Json::Value& nc = command["nc"];
  if (!nc.isNull() && !nc.isBool()) return ErrorReply("\"nc\" must be a boolean");
  const Json::Value& withSegment = command["segment"];
  if (!withSegment.isNull() && !withSegment.isBool()) return ErrorReply("\"segment\" must be a boolean");
  const Json::Value& bytes = command["segment_bytes"];
  if (!bytes.isNull() && (!bytes.isUInt() || bytes.isBool() || bytes.asUInt() == 0)) {
    return ErrorReply("\"segment_bytes\" must be a positive size");
  }
  // asBool on a missing "nc" gives false. The camera is configured before it enters the map, so a
  // wrong member leaves nothing to undo.
  auto camera = std::make_shared<Camera>(id, nc.asBool());
  const std::string problem = camera->Configure(command);
  if (!problem.empty()) return ErrorReply(problem);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Test and insertion share one lock, so two adds of the same id cannot both pass. From here
    // the id is taken although nothing is served yet, and each failure below has to remove it
    // again.
    if (cameras_.contains(id)) return ErrorReply("camera " + id + " exists");
    cameras_[id] = camera;
  }
  const uint32_t size = bytes.isNull() ? kCameraFrameBytes : bytes.asUInt();
  if ((withSegment.isNull() || withSegment.asBool()) && !camera->CreateSegment(size)) {
    // Remove reads only "id", already checked above, so the add command can be handed on as it is.
    Remove(command);
    return ErrorReply("the segment of camera " + id + " was not created");
  }
  // Served last, so the first request finds its segment already made and painted.
  if (!camera->Serve()) {
    Remove(command);
    return ErrorReply("the frame pipe of camera " + id + " is not served");
  }
  return OkReply();
}

Json::Value CameraCore::Set(const Json::Value& command) {
  std::string error;
  std::shared_ptr<Camera> camera = Find(command["id"], &error);
  if (!camera) return ErrorReply(error);
  const Json::Value& withSegment = command["segment"];
  // Checked before Configure, so that a wrong "segment" leaves the script unchanged.
  if (!withSegment.isNull() && !withSegment.isBool()) return ErrorReply("\"segment\" must be a boolean");
  const std::string problem = camera->Configure(command);
  if (!problem.empty()) return ErrorReply(problem);
  // Without "segment" the present one stays. True keeps an existing segment, even a short one;
  // getting a full-size one in its place takes a command with false and then one with true.
  if (withSegment.isBool()) {
    if (!withSegment.asBool()) {
      camera->ReleaseSegment();
    } else if (!camera->CreateSegment(kCameraFrameBytes)) {
      return ErrorReply("the segment of camera " + camera->Id() + " was not created");
    }
  }
  return OkReply();
}

Json::Value CameraCore::Remove(const Json::Value& command) {
  std::string id;
  if (!CameraIdText(command["id"], &id)) return ErrorReply("\"id\" must be a camera id (0 to 4294967295)");
  std::shared_ptr<Camera> camera;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = cameras_.find(id);
    if (found == cameras_.end()) return ErrorReply("no camera " + id);
    // Only the removal happens under the map's lock; Shutdown ends pipe connections and comes
    // after it.
    camera = std::move(found->second);
    cameras_.erase(found);
  }
  camera->Shutdown();
  return OkReply();
}

Json::Value CameraCore::Status(const Json::Value& command) {
  std::string error;
  std::shared_ptr<Camera> camera = Find(command["id"], &error);
  return camera ? camera->StatusReport() : ErrorReply(error);
}

Json::Value CameraCore::RendererSend(const Json::Value& command) {
  const Json::Value& renderer = command["renderer"];
  std::string pipe;
  if (renderer == Json::Value("main")) pipe = kWebcamRendererPipe;
  if (renderer == Json::Value("nc")) pipe = kWebcamRendererNcPipe;
  if (renderer == Json::Value("preview")) pipe = kPreviewWebcamRendererPipe;
  // A missing, unknown or non-text "renderer" matches none of the names and leaves the pipe empty.
  if (pipe.empty()) return ErrorReply("\"renderer\" is main, nc or preview");
  const Json::Value& messages = command["messages"];
  if (!messages.isArray() || messages.empty()) return ErrorReply("\"messages\" must be a JSON array");
  const Json::Value& connectFor = command["connect_timeout_ms"];
  if (!connectFor.isNull() && (!connectFor.isUInt() || connectFor.isBool())) {
    return ErrorReply("\"connect_timeout_ms\" must be a number of milliseconds");
  }
  const auto connectWindow =
      std::chrono::milliseconds(connectFor.isNull() ? kDefaultConnectMs : connectFor.asUInt());

  IPCClient client(true);
  // The deadline is looked at only after a failed try, so even a window of 0 ms makes one attempt.
  const auto connectEnd = std::chrono::steady_clock::now() + connectWindow;
  while (!client.Connect(pipe, false)) {
    if (std::chrono::steady_clock::now() >= connectEnd) return ErrorReply(pipe + " is not reachable");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Bounds the wait for each reply, so a silent renderer cannot hold the command for good.
  client.SetReadTimeout(kRendererReplyTimeout);
  // All messages go on one connection, each reply read before the next message leaves.
  Json::Value replies(Json::arrayValue);
  Json::Value lengths(Json::arrayValue);
  bool closed = false;
  for (const Json::Value& message : messages) {
    Json::Value line(Json::objectValue);
    line["type"] = "renderer";
    line["pipe"] = pipe;
    line["message"] = message;
    const uint8_t* body = nullptr;
    int32_t length = 0;
    Json::Value reply;
    // A failed write, a missing reply and a reply that does not parse all count as closed; the
    // messages after it are not sent.
    if (!client.WriteJsonMessage(message) || !client.ReadMessageView(&body, &length) ||
        !ParseJsonBody(body, static_cast<size_t>(length), &reply)) {
      line["closed"] = true;
      host_.AppendRecord(line);
      closed = true;
      break;
    }
    line["reply"] = reply;
    // The length as received, which the parsed reply no longer tells, because parsing drops the
    // spacing.
    line["reply_length"] = length;
    host_.AppendRecord(line);
    replies.append(reply);
    lengths.append(length);
  }
  client.Disconnect();
  // The answer is OK even when the exchange broke off. If the second of three messages fails,
  // "replies" holds one entry and "closed" is true.
  Json::Value answer = OkReply();
  answer["replies"] = replies;
  answer["reply_lengths"] = lengths;
  answer["closed"] = closed;
  return answer;
}
