// In-session messages: what the session reports reaches the windows, bars and stores concerned.

#include <QPointer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/app/link-metrics-store.h"
#include "gui/captions/ai-card-manager.h"
#include "gui/captions/captions-manager.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/viewer-own-share.h"
#include "gui/viewer/screen-share-windows.h"

namespace {

// Sorts in-session messages by type and hands them to whoever deals with them. AI cards, captions
// and participants go to their managers first; the window is then offered the rest, and what it
// declines is tried as a cursor-viewers or own-share notice, then dropped. The start and end of a
// session and changes to audio only drive the bar and the session clock.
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
  // A lone participant takes this path, and so does the null left by a missing list, which
  // AddCaptionsParticipant skips.
  if (!list.isArray()) {
    AddCaptionsParticipant(list);
    return;
  }
  for (const Json::Value& participant : list) AddCaptionsParticipant(participant);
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
    // A message that isn't an object becomes an empty one, so the type can still be written into
    // it. The caller's message stays unchanged.
    Json::Value copy = msg.isObject() ? msg : Json::Value(Json::objectValue);
    copy["type"] = type.toStdString();
    CaptionsManager::Instance()->InMessage(copy, this);
    return;
  }
  if (type == "userlist" || type == "connection") {
    AddCaptionsParticipants(type, msg);
    return;
  }
  // The types below are reached only when the window reports that it didn't show the message.
  if (window_.ShowSessionMessage(type, msg)) return;
  if (type == "cursor_viewers") {
    // Fields that are missing or not boolean read as false, so an empty message says neither
    // compose nor watched.
    emit OutCursorViewersSignal(Flag(msg, "compose"), Flag(msg, "watched"));
    return;
  }
  if (type == "own_screen_share_dropped") ownShare_->Dropped();
}

void ClientApplication::InMessageConferencePeer(const QString& type, const Json::Value& msg) {
  window_.InMessageConferencePeer(type, msg);
}

void ClientApplication::InSessionStarted() {
  // Clears the guest side's figures before the new session adds its own, so the two don't mix.
  LinkMetricsStore::Instance()->ClearSide("guest");
  window_.RestartSessionClock();
  InToolBarShown(true);
  if (window_.Bar()) window_.Bar()->InSessionStarted();
}

void ClientApplication::InSessionTerminated() {
  // The own share ends first; only then is the bar's share state emptied and the bar told that the
  // session is over.
  ownShare_->Ended();
  if (NCSessionBarWidget* bar = window_.Bar()) {
    bar->SetOwnShare(Json::Value());
    bar->InSessionTerminated();
  }
  window_.StopSessionClock();
}

void ClientApplication::OnShareAudioOnlyChanged(bool audio_only) {
  VLOG(kLogInfo) << "ClientApplication: share audio only is now " << (audio_only ? 1 : 0);
  // A sharing state, with or without a picture, means the wait is over, so the waiting display
  // goes and the clock starts in both cases.
  if (window_.Bar()) window_.Bar()->HideWaiting();
  window_.StartSessionClock();
  window_.ApplyShareAudioOnly(audio_only);
}

void ClientApplication::OutNotification(const Json::Value& notification) {
  window_.OutNotification(notification);
}
