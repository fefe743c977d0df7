#include "control-pipe.h"

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "config-document.h"
#include "replies.h"

namespace {

constexpr uint32_t kDefaultConnectMs = 5000;
// Limits the wait for the process to end, which is separate from the time allowed for connecting
// to its pipe.
constexpr uint32_t kDefaultExitWaitMs = 30000;

// A member that must be absent or of the given kind.
bool OptionalMilliseconds(const Json::Value& command, const char* name, uint32_t fallback,
                          std::chrono::milliseconds* value) {
  const Json::Value& member = command[name];
  if (member.isNull()) {
    *value = std::chrono::milliseconds(fallback);
    return true;
  }
  // A negative number or a text is refused instead of replaced by the fallback. The output is then
  // left unset, so the caller must return without using it.
  if (!member.isUInt()) return false;
  *value = std::chrono::milliseconds(member.asUInt());
  return true;
}

}  // namespace

// Returns false when the command cannot be read or the reply cannot be written. A command without
// a text type is still answered, with an error, and counts as handled.
bool ControlPipe::HandleConnectionMessage(PipeHandle client) {
  Json::Value command;
  if (!ReadObject(client, &command)) return false;
  const Json::Value& type = command["type"];
  Json::Value reply = type.isString() ? Handle(type.asString(), command)
                                      : ErrorReply("the command has no text \"type\"");
  if (!WriteJsonMessage(client, reply)) return false;
  if (type.isString() && type.asString() == "exit") host_.RequestStop("control exit");
  return true;
}

// Does the same without a pipe. The stop is requested before the reply is returned, as there is no
// client to write to first.
Json::Value ControlPipe::Run(const Json::Value& command) {
  const Json::Value& type = command["type"];
  if (!type.isString()) return ErrorReply("the command has no text \"type\"");
  Json::Value reply = Handle(type.asString(), command);
  if (type.asString() == "exit") host_.RequestStop("control exit");
  return reply;
}

// Tests run from top to bottom and the first match wins. A new command whose name starts with
// "screen_", "preview_camera" or "contact_" goes to that component unless it is matched above the
// prefix test.
Json::Value ControlPipe::Handle(const std::string& type, const Json::Value& command) {
  if (type == "send") return SendToGui(command);
  if (type == "quit_gui") return QuitGui(command);
  if (type == "start_gui") {
    return host_.StartGuiAgain() ? OkReply()
                                 : ErrorReply("no velnor-gui of this stand-in's has ended");
  }
  if (type == "status") {
    Json::Value reply = host_.GuiStatus();
    // Set on top of the host's fields, so this reply has the same "status" member as the others.
    reply["status"] = "ok";
    return reply;
  }
  if (type == "get_config") {
    Json::Value reply = OkReply();
    reply["config_file"] = host_.Config().Document();
    return reply;
  }
  if (type == "set_answer" || type == "clear_answer") {
    const Json::Value& name = command["command"];
    if (!name.isString()) return ErrorReply("\"command\" must be a command type");
    if (type == "clear_answer") {
      host_.Answers().Clear(name.asString());
    } else if (!command.isMember("reply")) {
      return ErrorReply("\"reply\" is missing (null withholds the reply)");
    } else {
      host_.Answers().Set(name.asString(), command["reply"]);
    }
    return OkReply();
  }
  if (type == "end_session") {
    host_.EndSession(false);
    return OkReply();
  }
  if (type == "set_chat_history") {
    if (!command["script"].isObject()) return ErrorReply("\"script\" must be an object");
    host_.Answers().SetChatHistory(command["script"]);
    return OkReply();
  }
  if (type == "set_config") return SetConfig(command);
  if (type == "grab_frame") {
    const Json::Value& png = command["png"];
    if (!png.isString() || png.asString().empty()) return ErrorReply("\"png\" must be a file path");
    const Json::Value& shareId = command["share_id"];
    if (!shareId.isNull() && !shareId.isString()) return ErrorReply("\"share_id\" must be a share id");
    // A missing share id is passed on as an empty text, which the host takes as the main share.
    return host_.GrabFrame(png.asString(), shareId.isString() ? shareId.asString() : "");
  }
  if (type == "set_clipboard_answer") return host_.Clipboard().SetAnswer(command);
  if (type == "clipboard_received") return host_.Clipboard().Received();
  if (type == "clipboard_request") return ClipboardCore::RequestGui(command);
  if (type.rfind("screen_", 0) == 0) return host_.Screens().Handle(type, command);
  if (type.starts_with("preview_camera")) return host_.PreviewCam().Control(type, command);
  if (type == "session_commands") return host_.Session().Received(command);
  if (type == "file_peer_serve" || type == "file_peer_fetch") {
    return host_.Session().FilePeerControl(command);
  }
  if (CameraCore::Handles(type)) return host_.Cameras().Handle(type, command);
  if (type.rfind("contact_", 0) == 0) return host_.Contact().Control(type, command);
  if (type == "peer_client") return host_.Peers().Control(command);
  if (type == "input_send") return SendInputEvents(command);
  if (type == "chat_file_received") {
    return participantFile_.Receive(command, host_.Config().Document());
  }
  if (MediaCall::Handles(type)) return host_.Call().Handle(type, command);
  if (type == "audio_devices") {
    // An empty text means the lists were accepted; anything else is the reason for refusing them
    // and becomes the error reply.
    const std::string problem = host_.Audio().Replace(command);
    if (!problem.empty()) return ErrorReply(problem);
    Json::Value reply = OkReply();
    reply["metering"] = host_.Audio().Metering();
    return reply;
  }
  if (type == "session_clock") return host_.Clock().Control(command);
  if (type == "event_bus") return host_.EventBus().Control(command);
  if (type == "exit") return OkReply();
  VLOG(kLogWarning) << Name() << ": unknown control command \"" << type << "\"";
  return ErrorReply("unknown control command \"" + type + "\"");
}

Json::Value ControlPipe::SendToGui(const Json::Value& command) {
  const Json::Value& message = command["message"];
  if (!message.isObject()) return ErrorReply("\"message\" must be a JSON object");
  const Json::Value& wantsReply = command["reply"];
  if (!wantsReply.isNull() && !wantsReply.isBool()) return ErrorReply("\"reply\" must be a boolean");
  std::chrono::milliseconds connectFor;
  if (!OptionalMilliseconds(command, "connect_timeout_ms", kDefaultConnectMs, &connectFor)) {
    return ErrorReply("\"connect_timeout_ms\" must be a number of milliseconds");
  }
  const bool readReply =
      wantsReply.isBool() ? wantsReply.asBool() : message["type"] == Json::Value("quit");
  Json::Value answer;
  // The null pointer tells the host not to read an answer. With reading on, a message that was
  // delivered but not answered also counts as a failure, hence the two error texts.
  if (!host_.SendToGui(message, readReply ? &answer : nullptr, connectFor)) {
    return ErrorReply(readReply ? "not delivered or not answered" : "not delivered");
  }
  Json::Value reply = OkReply();
  if (readReply) reply["reply"] = answer;
  return reply;
}

Json::Value ControlPipe::SetConfig(const Json::Value& command) {
  const Json::Value& section = command["section"];
  const Json::Value& key = command["key"];
  if (!section.isString() || !key.isString() || !command.isMember("value")) {
    return ErrorReply("\"section\" and \"key\" must be texts and \"value\" present");
  }
  // The edit is made on a copy, so a refused command leaves the stored document alone, and Replace
  // can compare old with new to find what changed.
  Json::Value document = host_.Config().Document();
  const Json::Value& current = document[section.asString()];
  if (!current.isNull() && !current.isObject()) return ErrorReply("the section is not an object");
  // A section that does not exist yet is null at this point, and assigning a key turns it into an
  // object. That is why null passes the check above while a number or a text does not.
  document[section.asString()][key.asString()] = command["value"];
  // Reported as "update_config_file" reports a change: one record per changed setting.
  for (Json::Value change : host_.Config().Replace(document)) {
    change["type"] = "updated_configuration";
    host_.PostToGui(change);
  }
  return OkReply();
}

// Works in two stages, the "quit" exchange and then the wait for the process to end. "timeout_ms"
// covers only the second; the first has the fixed connect time of 5000 ms.
Json::Value ControlPipe::QuitGui(const Json::Value& command) {
  const Json::Value& toRestart = command["to_restart"];
  if (!toRestart.isNull() && !toRestart.isBool()) return ErrorReply("\"to_restart\" must be a boolean");
  std::chrono::milliseconds timeout;
  if (!OptionalMilliseconds(command, "timeout_ms", kDefaultExitWaitMs, &timeout)) {
    return ErrorReply("\"timeout_ms\" must be a number of milliseconds");
  }
  Json::Value quit(Json::objectValue);
  quit["type"] = "quit";
  // Left out of the message when the test did not give it, so velnor-gui sees the difference
  // between absent and false.
  if (toRestart.isBool()) quit["to_restart"] = toRestart.asBool();
  Json::Value answer;
  if (!host_.SendToGui(quit, &answer, std::chrono::milliseconds(kDefaultConnectMs))) {
    return ErrorReply("\"quit\" not delivered or not answered");
  }
  Json::Value reply = OkReply();
  reply["reply"] = answer;
  if (host_.GuiStatus()["gui_started"].asBool()) {
    std::optional<int> code = host_.WaitGuiExit(timeout);
    // When time runs out the whole command fails, and the answer already received to "quit" is not
    // passed on.
    if (!code) return ErrorReply("velnor-gui did not exit in time");
    reply["exit_code"] = *code;
  }
  return reply;
}
