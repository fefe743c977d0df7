// The join flow: the core's request to join a screen, the join command, and the join results.

#include <QApplication>
#include <QScrollArea>
#include <QWidget>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/app/config-manager.h"
#include "gui/app/join-flow.h"
#include "gui/app/nc-global-data.h"
#include "gui/app/presence-state.h"
#include "gui/app/viewer-output-controller.h"
#include "gui/session/audio-highlighter-widget.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/client-waiting-widget.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer/connection-timeout-dialog.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/viewer-notification-widget.h"

namespace {

// Members of another type read as absent.
std::string Text(const Json::Value& object, const char* key) {
  return JsonMembers(object).String(key, std::string());
}

bool Flag(const Json::Value& object, const char* key) {
  return JsonMembers(object).Bool(key, false);
}

bool Present(const Json::Value& object, const char* key) {
  // Tells a missing key from one that holds null. The object test comes first because jsoncpp's
  // isMember fails on arrays and plain values.
  return object.isObject() && object.isMember(key);
}

}  // namespace

// Run this only after the swap state has been read for the last time: InJoinUser asks
// ContinuesSwap before it calls this.
void ClientApplication::ClearCloseAndSwapFlags() {
  closingSilently_ = false;
  windowClosed_ = false;
  join_.ClearSwap();
}

bool ClientApplication::IsAnonymousJoin() const { return join_.IsAnonymous(); }

QString ClientApplication::SenderName() const {
  return QString::fromStdString(join_.Text("sender_username"));
}

void ClientApplication::CloseModalWindows() {
  // A widget that refuses to close would keep this loop going: stop at the first such one.
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (!modal->close()) break;
  }
}

// Checks a join request and starts it. The request itself lies under "data", with the ICE servers
// and the meeting flag beside it; if "data" is not an object, a null request goes to the validity
// check. The steps depend on each other: the join data feeds the texts, the swap is read before it
// is cleared, and the join command goes out last.
void ClientApplication::InJoinUser(const Json::Value& data) {
  const Json::Value newJoin = Present(data, "data") && data["data"].isObject() ? data["data"]
                                                                                 : Json::Value();
  const std::string type = Text(newJoin, "type");
  VLOG(kLogInfo) << "ClientApplication: launching the native client to join a session, " << type;
  // For someone hosting a call only a "swap_session" request gets through. Others return here,
  // before presence or the window has been touched.
  if (InCallAsHost() && type != "swap_session") {
    VLOG(kLogError) << "ClientApplication: close native client because in call state host";
    return;
  }
  window_.ClearCursors();
  const Json::Value iceServers =
      Present(data, "ice_servers") ? data["ice_servers"] : Json::Value(Json::arrayValue);
  const bool meeting = Flag(data, "meeting_started");
  VLOG(kLogInfo) << "ClientApplication: launching the native client with "
                 << (iceServers.isArray() ? iceServers.size() : 0) << " ICE servers";
  PresenceState* presence = PresenceState::Instance();
  // The five flags are, in order, joined, meeting started, in the waiting room, swapping and
  // rating. The swap flag is carried over for now and dropped by the second update below.
  presence->SetJoinUser(true, meeting, false, presence->IsSwapingSession(), false);

  if (!JoinFlow::IsValidRequest(newJoin)) {
    // Both the swap and the presence have to be cleared before the close, because
    // CloseClientApplication keeps the window during a swap or a started meeting.
    join_.ClearSwap();
    presence->SetJoinUser(false, false, false, false, false);
    CloseClientApplication();
    window_.NotifyJoinFailed(newJoin);
    VLOG(kLogError) << "Client application: in join user failed, " << type;
    return;
  }

  CloseModalWindows();
  encoder_->SetIceServers(iceServers);
  window_.HideSessionWidgets();
  quitSent_ = false;
  window_.ArmFitAfterFullScreen();
  // The title, the connecting text and the host's uid below are all read from this data, so it is
  // stored before them.
  join_.SetData(newJoin);
  join_.SetSwapFromHostAccepted(false);
  setWindowTitle(IsAnonymousJoin() ? tr("Screen sharing session")
                                   : tr("%1's screen").arg(SenderName()));
  window_.ResetScale();
  // A join that continues a swap goes without the connecting screen. The question has to come
  // before ClearCloseAndSwapFlags.
  if (!join_.ContinuesSwap()) {
    window_.ShowConnecting(IsAnonymousJoin() ? tr("Connecting...")
                                             : tr("Connecting to %1...").arg(SenderName()));
  }
  window_.ForgetHostPicture();
  ClearCloseAndSwapFlags();
  presence->SetJoinUser(true, meeting, false, false, false);
  if (window_.Bar()) window_.Bar()->Init();
  VLOG(kLogVerbose) << "Client application: in join user ";
  Json::Value host = NCGlobalData::Instance()->Host();
  // A key can be set only on an object or null, so other values are replaced by an empty object.
  // An existing host object keeps its other fields and only gets a new uid.
  if (!host.isObject()) host = Json::Value(Json::objectValue);
  host["uid"] = join_.Text("sender_uid");
  NCGlobalData::Instance()->SetHost(host);

  // The state changes before the command goes out, so that a quick result finds the join already
  // connecting.
  join_.MoveTo(JoinState::kConnecting);
  commands_->Join();
}

void ClientApplication::ClearJoin(bool rating) {
  PresenceState* presence = PresenceState::Instance();
  // The swap flag is carried over, so clearing a join in the middle of a swap doesn't end the swap
  // in the presence.
  presence->SetJoinUser(false, false, false, presence->IsSwapingSession(), rating);
}

// Callers run this before ClearJoin(true), so the duration and id are in place when the presence
// announces a rating.
void ClientApplication::WriteRatingData() {
  NCGlobalData* global = NCGlobalData::Instance();
  Utils::Instance()->LastSessionDuration = QString::fromStdString(global->SessionDuration());
  Utils::Instance()->LastSessionId = QString::fromStdString(global->SessionId());
}

// Handles a result code in two parts: the report supplies the log line, the statistics and the
// texts, and the switch does what differs from result to result. Codes that TakeResult declines
// end here silently; unknown ones are only logged.
void ClientApplication::OnJoinUserResult(int join_user, const Json::Value& data) {
  int previous = -1;
  if (!join_.TakeResult(join_user, &previous)) return;
  const std::optional<JoinResult> result = JoinResultOf(join_user);
  if (!result) {
    VLOG(kLogError) << "ClientApplication: result unknown of join result";
    return;
  }
  const JoinResultReport& report = ReportOf(*result);
  if (report.line) {
    VLOG(report.severity) << report.line
                          << (report.lineEndsWithJoinType ? join_.Text("type") : std::string());
  }
  if (report.statistics) {
    // Stays null except for a failed peer message, the one result that sends details along.
    Json::Value extra;
    if (*result == JoinResult::kPeerMessageFailed) {
      extra["status"] = Text(data, "status");
      extra["failure_type"] = Text(data, "failure_type");
    }
    commands_->SendJoinStatistics(report.statistics, report.statisticsFailure, extra);
  }
  switch (*result) {
    case JoinResult::kConnected:
      join_.MoveTo(JoinState::kConnected);
      window_.ShowView();
      window_.ResizeAllWidgetsOfNativeClient();
      break;
    case JoinResult::kAlreadyJoining:
      window_.ShowView();
      window_.Notify(tr(report.plain), tr(report.named));
      break;
    // The join state is cleared before closing: these close the viewer even in a meeting.
    case JoinResult::kSignalingFailed:
    case JoinResult::kMachineOffline:
    case JoinResult::kAuthFailed:
      ClearJoin(false);
      CloseClientApplication();
      window_.Notify(tr(report.plain), tr(report.named));
      break;
    case JoinResult::kRemoteDesktopDisabled:
      ClearJoin(false);
      CloseClientApplication();
      NotificationManager::Instance()->ShowNotification(tr("Screen sharing session"),
                                                        tr(report.plain));
      break;
    case JoinResult::kStopped:
      // A stop counts only if a quit was sent before; otherwise the window and the join stay as
      // they are. ClearJoin also resets the meeting flag, so a started meeting doesn't hold back
      // the close that follows.
      if (quitSent_) {
        WriteRatingData();
        ClearJoin(quitSent_);
        CloseClientApplication();
      }
      break;
    case JoinResult::kStoppedByHost:
      OnStoppedByHost();
      break;
    // These close before clearing: in a meeting the window stays.
    case JoinResult::kTimedOut:
      CloseClientApplication();
      window_.ShowTimeoutDialog(IsAnonymousJoin() ? tr("the user") : SenderName());
      ClearJoin(false);
      break;
    case JoinResult::kFailed:
      CloseClientApplication();
      window_.Notify(tr(report.plain), tr(report.named));
      ClearJoin(false);
      break;
    case JoinResult::kPeerMessageFailed:
      break;
    case JoinResult::kReconnectBus:
      encoder_->ReconnectVertx();
      break;
    case JoinResult::kEndedUnexpectedly:
      encoder_->QuitSilently(false, false);
      window_.NotifyUnexpectedEnd(previous == 0);
      break;
  }
}

void ClientApplication::OnStoppedByHost() {
  PresenceState* presence = PresenceState::Instance();
  // In a meeting the host's stop ends only the sharing: the viewer stays joined and returns to the
  // waiting room. A direct call has no waiting room, so it takes the path below and closes.
  if (presence->MeetingStarted() && !join_.DirectCall()) {
    presence->SetJoinUser(true, true, true, presence->IsSwapingSession(), quitSent_);
    InDisplayNativeClientWaitingRoom();
    return;
  }
  WriteRatingData();
  ClearJoin(true);
  CloseClientApplication();
  const JoinResultReport& report = ReportOf(JoinResult::kStoppedByHost);
  window_.Notify(tr(report.plain), tr(report.named));
}

// Closes the window unless it is still needed. A swap under way closes just the popups, a started
// meeting leaves everything open, and a finished swap skips both tests. With no swap and a started
// meeting, for example, it returns at the meeting test, so callers that must close in a meeting
// clear the presence first.
void ClientApplication::CloseClientApplication() {
  VLOG(kLogInfo) << "ClientApplication: close native client with is swap session end "
                 << (join_.SwapFinished() ? 1 : 0) << " is swaping session "
                 << (join_.Swapping() ? 1 : 0);
  if (!join_.SwapFinished()) {
    if (join_.Swapping()) {
      window_.ClosePopups();
      return;
    }
    if (PresenceState::Instance()->MeetingStarted()) return;
  }
  // Set before RequestClose, so that whatever runs during the close already finds it silent and
  // the join in kClosing.
  closingSilently_ = true;
  join_.MoveTo(JoinState::kClosing);
  window_.ClosePopups();
  DismissStandaloneBarBeforeClosing();
  RequestClose();
}

void ClientApplication::DismissStandaloneBarBeforeClosing() {
  if (window_.Bar()) window_.Bar()->SetAudioOnly(false);
}

// Unlike CloseClientApplication, this asks about neither a swap nor a meeting and goes straight to
// RequestClose.
void ClientApplication::AutoCloseNativeClient() {
  VLOG(kLogVerbose) << "ClientApplication: automatic closing of the native client";
  encoder_->Quit(false);
  PresenceState::Instance()->SetJoinUser(false, false, false, false, false);
  closingSilently_ = true;
  join_.MoveTo(JoinState::kClosing);
  RequestClose();
}

void ClientApplication::OutKick() {
  VLOG(kLogVerbose) << "ClientApplication: request for a kick";
  encoder_->Quit(false);
  // Resets the meeting flag, which would otherwise make CloseClientApplication return with the
  // window open.
  PresenceState::Instance()->SetJoinUser(false, false, false, false, false);
  CloseClientApplication();
  window_.Notify(tr("You have been kicked."), tr("You have been kicked."));
}

// Leaves the current session to join the one in `data`. The swap is recorded in the join and the
// presence before the quit, so the old session's end is met as part of a swap; the new data
// replaces the old only after the quit.
void ClientApplication::OutSwapSession(const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: request for a swap";
  join_.LeaveToSwap();
  PresenceState* presence = PresenceState::Instance();
  presence->SetJoinUser(true, presence->MeetingStarted(), false, true, false);
  encoder_->StopPreviewWebcamCaptureBeforeSwap();
  encoder_->QuitSilently(false, true);
  join_.SetData(data);
  join_.MoveTo(JoinState::kConnecting);
  emit OutJoinUserIsSwaping(data);
}

// The other side of a swap, where the viewer becomes the presenter. Presence says not joined but
// swapping, no new join data is stored, and the signal goes out only after the old session was
// told to quit.
void ClientApplication::InConnectAllPeersForSwapSession(const Json::Value& data) {
  VLOG(kLogInfo) << "ClientApplication: closing the native client after a swap session";
  join_.BecomePresenterAfterSwap();
  PresenceState::Instance()->SetJoinUser(false, false, false, true, false);
  encoder_->StopPreviewWebcamCaptureBeforeSwap();
  if (window_.Bar()) window_.Bar()->ConnectAllPeersForSwapSession(data);
  encoder_->QuitSilently(false, true);
  emit OutSwapAcceptedSignal();
}

void ClientApplication::RefreshIsSwapSession() {
  VLOG(kLogInfo) << "ClientApplication: refresh user status at the end of a swap";
  join_.ClearSwap();
  PresenceState* presence = PresenceState::Instance();
  // Ends just the swap: the joined, meeting and waiting room flags are written back as they were,
  // while the rating flag is reset.
  presence->SetJoinUser(presence->JoinUser(), presence->MeetingStarted(), presence->WaitingRoom(),
                        false, false);
}

void ClientApplication::InSwappingStateSignal(bool value) { join_.SetCoreSwapping(value); }

void ClientApplication::ServerNotAvailable(const QString& status) {
  commands_->ServerNotAvailable(status.toStdString());
}
