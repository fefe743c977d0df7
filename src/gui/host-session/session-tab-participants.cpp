// The session tab kept in step with the running session: participants joining and leaving, the
// counts that decide what every bar says and which page shows, the local in-call state, the
// local microphone and camera, recording, and the end of the session.

#include <QScrollArea>
#include <QStackedWidget>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/link-metrics-store.h"
#include "gui/app/participants-roster.h"
#include "gui/app/presence-state.h"
#include "gui/capture/private-apps.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/contacts/invitation-list-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/toolkit/utils.h"

namespace {

// Applies what the session reports to the widgets of the tab and to PresenceState, and sends the
// host's own actions outwards. A join or leave changes the user list first and then the published
// count; PresenceState's change signals run ListCountChanged, which picks the page, the bar texts
// and the waiting row. Pages and bars are made late, so handlers check for them and keep in
// members what a later widget has to be told. OutInCallStatusChanged opens a host call or clears
// the state of the last one, while EndSession only asks for the end.
const QString kLocal = QStringLiteral("local");

const char* MutedText(bool muted) {
  return muted ? "muted" : "unmuted";
}

// True only for a kOk status. Callers log a failure and carry on, so the local state changes even
// when the service did not get the message.
bool Tell(const Json::Value& message) {
  return SendPipeRequest(kServicePipe, message, nullptr) == PipeRequestStatus::kOk;
}

// One of the four is enough: a single invitation with nobody joined already counts as active.
// Callers write ::SessionActive so that lookup takes this function, not a class member of that
// name.
bool SessionActive(const PresenceState* profile) {
  return profile->UsersCount() > 0 || profile->InvitationsCount() > 0 ||
         profile->SlackCallActive() || profile->MSTeamsCallActive();
}

}  // namespace

// The pages come first because userList_ and invitationList_ exist only once EnsurePages has run.
// Token "0" stands for the local side, as in AudioInputState, so it gets a row but is not
// announced as a remote participant.
void SessionTabWidget::AddRemoteUser(const Json::Value& user_description) {
  const JsonMembers members(user_description);
  const QString token = members.QStringOf("session_token");
  EnsurePages();
  userList_->AddUser(user_description);
  // Runs ListCountChanged before the hub hears of the participant.
  PublishUsersCount();
  if (token != "0") {
    emit OutParticipantSignal(token, members.QStringOf("username"), members.QStringOf("email"));
    const QString audio_state = members.QStringOf("audio_input_state");
    if (!audio_state.isEmpty()) emit OutAudioInputStateSignal(token, audio_state);
  }
  // Whoever answered an invitation no longer waits for it; the session's link stays.
  if (members.QStringOf("connection_type") != "invitation_url") {
    // Removed through the same entry that handles incoming invitation messages. Since the user
    // count is already published, the counts do not pass through "no users, no invitations" on the
    // way, which ListCountChanged could answer with a call panel.
    Json::Value remove(Json::objectValue);
    remove["type"] = "remove";
    remove["token"] = members.String("invitation_token", "");
    invitationList_->InMessageInvitation(remove);
  }
}

// The row goes before the count is published: without a roster, PublishUsersCount counts the rows,
// and the other order would publish the old number.
void SessionTabWidget::RemoveRemoteUser(const Json::Value& user_description) {
  if (PagesMade()) userList_->RemoveUser(user_description);
  PublishUsersCount();
  emit OutRemoveParticipantSignal(JsonMembers(user_description).QStringOf("session_token"));
}

void SessionTabWidget::ChangeUserName(const QString& session_token, const QString& new_username) {
  if (PagesMade()) userList_->ChangeUserName(session_token, new_username);
  for (auto it = windowBars_.cbegin(); it != windowBars_.cend(); ++it) {
    // The map is keyed by bar, with the owner's token as the value, so the search runs over the
    // values and does not stop at the first match: one participant may own several window bars.
    if (it.value() != session_token) continue;
    if (auto* bar = qobject_cast<SessionBarWidget*>(it.key())) bar->SetOwnerName(new_username);
  }
  // Only a bar that names its one participant shows the name.
  if (PresenceState::Instance()->UsersCount() == 1 && session_token != "0") {
    for (SessionBarWidget* bar : bars_) bar->ChangeUserName(new_username);
  }
}

// The list knows the local side as "0" while the signal's listeners know it as "local", so the
// token is translated for the signal only.
void SessionTabWidget::AudioInputState(const QString& session_token, const QString& state) {
  if (PagesMade()) userList_->AudioInputState(session_token, state);
  emit OutAudioInputStateSignal(session_token == "0" ? kLocal : session_token, state);
}

// Without pages the call is dropped, here and in the similar forwards below. Nothing is lost for a
// remote participant, as AddRemoteUser makes the pages before it adds the row.
void SessionTabWidget::ChangeInputTokenOwner(const QString& session_token, bool token_moving) {
  if (PagesMade()) userList_->ChangeInputTokenOwner(session_token, token_moving);
}

void SessionTabWidget::SetOldInputToken(const QString& session_token) {
  if (PagesMade()) userList_->SetOldInputToken(session_token);
}

void SessionTabWidget::ChangePrivileges(const QString& session_token, const QString& privilege) {
  if (PagesMade()) userList_->ChangePrivileges(session_token, privilege);
}

void SessionTabWidget::UpdateNetworkStatus(const QString& session_token, const Json::Value& data) {
  if (PagesMade()) userList_->UpdateNetworkStatus(session_token, data);
}

void SessionTabWidget::EnablePeerIceStatistics(const QString& session_token, bool enabled) {
  if (PagesMade()) userList_->EnablePeerIceStatistics(session_token, enabled);
}

// The map gives each token and whether it is presenting. The list, the floating bar and the bars'
// screen choice are each brought up to date from it.
void SessionTabWidget::SetPresenters(const QMap<QString, bool>& presenters,
                                     const QMap<QString, QString>& extra_titles) {
  if (PagesMade()) {
    userList_->SetPresenters(presenters);
  } else {
    // The flag tells "heard, and nobody is there" from "never heard": an empty map is a valid
    // message too, and EnsurePages replays the map only when the flag is set.
    listPresentersHeard_ = true;
    listPresenters_ = presenters;
  }
  // True only when there is at least one window bar and at least one entry is presenting. The
  // floating bar is updated just when this flips, not on every message.
  bool with_window_bars = false;
  if (!windowBars_.isEmpty()) {
    for (const bool presenting : presenters) with_window_bars = with_window_bars || presenting;
  }
  if (with_window_bars != presentersWithWindowBars_) {
    presentersWithWindowBars_ = with_window_bars;
    UpdateFloatingBar();
  }
  // Built anew from every entry, presenting or not, in the map's key order: {"3": true, "7":
  // false} gives two entries, "3" then "7".
  presenterList_.clear();
  for (auto it = presenters.cbegin(); it != presenters.cend(); ++it) {
    QString title;
    // A title given by the caller wins over the username from the user list.
    if (extra_titles.contains(it.key())) {
      title = extra_titles.value(it.key());
    } else {
      title = JsonMembers(UserDescription(it.key())).QStringOf("username");
    }
    presenterList_.append({it.key(), title});
  }
  for (SessionBarWidget* bar : bars_) bar->SetPresenterScreens(presenterList_);
}

bool SessionTabWidget::CanOpenUserMenu(const QString& session_token) const {
  return PagesMade() && userList_->CanOpenUserMenu(session_token);
}

void SessionTabWidget::OpenUserMenu(const QString& session_token, const QPoint& global_pos) {
  if (PagesMade()) userList_->OpenUserMenu(session_token, global_pos);
}

bool SessionTabWidget::HasPendingNotification(const Json::Value& tab_info) const {
  // Before the bars are made, what they would count.
  if (tabBar_ != nullptr ? tabBar_->HasChatNotification() : unreadChat_ > 0) return true;
  return PagesMade() && userList_->HasPendingNewcomer(tab_info);
}

bool SessionTabWidget::SendInvitationUrl(const QString& file_path) {
  // No list, no link row: the caller makes a link of its own.
  return !PagesMade() || invitationList_->CopyOrSaveUrlInvitation(file_path);
}

// The whole message is kept, not just its text: when the call is over, OutInCallStatusChanged
// takes the last duration from it.
void SessionTabWidget::SetSessionDuration(const Json::Value& duration) {
  cachedInCallStatus_ = duration;
  SetBarsStatusText(JsonMembers(duration).QStringOf("duration"));
}

// OutAudioInputMuted is a toggle, so the check makes this safe to repeat: the first call turns
// muted into unmuted, a second one does nothing.
void SessionTabWidget::ActivateMicrophone() {
  if (audioInputMuted_) OutAudioInputMuted();
}

void SessionTabWidget::InMessageInvitation(const Json::Value& message_invitation) {
  EnsurePages();
  invitationList_->InMessageInvitation(message_invitation);
}

// The state is stored before the tab is asked for, so that ListCountChanged can choose the call
// panel first. With users or invitations present the session tab has its own reason to be shown,
// and the call does not switch tabs.
void SessionTabWidget::InSlackCallStateChanged(bool state) {
  PresenceState* profile = PresenceState::Instance();
  profile->SetSlackCallState(state);
  if (profile->InvitationsCount() != 0 || profile->UsersCount() != 0) return;
  if (state) {
    emit OutShowSessionTabSignal();
  } else {
    emit OutShowContactTabSignal();
  }
}

void SessionTabWidget::InMSTeamsCallStateChanged(bool state) {
  PresenceState* profile = PresenceState::Instance();
  profile->SetMSTeamsCallState(state);
  if (profile->InvitationsCount() != 0 || profile->UsersCount() != 0) return;
  if (state) {
    emit OutShowSessionTabSignal();
  } else {
    emit OutShowContactTabSignal();
  }
}

// Before the pages exist the mode is only kept; EnsurePages hands it to the new list.
void SessionTabWidget::InInputMode(const QString& input_mode) {
  if (PagesMade()) {
    userList_->InInputMode(input_mode);
  } else {
    listInputMode_ = input_mode;
  }
}

// Takes a state reported from outside, so it does not emit OutSetAudioInputMutedSignal;
// OutAudioInputMuted is the way for a change made here.
void SessionTabWidget::InAudioInputMuted(const bool& muted) {
  audioInputMuted_ = muted;
  for (SessionBarWidget* bar : bars_) bar->SetMicMuted(muted);
  emit OutAudioInputStateSignal(kLocal, MutedText(muted));
}

void SessionTabWidget::InWebcamMuted(const bool& muted) {
  webcamMuted_ = muted;
  for (SessionBarWidget* bar : bars_) bar->SetWebcamMuted(muted);
}

// The state is kept because OutSessionRecord and StopRecordingIfStarted decide by it what to
// request.
void SessionTabWidget::InRecordingState(const QString& state) {
  recordingState_ = state;
  for (SessionBarWidget* bar : bars_) bar->SetRecordState(state, participantPresent_);
}

// EnsureBars must come first: the loops and the toolbar refresh below would otherwise miss bars
// made later.
void SessionTabWidget::InSessionStarted() {
  EnsureBars();
  sessionStarted_ = true;
  // The links of the previous session say nothing about this one.
  LinkMetricsStore::Instance()->ClearSide(QStringLiteral("host"));
  const bool always_show = ConfigManager::Instance()->BoolSetting("session_bar", "always_show");
  toolBarHidden_ = !always_show;
  emit OutToolBarShownSignal(always_show);
  RefreshToolbarEntries();
  for (SessionBarWidget* bar : bars_) bar->InSessionStarted();
  PresenceState* profile = PresenceState::Instance();
  // The local side is announced like a remote one, the participant first and then its audio state,
  // but under the token "local".
  emit OutParticipantSignal(kLocal, profile->Username(), profile->Email());
  emit OutAudioInputStateSignal(kLocal, MutedText(audioInputMuted_));
}

// Reacts to a session that is already over and sends nothing to the service; asking for the end is
// EndSession's work.
void SessionTabWidget::InSessionTerminated() {
  sessionStarted_ = false;
  for (SessionBarWidget* bar : bars_) bar->InSessionTerminated();
  if (PagesMade()) userList_->CloseAllStatistics();
  emit OutClearParticipantsSignal();
  emit ShowVideoWindowSignal(false);
}

// Runs once per session: sessionEndRequested_ turns further calls away until
// OutInCallStatusChanged clears it. A call with no session to end returns before the flag is set,
// so it does not block a later one.
void SessionTabWidget::EndSession() {
  VLOG(kLogVerbose) << "SessionTabWidget: end session";
  if (sessionEndRequested_) return;
  // Hosting with nobody left is still a session: the core keeps it open, and the screen shared,
  // until it hears the end.
  if (!::SessionActive(PresenceState::Instance()) && !inHostCall_) return;
  if (chatPanel_ != nullptr) chatPanel_->Clear();
  // Those who leave now were not left by choice: no notice for them.
  if (PagesMade()) {
    userList_->SetSessionEnding();
  } else {
    listSessionEnding_ = true;
  }
  emit ShowVideoWindowSignal(false);
  emit OutEndSessionSignal(false);
  RefreshChatSessionNotificationBadge();
  // Set before UpdateWaitingRow, which reads it: with no users left the row would otherwise be
  // shown with its spinner running.
  sessionEndRequested_ = true;
  // Nobody is awaited in a session that ends.
  UpdateWaitingRow();
  Json::Value message(Json::objectValue);
  message["type"] = "session_terminated";
  if (!Tell(message)) {
    VLOG(kLogError) << "RatingWidget: send session terminated has failed: communication issue.";
  }
  emit OutSessionTerminatedSignal();
}

// The local user's toggle: flips the kept state, sends the new one out, then shows it on the bars.
void SessionTabWidget::OutAudioInputMuted() {
  audioInputMuted_ = !audioInputMuted_;
  emit OutSetAudioInputMutedSignal(audioInputMuted_, true);
  for (SessionBarWidget* bar : bars_) bar->SetMicMuted(audioInputMuted_);
}

// The statistic is nested: a "send_statistics" message holds a "webcam_state" record, which holds
// the session id and the state. Going from muted to unmuted sends "unmuted", as the flag is
// flipped first. A failed send does not hold back the bars.
void SessionTabWidget::OutWebcamMuted() {
  webcamMuted_ = !webcamMuted_;
  emit OutSetWebcamMutedSignal(webcamMuted_);
  Json::Value state(Json::objectValue);
  state["session_id"] = PresenceState::Instance()->SessionId().toStdString();
  state["webcam_state"] = MutedText(webcamMuted_);
  Json::Value statistic(Json::objectValue);
  statistic["type"] = "webcam_state";
  statistic["data"] = state;
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  message["data"] = statistic;
  if (!Tell(message)) VLOG(kLogError) << "SessionTabWidget: webcam muted statistic failed.";
  for (SessionBarWidget* bar : bars_) bar->SetWebcamMuted(webcamMuted_);
}

// Only asks for a change; recordingState_ stays as it is until InRecordingState reports a new one.
// A state other than "stopped" or "started" sends no request.
void SessionTabWidget::OutSessionRecord() {
  if (PresenceState::Instance()->UsersCount() == 0) return;
  if (recordingState_ == "stopped") {
    emit OutSessionRecordSignal(QStringLiteral("start_request"));
  } else if (recordingState_ == "started") {
    emit OutSessionRecordSignal(QStringLiteral("stop_request"));
  }
}

// Does not look at the user count as OutSessionRecord does, because ListCountChanged calls it
// exactly when the count is zero.
void SessionTabWidget::StopRecordingIfStarted() {
  if (recordingState_ == "started") emit OutSessionRecordSignal(QStringLiteral("stop_request"));
}

// Host state enters a host call; the native-client and none states both leave it and share the
// clearing below. Other states change nothing.
void SessionTabWidget::OutInCallStatusChanged(const Json::Value& data) {
  const std::string state = JsonMembers(data).String("in_call_state", "");
  if (state == "in_call_state_host") {
    EnsureBars();
    viewerBarChosen_ = false;
    inHostCall_ = true;
    barStrip_->setCurrentWidget(tabBar_);
    // Cleared before UpdateWaitingRow reads it, and so that EndSession works again for the new
    // session.
    sessionEndRequested_ = false;
    UpdateWaitingRow();
    SetBarsStatusText(QStringLiteral("00:00"));
    for (SessionBarWidget* bar : bars_) bar->EnterHostCall();
    return;
  }
  if (state != "in_call_state_native_client" && state != "in_call_state_none") return;
  const bool viewing = state == "in_call_state_native_client";
  Utils* utils = Utils::Instance();
  inHostCall_ = false;
  if (!viewing) {
    viewerBarChosen_ = false;
    // The tab bar may not exist yet, since the bars are first made at a session start or when the
    // tab is shown. The viewer's bar is chosen only once Initialize has put it in the strip; until
    // then the current bar stays.
    if (tabBar_ != nullptr) barStrip_->setCurrentWidget(tabBar_);
  } else if (QWidget* viewer_bar = utils->ViewerMainBar;
             viewer_bar != nullptr && barStrip_->indexOf(viewer_bar) >= 0) {
    viewerBarChosen_ = true;
    barStrip_->setCurrentWidget(viewer_bar);
  }
  sessionEndRequested_ = false;
  UpdateWaitingRow();
  // The rating offered after the session reads how long it ran.
  utils->LastSessionDuration = JsonMembers(cachedInCallStatus_).QStringOf("duration");
  // Resets the shown text only; the kept duration message is untouched. After a last report of
  // "12:34", LastSessionDuration is "12:34" while the bars read "00:00".
  SetBarsStatusText(QStringLiteral("00:00"));
  if (chatPanel_ != nullptr) chatPanel_->Clear();
  emit ShowVideoWindowSignal(false);
  emit OutRefreshNotificationBadgeSignal();
  participantPresent_ = false;
  StopRecordingIfStarted();
  for (SessionBarWidget* bar : bars_) bar->LeaveHostCall();
  // These belong to the call that ended; left set, they would carry over into the next one.
  floatingBarHiddenByTab_ = false;
  presentersWithWindowBars_ = false;
  PrivateAppsRegistry::Instance().ClearRevealed();
  if (QWidget* viewer_list = utils->ViewerUsersList;
      viewer_list != nullptr && PagesMade() && pageStack_->indexOf(viewer_list) >= 0) {
    pageStack_->setCurrentWidget(viewer_list);
  }
}

// Runs on each change of the user count, the invitation count or either call state, and reads all
// four afresh. A call panel shows only with no users and no invitations, Slack ahead of Teams: 0
// users, 2 invitations and a Slack call still give the list page.
void SessionTabWidget::ListCountChanged() {
  PresenceState* profile = PresenceState::Instance();
  const int users = profile->UsersCount();
  const int invitations = profile->InvitationsCount();
  const bool slack = profile->SlackCallActive();
  const bool teams = profile->MSTeamsCallActive();
  VLOG(kLogInfo) << "User list (session) changed, user count: " << users
                 << ", invite count: " << invitations << ", Slack call state: " << slack
                 << ", MSTeams call state: " << teams;
  // Null before the pages are made. SlackPanel and TeamsPanel make them, so a page that is not
  // null also means that pageStack_ exists.
  QWidget* page = listPage_;
  if (users == 0) {
    participantPresent_ = false;
    StopRecordingIfStarted();
    if (invitations == 0 && slack) {
      page = SlackPanel();
    } else if (invitations == 0 && teams) {
      page = TeamsPanel();
    }
  } else if (users == 1) {
    participantPresent_ = true;
  }
  for (SessionBarWidget* bar : bars_) TellBarCounts(bar, users, invitations, slack, teams);
  // Pages not made yet show the list page when they are.
  if (page != nullptr) pageStack_->setCurrentWidget(page);
  UpdateWaitingRow();
}

// Follows the same order as the page choice: users, then invitations, then Slack, then Teams. With
// 0 users and 2 invitations the bar says two are awaited, whatever calls run; with 3 users the
// invitations no longer matter. When all are zero or off, the bar keeps what it said.
void SessionTabWidget::TellBarCounts(SessionBarWidget* bar, int users, int invitations, bool slack,
                                     bool teams) {
  if (users == 0) {
    if (invitations == 1) {
      bar->SetSingleUserWaiting(SingleInvitation());
    } else if (invitations >= 2) {
      bar->SetUsersWaiting(invitations);
    } else if (slack) {
      bar->SetWaitingForSlackUsers();
    } else if (teams) {
      bar->SetWaitingForTeamsUsers();
    }
  } else if (users == 1) {
    bar->SetSingleUserJoined(SoleParticipant());
  } else {
    bar->SetUsersJoined(users);
  }
}

// Kept as well as shown: with no bars yet the loop does nothing and the members hold the text.
void SessionTabWidget::SetBarsStatusText(const QString& text) {
  statusTextSet_ = true;
  statusText_ = text;
  for (SessionBarWidget* bar : bars_) bar->SetStatusText(text);
}

// Only asks for the session view to be shown, and only while a session is active; it does not hide
// anything.
void SessionTabWidget::ShowOrHideUserList() {
  if (::SessionActive(PresenceState::Instance())) {
    emit OutShowApplicationSignal("session");
  }
}

// The roster publishes the count when there is one; otherwise the rows of the user list are
// counted here. Call it after the list has changed.
void SessionTabWidget::PublishUsersCount() {
  if (participants_) {
    participants_->PublishCount();
  } else {
    PresenceState::Instance()->SetUsersCount(RemoteUsersCount());
  }
}

int SessionTabWidget::RemoteUsersCount() const {
  return PagesMade() ? userList_->NumberOfUsers() : 0;
}

// Gives a null value when there are no pages, so callers must be ready for a description without
// members.
Json::Value SessionTabWidget::UserDescription(const QString& session_token) const {
  return PagesMade() ? userList_->UserDescription(session_token) : Json::Value();
}

Json::Value SessionTabWidget::SoleParticipant() const {
  return PagesMade() ? userList_->SoleParticipant() : Json::Value();
}

Json::Value SessionTabWidget::SingleInvitation() const {
  return PagesMade() ? invitationList_->GetSingleInvitation() : Json::Value();
}

// The core's word on the session bar is the floating bar's: it is the bar that reports back.
void SessionTabWidget::InStatusSessionBar(const Json::Value& status_session_bar) {
  if (floatingBar_ != nullptr) floatingBar_->InStatusSessionBar(status_session_bar);
}
