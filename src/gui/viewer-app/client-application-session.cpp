// In-session messages: what the session reports reaches the windows, bars and stores concerned.

#include <QPointer>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/app/link-metrics-store.h"
#include "gui/captions/ai-card-manager.h"
#include "gui/captions/captions-manager.h"
#include "gui/session/audio-highlighter-widget.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/viewer-notification-widget.h"
#include "gui/viewer/window-stacking.h"

namespace {

std::string Text(const Json::Value& object, const char* key) {
  return JsonMembers(object).String(key, std::string());
}

bool Flag(const Json::Value& object, const char* key, bool fallback = false) {
  return JsonMembers(object).Bool(key, fallback);
}

QString QText(const Json::Value& object, const char* key) {
  return QString::fromStdString(Text(object, key));
}

// One participant of "userlist" or "connection", named to the captions by their token.
void AddCaptionsParticipant(const Json::Value& participant) {
  if (!participant.isObject()) return;
  CaptionsManager::Instance()->AddParticipant(
      QText(participant, "session_token"), QText(participant, "username"),
      QText(participant, "contact_email"), Flag(participant, "web"));
}

// The participants of "userlist" (under "list") or of "connection" (the message itself), one
// or an array of them.
void AddCaptionsParticipants(const QString& type, const Json::Value& msg) {
  const Json::Value list = type == "connection" ? msg
                           : msg.isObject()     ? msg["list"]
                                                : Json::Value();
  if (!list.isArray()) {
    AddCaptionsParticipant(list);
    return;
  }
  for (const Json::Value& participant : list) AddCaptionsParticipant(participant);
}

// The host's interaction mode as the main screen's share information.
Json::Value InteractionRecord(const Json::Value& msg) {
  const Json::Value data = msg.isObject() && msg["data"].isObject() ? msg["data"] : Json::Value();
  Json::Value record(Json::objectValue);
  if (Flag(data, "spectator_only_enabled")) {
    record["mode"] = "none";
  } else {
    const std::string mode = Text(data, "type");
    record["mode"] =
        mode.empty() && !(data.isObject() && data["type"].isString()) ? "control" : mode;
  }
  record["forced"] = Flag(data, "spectator_only_forced");
  record["include_presenter"] = Flag(data, "include_host");
  return record;
}

}  // namespace

void ClientApplication::InSessionMessage(const QString& type, const Json::Value& msg) {
  if (type == "ai_card" || type == "ai_card_close") {
    // The manager tells a card from its closing by the message's own type.
    Json::Value copy = msg.isObject() ? msg : Json::Value(Json::objectValue);
    copy["type"] = type.toStdString();
    // A card can outlive the viewer: its answer then goes nowhere.
    QPointer<ClientApplication> self(this);
    AiCardManager::Instance()->HandleMessage(
        copy,
        [self](const Json::Value& answer) {
          if (self && self->encoder_) self->encoder_->SendDataChannelMessage(answer);
        },
        this);
    return;
  }
  if (type == "caption" || type == "captions_state") {
    Json::Value copy = msg.isObject() ? msg : Json::Value(Json::objectValue);
    copy["type"] = type.toStdString();
    CaptionsManager::Instance()->InMessage(copy, this);
    return;
  }
  if (type == "userlist" || type == "connection") {
    AddCaptionsParticipants(type, msg);
    return;
  }
  if (type == "presenters") {
    screenWindows_->SetPresenters(msg.isObject() ? msg["presenters"] : Json::Value());
    return;
  }
  if (type == "host_interaction_mode") {
    screenWindows_->SetShareInfo("0", InteractionRecord(msg));
    return;
  }
  if (type == "disconnection") {
    const std::string token = Text(msg, "session_token");
    cursorShapes_.Remove(token);
    emit OutParticipantLeftSignal(QString::fromStdString(token));
    return;
  }
  if (type == "cursor_shape") {
    ApplyCursorShape(msg);
    return;
  }
  if (type == "cursors") {
    ApplyCursors(msg);
    return;
  }
  if (type == "screen_restriction") {
    const QString token = QText(msg, "session_token");
    screenWindows_->SetShareInfo(token, msg);
    if (sessionBar_) sessionBar_->SetPresenterGrabType(token, Text(msg, "grab_type"));
    return;
  }
  if (type == "screen_shares") {
    screenWindows_->SetScreenShares(QText(msg, "session_token"),
                                    msg.isObject() ? msg["shares"] : Json::Value());
    return;
  }
  if (type == "cursor_viewers") {
    emit OutCursorViewersSignal(Flag(msg, "compose"), Flag(msg, "watched"));
    return;
  }
  if (type == "own_screen_share_dropped") {
    VLOG(kLogInfo) << "ClientApplication: the session ended our screen share";
    sourcePicked_ = false;
    SetOwnSharing(false);
    StopAllExtraShares();
    if (sessionBar_) sessionBar_->SetOwnShare(Json::Value());
    return;
  }
}

void ClientApplication::InMessageConferencePeer(const QString& type, const Json::Value& msg) {
  if (type == "native_client_conference_peer_connected") {
    if (audioNotice_) audioNotice_->SetActive(false);
    return;
  }
  if (type == "native_client_conference_peer_disconnected") {
    if (audioNotice_) audioNotice_->SetActive(true);
    return;
  }
  if (sessionBar_) sessionBar_->InMessageConferencePeer(type, msg);
}

void ClientApplication::InSessionStarted() {
  LinkMetricsStore::Instance()->ClearSide("guest");
  sessionClock_.restart();
  InToolBarShown(true);
  if (sessionBar_) sessionBar_->InSessionStarted();
}

void ClientApplication::InSessionTerminated() {
  sourcePicked_ = false;
  SetOwnSharing(false);
  if (sessionBar_) {
    sessionBar_->SetOwnShare(Json::Value());
    sessionBar_->InSessionTerminated();
  }
  sessionClock_.invalidate();
  sessionClockStarted_ = false;
}

void ClientApplication::OnShareAudioOnlyChanged(bool audio_only) {
  VLOG(kLogInfo) << "ClientApplication: share audio only is now " << (audio_only ? 1 : 0);
  if (sessionBar_) sessionBar_->HideWaiting();
  if (!sessionClockStarted_) {
    sessionClockStarted_ = true;
    sessionClock_.start();
  }
  if (audio_only) {
    if (sessionBar_) sessionBar_->SetAudioOnly(true);
    hiddenForAudioOnly_ = true;
    waitingForFirstSharingState_ = false;
    hostVideoShown_ = false;
    hostWindowClosed_ = false;
    if (sessionBar_) sessionBar_->SetHostWindowClosed(false);
    RefreshScreensToShow();
    HideViewerWindow();
    return;
  }
  if (hiddenForAudioOnly_ || waitingForFirstSharingState_) ShowWindowAgain();
  hostVideoShown_ = true;
  RefreshScreensToShow();
  if (sessionBar_) {
    sessionBar_->SetAudioOnly(false);
    sessionBar_->HideWaiting();
  }
}

void ClientApplication::OnHostWindowClosed() {
  VLOG(kLogInfo) << "ClientApplication: host's window closed, the session goes on";
  hostWindowClosed_ = true;
  if (sessionBar_) sessionBar_->SetHostWindowClosed(true);
  HideViewerWindow();
  RefreshScreensToShow();
}

void ClientApplication::ShowWindowAgain() {
  hiddenForAudioOnly_ = false;
  waitingForFirstSharingState_ = false;
  if (wasFullScreen_) {
    wasFullScreen_ = false;
    FullscreenClicked();
  } else {
    showNormal();
    raise();
    activateWindow();
  }
  PulseOnTop();
}

void ClientApplication::ReopenHostWindow() {
  if (!hostVideoShown_) return;
  if (hostWindowClosed_) {
    VLOG(kLogInfo) << "ClientApplication: host's window opened again";
    hostWindowClosed_ = false;
    ShowWindowAgain();
    if (sessionBar_) sessionBar_->SetHostWindowClosed(false);
    RefreshScreensToShow();
    return;
  }
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
  PulseOnTop();
}

void ClientApplication::OutNotification(const Json::Value& notification) {
  if (!notification_) return;
  notification_->SetTexts(QText(notification, "title"), QText(notification, "message"));
  notification_->setVisible(Flag(notification, "show"));
}
