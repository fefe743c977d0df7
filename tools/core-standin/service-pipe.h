#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <json/value.h>

#include "common/foundation/ipc-server.h"
#include "common/foundation/pipe-names.h"
#include "audio-devices.h"

class ConfigStore;
class PreviewCamera;

// What the pipes of the stand-in need from the program around them.
class StandinHost {
 public:
  virtual ~StandinHost() = default;
  virtual void RecordCommand(const std::string& pipe, const Json::Value& message) = 0;
  virtual void AppendLogRecord(const Json::Value& record) = 0;
  // One line of the command record as it is (renderer-pipe exchanges, for instance).
  virtual void AppendRecord(const Json::Value& line) = 0;
  virtual ConfigStore& Config() = 0;
  virtual void PostToGui(const Json::Value& message) = 0;
  virtual std::string LogFolder() const = 0;
  virtual void RestartGui() = 0;
  virtual void RequestStop(const std::string& reason) = 0;
  // An extra share's frame segment, made before velnor-gui starts grabbing for it.
  virtual bool PrepareExtraShare(const std::string& shareId) = 0;
  virtual void FreeExtraShare(const std::string& shareId) = 0;
  // The settings' camera preview (preview-camera.h).
  virtual PreviewCamera& PreviewCam() = 0;
  // The "data" of a "contact_message" command, for the contact the stand-in plays.
  virtual void ContactMessage(const Json::Value& data) = 0;
  // The session's participants as velnor-gui was told of them (session-users.h).
  virtual Json::Value UsersList() const = 0;
  // "close_session": the session ends as the core ends it (the call, its peers, its id, then
  // its captions); with `quit` the core stops afterwards, as "stop_service" does.
  virtual void EndSession(bool quit) = 0;
  // velnor-gui's viewer has joined a session ("join" on the session pipe) and not left it.
  virtual bool ViewerInSession() const = 0;
};

// Replies set by a test for a command type; they replace the stand-in's own handling of that
// type. A null reply means: answer nothing and close the connection.
class CannedAnswers {
 public:
  void Set(const std::string& type, const Json::Value& reply);
  void Clear(const std::string& type);
  std::optional<Json::Value> Find(const std::string& type) const;

  // The chat history replay that a test sets: {"entries": [history entries], "end": "ok" |
  // "error" | "silence" | "close", "end_at": step}. Step 0 answers "get_chat_history", each later
  // step a "next_message": an entry while there is one ("message_pending"), else {"status":"ok"};
  // at step "end_at" (default: after the entries) the "end" is played instead.
  struct HistoryStep {
    enum class Kind { kReply, kSilence, kClose } kind = Kind::kReply;
    Json::Value reply;
  };
  void SetChatHistory(const Json::Value& script);
  HistoryStep NextHistoryStep(bool restart);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Json::Value> answers_;
  Json::Value history_;
  Json::ArrayIndex historyStep_ = 0;
};

// A pipe server of JSON objects: reads one message and refuses, with a log line, a body that
// is not a JSON object.
class JsonPipeServer : public IPCServer {
 public:
  JsonPipeServer() { SetMaximumLength(kJsonMaximumLength); }

 protected:
  bool ReadObject(PipeHandle client, Json::Value* message);
};

// kServicePipe: velnor-gui's commands to the core.
class ServicePipe : public JsonPipeServer {
 public:
  ServicePipe(StandinHost& host, CannedAnswers& answers) : host_(host), answers_(answers) {}
  ~ServicePipe() override { Stop(); }

  bool HandleConnectionMessage(PipeHandle client) override;
  StandinAudio& Audio() { return audio_; }

 private:
  // Fills `reply` and returns true when the command gets one.
  bool Handle(const std::string& type, const Json::Value& message, Json::Value* reply);
  bool UpdateConfigFile(const Json::Value& message, Json::Value* reply);
  // The host's interaction mode: the core keeps the record in force, passes it on and sends it
  // back as "host_interaction_mode"; the spectators-only flag is its own to set.
  void InteractionModeChanged(const Json::Value& message);
  void SpectatorModeOnlyRequested(const Json::Value& message);
  void PostInteractionMode();
  // The viewer's microphone and camera live in velnor-gui's own media engine: the core passes
  // the user's choice on to it, which is how the viewer's bar learns the new state.
  void PassOnToViewer(const std::string& type, const Json::Value& message);
  // A password message as the core answers it: the outcome and the emptiness flag, as change
  // records of "server", also kept in the document.
  void PasswordOutcome(const char* outcomeKey, const Json::Value& outcome, const char* emptyKey,
                       bool empty);

  StandinHost& host_;
  CannedAnswers& answers_;
  // A change and its reports go out together, so that reports of two changes never mix.
  std::mutex changeMutex_;
  // The main window's last reported display, handed back in the next snapshot as the core
  // remembers it between runs.
  std::atomic<bool> windowVisible_{true};
  std::atomic<bool> windowMinimized_{false};
  std::mutex modeMutex_;  // the record in force and its report go out together
  Json::Value interactionMode_ = DefaultInteractionMode();
  static Json::Value DefaultInteractionMode();
  StandinAudio audio_{[this](const Json::Value& message) { host_.PostToGui(message); }};
};

// kLogPipe: log records {"type":"log","msg","severity"}, kept as JSON lines.
class LogPipe : public JsonPipeServer {
 public:
  explicit LogPipe(StandinHost& host) : host_(host) {}
  ~LogPipe() override { Stop(); }

  bool HandleConnectionMessage(PipeHandle client) override;

 private:
  StandinHost& host_;
};

// The message with the values of passwords, the session and the XSRF token replaced, for the
// record file.
Json::Value RedactSecrets(const Json::Value& message);

