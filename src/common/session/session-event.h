#pragma once

#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

// What velnor-core reports about the viewer's session. Only the names travel.
enum class SessionEventCode : int {
  kMessage = 0,
  kConferencePeerMessage = 1,
  kBinaryMessage = 2,
  kVertxMessage = 3,
  kStats = 4,
  kJoinResult = 5,
  kRendererClear = 6,
  kRendererEnableModifierKeys = 7,
  kRendererSetHostOs = 8,
  kRendererShowShareAudioOnlyTexture = 9,
  kRendererSetFrameUpdateEnabled = 10,
};

inline constexpr int kSessionEventCount = 11;
inline constexpr int kJoinResultMax = 13;

// One operation per event; each does nothing unless overridden, so a plain SessionEventHandler
// is the do-nothing handler. JoinResult comes last although its code is 5.
class SessionEventHandler {
 public:
  virtual ~SessionEventHandler() = default;

  // The process-wide receiver of the session events (session-event-registry.cpp). Install
  // makes `handler` the installed one (null: none); the one it replaces goes once the last
  // holder lets it go, so a dispatch running on the pipe's thread finishes on it. Instance
  // gives the installed handler, or the do-nothing handler while none is installed. Both may
  // run on any thread.
  static void Install(std::shared_ptr<SessionEventHandler> handler);
  static std::shared_ptr<SessionEventHandler> Instance();

  virtual void Message(const std::string& /*innerType*/, const Json::Value& /*message*/) {}
  virtual void ConferencePeerMessage(const std::string& /*innerType*/,
                                     const Json::Value& /*message*/) {}
  virtual void BinaryMessage(const std::string& /*bytes*/) {}
  virtual void VertxMessage(const std::string& /*innerType*/, const Json::Value& /*message*/) {}
  virtual void Stats(const Json::Value& /*message*/) {}
  virtual void RendererClear() {}
  virtual void RendererEnableModifierKeys(bool /*enabled*/) {}
  virtual void RendererSetHostOs(const std::string& /*hostOs*/) {}
  virtual void RendererShowShareAudioOnlyTexture(bool /*show*/) {}
  virtual void RendererSetFrameUpdateEnabled(bool /*enabled*/) {}
  virtual void JoinResult(int /*result*/, const Json::Value& /*data*/) {}
};

// The built-in handler used while none is installed: every event is accepted and ignored.
class NullSessionEventHandler final : public SessionEventHandler {};

// The name the application's side uses for the installed handler.
inline std::shared_ptr<SessionEventHandler> CurrentSessionEventHandler() {
  return SessionEventHandler::Instance();
}

std::string SessionEventName(SessionEventCode code);
bool SessionEventFromName(const std::string& name, SessionEventCode* code = nullptr);

// {"type":"session_event","event":name,"inner_type":innerType,"payload":payload}.
Json::Value WriteSessionEvent(SessionEventCode code, const std::string& innerType,
                              const Json::Value& payload);
// True for a "session_event" envelope naming a known event. A missing or non-string
// "inner_type" reads as empty; a missing payload as null.
bool ReadSessionEvent(const Json::Value& message, SessionEventCode* code,
                      std::string* innerType = nullptr, Json::Value* payload = nullptr);

// Checks the envelope and the event's members strictly, then calls exactly one operation.
// False (and no call) for anything malformed; never logs or throws.
bool DispatchSessionEvent(const Json::Value& message, SessionEventHandler* handler);

// The writing side of the vocabulary: every operation becomes one envelope for the sink.
class SessionEventEncoder : public SessionEventHandler {
 public:
  using Sink = std::function<void(const Json::Value&)>;

  explicit SessionEventEncoder(Sink sink);

  void Message(const std::string& innerType, const Json::Value& message) override;
  void ConferencePeerMessage(const std::string& innerType, const Json::Value& message) override;
  void BinaryMessage(const std::string& bytes) override;
  void VertxMessage(const std::string& innerType, const Json::Value& message) override;
  void Stats(const Json::Value& message) override;
  void RendererClear() override;
  void RendererEnableModifierKeys(bool enabled) override;
  void RendererSetHostOs(const std::string& hostOs) override;
  void RendererShowShareAudioOnlyTexture(bool show) override;
  void RendererSetFrameUpdateEnabled(bool enabled) override;
  void JoinResult(int result, const Json::Value& data) override;

 private:
  void Emit(SessionEventCode code, const std::string& innerType, const Json::Value& payload);

  Sink sink_;
};
