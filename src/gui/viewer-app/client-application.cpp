#include "gui/viewer-app/client-application.h"

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/session/session-command-sender.h"
#include "common/session/session-command.h"

ClientApplication::ClientApplication(QObject* parent)
    : QObject(parent), sender_(std::make_unique<SessionCommandSender>()) {
  RegisterJsonMetaType();
  VLOG(kLogVerbose) << "ClientApplication: create";
  encoder_ = std::make_unique<SessionCommandEncoder>([this](const Json::Value& envelope) {
    if (testSink_) {
      testSink_(envelope);
      return;
    }
    sender_->Send(envelope);
  });
}

ClientApplication::~ClientApplication() {
  VLOG(kLogVerbose) << "ClientApplication: destroy";
  sender_->Stop();
}

bool ClientApplication::Initialize() {
  VLOG(kLogInfo) << "ClientApplication: initialize";
  sender_->Start();
  return true;
}

void ClientApplication::SetCommandSinkForTesting(std::function<void(const Json::Value&)> sink) {
  testSink_ = std::move(sink);
}

void ClientApplication::SetUserData(const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: user data kept";
  userData_ = data;
}

void ClientApplication::SetOwnScreenShare(const QString& kind, qlonglong index) {
  VLOG(kLogVerbose) << "ClientApplication: set own screen share " << kind.toStdString() << " "
                    << index;
}

void ClientApplication::AutoCloseNativeClient() {
  VLOG(kLogVerbose) << "ClientApplication: automatic closing of the native client";
}

void ClientApplication::AudioDevices(const QMap<QString, QString>& input_audio_map,
                                     const QMap<QString, QString>& output_audio_map,
                                     bool alsa_adm) {
  VLOG(kLogVerbose) << "ClientApplication: audio devices " << input_audio_map.size() << " in, "
                    << output_audio_map.size() << " out, alsa " << (alsa_adm ? 1 : 0);
}

void ClientApplication::InSwappingStateSignal(bool value) {
  VLOG(kLogVerbose) << "ClientApplication: swapping state " << (value ? 1 : 0);
}

void ClientApplication::InServiceQuality(const Json::Value& service_quality) {
  VLOG(kLogVerbose) << "ClientApplication: service quality " << WriteCompactJson(service_quality);
}

void ClientApplication::InOpenNativeClientWaitingRoom(const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: open waiting room " << WriteCompactJson(data);
}

void ClientApplication::InDisplayNativeClientWaitingRoom() {
  VLOG(kLogVerbose) << "ClientApplication: display waiting room";
}

void ClientApplication::InDisplayNativeClientConnectionRejected() {
  VLOG(kLogVerbose) << "ClientApplication: display connection rejected";
}

void ClientApplication::SilentlyClose(bool call_over) {
  VLOG(kLogVerbose) << "ClientApplication: silently close " << (call_over ? 1 : 0);
}

void ClientApplication::InConnectAllPeersForSwapSession(const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: connect all peers for swap session "
                    << WriteCompactJson(data);
}

void ClientApplication::InStartAsFullScreen(bool fullscreen) {
  VLOG(kLogVerbose) << "ClientApplication: start as full screen " << (fullscreen ? 1 : 0);
}

void ClientApplication::InShowScreen(const QString& session_token) {
  VLOG(kLogVerbose) << "ClientApplication: show screen " << session_token.toStdString();
}

void ClientApplication::InToolBarShown(bool shown) {
  VLOG(kLogVerbose) << "ClientApplication: tool bar shown " << (shown ? 1 : 0);
}

void ClientApplication::InJoinUser(const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: join user " << WriteCompactJson(data);
}

void ClientApplication::SetSteeredRemotely(bool steered) {
  VLOG(kLogVerbose) << "ClientApplication: steered remotely " << (steered ? 1 : 0);
}

void ClientApplication::SendCursorShape(const QString& session_token, const Json::Value& shape) {
  encoder_->SendCursorShape(session_token.toStdString(), shape);
}

void ClientApplication::BroadcastCursors(const Json::Value& cursors) {
  encoder_->BroadcastCursors(cursors);
}

void ClientApplication::LocalPointerMoved(QPointF position) {
  VLOG(kLogVerbose) << "ClientApplication: local pointer at " << position.x() << ","
                    << position.y();
}

void ClientApplication::StopOwnScreenShare() {
  VLOG(kLogVerbose) << "ClientApplication: stop own screen share";
}

void ClientApplication::SetAudioInputMuted(bool muted, bool by_user) {
  VLOG(kLogVerbose) << "ClientApplication: audio input muted " << (muted ? 1 : 0) << " by user "
                    << (by_user ? 1 : 0);
}

void ClientApplication::SetAudioInputDevice(const QString& guid, const QString& name,
                                            bool need_to_restart) {
  VLOG(kLogVerbose) << "ClientApplication: audio input device " << guid.toStdString() << " "
                    << name.toStdString() << " " << (need_to_restart ? 1 : 0);
}

void ClientApplication::SetAudioOutputDevice(const QString& guid, const QString& name,
                                             bool need_to_restart) {
  VLOG(kLogVerbose) << "ClientApplication: audio output device " << guid.toStdString() << " "
                    << name.toStdString() << " " << (need_to_restart ? 1 : 0);
}

void ClientApplication::StartAdm(bool from_device_change, bool from_input_device_change) {
  VLOG(kLogVerbose) << "ClientApplication: start audio device module "
                    << (from_device_change ? 1 : 0) << " " << (from_input_device_change ? 1 : 0);
}

void ClientApplication::StopAdm() {
  VLOG(kLogVerbose) << "ClientApplication: stop audio device module";
}

void ClientApplication::SetWebcamCapturerMuted(bool muted, bool need_to_restart) {
  VLOG(kLogVerbose) << "ClientApplication: webcam capturer muted " << (muted ? 1 : 0) << " "
                    << (need_to_restart ? 1 : 0);
}

void ClientApplication::SetGuiWebcamMuted(bool muted) {
  VLOG(kLogVerbose) << "ClientApplication: interface webcam muted " << (muted ? 1 : 0);
}

void ClientApplication::SetWebcamDevice(const std::string& guid, const std::string& name) {
  VLOG(kLogVerbose) << "ClientApplication: webcam device " << guid << " " << name;
}

void ClientApplication::SetWebcamBackground(const std::string& path) {
  VLOG(kLogVerbose) << "ClientApplication: webcam background " << path;
}

void ClientApplication::SetPreviewWebcamCapture(const std::string& guid) {
  VLOG(kLogVerbose) << "ClientApplication: preview webcam capture " << guid;
}

void ClientApplication::StartWebcamCapturer() {
  VLOG(kLogVerbose) << "ClientApplication: start webcam capturer";
}

void ClientApplication::StopWebcamCapturer() {
  VLOG(kLogVerbose) << "ClientApplication: stop webcam capturer";
}

void ClientApplication::InSessionTerminated() {
  VLOG(kLogVerbose) << "ClientApplication: session terminated";
}

void ClientApplication::InSessionStarted() {
  VLOG(kLogVerbose) << "ClientApplication: session started";
}

void ClientApplication::RedirectJoinSessionRequestToHost(const Json::Value& request) {
  VLOG(kLogVerbose) << "ClientApplication: redirect join session request "
                    << WriteCompactJson(request);
}

void ClientApplication::InQuitApplicationNativeClientEnd() {
  VLOG(kLogVerbose) << "ClientApplication: quit application native client end";
}
