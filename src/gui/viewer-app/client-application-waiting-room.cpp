// The meeting's waiting room, its host-wait and rejection screens and the connection time-out.

#include "common/foundation/log-message.h"
#include "common/media/hold-music-controller.h"
#include "common/session/session-command.h"
#include "gui/app/presence-state.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-session-bar-widget.h"

// Takes the viewer into a meeting's waiting room and shows the screens that can follow: waiting
// for the host, rejection and a connection time-out. OpenMeetingWaitingRoom sets up presence, join
// and window for a new meeting, while InDisplayNativeClientWaitingRoom sends a viewer that is
// already open back to waiting. Both clear away modal windows and session widgets before they show
// their own screen.
void ClientApplication::PrepareWindowForWaiting() {
  CloseModalWindows();
  window_.HideSessionWidgets();
}

void ClientApplication::ShowMeetingTitle() {
  setWindowTitle(tr("Joining meeting ID: %1...").arg(QString::fromStdString(join_.MeetingId())));
}

void ClientApplication::InOpenNativeClientWaitingRoom(const Json::Value& data) {
  std::string token;
  bool hostPresent = false;
  if (data.isObject()) {
    // A missing or mistyped field keeps its default: a host_present of 1 is a number, not a
    // boolean, and reads as false.
    if (data["meeting_token"].isString()) token = data["meeting_token"].asString();
    hostPresent = data["host_present"].isBool() && data["host_present"].asBool();
  }
  OpenMeetingWaitingRoom(token, hostPresent);
}

void ClientApplication::OpenMeetingWaitingRoom(const std::string& meeting_token,
                                               bool host_present) {
  VLOG(kLogInfo) << "ClientApplication: launching the native client waiting room to join a "
                    "meeting with id"
                 << meeting_token << ", host present " << (host_present ? 1 : 0);
  if (InCallAsHost()) {
    VLOG(kLogError) << "ClientApplication: close native client because in call state host";
    return;
  }
  PresenceState* presence = PresenceState::Instance();
  presence->SetJoinUser(true, true, true, false, false);
  PrepareWindowForWaiting();
  quitSent_ = false;
  window_.ArmFitAfterFullScreen();
  join_.SetSwapFromHostAccepted(false);
  // Stored before ShowMeetingTitle, which builds the title from it.
  join_.SetMeetingId(meeting_token);
  join_.MoveTo(JoinState::kWaitingRoom);
  ShowMeetingTitle();
  window_.ResetScale();
  window_.OpenWaitingRoom();
  // The answer is kept in the join because it is needed again: in the test below, and later to
  // keep a contact call out of the waiting room.
  join_.SetDirectCall(join_.TakeExpectedCall(meeting_token));
  // Either one is enough: a contact call waits for the first picture even when the host isn't
  // reported present.
  if (host_present || join_.DirectCall()) {
    VLOG(kLogInfo) << "ClientApplication: host present (contact call "
                   << (join_.DirectCall() ? 1 : 0)
                   << "), the window waits for the host's first sharing state";
    window_.WaitForFirstPicture();
  } else {
    window_.ShowWithoutHost();
  }
  ClearCloseAndSwapFlags();
  join_.ClearLeftForSwap();
  presence->SetJoinUser(true, true, true, false, false);
  if (window_.Bar()) window_.Bar()->Init();
}

void ClientApplication::InDisplayNativeClientWaitingRoom() {
  VLOG(kLogInfo) << "ClientApplication: displaying the native client waiting room";
  if (join_.DirectCall()) {
    VLOG(kLogInfo) << "ClientApplication: no waiting room in a contact call";
    return;
  }
  PresenceState* presence = PresenceState::Instance();
  // A window hidden for audio only, or still waiting for the first sharing state, isn't visible
  // but counts as open.
  if (presence->JoinUser() && presence->MeetingStarted() &&
      (isVisible() || window_.HiddenForAudioOnly() || window_.WaitingForFirstSharingState())) {
    presence->SetJoinUser(true, true, true, join_.Swapping(), quitSent_);
    join_.MoveTo(JoinState::kWaitingRoom);
    PrepareWindowForWaiting();
    ShowMeetingTitle();
    window_.ResetScale();
    window_.ShowHostWaitScreen();
    return;
  }
  VLOG(kLogInfo) << "ClientApplication: displaying the native client waiting room while not in "
                    "meeting or when the native client is not opened";
}

void ClientApplication::InDisplayNativeClientConnectionRejected() {
  // The music controller hears of the rejection even if the tests below show no screen.
  HoldMusicController::Instance()->InWaitingRoomRejected();
  PresenceState* presence = PresenceState::Instance();
  // Asks for the waiting room flag as well, so a viewer already let into the meeting doesn't get
  // the rejection screen.
  if (presence->JoinUser() && presence->MeetingStarted() && presence->WaitingRoom() &&
      (isVisible() || window_.WaitingForFirstSharingState())) {
    window_.ShowRejectedScreen();
    return;
  }
  VLOG(kLogInfo) << "ClientApplication: displaying the native client connection rejected while "
                    "not in meeting or when the native client is not opened";
}

void ClientApplication::OutConnectionTimeout() {
  VLOG(kLogVerbose) << "ClientApplication: receive connection timeout";
  encoder_->Quit(false);
  window_.ShowConnectionTimeout();
}
