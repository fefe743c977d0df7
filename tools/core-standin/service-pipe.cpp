/*
 * Serves velnor-gui's commands as the core would, and takes in its log records. A command is read
 * and recorded, then answered from a test's canned reply, from the scripted chat history or by
 * ServicePipe::Handle, in that order. State changes go back to velnor-gui as separate messages
 * through the host's PostToGui, apart from the reply on the pipe. A handler's return value decides
 * the connection: true keeps it open for the next message, false closes it. Configuration changes
 * and the interaction mode have a mutex each, held until their reports are posted.
 */
#include "service-pipe.h"

#include <set>
#include <utility>
#include <vector>

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "config-document.h"
#include "preview-camera.h"
#include "replies.h"

namespace {

// Commands that velnor-gui sends without reading an answer. Every other command is answered
// (an unread answer costs a client nothing), and "need_reply" decides where it is given.
const std::set<std::string, std::less<>> kWithoutReply = {
    "audio_only",
    "captions_enable",
    "cli_access_answer",
    "close_session",
    "current_input_desktop_switched",
    "device_check_run",
    "disable_input",
    "execute_host_command_on_peer",
    "get_audio_devices",
    "get_audio_input_muted",
    "get_webcam_muted",
    "grabber_mode_changed",
    "host_interaction_mode_changed",
    "ignore_release_version",
    "init_video_config",
    "invite_user",
    "is_minimized_window_application",
    "join_user_by_native_client",
    "meeting_connection_response",
    "meeting_link_shared",
    "meeting_token",
    "network_quality_request",
    "rating_is_sent",
    "remote_desktop",
    "restart_gui",
    "restore_defaults_shortcuts",
    "save_old_user_status",
    "send_local_user_chat_files",
    "send_local_user_chat_message",
    "send_statistics",
    "session_record",
    "set_audio_input_device",
    "set_audio_input_muted",
    "set_audio_output_device",
    "set_webcam_background",
    "set_webcam_device",
    "set_webcam_muted",
    "signaling_server",
    "spectator_mode_only_requested",
    "start_input_metering",
    "stop_input_metering",
    "status_session_bar",
    "unset_admin_password",
    "unset_password",
    "update_config_admin_password",
    "update_config_password",
    "update_url",
    "visible_window_application",
};

// A boolean "need_reply" beats the table: "remote_desktop" gets no answer by itself but does with
// true, and "get_users_list" loses its answer with false. A value of another type is ignored.
bool WantsReply(const std::string& type, const Json::Value& message) {
  const Json::Value& needReply = message["need_reply"];
  if (needReply.isBool()) return needReply.asBool();
  return !kWithoutReply.contains(type);
}

// Changes the object in place. Membership is tested first because looking up a missing key would
// add it as null, and the record would then show "<redacted>" for a password that was not sent.
void Redact(Json::Value& object, std::initializer_list<const char*> keys) {
  if (!object.isObject()) return;
  for (const char* key : keys) {
    // An empty value stays visible: it tells that nothing was set.
    if (object.isMember(key) && object[key] != "") object[key] = "<redacted>";
  }
}

}  // namespace

// A null reply is stored like any other and has its own meaning, so taking an answer back needs
// Clear.
void CannedAnswers::Set(const std::string& type, const Json::Value& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[type] = reply;
}

void CannedAnswers::Clear(const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.erase(type);
}

// Returns a copy, which stays valid when another thread replaces the answer after the lock is
// released. An empty optional means that nothing is set; a null value inside it means to close
// without answering.
std::optional<Json::Value> CannedAnswers::Find(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = answers_.find(type);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void CannedAnswers::SetChatHistory(const Json::Value& script) {
  std::lock_guard<std::mutex> lock(mutex_);
  history_ = script;
  // A new script starts from its first step, even if the former one was in the middle of a replay.
  historyStep_ = 0;
}

// Plays one step and moves on; the counter lives here, not in a connection, so a replay goes on
// across connections. With two entries and no "end_at", steps 0 and 1 give the entries, step 2 the
// "end", and later steps a plain ok. With "end_at" 1, step 0 gives the first entry, step 1 the
// end, and the second entry is not sent.
CannedAnswers::HistoryStep CannedAnswers::NextHistoryStep(bool restart) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (restart) historyStep_ = 0;
  const Json::ArrayIndex step = historyStep_++;
  const Json::Value& entries = history_["entries"];
  const Json::ArrayIndex count = entries.isArray() ? entries.size() : 0;
  const Json::Value& endAt = history_["end_at"];
  // May lie beyond the entries: with two entries and "end_at" 5, steps 2 to 4 give a plain ok
  // before the end is played at 5.
  const Json::ArrayIndex end = endAt.isUInt() ? endAt.asUInt() : count;
  HistoryStep result;
  // Tested before the entries, so that an "end_at" in their midst cuts the replay short.
  if (step == end) {
    const std::string how = history_["end"].isString() ? history_["end"].asString() : "ok";
    if (how == "silence") result.kind = HistoryStep::Kind::kSilence;
    if (how == "close") result.kind = HistoryStep::Kind::kClose;
    result.reply = StatusReply(how == "error" ? "error" : "ok");
  } else if (step < count && step < end) {
    result.reply = StatusReply("message_pending");
    result.reply["message"] = entries[step];
  } else {
    result.reply = OkReply();
  }
  return result;
}

bool JsonPipeServer::ReadObject(PipeHandle client, Json::Value* message) {
  uint8_t* body = nullptr;
  int32_t length = 0;
  if (!ReadMessage(client, &body, &length)) return false;  // closed: the usual end
  const bool parsed = ParseJsonBody(body, static_cast<std::size_t>(length), message);
  // Released before the result is looked at, so that neither refusal below has to do it.
  delete[] body;
  if (!parsed) {
    VLOG(kLogWarning) << Name() << ": refused a message that is not JSON";
    return false;
  }
  if (!message->isObject()) {
    VLOG(kLogWarning) << Name() << ": refused a message that is not a JSON object";
    return false;
  }
  return true;
}

bool ServicePipe::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadObject(client, &message)) return false;
  // Recorded ahead of the checks, so refused commands and those with a canned answer are in the
  // record as well.
  host_.RecordCommand(Name(), message);

  const Json::Value& typeValue = message["type"];
  if (!typeValue.isString()) {
    VLOG(kLogWarning) << Name() << ": refused a command without a text \"type\"";
    // The connection closes either way; the error is written first unless the sender said that it
    // reads no reply.
    if (message["need_reply"].isBool() && !message["need_reply"].asBool()) return false;
    WriteJsonMessage(client, ErrorReply("the command has no text \"type\""));
    return false;
  }
  const std::string type = typeValue.asString();
  VLOG(kLogVerbose) << Name() << ": " << type;

  // A canned answer replaces the handling entirely: Handle does not run, "need_reply" is not
  // looked at, and even "stop_service" stops nothing.
  if (std::optional<Json::Value> canned = answers_.Find(type)) {
    if (canned->isNull()) return false;  // no answer: the client's read fails at once
    return WriteJsonMessage(client, *canned);
  }
  if (type == "get_chat_history" || type == "next_message") {
    // "get_chat_history" rewinds the replay to step 0; "next_message" continues it.
    const CannedAnswers::HistoryStep step = answers_.NextHistoryStep(type == "get_chat_history");
    if (step.kind == CannedAnswers::HistoryStep::Kind::kClose) return false;
    // Silence: the connection stays open and nothing is written.
    if (step.kind == CannedAnswers::HistoryStep::Kind::kSilence) return true;
    return WriteJsonMessage(client, step.reply);
  }
  // Handle adds to this reply or replaces it. A type it does not know leaves it alone and is
  // answered with plain "ok".
  Json::Value reply = StatusReply("ok");
  const bool answered = Handle(type, message, &reply);
  // A reply that is not wanted is no failure: the connection stays open. A failed write closes it.
  if (answered && WantsReply(type, message) && !WriteJsonMessage(client, reply)) {
    VLOG(kLogWarning) << Name() << ": the reply to \"" << type << "\" could not be written";
    return false;
  }
  // Comes after the reply, so that the client has its answer before the service begins to stop.
  if (type == "stop_service") host_.RequestStop("stop_service");
  return true;
}

// Carries out one command. The result says whether there is a reply to give, not whether the
// command succeeded: failures are written into the reply as errors. The two window reports return
// false and so stay unanswered even with "need_reply" true.
bool ServicePipe::Handle(const std::string& type, const Json::Value& message, Json::Value* reply) {
  if (type == "get_config_file") {
    (*reply)["config_file"] = host_.Config().Document();
  } else if (type == "update_config_file") {
    return UpdateConfigFile(message, reply);
  } else if (type == "get_use_status") {
    Json::Value saas(Json::objectValue);
    saas["type"] = "is_saas";
    saas["saas"] = false;
    (*reply)["use_status"].append(saas);
    // The real snapshot says whether this is the first start; monitoring starts from it.
    Json::Value firstBoot(Json::objectValue);
    firstBoot["type"] = "first_boot";
    firstBoot["first"] = false;
    (*reply)["use_status"].append(firstBoot);
    Json::Value visible(Json::objectValue);
    visible["type"] = "visible_window_application";
    // The value last reported by "visible_window_application", or true before the first report.
    visible["visible"] = windowVisible_.load();
    (*reply)["use_status"].append(visible);
    Json::Value minimized(Json::objectValue);
    minimized["type"] = "is_minimized_window_application";
    minimized["is_minimized"] = windowMinimized_.load();
    (*reply)["use_status"].append(minimized);
  } else if (type == "visible_window_application") {
    // A report without a boolean leaves the remembered state as it is.
    if (message["visible"].isBool()) windowVisible_ = message["visible"].asBool();
    return false;
  } else if (type == "is_minimized_window_application") {
    if (message["is_minimized"].isBool()) windowMinimized_ = message["is_minimized"].asBool();
    return false;
  } else if (type == "get_grabber_restart_info") {
    (*reply)["first_boot"] = false;
    Json::Value& grab = (*reply)["grab_info"];
    grab["grab_mode"] = "Desktop";
    grab["grab_index"] = 0;
    grab["follow_mouse"] = false;
  } else if (type == "get_users_list") {
    (*reply)["users_list"] = host_.UsersList();
  } else if (type == "get_log_path_sync") {
    (*reply)["log_path"] = host_.LogFolder();
  } else if (type == "get_audio_devices_sync") {
    const Json::Value devices = audio_.Lists();
    (*reply)["input"] = devices["input"];
    (*reply)["output"] = devices["output"];
  } else if (type == "get_audio_devices") {
    // Unlike the _sync command above, the reply carries no lists.
    audio_.PostLists();
  } else if (type == "set_audio_input_device" || type == "set_audio_output_device") {
    audio_.SetCurrent(type == "set_audio_input_device", message);
  } else if (type == "start_input_metering") {
    audio_.StartMetering();
  } else if (type == "stop_input_metering") {
    audio_.StopMetering();
  } else if (type == "set_audio_input_muted" || type == "set_webcam_muted") {
    PassOnToViewer(type, message);
  } else if (type == "get_webcam_muted") {
    Json::Value state(Json::objectValue);
    state["type"] = "webcam_muted_state";
    // The report is fixed at unmuted: "set_webcam_muted" is passed on to the viewer and not kept
    // in this class.
    state["muted"] = false;
    host_.PostToGui(state);
  } else if (type == "restore_defaults_shortcuts") {
    std::lock_guard<std::mutex> lock(changeMutex_);
    // The loop variable is a copy, because the type is added to the change before it is posted.
    for (Json::Value change : host_.Config().ReplaceSection("shortcuts", DefaultShortcuts())) {
      change["type"] = "updated_configuration";
      host_.PostToGui(change);
    }
  } else if (type == "contact_message") {
    host_.ContactMessage(message["data"]);
  } else if (type == "close_session") {
    const Json::Value& quit = message["quit_vn"];
    // A missing or non-boolean "quit_vn" ends the session without stopping the core.
    host_.EndSession(quit.isBool() && quit.asBool());
  } else if (type == "captions_enable") {
    // The switch is the session's: the core tells everyone, velnor-gui among them.
    if (message["enabled"].isBool()) {
      Json::Value state(Json::objectValue);
      state["type"] = "captions_state";
      state["enabled"] = message["enabled"].asBool();
      host_.PostToGui(state);
    }
  } else if (type == "restart_gui") {
    host_.RestartGui();
  } else if (type == "prepare_extra_screen") {
    const Json::Value& data = message["data"];
    // The object check comes first because JsonCpp fails on a key lookup in a text or a number; a
    // missing "data" thus ends up as a null id and is refused below.
    const Json::Value id = data.isObject() ? data["share_id"] : Json::Value();
    if (!id.isString() || !host_.PrepareExtraShare(id.asString())) {
      *reply = ErrorReply("the extra share could not be prepared");
    }
  } else if (type == "preview_webcam_capture") {
    host_.PreviewCam().OnPreviewCapture(message);
  } else if (type == "update_config_password") {
    // The password itself is neither checked nor stored: whatever was sent, the outcome is "ok"
    // and the password counts as set.
    PasswordOutcome("password", "ok", "password_is_empty", false);
  } else if (type == "update_config_admin_password") {
    PasswordOutcome("password_admin", "ok", "password_admin_is_empty", false);
  } else if (type == "unset_password") {
    // Unsetting has no outcome to report, hence the null key: only the emptiness flag changes.
    PasswordOutcome(nullptr, Json::Value(), "password_is_empty", true);
  } else if (type == "unset_admin_password") {
    PasswordOutcome(nullptr, Json::Value(), "password_admin_is_empty", true);
  } else if (type == "host_interaction_mode_changed") {
    InteractionModeChanged(message);
  } else if (type == "spectator_mode_only_requested") {
    SpectatorModeOnlyRequested(message);
  } else if (type == "share_extra_screen") {
    const Json::Value& data = message["data"];
    // Only the end of a share matters here, when its segment is released; "shared" true changes
    // nothing.
    if (data.isObject() && data["shared"].isBool() && !data["shared"].asBool() &&
        data["share_id"].isString()) {
      host_.FreeExtraShare(data["share_id"].asString());
    }
  }
  return true;
}

// Translates a mute command into the order that velnor-gui's media engine takes. It is dropped
// without a viewer in session or without a boolean "muted", and the command's own reply stays "ok"
// in both cases.
void ServicePipe::PassOnToViewer(const std::string& type, const Json::Value& message) {
  if (!host_.ViewerInSession() || !message["muted"].isBool()) return;
  Json::Value order(Json::objectValue);
  order["muted"] = message["muted"];
  if (type == "set_audio_input_muted") {
    order["type"] = "gui_adm_set_audio_input_muted";
    order["by_user"] = message["by_user"].isBool() ? message["by_user"].asBool() : false;
  } else {
    order["type"] = "gui_webcam_capturer_set_muted";
    order["need_to_restart"] = false;
  }
  host_.PostToGui(order);
}

// Returns true on refusal as well, so that the error in the reply reaches the client.
bool ServicePipe::UpdateConfigFile(const Json::Value& message, Json::Value* reply) {
  const Json::Value& document = message["config_file"];
  if (!document.isObject()) {
    VLOG(kLogWarning) << Name() << ": update_config_file refused, \"config_file\" is not an object";
    *reply = ErrorReply("\"config_file\" is not a JSON object");
    return true;
  }
  // Each changed setting goes back as a change record, then the confirmation when asked for.
  std::lock_guard<std::mutex> lock(changeMutex_);
  const std::vector<Json::Value> changes = host_.Config().Replace(document);
  VLOG(kLogInfo) << Name() << ": configuration stored, " << changes.size() << " setting(s) changed";
  for (Json::Value change : changes) {
    change["type"] = "updated_configuration";
    host_.PostToGui(change);
  }
  const Json::Value& confirmation = message["need_confirmation"];
  // Only an explicit false turns the confirmation off. It is posted under the same lock and after
  // the change records, so it marks their end, and it comes even when nothing changed.
  if (!(confirmation.isBool() && !confirmation.asBool())) {
    Json::Value done(Json::objectValue);
    done["type"] = "configuration_modification_reply";
    done["value"] = "ok";
    host_.PostToGui(done);
  }
  return true;
}

// The record in force until velnor-gui sends one. It holds the spectators-only flag from the
// start, so there is a boolean to carry over on the first change.
Json::Value ServicePipe::DefaultInteractionMode() {
  Json::Value record(Json::objectValue);
  record["type"] = "control";
  record["spectator_only_enabled"] = false;
  return record;
}

void ServicePipe::InteractionModeChanged(const Json::Value& message) {
  const Json::Value& data = message["data"];
  if (!data.isObject()) {
    VLOG(kLogWarning) << Name() << ": host_interaction_mode_changed refused, \"data\" is not an object";
    return;
  }
  std::lock_guard<std::mutex> lock(modeMutex_);
  // The spectators-only flag is the core's: only its own request changes it, whichever of the
  // two messages arrives first.
  const Json::Value spectatorOnly = interactionMode_["spectator_only_enabled"];
  // The record is replaced as a whole: keys missing from the new data are gone. If the flag was
  // true and the data says false, the copy taken above puts true back.
  interactionMode_ = data;
  interactionMode_["spectator_only_enabled"] = spectatorOnly;
  PostInteractionMode();
}

void ServicePipe::SpectatorModeOnlyRequested(const Json::Value& message) {
  const Json::Value& enabled = message["enabled"];
  if (!enabled.isBool()) {
    VLOG(kLogWarning) << Name() << ": spectator_mode_only_requested refused, \"enabled\" is not a bool";
    return;
  }
  std::lock_guard<std::mutex> lock(modeMutex_);
  // Touches this one key; the rest of the mode stays as velnor-gui last sent it.
  interactionMode_["spectator_only_enabled"] = enabled.asBool();
  PostInteractionMode();
}

// Stores a password verdict in the "server" section and reports it. "update_config_password" gives
// two records, "password" = "ok" and "password_is_empty" = false; "unset_password" gives one,
// "password_is_empty" = true, and leaves a stored "password" entry alone.
void ServicePipe::PasswordOutcome(const char* outcomeKey, const Json::Value& outcome,
                                  const char* emptyKey, bool empty) {
  std::lock_guard<std::mutex> lock(changeMutex_);
  // Works on a copy of the whole section, because ReplaceSection is given a complete one: the
  // other server settings have to be in it to be kept.
  Json::Value server = host_.Config().Document()["server"];
  if (!server.isObject()) server = Json::Value(Json::objectValue);
  std::vector<std::pair<const char*, Json::Value>> records;
  if (outcomeKey) records.emplace_back(outcomeKey, outcome);
  records.emplace_back(emptyKey, empty);
  for (const auto& [key, value] : records) server[key] = value;
  host_.Config().ReplaceSection("server", server);
  // Posted whether or not they changed: the core reports every verdict.
  for (const auto& [key, value] : records) {
    Json::Value change(Json::objectValue);
    change["type"] = "updated_configuration";
    change["configuration_type"] = "server";
    change["configuration_key"] = key;
    change["configuration_value"] = value;
    host_.PostToGui(change);
  }
}

// The caller must hold modeMutex_, as both callers do; otherwise the record could change while it
// is copied, or reports could go out in the wrong order.
void ServicePipe::PostInteractionMode() {
  Json::Value report(Json::objectValue);
  report["type"] = "host_interaction_mode";
  report["data"] = interactionMode_;
  host_.PostToGui(report);
}

// Log records get no reply, not even an error: a good one leaves the connection open for the next,
// a bad one closes it.
bool LogPipe::HandleConnectionMessage(PipeHandle client) {
  Json::Value record;
  if (!ReadObject(client, &record)) return false;
  const Json::Value& type = record["type"];
  if (!type.isString() || type.asString() != "log") {
    VLOG(kLogWarning) << Name() << ": refused a record whose \"type\" is not \"log\"";
    return false;
  }
  host_.AppendLogRecord(record);
  return true;
}

// Works on a copy, so the message itself keeps its values for the handling. Secrets are looked for
// at the top level and in the "server" and "proxy" sections of "config_file"; the rest is passed
// through unchanged.
Json::Value RedactSecrets(const Json::Value& message) {
  Json::Value copy = message;
  if (!copy.isObject()) return copy;
  Redact(copy,
         {"password", "password_verification", "admin_password", "admin_password_verification"});
  if (copy.isMember("config_file") && copy["config_file"].isObject()) {
    Json::Value& document = copy["config_file"];
    // Tested first, since a plain lookup would add an empty "server" to the copy and the record
    // would show a section that was not sent.
    if (document.isMember("server")) {
      Redact(document["server"], {"password", "password_admin", "user_session", "xsrf_token"});
    }
    if (document.isMember("proxy")) Redact(document["proxy"], {"password"});
  }
  return copy;
}

