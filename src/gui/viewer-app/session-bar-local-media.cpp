// The local user's microphone and camera on the viewer's bars.

#include "gui/viewer-app/session-bar-local-media.h"

#include <QString>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/nc-global-data.h"
#include "gui/session/device-split-button.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/users-list-widget.h"

namespace {

// Carries the local user's microphone and camera states to the bars, the participant list and
// outgoing messages, and turns clicks into requests. The Apply methods take a reported state and
// spread it; the Toggle methods write nothing to the bars and only emit a request worked out from
// the panel bar's button. The kept mic_muted holds the last microphone state reported as the
// user's own doing, so that a change of audio mode can ask for it again.
Json::Value StateMessage(const char* type, const QString& state) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  message["state"] = state.toStdString();
  return message;
}

}  // namespace

void SessionBarLocalMedia::ApplyAudioInputMuted(bool muted, bool by_user) {
  const QString state = muted ? "muted" : "unmuted";
  // A mute that did not come from the user still reaches the bars and the list, but must not
  // overwrite the choice that conference mode asks for again.
  if (by_user) mic_muted = muted;
  if (NCUsersListWidget* users_list = owner_->UsersList()) users_list->SetOwnAudioInputState(state);
  // The local user goes by the key "local" here, the same one OnUserList announces it under.
  emit owner_->OutAudioInputStateSignal("local", state);
  for (NativeSessionControlBar* bar : owner_->Bars()) bar->SetMicMuted(muted);
  emit owner_->OutMessageSignal(StateMessage("audio_input_state", state));
}

void SessionBarLocalMedia::ApplyWebcamMuted(bool muted) {
  const QString state = muted ? "muted" : "unmuted";
  if (NCUsersListWidget* users_list = owner_->UsersList()) users_list->SetOwnWebcamState(state);
  for (NativeSessionControlBar* bar : owner_->Bars()) bar->SetCameraMuted(muted);
  emit owner_->OutMessageSignal(StateMessage("webcam_state", state));
}

void SessionBarLocalMedia::ApplyAudioMode(const Json::Value& message) {
  const std::string mode = JsonMembers(message).String("mode", "");
  // Loopback locks the microphone buttons and asks for mute without writing mic_muted, so the
  // conference branch still has the user's choice to ask for. A message with another mode, or
  // none, changes nothing.
  if (mode == "loopback") {
    for (NativeSessionControlBar* bar : owner_->Bars()) bar->MicButton()->setEnabled(false);
    emit owner_->OutSetAudioInputMutedSignal(true, false);
  } else if (mode == "conference") {
    for (NativeSessionControlBar* bar : owner_->Bars()) bar->MicButton()->setEnabled(true);
    emit owner_->OutSetAudioInputMutedSignal(mic_muted, false);
  }
}

void SessionBarLocalMedia::ToggleMicrophone() {
  emit owner_->OutSetAudioInputMutedSignal(!owner_->PanelBar()->MicButton()->Muted(), true);
}

void SessionBarLocalMedia::ToggleWebcam() {
  NativeSessionControlBar* panel_bar = owner_->PanelBar();
  emit owner_->OutSetWebcamMutedSignal(!panel_bar->CamButton()->Muted());
  const bool nowMuted = !panel_bar->CamButton()->Muted();
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  message["data"]["type"] = "webcam_state";
  message["data"]["data"]["session_id"] = NCGlobalData::Instance()->SessionId();
  message["data"]["data"]["webcam_state"] = nowMuted ? "muted" : "unmuted";
  // The camera request has already been emitted, so a failed statistic is only logged.
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "NCSessionBarWidget: webcam muted statistic failed.";
  }
}
