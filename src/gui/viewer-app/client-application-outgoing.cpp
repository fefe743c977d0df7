// The viewer's requests, sent by its output controller; what the viewer shows of them; and the
// presenter-swap request.

#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/app/viewer-output-controller.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer-app/nc-session-bar-widget.h"

namespace {

// Passes the viewer's requests on as commands, turning Qt strings and byte arrays into standard
// ones on the way. Where a request also shows in the viewer, as with muting, modifier keys or the
// spotlight, the command goes out first and the bar or view follows if there is one. A presenter
// swap goes from RequestSwap through a delayed dialog to OnSwapSessionDialogFinished, and a flag
// kept in the join blocks further requests once a swap from the host was accepted.
std::string Text(const Json::Value& object, const char* key) {
  return JsonMembers(object).String(key, std::string());
}

}  // namespace

void ClientApplication::OutMessage(const Json::Value& data) { commands_->OutMessage(data); }

void ClientApplication::OutMessagePeerToPeer(const QString& session_token,
                                             const Json::Value& data) {
  commands_->OutMessagePeerToPeer(session_token.toStdString(), data);
}

void ClientApplication::OutMessageBinary(const QByteArray& data) {
  // The size is given explicitly because binary data may contain zero bytes: 1, 0, 2 arrives as
  // three bytes, while a string made from the pointer alone would end after the first.
  commands_->OutMessageBinary(std::string(data.constData(), data.size()));
}

void ClientApplication::OutMessageToPeer(const QString& offerer_address,
                                         const QString& private_session_token,
                                         const Json::Value& data) {
  commands_->OutMessageToPeer(offerer_address.toStdString(), private_session_token.toStdString(),
                              data);
}

void ClientApplication::OutTimeoutStats(const QString& session_token) {
  commands_->OutTimeoutStats(session_token.toStdString());
}

void ClientApplication::NetworkQualityRequest() { commands_->NetworkQualityRequest(); }

void ClientApplication::ConferenceNetworkQualityRequest(const QString& session_token) {
  commands_->ConferenceNetworkQualityRequest(session_token.toStdString());
}

void ClientApplication::InServiceQuality(const Json::Value& service_quality) {
  commands_->InServiceQuality(service_quality);
}

void ClientApplication::NativeClientEnableModifierKeys(bool enable) {
  commands_->EnableModifierKeys(enable);
  if (window_.View()) window_.View()->EnableModifierKeys(enable);
}

void ClientApplication::InteractionModeChanged(const Json::Value& data) {
  commands_->InteractionModeChanged(data);
  // Any other type turns the spotlight off, and so does a missing type or one that isn't text,
  // since Text then gives an empty string.
  if (window_.View()) window_.View()->SetSpotlightMode(Text(data, "type") == "spotlight");
}

void ClientApplication::CurrentPrivilegeChanged(const QString& privilege) {
  commands_->CurrentPrivilegeChanged(privilege.toStdString());
}

void ClientApplication::SetAudioProcessingConfig(bool agc_enabled, bool dfn_enabled) {
  commands_->SetAudioProcessingConfig(agc_enabled, dfn_enabled);
}

void ClientApplication::RedirectJoinSessionRequestToHost(const Json::Value& data) {
  commands_->RedirectJoinSessionRequestToHost(data);
}

void ClientApplication::CancelNativeClientShow() {
  VLOG(kLogVerbose) << "ClientApplication: cancel connection";
  PresenceState* presence = PresenceState::Instance();
  // From the waiting room neither the cancel statistics nor the session end message is sent. The
  // window closes in both cases, after the messages.
  if (!presence->WaitingRoom()) {
    commands_->SendCancelStatistics();
    emit OutContactMessageSignal(commands_->SessionEndMessage(presence->Uid().toStdString()));
  }
  SilentlyClose(false);
}

// The reason for the focus loss isn't looked at, so a popup taking the focus is reported just like
// a switch to another program.
void ClientApplication::focusOutEvent(QFocusEvent* event) {
  commands_->FocusOut();
  QWidget::focusOutEvent(event);
}

// The core's device orders for the media engine.

void ClientApplication::SetAudioInputMuted(bool muted, bool by_user) {
  commands_->SetAudioInputMuted(muted, by_user);
  if (window_.Bar()) window_.Bar()->ApplyAudioInputMuted(muted, by_user);
}

void ClientApplication::SetAudioInputDevice(const QString& guid, const QString& name,
                                            bool need_to_restart) {
  commands_->SetAudioInputDevice(guid.toStdString(), name.toStdString(), need_to_restart);
}

void ClientApplication::SetAudioOutputDevice(const QString& guid, const QString& name,
                                             bool need_to_restart) {
  commands_->SetAudioOutputDevice(guid.toStdString(), name.toStdString(), need_to_restart);
}

void ClientApplication::StartAdm(bool from_device_change, bool from_input_device_change) {
  commands_->StartAdm(from_device_change, from_input_device_change);
}

void ClientApplication::StopAdm() { commands_->StopAdm(); }

void ClientApplication::SetWebcamCapturerMuted(bool muted, bool need_to_restart) {
  commands_->SetWebcamCapturerMuted(muted, need_to_restart);
  // The bar follows the order itself and doesn't wait for an answer from the capturer;
  // `need_to_restart` matters to the command alone.
  if (window_.Bar()) window_.Bar()->ApplyWebcamMuted(muted);
}

// Changes only what the bar shows. Unlike SetWebcamCapturerMuted it sends no command, so the
// capturer is not told.
void ClientApplication::SetGuiWebcamMuted(bool muted) {
  VLOG(kLogInfo) << "ClientApplication: set native client gui webcam muted";
  if (window_.Bar()) window_.Bar()->ApplyWebcamMuted(muted);
}

void ClientApplication::SetWebcamDevice(const std::string& guid, const std::string& name) {
  commands_->SetWebcamDevice(guid, name);
}

void ClientApplication::SetWebcamBackground(const std::string& path) {
  commands_->SetWebcamBackground(path);
}

void ClientApplication::SetPreviewWebcamCapture(const std::string& guid) {
  commands_->SetPreviewWebcamCapture(guid);
}

void ClientApplication::StartWebcamCapturer() { commands_->StartWebcamCapturer(); }

void ClientApplication::StopWebcamCapturer() { commands_->StopWebcamCapturer(); }

// The presenter swap.

void ClientApplication::RequestSwap(bool request_from_host) {
  // Once a swap from the host was accepted, more requests are ignored until a new join or waiting
  // room resets the flag.
  if (join_.SwapFromHostAccepted()) return;
  // With `this` as the context object, Qt drops the call if the window is destroyed within the 500
  // ms. The sender's name is read when the timer fires, not when the swap is requested.
  QTimer::singleShot(500, this, [this, request_from_host] {
    VLOG(kLogVerbose) << "ClientApplication: request swap";
    window_.ShowSwapRequest(request_from_host, SenderName());
  });
}

// Expects the swap dialog to exist still. Result 1 is QDialog::Accepted; any other result just
// closes the dialog.
void ClientApplication::OnSwapSessionDialogFinished(int result) {
  NCSwapSessionDialog* dialog = window_.SwapDialog();
  if (result == 1) {
    emit OutContactMessageSignal(commands_->SwapRequestMessage(dialog->IsFromHost()));
    // Accepting a swap that didn't come from the host leaves the flag alone, so RequestSwap can
    // still open the dialog later.
    if (dialog->IsFromHost()) join_.SetSwapFromHostAccepted(true);
  }
  dialog->close();
}

void ClientApplication::SelectorWidgetVisibilityChanged(bool visible) {
  window_.SelectorWidgetVisibilityChanged(visible);
}
