// What the viewer sends: session commands, data-channel messages, statistics, contact messages,
// the core's device orders for the media engine, and the presenter-swap request.

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command.h"
#include "gui/app/presence-state.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer-app/nc-session-bar-widget.h"

namespace {

std::string Text(const Json::Value& object, const char* key) {
  return JsonMembers(object).String(key, std::string());
}

}  // namespace

void ClientApplication::OutMessage(const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: send data channel message to native client conductor "
                       "wrapper";
  encoder_->SendDataChannelMessage(data);
}

void ClientApplication::OutMessagePeerToPeer(const QString& session_token,
                                             const Json::Value& data) {
  encoder_->SendDataChannelMessageToPeer(session_token.toStdString(), data);
}

void ClientApplication::OutMessageBinary(const QByteArray& data) {
  VLOG(kLogVerbose) << "ClientApplication: send data channel message binary to native client "
                       "conductor wrapper";
  encoder_->SendBinaryDataChannelMessage(std::string(data.constData(), data.size()));
}

void ClientApplication::OutMessageToPeer(const QString& offerer_address,
                                         const QString& private_session_token,
                                         const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: send message to peer from native client";
  encoder_->SendMessageToPeer(offerer_address.toStdString(), private_session_token.toStdString(),
                              data);
}

void ClientApplication::OutTimeoutStats(const QString& session_token) {
  VLOG(kLogVerbose) << "ClientApplication: receive request timeouts stats";
  encoder_->SendStats(session_token.toStdString());
}

void ClientApplication::NetworkQualityRequest() {
  VLOG(kLogVerbose) << "ClientApplication: request for network quality";
  encoder_->RequestNetworkQuality();
}

void ClientApplication::ConferenceNetworkQualityRequest(const QString& session_token) {
  VLOG(kLogVerbose) << "ClientApplication: request for conference network quality, session "
                       "token is "
                    << session_token.toStdString();
  encoder_->RequestConferenceNetworkQuality(session_token.toStdString());
}

void ClientApplication::InServiceQuality(const Json::Value& service_quality) {
  VLOG(kLogVerbose) << "ClientApplication: receive service quality for native client conductor "
                       "wrapper";
  encoder_->SetServiceQuality(service_quality);
}

void ClientApplication::NativeClientEnableModifierKeys(bool enable) {
  VLOG(kLogVerbose) << "ClientApplication: enable modifier keys " << (enable ? 1 : 0);
  encoder_->EnableModifierKeys(enable);
  if (view_) view_->EnableModifierKeys(enable);
}

void ClientApplication::InteractionModeChanged(const Json::Value& data) {
  const std::string type = Text(data, "type");
  VLOG(kLogVerbose) << "ClientApplication: interaction mode changed "
                    << (type.empty() ? std::string("unknown") : type);
  encoder_->InteractionModeChanged(data);
  if (view_) view_->SetSpotlightMode(type == "spotlight");
}

void ClientApplication::CurrentPrivilegeChanged(const QString& privilege) {
  VLOG(kLogVerbose) << "ClientApplication: current privilege changed " << privilege.toStdString();
  encoder_->CurrentPrivilegeChanged(privilege.toStdString());
}

void ClientApplication::SetAudioProcessingConfig(bool agc_enabled, bool dfn_enabled) {
  VLOG(kLogInfo) << "ClientApplication: audio processing config, AGC " << (agc_enabled ? 1 : 0)
                 << " " << (dfn_enabled ? 1 : 0);
  encoder_->SetAudioProcessingConfig(agc_enabled, dfn_enabled);
}

void ClientApplication::RedirectJoinSessionRequestToHost(const Json::Value& data) {
  Json::Value message(Json::objectValue);
  message["type"] = "redirected_join_session_request";
  message["sender_email"] = Text(data, "sender_email");
  message["sender_username"] = Text(data, "sender_username");
  message["sender_uid"] = Text(data, "sender_uid");
  encoder_->SendDataChannelMessage(message);
}

void ClientApplication::CancelNativeClientShow() {
  VLOG(kLogVerbose) << "ClientApplication: cancel connection";
  PresenceState* presence = PresenceState::Instance();
  if (!presence->WaitingRoom()) {
    Json::Value statistics(Json::objectValue);
    statistics["type"] = "send_statistics";
    statistics["data"]["type"] = "native_client_cancel";
    statistics["data"]["data"] = Json::Value(Json::objectValue);
    if (SendPipeRequest(kServicePipe, statistics, nullptr) != PipeRequestStatus::kOk) {
      VLOG(kLogError) << "ClientApplication: native client cancel statistic failed";
    }
    Json::Value goodbye(Json::objectValue);
    goodbye["action"] = "session_end";
    goodbye["uid"] = presence->Uid().toStdString();
    goodbye["sender_uid"] = Text(joinData_, "sender_uid");
    emit OutContactMessageSignal(goodbye);
  }
  SilentlyClose(false);
}

void ClientApplication::focusOutEvent(QFocusEvent* event) {
  Json::Value message(Json::objectValue);
  message["type"] = "focusout";
  encoder_->SendDataChannelMessage(message);
  QWidget::focusOutEvent(event);
}

// The core's device orders for the media engine.

void ClientApplication::SetAudioInputMuted(bool muted, bool by_user) {
  VLOG(kLogVerbose) << "ClientApplication: audio input is muted " << (muted ? 1 : 0)
                    << " by user " << (by_user ? 1 : 0);
  encoder_->SetAudioInputMuted(muted);
  if (sessionBar_) sessionBar_->ApplyAudioInputMuted(muted, by_user);
}

void ClientApplication::SetAudioInputDevice(const QString& guid, const QString& name,
                                            bool need_to_restart) {
  VLOG(kLogInfo) << "ClientApplication: audio input device is " << guid.toStdString() << " name "
                 << name.toStdString() << " need to restart " << (need_to_restart ? 1 : 0);
  encoder_->SetAudioInputDevice(guid.toStdString(), name.toStdString(), need_to_restart);
}

void ClientApplication::SetAudioOutputDevice(const QString& guid, const QString& name,
                                             bool need_to_restart) {
  VLOG(kLogInfo) << "ClientApplication: audio output device is " << guid.toStdString() << " name "
                 << name.toStdString() << " need to restart " << (need_to_restart ? 1 : 0);
  encoder_->SetAudioOutputDevice(guid.toStdString(), name.toStdString(), need_to_restart);
}

void ClientApplication::StartAdm(bool from_device_change, bool from_input_device_change) {
  VLOG(kLogInfo) << "ClientApplication: start native client audio device manager";
  encoder_->StartAdm(from_device_change, from_input_device_change);
}

void ClientApplication::StopAdm() {
  VLOG(kLogInfo) << "ClientApplication: stop native client audio device manager";
  encoder_->StopAdm();
}

void ClientApplication::SetWebcamCapturerMuted(bool muted, bool need_to_restart) {
  VLOG(kLogInfo) << "ClientApplication: set native client webcam capturer muted";
  encoder_->SetWebcamMuted(muted, need_to_restart);
  if (sessionBar_) sessionBar_->ApplyWebcamMuted(muted);
}

void ClientApplication::SetGuiWebcamMuted(bool muted) {
  VLOG(kLogInfo) << "ClientApplication: set native client gui webcam muted";
  if (sessionBar_) sessionBar_->ApplyWebcamMuted(muted);
}

void ClientApplication::SetWebcamDevice(const std::string& guid, const std::string& name) {
  VLOG(kLogInfo) << "ClientApplication: set native client webcam device";
  encoder_->SetWebcamDevice(guid, name);
}

void ClientApplication::SetWebcamBackground(const std::string& path) {
  VLOG(kLogInfo) << "ClientApplication: set native client webcam background";
  encoder_->SetWebcamBackground(path);
}

void ClientApplication::SetPreviewWebcamCapture(const std::string& guid) {
  VLOG(kLogInfo) << "ClientApplication: set native client preview webcam capture";
  encoder_->PreviewWebcamCapture(guid);
}

void ClientApplication::StartWebcamCapturer() {
  VLOG(kLogInfo) << "ClientApplication: start native client webcam capturer";
  encoder_->StartWebcamCapturer();
}

void ClientApplication::StopWebcamCapturer() {
  VLOG(kLogInfo) << "ClientApplication: stop native client webcam capturer";
  encoder_->StopWebcamCapturer();
}

// The presenter swap.

void ClientApplication::RequestSwap(bool request_from_host) {
  if (swapFromHostAccepted_) return;
  QTimer::singleShot(500, this, [this, request_from_host] {
    VLOG(kLogVerbose) << "ClientApplication: request swap";
    if (!swapDialog_ || swapDialog_->isVisible()) return;
    swapDialog_->SetRequest(request_from_host,
                            QString::fromStdString(Text(joinData_, "sender_username")));
    QWidget* active = QApplication::activeWindow();
    QScreen* screen = active && active->screen() ? active->screen()
                                                 : QGuiApplication::primaryScreen();
    if (screen) {
      QRect frame = swapDialog_->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      swapDialog_->move(frame.topLeft());
    }
    swapDialog_->show();
    swapDialog_->raise();
    swapDialog_->activateWindow();
  });
}

void ClientApplication::OnSwapSessionDialogFinished(int result) {
  if (result == 1) {
    PresenceState* presence = PresenceState::Instance();
    Json::Value message(Json::objectValue);
    message["action"] = "request_swap_session";
    message["sender_uid"] = Text(joinData_, "sender_uid");
    message["sender_email"] = Text(joinData_, "sender_email");
    message["sender_username"] = Text(joinData_, "sender_username");
    message["uid"] = presence->Uid().toStdString();
    message["email"] = presence->Email().toStdString();
    message["username"] = presence->Username().toStdString();
    Json::Value share(Json::objectValue);
    share["grab_mode"] = presence->GrabMode().toStdString();
    share["title"] = presence->SharingTitle();
    share["icon_sharing"] = presence->SharingIcon().toStdString();
    message["share"] = share;
    message["request_from_host"] = swapDialog_->IsFromHost();
    emit OutContactMessageSignal(message);
    if (swapDialog_->IsFromHost()) swapFromHostAccepted_ = true;
  }
  swapDialog_->close();
}

void ClientApplication::SelectorWidgetVisibilityChanged(bool visible) {
  if (visible) {
    hide();
    swapDialog_->hide();
    return;
  }
  swapDialog_->show();
  if (!hiddenForAudioOnly_ && !waitingForFirstSharingState_ && !hostWindowClosed_) show();
}
