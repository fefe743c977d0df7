// The viewer session's messages, as the core relays them: each goes to the part of the
// controller it concerns, which turns it into changes of the bars, the participant list, the
// chat, the statistics dialogs and the session data, and into the controller's signals.

#include <QHash>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/media/sound-effects.h"
#include "gui/app/config-manager.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/clipboard/clipboard-manager.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/nc-session-bar-widget.h"

namespace {

// Plays a sound for a spotlight click reported by the core. Each test can end it early, and only a
// message that passes them all reaches the button check. The details sit in the nested "data"
// object, not at the top level of the message.
void PlaySpotlightSound(const Json::Value& message) {
  const JsonMembers spotlight(JsonMembers(message).Object("data"));
  // With the flag absent the default is false, so the message goes on to the next test.
  if (spotlight.Bool("spectator_only_enabled", false)) return;
  if (spotlight.String("type", "") != "spotlight") return;
  // A missing setting or one of another type counts as off. isBool has to be asked first, because
  // asBool would turn a number into true or false and fails on a string.
  if (!ConfigManager::Instance()->Setting("misc", "spotlight_with_sound").isBool() ||
      !ConfigManager::Instance()->Setting("misc", "spotlight_with_sound").asBool()) {
    return;
  }
  // A missing button becomes -1, which matches neither line below. Button 1 plays the left sound
  // and 3 the right one, while 2 passes both tests in silence.
  const int button = spotlight.Int("btn", -1);
  if (button == 1) SoundEffects::Instance()->Play(SoundEffects::SpotlightLeft, false);
  if (button == 3) SoundEffects::Instance()->Play(SoundEffects::SpotlightRight, false);
}

// The cast gives null when the manager is absent or of another class, and the message is then
// dropped without a log line.
void ToClipboard(const Json::Value& message) {
  if (auto* clipboard = qobject_cast<ClipboardManager*>(Utils::Instance()->ClipboardManager())) {
    clipboard->InMessage(message);
  }
}

}  // namespace

// Looks the type up in a hash of function pointers and calls the match with this controller. The
// hash is static and built once, on the first call that gets past the window check, and all
// controllers share it. That is why its entries receive the controller as an argument and capture
// nothing.
void NCSessionBarWidget::InMessage(const QString& type, const Json::Value& data) {
  VLOG(kLogVerbose) << "NCSessionBarWidget::InMessage " << type.toStdString();
  // Messages that come before there is a client window are logged and then dropped; they are not
  // queued for later.
  if (!client_window) return;
  // Handlers get an object or the shared null value, so none of them has to deal with an array or
  // a bare string. Both choices are existing objects, so the reference binds without a copy.
  const Json::Value& message = data.isObject() ? data : Json::Value::nullSingleton();

  using Self = NCSessionBarWidget;
  using M = const Json::Value&;
  using Handler = void (*)(Self* self, M message);
  // Each type the viewer's bar knows, with the part that handles it; any other type leaves only
  // the log line.
  static const QHash<QString, Handler> handlers = {
      {"init", [](Self* s, M m) { s->privileges_->ApplyInit(m); }},
      {"on_state_change", [](Self* s, M) { s->sharing_->OnStateChange(); }},
      {"userlist", [](Self* s, M m) { s->participants_->OnUserList(m); }},
      {"connection", [](Self* s, M m) { s->participants_->OnConnection(m); }},
      {"disconnection", [](Self* s, M m) { s->participants_->OnDisconnection(m); }},
      {"audio_mode", [](Self* s, M m) { s->ApplyAudioMode(m); }},
      {"audio_input_state", [](Self* s, M m) { s->participants_->OnAudioInputStateMessage(m); }},
      {"session_record", [](Self* s, M m) { s->connection_->ApplySessionRecordState(m); }},
      {"all_sharing_information_answer",
       [](Self* s, M m) { s->sharing_->OnAllSharingInformationAnswer(m); }},
      {"sharing_state", [](Self* s, M m) { s->sharing_->OnSharingState(m); }},
      {"change_privileges", [](Self* s, M m) { s->privileges_->OnChangePrivileges(m); }},
      {"change_name", [](Self* s, M m) { s->participants_->OnChangeNameMessage(m); }},
      {"chat_message", [](Self* s, M m) { s->chat_->OnChatMessage(m); }},
      {"own_chat_message", [](Self* s, M m) { s->chat_->Panel()->AddOwnChatMessage(m); }},
      {"chat_file", [](Self* s, M m) { s->chat_->OnChatFile(m); }},
      {"file_download_begin", [](Self* s, M m) { s->chat_->Panel()->InFileDownloadBegin(m); }},
      {"get_file_block", [](Self* s, M m) { s->chat_->Panel()->InGetFileBlock(m); }},
      {"send_file_message", [](Self* s, M m) { s->chat_->Panel()->InSendFileMessage(m); }},
      {"input_token", [](Self*, M) {}},
      {"updated_configuration", [](Self*, M) {}},
      {"connected", [](Self* s, M) { s->connection_->OnConnected(); }},
      {"connection_interrupted", [](Self* s, M) { s->connection_->OnConnectionInterrupted(); }},
      {"connection_lost", [](Self* s, M) { s->connection_->OnConnectionLost(); }},
      {"connection_closed", [](Self* s, M) { s->connection_->OnConnectionClosed(); }},
      {"network_status_report", [](Self* s, M m) { s->connection_->OnNetworkStatusReport(m); }},
      {"connection_data_for_swap_session_reply",
       [](Self* s, M m) { s->swap_->OnConnectionDataHostReply(m); }},
      {"close_session_and_open_native_client_reply",
       [](Self* s, M m) { s->swap_->OnCloseSessionReply(m); }},
      {"swap_session_request", [](Self* s, M) { s->RequestSwap(true); }},
      {"clipboard", [](Self*, M m) { ToClipboard(m); }},
      {"play_sound", [](Self*, M m) { PlaySpotlightSound(m); }},
      {"conference_network_status_report",
       [](Self* s, M m) { s->participants_->OnConferenceNetworkStatusReport(m); }},
      {"conference_connected", [](Self* s, M m) { s->participants_->OnConferenceConnected(m); }},
      {"conference_connection_interrupted",
       [](Self* s, M m) { s->participants_->OnConferenceConnectionInterrupted(m); }},
      {"host_interaction_mode", [](Self* s, M m) { s->privileges_->OnHostInteractionMode(m); }},
  };
  // value() with a default leaves the shared table untouched for an unknown type, where a
  // non-const operator[] would insert an entry. A type listed with an empty body, such as
  // "input_token", is found and does nothing.
  if (const Handler handler = handlers.value(type, nullptr)) handler(this, message);
}

// The dispatcher's handlers, kept under the controller's names.
void NCSessionBarWidget::ApplyLocalPrivileges(const QString& privileges) {
  privileges_->ApplyLocalPrivileges(privileges);
}

void NCSessionBarWidget::OnPrivilegesChanged(const Json::Value& data) {
  privileges_->OnPrivilegesChanged(data);
}

// This is not the path of the "audio_input_state" message, which the table sends to
// OnAudioInputStateMessage. Check both when changing how microphone states are applied.
void NCSessionBarWidget::OnAudioInputState(const Json::Value& data) {
  participants_->OnAudioInputState(data);
}

// As with the audio state, the "change_name" message takes another route, through
// OnChangeNameMessage.
void NCSessionBarWidget::OnChangeName(const Json::Value& data) {
  participants_->OnChangeName(data);
}

// The "session_record" message ends in this same call, so both routes share one implementation.
void NCSessionBarWidget::ApplySessionRecordState(const Json::Value& data) {
  connection_->ApplySessionRecordState(data);
}

void NCSessionBarWidget::ApplyOwnNetworkStatus(const Json::Value& data) {
  connection_->ApplyOwnNetworkStatus(data);
}

void NCSessionBarWidget::SetSessionControlsEnabled(bool enabled) {
  connection_->SetSessionControlsEnabled(enabled);
}

void NCSessionBarWidget::RefreshUsersCount() { participants_->RefreshUsersCount(); }

QList<NCStatisticsDialog*> NCSessionBarWidget::PeerWindowsOf(const QString& session_token) const {
  return statistics_->PeerWindowsOf(session_token);
}

// Statistics come in by this separate entry and do not pass through InMessage, so its window check
// does not apply to them.
void NCSessionBarWidget::InMessageStats(const Json::Value& data) {
  statistics_->InMessageStats(data);
}

// Turns the session's closing events into signals and changes no state here. It works without a
// client window, and a type outside the three is ignored.
void NCSessionBarWidget::InVertxMessage(const QString& type, const Json::Value& data) {
  if (type == "kick") {
    emit OutKickSignal();
  } else if (type == "session_end") {
    // Without "call_over" in the data the signal carries false.
    emit OutSessionEndSignal(JsonMembers(data).Bool("call_over", false));
  } else if (type == "connection_timeout") {
    emit OutConnectionTimeoutSignal();
  }
}

// The type travels along with the data, because choosing by type is left to the swap part here.
void NCSessionBarWidget::InMessageConferencePeer(const QString& type, const Json::Value& data) {
  swap_->InMessageConferencePeer(type, data);
}
