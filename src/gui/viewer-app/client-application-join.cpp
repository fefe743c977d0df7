// The join flow: the core's request to join a screen, the join command, and the join results.

#include <QApplication>
#include <QScrollArea>
#include <QWidget>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command.h"
#include "gui/app/config-manager.h"
#include "gui/app/nc-global-data.h"
#include "gui/app/presence-state.h"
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
  return object.isObject() && object.isMember(key);
}

}  // namespace

bool ClientApplication::InCallAsHost() const {
  const Json::Value status = PresenceState::Instance()->InCallStatus();
  return Text(status, "in_call_state") == "in_call_state_host";
}

void ClientApplication::ClearCloseAndSwapFlags() {
  closingSilently_ = false;
  windowClosed_ = false;
  swapping_ = false;
  swapFinished_ = false;
}

bool ClientApplication::IsAnonymousJoin() const {
  return Flag(joinData_, "remote_desktop") || Flag(joinData_, "invitation");
}

QString ClientApplication::SenderName() const {
  return QString::fromStdString(Text(joinData_, "sender_username"));
}

void ClientApplication::CloseModalWindows() {
  // A widget that refuses to close would keep this loop going: stop at the first such one.
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (!modal->close()) break;
  }
}

void ClientApplication::InJoinUser(const Json::Value& data) {
  const Json::Value newJoin = Present(data, "data") && data["data"].isObject() ? data["data"]
                                                                                 : Json::Value();
  const std::string type = Text(newJoin, "type");
  VLOG(kLogInfo) << "ClientApplication: launching the native client to join a session, " << type;
  if (InCallAsHost() && type != "swap_session") {
    VLOG(kLogError) << "ClientApplication: close native client because in call state host";
    return;
  }
  if (view_) {
    view_->SetCursorShape(nullptr);
    view_->SetCursors({}, QString(), 0);
  }
  cursorShapes_.Clear();
  const Json::Value iceServers =
      Present(data, "ice_servers") ? data["ice_servers"] : Json::Value(Json::arrayValue);
  const bool meeting = Flag(data, "meeting_started");
  VLOG(kLogInfo) << "ClientApplication: launching the native client with "
                 << (iceServers.isArray() ? iceServers.size() : 0) << " ICE servers";
  PresenceState* presence = PresenceState::Instance();
  presence->SetJoinUser(true, meeting, false, presence->IsSwapingSession(), false);

  const bool valid = Present(newJoin, "sender_uid") &&
                     (Flag(newJoin, "invitation") || Present(newJoin, "sender_email")) &&
                     (Flag(newJoin, "remote_desktop") || Flag(newJoin, "invitation") ||
                      Present(newJoin, "sender_username")) &&
                     Present(newJoin, "token");
  if (!valid) {
    swapping_ = false;
    swapFinished_ = false;
    presence->SetJoinUser(false, false, false, false, false);
    CloseClientApplication();
    const QString name = QString::fromStdString(Text(newJoin, "sender_username"));
    NotificationManager::Instance()->ShowNotificationWithIcon(
        tr("%1's screen").arg(name),
        tr("Could not join %1's screen, unexpected error, please contact support.").arg(name),
        NotificationManager::AvatarIcon(QString::fromStdString(Text(newJoin, "sender_email")),
                                        name));
    VLOG(kLogError) << "Client application: in join user failed, " << type;
    return;
  }

  CloseModalWindows();
  encoder_->SetIceServers(iceServers);
  if (audioNotice_) audioNotice_->hide();
  if (notification_) notification_->hide();
  if (timeoutDialog_) timeoutDialog_->hide();
  if (sessionBar_) sessionBar_->hide();
  if (waiting_) waiting_->hide();
  if (viewContainer_) viewContainer_->show();
  quitSent_ = false;
  fitAfterFullScreen_ = true;
  joinData_ = newJoin;
  swapFromHostAccepted_ = false;
  setWindowTitle(IsAnonymousJoin() ? tr("Screen sharing session")
                                   : tr("%1's screen").arg(SenderName()));
  scaleSetting_ = Json::Value();
  ScaleWindow(scaleSetting_);
  if (!(swapping_ && !swapFinished_)) {
    Utils::FitToPrimaryScreen(this);
    if (waiting_) {
      waiting_->SetMessage(IsAnonymousJoin() ? tr("Connecting...")
                                             : tr("Connecting to %1...").arg(SenderName()));
      waiting_->SetButtonText(tr("Cancel"));
    }
    if (viewContainer_) viewContainer_->hide();
    if (waiting_) waiting_->show();
    waitingForFirstSharingState_ = true;
    wasFullScreen_ = startFullScreen_;
    if (sessionBar_) sessionBar_->ShowWaiting();
  }
  hostVideoShown_ = false;
  hostWindowClosed_ = false;
  sessionClockStarted_ = false;
  ClearCloseAndSwapFlags();
  presence->SetJoinUser(true, meeting, false, false, false);
  if (sessionBar_) sessionBar_->Init();
  VLOG(kLogVerbose) << "Client application: in join user ";
  Json::Value host = NCGlobalData::Instance()->Host();
  if (!host.isObject()) host = Json::Value(Json::objectValue);
  host["uid"] = Text(joinData_, "sender_uid");
  NCGlobalData::Instance()->SetHost(host);

  const std::string senderEmail = Text(joinData_, "sender_email");
  encoder_->Join(Text(joinData_, "sender_uid"),
                 senderEmail.empty() ? Text(joinData_, "sender_uid") : senderEmail,
                 Text(joinData_, "token"), presence->Uid().toStdString(),
                 presence->Email().toStdString(), presence->Username().toStdString(),
                 Flag(joinData_, "invitation"), Flag(joinData_, "remote_desktop"));
}

void ClientApplication::SendJoinStatistics(const char* result_word, const char* failure_text,
                                           const Json::Value& extra) {
  Json::Value inner(Json::objectValue);
  const std::string email = Text(joinData_, "sender_email");
  if (!email.empty()) inner["contact_email"] = email;
  inner["result"] = result_word;
  for (const std::string& key : extra.getMemberNames()) inner[key] = extra[key];
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  message["data"]["type"] = "join_user_failed_result";
  message["data"]["data"] = inner;
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << failure_text;
  }
}

void ClientApplication::ShowView() {
  if (waiting_) waiting_->hide();
  if (viewContainer_) viewContainer_->show();
  const Json::Value always = ConfigManager::Instance()->Setting("session_bar", "always_show");
  if (sessionBar_) sessionBar_->SetAlwaysShown(always.isBool() ? always.asBool() : true);
}

void ClientApplication::ClearJoin(bool rating) {
  PresenceState* presence = PresenceState::Instance();
  presence->SetJoinUser(false, false, false, presence->IsSwapingSession(), rating);
}

void ClientApplication::Notify(const QString& plain, const QString& named) {
  NotificationManager* notices = NotificationManager::Instance();
  if (IsAnonymousJoin()) {
    notices->ShowNotification(tr("Screen sharing session"), plain);
    return;
  }
  const QString name = SenderName();
  notices->ShowNotificationWithIcon(
      tr("%1's screen").arg(name), QString(named).replace("%1", name),
      NotificationManager::AvatarIcon(QString::fromStdString(Text(joinData_, "sender_email")),
                                      name));
}

void ClientApplication::WriteRatingData() {
  NCGlobalData* global = NCGlobalData::Instance();
  Utils::Instance()->LastSessionDuration = QString::fromStdString(global->SessionDuration());
  Utils::Instance()->LastSessionId = QString::fromStdString(global->SessionId());
}

void ClientApplication::OnJoinUserResult(int join_user, const Json::Value& data) {
  if (leftForSwap_ && join_user == 7) {
    VLOG(kLogInfo) << "ClientApplication: the session left for a swap has stopped";
    leftForSwap_ = false;
    return;
  }
  const int previous = lastJoinResult_;
  lastJoinResult_ = join_user;
  switch (join_user) {
    case 0:
      VLOG(kLogInfo) << "ClientApplication: user connected";
      ShowView();
      ResizeAllWidgetsOfNativeClient();
      break;
    case 1:
      VLOG(kLogWarning) << "ClientApplication: user already joining";
      SendJoinStatistics("already_joining",
                         "ClientApplication: join user already joining statistic failed");
      ShowView();
      Notify(tr("You are already joining someone else's screen."),
             tr("You are already joining someone else's screen."));
      break;
    case 2:
      VLOG(kLogError) << "ClientApplication: connection failed, " << Text(joinData_, "type");
      SendJoinStatistics("signaling_connection_failed",
                         "ClientApplication: join user signaling connection failed statistic failed");
      ClearJoin(false);
      CloseClientApplication();
      Notify(tr("Connection to the server failed, please check your Internet connection."),
             tr("Connection to the server failed, please check your Internet connection."));
      break;
    case 3:
      VLOG(kLogInfo) << "ClientApplication: machine offline";
      SendJoinStatistics("machine_offline",
                         "ClientApplication: join user machine offline statistic failed");
      ClearJoin(false);
      CloseClientApplication();
      Notify(tr("Can't join user's screen. If user is still online, please check your network "
                "settings."),
             tr("Cannot join %1's screen. If %1 is still online, please check your network "
                "settings."));
      break;
    case 4:
      VLOG(kLogWarning) << "ClientApplication: auth failed";
      SendJoinStatistics("auth_failed", "ClientApplication: join user auth failed statistic failed");
      ClearJoin(false);
      CloseClientApplication();
      Notify(tr("Cannot join user's screen, authentication has failed."),
             tr("Cannot join %1's screen, authentication has failed, please contact support."));
      break;
    case 6:
      VLOG(kLogWarning) << "ClientApplication: remote desktop is disabled";
      SendJoinStatistics("remote_desktop_disabled",
                         "ClientApplication: remote desktop disabled statistic failed");
      ClearJoin(false);
      CloseClientApplication();
      NotificationManager::Instance()->ShowNotification(tr("Screen sharing session"),
                                                        tr("Remote desktop is disabled!"));
      break;
    case 7:
      VLOG(kLogInfo) << "ClientApplication: connection stopped";
      if (quitSent_) {
        WriteRatingData();
        ClearJoin(quitSent_);
        CloseClientApplication();
      }
      break;
    case 8: {
      VLOG(kLogInfo) << "ClientApplication: connection stopped from host";
      PresenceState* presence = PresenceState::Instance();
      if (presence->MeetingStarted() && !directCall_) {
        presence->SetJoinUser(true, true, true, presence->IsSwapingSession(), quitSent_);
        InDisplayNativeClientWaitingRoom();
        break;
      }
      WriteRatingData();
      ClearJoin(true);
      CloseClientApplication();
      Notify(tr("User has ended the session."), tr("%1 has ended the session."));
      break;
    }
    case 9:
      VLOG(kLogWarning) << "ClientApplication: connection timeout";
      SendJoinStatistics("connection_timeout",
                         "ClientApplication: join user connection timeout statistic failed");
      CloseClientApplication();
      if (!timeoutDialog_) {
        VLOG(kLogInfo) << "ClientApplication: building the connection timeout dialog";
        timeoutDialog_ = new NCConnectionTimeoutDialog();
      }
      if (!timeoutDialog_->isVisible()) {
        timeoutDialog_->SetPeerName(IsAnonymousJoin() ? tr("the user") : SenderName());
        timeoutDialog_->show();
      }
      ClearJoin(false);
      break;
    case 10:
      VLOG(kLogError) << "ClientApplication: failed, " << Text(joinData_, "type");
      SendJoinStatistics("failed", "ClientApplication: join user failed result statistic failed");
      CloseClientApplication();
      Notify(tr("Unexpected error, please contact support."),
             tr("Unexpected error, please contact support."));
      ClearJoin(false);
      break;
    case 11: {
      Json::Value extra(Json::objectValue);
      extra["status"] = Text(data, "status");
      extra["failure_type"] = Text(data, "failure_type");
      SendJoinStatistics("send_message_to_peer_failed",
                         "ClientApplication: join user send message to peer statistic failed",
                         extra);
      break;
    }
    case 12:
      encoder_->ReconnectVertx();
      break;
    case 13: {
      encoder_->QuitSilently(false, false);
      const QString name = SenderName();
      NotificationManager* notices = NotificationManager::Instance();
      if (name.isEmpty()) {
        notices->ShowNotification(tr("Screen sharing session"),
                                  previous != 0 ? tr("Unexpected error, please contact support.")
                                                : tr("User has ended the session."));
      } else {
        notices->ShowNotificationWithIcon(
            tr("%1's screen").arg(name),
            previous != 0 ? tr("Cannot join %1's screen, unexpected error.").arg(name)
                          : tr("%1 has ended the session.").arg(name),
            NotificationManager::AvatarIcon(
                QString::fromStdString(Text(joinData_, "sender_email")), name));
      }
      break;
    }
    default:
      VLOG(kLogError) << "ClientApplication: result unknown of join result";
      break;
  }
}

void ClientApplication::CloseClientApplication() {
  VLOG(kLogInfo) << "ClientApplication: close native client with is swap session end "
                 << (swapFinished_ ? 1 : 0) << " is swaping session " << (swapping_ ? 1 : 0);
  if (!swapFinished_) {
    if (swapping_) {
      if (swapDialog_ && swapDialog_->isVisible()) swapDialog_->close();
      if (sessionBar_) sessionBar_->CloseAllPopups();
      if (timeoutDialog_) timeoutDialog_->hide();
      return;
    }
    if (PresenceState::Instance()->MeetingStarted()) return;
  }
  closingSilently_ = true;
  if (swapDialog_ && swapDialog_->isVisible()) swapDialog_->close();
  if (sessionBar_) sessionBar_->CloseAllPopups();
  if (timeoutDialog_) timeoutDialog_->hide();
  DismissStandaloneBarBeforeClosing();
  RequestClose();
}

void ClientApplication::DismissStandaloneBarBeforeClosing() {
  if (sessionBar_) sessionBar_->SetAudioOnly(false);
}

void ClientApplication::AutoCloseNativeClient() {
  VLOG(kLogVerbose) << "ClientApplication: automatic closing of the native client";
  encoder_->Quit(false);
  PresenceState::Instance()->SetJoinUser(false, false, false, false, false);
  closingSilently_ = true;
  RequestClose();
}

void ClientApplication::OutKick() {
  VLOG(kLogVerbose) << "ClientApplication: request for a kick";
  encoder_->Quit(false);
  PresenceState::Instance()->SetJoinUser(false, false, false, false, false);
  CloseClientApplication();
  Notify(tr("You have been kicked."), tr("You have been kicked."));
}

void ClientApplication::OutSwapSession(const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: request for a swap";
  swapping_ = true;
  PresenceState* presence = PresenceState::Instance();
  presence->SetJoinUser(true, presence->MeetingStarted(), false, true, false);
  encoder_->StopPreviewWebcamCaptureBeforeSwap();
  leftForSwap_ = true;
  encoder_->QuitSilently(false, true);
  joinData_ = data;
  emit OutJoinUserIsSwaping(data);
}

void ClientApplication::InConnectAllPeersForSwapSession(const Json::Value& data) {
  VLOG(kLogInfo) << "ClientApplication: closing the native client after a swap session";
  swapping_ = true;
  swapFinished_ = true;
  PresenceState::Instance()->SetJoinUser(false, false, false, true, false);
  encoder_->StopPreviewWebcamCaptureBeforeSwap();
  if (sessionBar_) sessionBar_->ConnectAllPeersForSwapSession(data);
  encoder_->QuitSilently(false, true);
  emit OutSwapAcceptedSignal();
}

void ClientApplication::RefreshIsSwapSession() {
  VLOG(kLogInfo) << "ClientApplication: refresh user status at the end of a swap";
  swapping_ = false;
  swapFinished_ = false;
  PresenceState* presence = PresenceState::Instance();
  presence->SetJoinUser(presence->JoinUser(), presence->MeetingStarted(), presence->WaitingRoom(),
                        false, false);
}

void ClientApplication::InSwappingStateSignal(bool value) { swappingState_ = value; }

void ClientApplication::ServerNotAvailable(const QString& status) {
  VLOG(kLogVerbose) << "ClientApplication: server not available";
  encoder_->ServerNotAvailable(status.toStdString());
}
