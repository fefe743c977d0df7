// The meeting's waiting room, its host-wait and rejection screens and the connection time-out.

#include <QScrollArea>

#include "common/foundation/log-message.h"
#include "common/media/hold-music-controller.h"
#include "common/session/session-command.h"
#include "gui/app/presence-state.h"
#include "gui/session/audio-highlighter-widget.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/client-waiting-widget.h"
#include "gui/viewer/connection-timeout-dialog.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/viewer-notification-widget.h"

void ClientApplication::HideSessionWidgets() {
  if (audioNotice_) audioNotice_->hide();
  if (notification_) notification_->hide();
  if (timeoutDialog_) timeoutDialog_->hide();
  if (sessionBar_) sessionBar_->hide();
  if (waiting_) waiting_->hide();
  if (viewContainer_) viewContainer_->show();
}

void ClientApplication::PrepareWindowForWaiting() {
  CloseModalWindows();
  HideSessionWidgets();
}

void ClientApplication::ResetScale() {
  scaleSetting_ = Json::Value();
  ScaleWindow(scaleSetting_);
}

void ClientApplication::ShowWaitingScreen(const QString& message, const QString& button,
                                          bool hold_music) {
  if (waiting_) {
    // A new message hides the hold-music option: it is offered after.
    waiting_->SetMessage(message);
    waiting_->SetButtonText(button);
    if (hold_music) waiting_->SetHoldMusicOptionVisible(true);
  }
  if (viewContainer_) viewContainer_->hide();
  if (waiting_) waiting_->show();
}

void ClientApplication::WaitForFirstPicture() {
  waitingForFirstSharingState_ = true;
  wasFullScreen_ = startFullScreen_;
  if (sessionBar_) sessionBar_->ShowWaiting();
}

void ClientApplication::ShowMeetingTitle() {
  setWindowTitle(tr("Joining meeting ID: %1...").arg(QString::fromStdString(join_.MeetingId())));
}

void ClientApplication::InOpenNativeClientWaitingRoom(const Json::Value& data) {
  std::string token;
  bool hostPresent = false;
  if (data.isObject()) {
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
  fitAfterFullScreen_ = true;
  join_.SetSwapFromHostAccepted(false);
  join_.SetMeetingId(meeting_token);
  join_.MoveTo(JoinState::kWaitingRoom);
  ShowMeetingTitle();
  ResetScale();
  Utils::FitToPrimaryScreen(this);
  ShowWaitingScreen(tr("Waiting for the host..."), tr("Leave"), true);
  join_.SetDirectCall(join_.TakeExpectedCall(meeting_token));
  if (host_present || join_.DirectCall()) {
    VLOG(kLogInfo) << "ClientApplication: host present (contact call "
                   << (join_.DirectCall() ? 1 : 0)
                   << "), the window waits for the host's first sharing state";
    WaitForFirstPicture();
  } else {
    waitingForFirstSharingState_ = false;
    PulseOnTop();
    if (startFullScreen_) {
      FullscreenClicked();
    } else {
      showNormal();
      raise();
      activateWindow();
    }
  }
  ClearCloseAndSwapFlags();
  join_.ClearLeftForSwap();
  presence->SetJoinUser(true, true, true, false, false);
  if (sessionBar_) sessionBar_->Init();
}

void ClientApplication::InDisplayNativeClientWaitingRoom() {
  VLOG(kLogInfo) << "ClientApplication: displaying the native client waiting room";
  if (join_.DirectCall()) {
    VLOG(kLogInfo) << "ClientApplication: no waiting room in a contact call";
    return;
  }
  PresenceState* presence = PresenceState::Instance();
  if (presence->JoinUser() && presence->MeetingStarted() &&
      (isVisible() || hiddenForAudioOnly_ || waitingForFirstSharingState_)) {
    presence->SetJoinUser(true, true, true, join_.Swapping(), quitSent_);
    join_.MoveTo(JoinState::kWaitingRoom);
    PrepareWindowForWaiting();
    ShowMeetingTitle();
    ResetScale();
    if (waiting_) {
      waiting_->SetMessage(tr("Waiting for the host..."));
      waiting_->SetButtonText(tr("Leave"));
      waiting_->SetHoldMusicOptionVisible(true);
      waiting_->SetSpinnerVisible(true);
      waiting_->show();
    }
    if (viewContainer_) viewContainer_->hide();
    if (!isVisible()) ShowWindowAgain();
    if (sessionBar_) {
      sessionBar_->SetAudioOnly(false);
      sessionBar_->HideWaiting();
      sessionBar_->Init();
    }
    return;
  }
  VLOG(kLogInfo) << "ClientApplication: displaying the native client waiting room while not in "
                    "meeting or when the native client is not opened";
}

void ClientApplication::InDisplayNativeClientConnectionRejected() {
  HoldMusicController::Instance()->InWaitingRoomRejected();
  PresenceState* presence = PresenceState::Instance();
  if (presence->JoinUser() && presence->MeetingStarted() && presence->WaitingRoom() &&
      (isVisible() || waitingForFirstSharingState_)) {
    if (waiting_) {
      waiting_->SetMessage(tr("You can't join this meeting."));
      waiting_->SetButtonText(tr("Close"));
      waiting_->SetSpinnerVisible(false);
    }
    if (isVisible()) return;
    ShowWindowAgain();
    if (sessionBar_) {
      sessionBar_->SetAudioOnly(false);
      sessionBar_->HideWaiting();
    }
    return;
  }
  VLOG(kLogInfo) << "ClientApplication: displaying the native client connection rejected while "
                    "not in meeting or when the native client is not opened";
}

void ClientApplication::OutConnectionTimeout() {
  VLOG(kLogVerbose) << "ClientApplication: receive connection timeout";
  encoder_->Quit(false);
  if (sessionBar_) sessionBar_->hide();
  if (viewContainer_) viewContainer_->hide();
  if (waiting_) {
    waiting_->SetMessage(tr("Connection timeout."));
    waiting_->show();
  }
}
