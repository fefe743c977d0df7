// The viewer's side of a presenter swap: the peers' messages and the core's answers.

#include "gui/viewer-app/session-bar-swap.h"

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/nc-global-data.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/swap-peers-connection.h"
#include "gui/viewer/users-list-widget.h"

// Handles both sides of a presenter swap. On the receiving side a peer's connection data are kept
// and acknowledged, and a later launch message turns them into one swap request; a launch without
// kept data is ignored, so the data must come first. On the starting side
// ConnectAllPeersForSwapSession hands over the list of pending peers, and each kind of reply
// strikes its sender off that list through Answered.
void SessionBarSwap::InMessageConferencePeer(const QString& type, const Json::Value& data) {
  VLOG(kLogVerbose) << "NCSessionBarWidget::InMessageConferencePeer " << type.toStdString();
  const Json::Value& message = data.isObject() ? data : Json::Value::nullSingleton();
  if (type == "connection_data_for_swap_session") {
    OnConnectionData(message);
  } else if (type == "connection_data_for_swap_session_reply") {
    Answered(message, "NCSessionBarWidget, connection data for swap session reply ");
  } else if (type == "launch_connection_for_swap_session") {
    LaunchConnection();
  }
}

void SessionBarSwap::OnConnectionData(const Json::Value& message) {
  const QString token = JsonMembers(message).QStringOf("session_token");
  // Only a participant may hand this viewer connection data: anyone else could move it away.
  NCUsersListWidget* users_list = owner_->UsersList();
  // Without a participant list nobody can be recognised, so the data are turned down then too.
  if (!users_list || users_list->GetUserDescription(token).isNull()) {
    VLOG(kLogWarning) << "NCSessionBarWidget, connection data for swap session from a "
                         "non-participant ignored";
    return;
  }
  // Newer data replace those that were kept but not launched yet.
  swap_connection_data = message;
  Json::Value reply(Json::objectValue);
  reply["type"] = "connection_data_for_swap_session_reply";
  // The reply carries this viewer's own token, because Answered strikes off the peer named in
  // "session_token" when such a reply arrives.
  reply["session_token"] = NCGlobalData::Instance()->SessionToken().toStdString();
  emit owner_->OutMessagePeerToPeerSignal(token, reply);
  VLOG(kLogInfo) << "NCSessionBarWidget, connection data for swap session " << token.toStdString();
}

void SessionBarSwap::LaunchConnection() {
  // Also ends a second launch message that comes without new connection data, since the first one
  // emptied the member.
  if (!swap_connection_data.isObject()) {
    VLOG(kLogWarning) << "NCSessionBarWidget, launch connexion for swap session without "
                         "connection data ignored";
    return;
  }
  const JsonMembers kept(swap_connection_data);
  Json::Value swap(Json::objectValue);
  swap["type"] = "swap_session";
  swap["swap_type"] = "nc_to_nc";
  // Builds a new message from chosen members instead of passing on the peer's own. A missing text
  // becomes an empty string and a missing flag false, so the request has the same members each
  // time.
  for (const char* name : {"sender_uid", "sender_email", "sender_username", "token"}) {
    swap[name] = kept.String(name, "");
  }
  swap["remote_desktop"] = kept.Bool("remote_desktop", false);
  swap["invitation"] = kept.Bool("invitation", false);
  // Kept data serve one launch.
  swap_connection_data = Json::Value();
  emit owner_->OutSwapSessionSignal(swap);
  VLOG(kLogInfo) << "NCSessionBarWidget, launch connexion for swap session";
}

void SessionBarSwap::OnConnectionDataHostReply(const Json::Value& message) {
  Answered(message, "NCSessionBarWidget, connection data for swap session host reply ");
}

void SessionBarSwap::OnCloseSessionReply(const Json::Value& message) {
  Answered(message, "NCSessionBarWidget, close session and open native client reply ");
}

// Common end of the peer, host and close-session replies, which differ only in their log text. A
// token that is not pending removes nothing, so a repeated reply has no further effect on the
// list.
void SessionBarSwap::Answered(const Json::Value& message, const char* log_text) {
  const QString token = JsonMembers(message).QStringOf("session_token");
  pending_swap_peers.removeAll(token);
  VLOG(kLogInfo) << log_text << token.toStdString();
}

void SessionBarSwap::ConnectAllPeersForSwapSession(const Json::Value& swap_data) {
  NCSessionBarWidget* owner = owner_;
  // Receives the address of pending_swap_peers and not a copy, so it works with the same list that
  // Answered shortens. The callbacks hold the controller's pointer and not this object, and send
  // through the controller's signals.
  SwapPeersConnection(
      owner, &pending_swap_peers,
      [owner](const Json::Value& message) { emit owner->OutMessageSignal(message); },
      [owner](const QString& session_token, const Json::Value& message) {
        emit owner->OutMessagePeerToPeerSignal(session_token, message);
      })
      .Run(swap_data);
}
