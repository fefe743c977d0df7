/*
 * Holds the single PresenceState object, what is being shared, and the counts and flags of the
 * running session. UpdateSharingState turns the JSON state into a mode, title and icon, and
 * SetSharingTitle stores the three under sharingMutex_, where the getters read them from other
 * threads. The counts and flags have no lock and announce changes through signals. The user count
 * also ends a host's session swap when it falls to zero.
 */
#include "gui/app/presence-state.h"

#include <QCoreApplication>

#include "common/foundation/json-checked.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/log-message.h"

namespace {

PresenceState* g_instance = nullptr;

}  // namespace

// Created on first use without a lock, so the first call has to be over before other threads use
// it. After DeleteInstance, the next call makes a new object with the initial state.
PresenceState* PresenceState::Instance() {
  if (!g_instance) g_instance = new PresenceState();
  return g_instance;
}

void PresenceState::DeleteInstance() {
  delete g_instance;
  g_instance = nullptr;
}

PresenceState::PresenceState() : inCallState_(Json::objectValue) {
  RegisterJsonMetaType();
  // The members exist from the start, so code that reads the state before the first call gets
  // "none" and false instead of null.
  inCallState_["in_call_state"] = "in_call_state_none";
  inCallState_["old_in_call_state"] = "in_call_state_none";
  inCallState_["is_swaping_session"] = false;
  inCallState_["is_swaping_session_from_host"] = false;
  inCallState_["display_rating_dialog_from_native_client"] = false;
}

PresenceState::~PresenceState() = default;

// ---- Sharing (the sharing model's worker thread too) ------------------------------------

std::string PresenceState::RunningSessionId() const { return SessionId().toStdString(); }

// Returns a copy made under the lock. Code that already holds sharingMutex_ must not call it, or
// it would block on itself.
QString PresenceState::SessionId() const {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  return sessionId_;
}

QString PresenceState::GrabMode() const {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  return grabMode_;
}

Json::Value PresenceState::SharingTitle() const {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  return sharingTitle_;
}

QString PresenceState::SharingIcon() const {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  return sharingIcon_;
}

QMap<QString, QString> PresenceState::GrabModeIcons() const {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  return grabModeIcons_;
}

void PresenceState::SetGrabModeIcons(const QMap<QString, QString>& icons) {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  grabModeIcons_ = icons;
}

void PresenceState::UpdateSharingState(const Json::Value& sharing_state) {
  JsonFields state(sharing_state);
  JsonFields grabInfo(state.Object("grab_info", JsonPresence::kOptional));
  const std::string mode = grabInfo.Text("grab_mode", JsonPresence::kOptional);
  // A mode that matches no branch, such as an absent one, keeps this null title and the empty
  // icon.
  Json::Value title;
  QString icon;
  if (mode == "None") {
    title = Json::Value(Json::objectValue);
    title["type"] = "audio_only";
    // The presence widget's translation of the text.
    title["short_title"] =
        QCoreApplication::translate("StatusProfileWidget", "Voice only").toStdString();
  } else if (mode == "Desktop") {
    title = state.Value("shared_screen_title", JsonPresence::kOptional);
  } else if (mode == "ScreenArea") {
    title = state.Value("shared_screen_area_title", JsonPresence::kOptional);
  } else if (mode == "Window") {
    title = state.Value("shared_window_title", JsonPresence::kOptional);
    // Only a window brings its own icon. For the other modes SetSharingTitle takes one from
    // grabModeIcons_.
    icon = QString::fromStdString(state.Text("shared_window_icon", JsonPresence::kOptional));
  }
  SetSharingTitle(QString::fromStdString(mode), title, icon);
}

void PresenceState::SetSharingTitle(const QString& grab_mode, const Json::Value& title,
                                    const QString& icon) {
  // Returns before anything is written, so the last known mode, title and icon stay in place.
  if (grab_mode == "Unknown") {
    VLOG(kLogError) << "StatusProfileWidget: grab mode Unknown";
    return;
  }
  std::lock_guard<std::mutex> lock(sharingMutex_);
  grabMode_ = grab_mode;
  sharingTitle_ = title;
  // A mode without an entry gives an empty icon. The icon is picked here and stored, so a later
  // SetGrabModeIcons shows only after the next sharing update.
  sharingIcon_ = grab_mode == "Window" ? icon : grabModeIcons_.value(grab_mode);
}

// ---- Counts and flags of the running session ---------------------------------------------

void PresenceState::SetUsersCount(int count) {
  // The old count is kept to spot the first arrival: 0 to 2 emits FirstUserHasJoinedSignal, 2 to 3
  // does not. The count signal goes out even when the number is unchanged.
  const int old = usersCount_;
  usersCount_ = count;
  emit UsersListCountChangedSignal();
  if (old == 0 && count != 0) emit FirstUserHasJoinedSignal();
  // With nobody left in the session, a swap begun by the host cannot still be pending, so its flag
  // is cleared and announced.
  if (inCallState_["is_swaping_session_from_host"].asBool() && count == 0) {
    UpdateSwapSessionForHost(false);
  }
}

void PresenceState::SetInvitationsCount(int count) {
  invitationsCount_ = count;
  emit InvitationListCountChangedSignal();
}

void PresenceState::SetSlackCallState(bool active) {
  // A repeated value is dropped, so listeners hear of real changes only.
  if (active == slackCallActive_) return;
  slackCallActive_ = active;
  emit SlackCallStateChangedSignal();
}

void PresenceState::SetMSTeamsCallState(bool active) {
  if (active == msteamsCallActive_) return;
  msteamsCallActive_ = active;
  emit MSTeamsCallStateChangedSignal();
}

void PresenceState::UpdateSwapSessionForHost(bool host_is_swap_session) {
  VLOG(kLogInfo) << "StatusProfileWidget: host is swapping session " << (host_is_swap_session ? 1 : 0);
  // Kept inside inCallState_, so the flag also travels with the next in-call status signal, which
  // sends the whole object.
  inCallState_["is_swaping_session_from_host"] = host_is_swap_session;
  emit OutSwapSessionFromHostSignal(host_is_swap_session);
}

void PresenceState::RatingIsSent(const QString& rating_is_sent) {
  ratingIsSent_ = rating_is_sent;
}
