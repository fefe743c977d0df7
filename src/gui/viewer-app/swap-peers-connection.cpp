/*
 * Hands a session over to a new presenter in four steps run by one call of Run: send each listed
 * user its connection data, wait for the answers, tell the non-local users to launch and wait for
 * them to join, then ask the core to close the session and wait for its answer. The steps share
 * the pending list, which Run fills and others empty while ProcessEventsUntil turns the event
 * loop. A wait that times out is logged and the procedure goes on; the steps stop early when the
 * controller is gone. Liveness is therefore checked after every send and every pass of the loop,
 * before the pending list is touched again.
 */
#include "gui/viewer-app/swap-peers-connection.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/nc-global-data.h"
#include "gui/app/presence-state.h"
#include "gui/viewer-app/session-bar-timings.h"

namespace {

// The longest a single pass sleeps, so that a changed condition is seen soon even without an
// event that names it.
constexpr int64_t kLongestSleepMs = 100;

int64_t Participants() {
  return PresenceState::Instance()->UsersCount();
}
int64_t Invitations() {
  return PresenceState::Instance()->InvitationsCount();
}

}  // namespace

SwapPeersConnection::SwapPeersConnection(QObject* controller, QStringList* pending,
                                         CoreSender to_core, PeerSender to_peer)
    : controller_(controller),
      pending_(pending),
      toCore_(std::move(to_core)),
      toPeer_(std::move(to_peer)) {
  // The lambda shares ownership of the timer, so the timer lives as long as any copy of clock_
  // does, well after this constructor has returned.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  clock_ = [timer] { return static_cast<int64_t>(timer->elapsed()); };
}

void SwapPeersConnection::ProcessEventsUntil(int64_t deadline) {
  const int64_t remaining = deadline - clock_();
  // With no time left, events already queued still get their turn, but the call doesn't block.
  if (remaining <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // WaitForMoreEvents blocks until some event arrives, so this timer supplies one. With 3000 ms
  // remaining it fires after 100 ms, with 30 ms remaining after 30 ms. The cap also keeps the cast
  // to int in range.
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(static_cast<int>(std::min(remaining, kLongestSleepMs)));
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool SwapPeersConnection::Run(const Json::Value& swap_data) {
  VLOG(kLogVerbose) << "NCSessionBarWidget::ConnectAllPeersForSwapSession";
  if (!Alive()) return false;
  const JsonMembers data(swap_data);
  const Json::Value& users = data.Array("users_list");
  const std::string session_id = data.String("session_id", "");
  const std::string slack_call_token = data.String("slack_call_token", "");
  const std::string msteams_call_token = data.String("msteams_call_token", "");
  // Leftovers of an earlier run would otherwise lengthen the first wait, as its limit grows with
  // the size of this list.
  pending_->clear();

  PresenceState* presence = PresenceState::Instance();
  const std::string own_token = NCGlobalData::Instance()->SessionToken().toStdString();
  // A users_list that isn't an array counts as empty: nobody is contacted, yet the core is still
  // asked to close the session.
  const Json::ArrayIndex count = users.isArray() ? users.size() : 0;
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    if (!users[i].isObject()) {
      VLOG(kLogWarning) << "NCSessionBarWidget, swap session: member " << i
                        << " of users_list is not an object, skipped";
      continue;
    }
    const JsonMembers user(users[i]);
    const QString token = user.QStringOf("session_token");
    Json::Value message(Json::objectValue);
    message["type"] = "connection_data_for_swap_session";
    message["token"] = user.String("token", "");
    message["remote_desktop"] = user.Bool("remote_desktop", false);
    message["invitation"] = user.Bool("invitation", false);
    message["url"] = user.String("url", "");
    message["session_token"] = own_token;
    message["sender_uid"] = presence->Uid().toStdString();
    message["sender_email"] = presence->Email().toStdString();
    message["sender_username"] = presence->Username().toStdString();
    // The token is listed before the message leaves, so an answer that arrives during the send
    // finds an entry to remove.
    pending_->append(token);
    if (user.String("connection_type", "") != "local") {
      VLOG(kLogInfo) << "NCSessionBarWidget, send connection data for swap session "
                     << token.toStdString();
      toPeer_(token, message);
    } else {
      VLOG(kLogInfo) << "NCSessionBarWidget, send connection data for swap session host "
                     << token.toStdString();
      message["sender_session_id"] = session_id;
      message["slack_call_token"] = slack_call_token;
      message["msteams_call_token"] = msteams_call_token;
      toCore_(message);
    }
    // A sender's slot may have destroyed the controller.
    if (!Alive()) return false;
  }

  if (!WaitForConnectionData()) return false;

  for (Json::ArrayIndex i = 0; i < count; ++i) {
    const JsonMembers user(users[i]);
    if (!users[i].isObject() || user.String("connection_type", "") == "local") continue;
    const QString token = user.QStringOf("session_token");
    VLOG(kLogInfo) << "NCSessionBarWidget, launch connection for swap session "
                   << token.toStdString();
    Json::Value launch(Json::objectValue);
    launch["type"] = "launch_connection_for_swap_session";
    toPeer_(token, launch);
    if (!Alive()) return false;
  }

  // The count is the length of users_list, including local users and members skipped for not being
  // objects.
  if (!WaitForPeersConnected(static_cast<int64_t>(count))) return false;

  // The assignment below drops the tokens of peers that never answered and leaves one entry, which
  // WaitForCloseAnswer needs in order to wait at all: with an empty list it would return at once.
  // It must come before the send, or an answer given during the send would be overwritten.
  VLOG(kLogInfo) << "NCSessionBarWidget, close session and open native client";
  *pending_ = QStringList{QStringLiteral("0")};
  Json::Value close(Json::objectValue);
  close["type"] = "close_session_and_open_native_client";
  toCore_(close);
  if (!Alive()) return false;
  return WaitForCloseAnswer();
}

// The limit is swapPeerWaitMs for each entry still pending and starts anew whenever the list
// changes size. With 3000 ms and three peers the wait may last 9000 ms; once one answers, the
// other two get 6000 ms from that moment. A timeout also returns true, since false is kept for a
// destroyed controller.
bool SwapPeersConnection::WaitForConnectionData() {
  const int64_t wait = CurrentSessionBarTimings().swapPeerWaitMs;
  int64_t start = clock_();
  qsizetype remembered = pending_->size();
  while (!pending_->isEmpty()) {
    const int64_t deadline = start + wait * static_cast<int64_t>(remembered);
    if (clock_() >= deadline) break;
    ProcessEventsUntil(deadline);
    if (!Alive()) return false;
    if (pending_->size() != remembered) {
      remembered = pending_->size();
      start = clock_();
    }
  }
  if (!pending_->isEmpty()) {
    VLOG(kLogWarning) << "NCSessionBarWidget, timeout of connection data for swap session";
  } else {
    VLOG(kLogInfo) << "NCSessionBarWidget, all connection data for swap session received";
  }
  return true;
}

// The limit is swapPeerWaitMs for each user not yet counted as a participant, restarted when the
// count changes. With 3 users, 1 participant and 3000 ms it is 6000 ms. The goal is one
// participant fewer than the invitations: with 4 invitations the wait ends at 3 participants.
bool SwapPeersConnection::WaitForPeersConnected(int64_t users) {
  const int64_t wait = CurrentSessionBarTimings().swapPeerWaitMs;
  int64_t start = clock_();
  int64_t remembered = Participants();
  for (;;) {
    const int64_t deadline = start + wait * (users - remembered);
    // Without a pending invitation nobody is awaited; a limit of 0 or less ends it at once.
    if (clock_() >= deadline || Invitations() <= 0 || remembered >= Invitations() - 1) break;
    ProcessEventsUntil(deadline);
    if (!Alive()) return false;
    const int64_t participants = Participants();
    if (participants != remembered) {
      remembered = participants;
      start = clock_();
    }
  }
  if (Participants() < Invitations() - 1) {
    VLOG(kLogWarning) << "NCSessionBarWidget, connexion of peers failed "
                      << pending_->join(QLatin1Char(',')).toStdString();
  } else {
    VLOG(kLogInfo) << "NCSessionBarWidget, peers all connected";
  }
  return true;
}

// Unlike the other waits this one has a single fixed deadline, which a change of the list doesn't
// extend.
bool SwapPeersConnection::WaitForCloseAnswer() {
  const int64_t deadline = clock_() + CurrentSessionBarTimings().swapPeerWaitMs;
  while (!pending_->isEmpty() && clock_() < deadline) {
    ProcessEventsUntil(deadline);
    if (!Alive()) return false;
  }
  if (!pending_->isEmpty()) {
    VLOG(kLogWarning) << "NCSessionBarWidget, timeout of close session and open native client";
  } else {
    VLOG(kLogInfo) << "NCSessionBarWidget, close session and open native client received";
  }
  return true;
}
