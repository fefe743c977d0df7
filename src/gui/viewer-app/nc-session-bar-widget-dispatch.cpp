// The viewer session's messages, as the core relays them: each turns into changes of the bars,
// the participant list, the statistics dialogs and the session data, and into the controller's
// signals.

#include <QAction>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/media/sound-effects.h"
#include "common/session/session-capabilities.h"
#include "gui/app/config-manager.h"
#include "gui/app/nc-global-data.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/clipboard/clipboard-manager.h"
#include "gui/session/device-split-button.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/session-badges.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/users-list-widget.h"

namespace {

QString Text(const Json::Value& object, const char* name, const char* fallback = "") {
  return JsonMembers(object).QStringOf(name, QString::fromUtf8(fallback));
}

ClipboardManager* SharedClipboard() {
  return qobject_cast<ClipboardManager*>(Utils::Instance()->ClipboardManager());
}

}  // namespace

void NCSessionBarWidget::InMessage(const QString& type, const Json::Value& data) {
  VLOG(kLogVerbose) << "NCSessionBarWidget::InMessage " << type.toStdString();
  if (!client_window) return;
  const Json::Value& message = data.isObject() ? data : Json::Value::nullSingleton();

  if (type == "init") {
    ApplyInit(message);
  } else if (type == "on_state_change") {
    for (NativeSessionControlBar* bar : bars) bar->AdminShareWidget()->RequestSharingState();
    for (NativeSessionControlBar* bar : OwnerScreenBars()) {
      // Only the docked bars send it; the floating and panel bars show the same choice.
      if (bar->IsStandalone()) {
        bar->QualityWidget()->ShowConfiguredQuality();
      } else {
        bar->QualityWidget()->ApplyConfiguredQuality();
      }
    }
  } else if (type == "userlist") {
    users_list->SetUserList(message);
    RefreshUsersCount();
    NetworkQualityRequest();
    emit OutClearParticipantsSignal();
    const Json::Value local = NCGlobalData::Instance()->LocalUser();
    emit OutParticipantSignal("local", Text(local, "username"), Text(local, "contact_email"));
    EmitAudioInputState("local", local);
    for (const Json::Value& element : JsonMembers(message).Array("list")) {
      if (!element.isObject()) continue;
      const QString token = Text(element, "session_token");
      emit OutParticipantSignal(token, Text(element, "username"), Text(element, "contact_email"));
      EmitAudioInputState(token, element);
    }
  } else if (type == "connection") {
    users_list->AddUser(message);
    RefreshUsersCount();
    const QString token = Text(message, "session_token");
    emit OutParticipantSignal(token, Text(message, "username"), Text(message, "contact_email"));
    EmitAudioInputState(token, message);
  } else if (type == "disconnection") {
    users_list->RemoveUser(message);
    RefreshUsersCount();
    emit OutRemoveParticipantSignal(Text(message, "session_token"));
  } else if (type == "audio_mode") {
    ApplyAudioMode(message);
  } else if (type == "audio_input_state") {
    OnAudioInputState(message);
    users_list->SetAudioInputState(message);
    emit OutAudioInputStateSignal(Text(message, "from"), Text(message, "state"));
  } else if (type == "session_record") {
    ApplySessionRecordState(message);
  } else if (type == "all_sharing_information_answer") {
    for (NativeSessionControlBar* bar : bars) {
      bar->AdminShareWidget()->SetAllSharingInformation(message);
    }
  } else if (type == "sharing_state") {
    const Json::Value& grab = JsonMembers(JsonMembers(message).Object("current_state")).Object(
        "grab_info");
    const bool available = JsonMembers(grab).Bool("source_available", true);
    for (NativeSessionControlBar* bar : bars) bar->AdminShareWidget()->SetSharingState(message);
    statistics_dialog->SetFrameGrabber(Text(grab, "grab_type"));
    emit OutHostSourceAvailableSignal(available);
  } else if (type == "change_privileges") {
    OnPrivilegesChanged(message);
    users_list->ChangePrivileges(message);
  } else if (type == "change_name") {
    OnChangeName(message);
    users_list->ChangeName(message);
  } else if (type == "chat_message") {
    const Json::Value participant = users_list->GetUserDescription(Text(message, "session_token"));
    if (participant.isNull()) return;
    chat_panel->AddChatMessage(participant, message);
    if (!chat_open) ApplyChatCount();
  } else if (type == "own_chat_message") {
    chat_panel->AddOwnChatMessage(message);
  } else if (type == "chat_file") {
    const Json::Value participant = users_list->GetUserDescription(Text(message, "session_token"));
    if (!participant.isNull()) chat_panel->AddFileMessage(participant, message);
    if (!chat_open) ApplyChatCount();
  } else if (type == "file_download_begin") {
    chat_panel->InFileDownloadBegin(message);
  } else if (type == "get_file_block") {
    chat_panel->InGetFileBlock(message);
  } else if (type == "send_file_message") {
    chat_panel->InSendFileMessage(message);
  } else if (type == "input_token" || type == "updated_configuration") {
  } else if (type == "connected") {
    Json::Value notice(Json::objectValue);
    notice["show"] = false;
    emit OutNotificationSignal(notice);
    NetworkQualityRequest();
    network_quality_timer->start();
    duration_timer->start();
    SetSessionControlsEnabled(true);
  } else if (type == "connection_interrupted") {
    Json::Value notice(Json::objectValue);
    notice["show"] = true;
    notice["title"] = tr("Connection interrupted").toStdString();
    notice["message"] = tr("Please wait while Velnor is reconnecting.").toStdString();
    emit OutNotificationSignal(notice);
    network_quality_timer->stop();
    duration_timer->stop();
    for (NativeSessionControlBar* bar : NonStandaloneBars()) {
      bar->QualityBadge()->SetQuality(0);
      bar->QualityBadge()->setToolTip("Connection problem, trying to reconnect...");
    }
    users_list->SetConnectionProblem("0");
    SetSessionControlsEnabled(false);
  } else if (type == "connection_lost") {
    Json::Value notice(Json::objectValue);
    notice["show"] = false;
    emit OutNotificationSignal(notice);
    network_quality_timer->stop();
    duration_timer->stop();
  } else if (type == "connection_closed") {
    network_quality_timer->stop();
    duration_timer->stop();
  } else if (type == "network_status_report") {
    if (network_quality_timer->isActive()) ApplyOwnNetworkStatus(message);
  } else if (type == "connection_data_for_swap_session_reply") {
    const QString token = Text(message, "session_token");
    pending_swap_peers.removeAll(token);
    VLOG(kLogInfo) << "NCSessionBarWidget, connection data for swap session host reply "
                   << token.toStdString();
  } else if (type == "close_session_and_open_native_client_reply") {
    const QString token = Text(message, "session_token");
    pending_swap_peers.removeAll(token);
    VLOG(kLogInfo) << "NCSessionBarWidget, close session and open native client reply "
                   << token.toStdString();
  } else if (type == "swap_session_request") {
    RequestSwap(true);
  } else if (type == "clipboard") {
    if (ClipboardManager* clipboard = SharedClipboard()) clipboard->InMessage(message);
  } else if (type == "play_sound") {
    PlaySpotlightSound(message);
  } else if (type == "conference_network_status_report") {
    users_list->SetNetworkQuality(Text(message, "attendee_session_token"), message);
  } else if (type == "conference_connected") {
    users_list->RestartQualityPolling(Text(message, "session_token"));
  } else if (type == "conference_connection_interrupted") {
    users_list->SetConnectionProblem(Text(message, "session_token"));
  } else if (type == "host_interaction_mode") {
    const Json::Value& mode = JsonMembers(message).Object("data");
    for (NativeSessionControlBar* bar : NonStandaloneBars()) {
      bar->InteractionModeWidget()->InHostInteractionMode(mode);
    }
    ApplyOwnPrivileges();
  }
}

void NCSessionBarWidget::ApplyInit(const Json::Value& data) {
  const JsonMembers members(data);
  if (members.String("status", "error") != "ok") {
    VLOG(kLogError) << "NC user list : init failed.";
    return;
  }
  const bool administrator = members.String("privileges", "") == "administrator";
  for (NativeSessionControlBar* bar : bars) bar->SetAdministrator(administrator);

  // The flags, the engine's facts, the session id and the local user's description.
  NCGlobalData* global = NCGlobalData::Instance();
  FillGlobalDataFromInit(global, data);
  const JsonMembers headers(members.Object("headers"));
  mesh_capable = CommaListContains(headers.String("VELNOR_CAPABILITIES", ""), "mesh");
  for (NativeSessionControlBar* bar : bars) bar->SetMeshCapable(mesh_capable);

  ApplyLocalPrivileges(Text(data, "privileges"));
  for (NativeSessionControlBar* bar : bars) bar->SetQualityAllowed(true);
  for (NativeSessionControlBar* bar : OwnerScreenBars()) {
    bar->QualityWidget()->ShowConfiguredQuality();
  }
  for (NativeSessionControlBar* bar : bars) bar->InteractionModeWidget()->ResetToSharedControl();
  ApplyOwnPrivileges();
}

void NCSessionBarWidget::ApplyChatCount() {
  for (NativeSessionControlBar* bar : bars) bar->HubBadge()->StartBlinking();
  ++unread_chat_count;
  const QString text = tr("Chat") + QString(" (%1)").arg(unread_chat_count);
  for (NativeSessionControlBar* bar : bars) bar->ChatEntryAction()->setText(text);
}

void NCSessionBarWidget::PlaySpotlightSound(const Json::Value& message) {
  const JsonMembers spotlight(JsonMembers(message).Object("data"));
  if (spotlight.Bool("spectator_only_enabled", false)) return;
  if (spotlight.String("type", "") != "spotlight") return;
  if (!ConfigManager::Instance()->Setting("misc", "spotlight_with_sound").isBool() ||
      !ConfigManager::Instance()->Setting("misc", "spotlight_with_sound").asBool()) {
    return;
  }
  const int button = spotlight.Int("btn", -1);
  if (button == 1) SoundEffects::Instance()->Play(SoundEffects::SpotlightLeft, false);
  if (button == 3) SoundEffects::Instance()->Play(SoundEffects::SpotlightRight, false);
}

void NCSessionBarWidget::ApplyLocalPrivileges(const QString& privileges) {
  NCGlobalData* global = NCGlobalData::Instance();
  global->SetPrivileges(privileges);
  if (privileges == "administrator") {
    const bool ctrlAltDel = global->UseEngineOs() == "Windows" && global->RunningAsService();
    for (NativeSessionControlBar* bar : bars) bar->SetCtrlAltDelAllowed(ctrlAltDel);
    for (NativeSessionControlBar* bar : bars) bar->SetAdministrator(true);
  } else {
    for (NativeSessionControlBar* bar : bars) bar->SetCtrlAltDelAllowed(false);
    for (NativeSessionControlBar* bar : bars) bar->SetAdministrator(false);
  }
  for (NativeSessionControlBar* bar : bars) bar->AdminShareWidget()->ApplyPrivileges();
  ApplyOwnPrivileges();
  emit OutCurrentPrivilegeChangedSignal(privileges);
}

void NCSessionBarWidget::OnPrivilegesChanged(const Json::Value& data) {
  if (Text(data, "from") != NCGlobalData::Instance()->SessionToken()) return;
  ApplyLocalPrivileges(Text(data, "privileges"));
}

void NCSessionBarWidget::OnAudioInputState(const Json::Value& data) {
  if (Text(data, "from") != "0") return;
  NCGlobalData* global = NCGlobalData::Instance();
  Json::Value host = global->Host();
  if (!host.isObject()) host = Json::Value(Json::objectValue);
  host["audio_input_state"] = Text(data, "state").toStdString();
  global->SetHost(host);
}

void NCSessionBarWidget::OnChangeName(const Json::Value& data) {
  const QString from = Text(data, "from");
  const QString to = Text(data, "to");
  if (from == "0") {
    NCGlobalData* global = NCGlobalData::Instance();
    Json::Value host = global->Host();
    if (!host.isObject()) host = Json::Value(Json::objectValue);
    host["username"] = to.toStdString();
    global->SetHost(host);
    for (NativeSessionControlBar* bar : NonStandaloneBars()) bar->TitleLabel()->SetText(to);
    RefreshUsersCount();
    UpdatePositionAndSize();
    emit SessionOwnerNameSignal(to);
    return;
  }
  for (auto it = window_bar_tokens.cbegin(); it != window_bar_tokens.cend(); ++it) {
    if (it.value() == from) it.key()->TitleLabel()->SetText(to);
  }
}

void NCSessionBarWidget::ApplySessionRecordState(const Json::Value& data) {
  recording = Text(data, "state", "stopped") == "started";
  for (NativeSessionControlBar* bar : bars) {
    if (recording) {
      bar->DurationWidget()->ShowRecording();
    } else {
      bar->DurationWidget()->HideRecording();
    }
  }
}

void NCSessionBarWidget::ApplyOwnNetworkStatus(const Json::Value& data) {
  users_list->SetNetworkQuality("0", data);
}

void NCSessionBarWidget::SetSessionControlsEnabled(bool enabled) {
  for (NativeSessionControlBar* bar : bars) {
    bar->InteractionModeWidget()->setEnabled(enabled);
    bar->AdminShareWidget()->setEnabled(enabled);
    bar->MicButton()->setEnabled(enabled);
    bar->QualityWidget()->setEnabled(enabled);
    bar->MoreButton()->setEnabled(enabled);
  }
}

void NCSessionBarWidget::RefreshUsersCount() {
  if (!floating_bar) return;
  QStringList tokens = users_list->SessionTokens();
  tokens.removeAll(NCGlobalData::Instance()->SessionToken());
  if (tokens.size() > 1) {
    floating_bar->ShowUsersIcon(true);
    floating_bar->TitleLabel()->SetText(tr("%1 users").arg(tokens.size()));
  } else {
    floating_bar->ShowUsersIcon(false);
    floating_bar->TitleLabel()->SetText(Text(NCGlobalData::Instance()->Host(), "username"));
  }
}

QList<NCStatisticsDialog*> NCSessionBarWidget::PeerWindowsOf(const QString& session_token) const {
  QList<NCStatisticsDialog*> dialogs;
  for (auto it = peer_windows.cbegin(); it != peer_windows.cend(); ++it) {
    if (it.value() && (it.key() == session_token || it.key().startsWith(session_token + "/"))) {
      dialogs.append(it.value());
    }
  }
  return dialogs;
}

void NCSessionBarWidget::InMessageStats(const Json::Value& data) {
  const Json::Value& message = data.isObject() ? data : Json::Value::nullSingleton();
  const QString token = Text(message, "session_token", "0");
  const Json::Value report = message.isObject() ? message.get("report", Json::Value()) : Json::Value();
  if (token == "0" && statistics_dialog) statistics_dialog->UpdateInboundStats(report);
  for (NCStatisticsDialog* dialog : PeerWindowsOf(token)) dialog->UpdateInboundStats(report);
}

void NCSessionBarWidget::InVertxMessage(const QString& type, const Json::Value& data) {
  if (type == "kick") {
    emit OutKickSignal();
  } else if (type == "session_end") {
    emit OutSessionEndSignal(JsonMembers(data.isObject() ? data : Json::Value::nullSingleton())
                                 .Bool("call_over", false));
  } else if (type == "connection_timeout") {
    emit OutConnectionTimeoutSignal();
  }
}

void NCSessionBarWidget::InMessageConferencePeer(const QString& type, const Json::Value& data) {
  VLOG(kLogVerbose) << "NCSessionBarWidget::InMessageConferencePeer " << type.toStdString();
  const Json::Value& message = data.isObject() ? data : Json::Value::nullSingleton();
  if (type == "connection_data_for_swap_session") {
    const QString token = Text(message, "session_token");
    // Only a participant may hand this viewer connection data: anyone else could move it away.
    if (!users_list || users_list->GetUserDescription(token).isNull()) {
      VLOG(kLogWarning) << "NCSessionBarWidget, connection data for swap session from a "
                           "non-participant ignored";
      return;
    }
    swap_connection_data = message;
    Json::Value reply(Json::objectValue);
    reply["type"] = "connection_data_for_swap_session_reply";
    reply["session_token"] = NCGlobalData::Instance()->SessionToken().toStdString();
    emit OutMessagePeerToPeerSignal(token, reply);
    VLOG(kLogInfo) << "NCSessionBarWidget, connection data for swap session "
                   << token.toStdString();
  } else if (type == "connection_data_for_swap_session_reply") {
    const QString token = Text(message, "session_token");
    pending_swap_peers.removeAll(token);
    VLOG(kLogInfo) << "NCSessionBarWidget, connection data for swap session reply "
                   << token.toStdString();
  } else if (type == "launch_connection_for_swap_session") {
    if (!swap_connection_data.isObject()) {
      VLOG(kLogWarning) << "NCSessionBarWidget, launch connexion for swap session without "
                           "connection data ignored";
      return;
    }
    const JsonMembers kept(swap_connection_data);
    Json::Value swap(Json::objectValue);
    swap["type"] = "swap_session";
    swap["swap_type"] = "nc_to_nc";
    for (const char* name : {"sender_uid", "sender_email", "sender_username", "token"}) {
      swap[name] = kept.String(name, "");
    }
    swap["remote_desktop"] = kept.Bool("remote_desktop", false);
    swap["invitation"] = kept.Bool("invitation", false);
    // Kept data serve one launch.
    swap_connection_data = Json::Value();
    emit OutSwapSessionSignal(swap);
    VLOG(kLogInfo) << "NCSessionBarWidget, launch connexion for swap session";
  }
}
