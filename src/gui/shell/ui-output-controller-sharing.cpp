// What the local user shares, and the microphone, speakers and camera.

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "common/foundation/json-checked.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/capture/sharing-model.h"

namespace {

// The three device commands differ only in their type, so the layout is kept in one place. Both
// strings sit at the top level of the message, not under "data":
// {"device_guid":"a1","device_name":"Desk mic"} joins whatever Command(type) has already put
// there.
Json::Value DeviceCommand(const char* type, const QString& device_guid,
                          const QString& device_name) {
  Json::Value message = UiOutputController::Command(type);
  message["device_guid"] = device_guid.toStdString();
  message["device_name"] = device_name.toStdString();
  return message;
}

}  // namespace

// Keeps just the pointer. It has to be set before ConnectAllSignals runs, because that is where
// the manager's state signal is connected; a manager set afterwards would get the requests below,
// but its reports would not reach CurrentSharingStateForSpectatorModeOnly.
void UiOutputController::SetSharedResourceManager(SharedResourceManager* manager) {
  sharedResourceManager_ = manager;
}

// The sharing model queues each request for its worker and returns at once; it reports the
// outcome (and any failure) to the core and the widgets itself.

void UiOutputController::GetCurrentSharingState() {
  VLOG(kLogInfo) << "UiOutputController: sending to shared resource state request";
  // Without a manager the request ends here with nothing but its log line, and the caller gets no
  // sign of it. The same holds for the other requests handed to the sharing model.
  if (sharedResourceManager_) sharedResourceManager_->GetCurrentStateAndSendToGui();
}

void UiOutputController::GetAllSharingInformation() {
  VLOG(kLogInfo) << "UiOutputController: sending to shared resource all information request";
  if (sharedResourceManager_) sharedResourceManager_->GetAllSharingInformationAndSendToGui();
}

// The index is passed on as it came, with no range check here, and the request goes to the sharing
// model instead of the core.
void UiOutputController::ChangeSharedScreenIndex(int screen_index) {
  VLOG(kLogInfo) << "UiOutputController: sending to shared resource screen index";
  if (sharedResourceManager_) sharedResourceManager_->ChangeSharedScreen(screen_index, false);
}

// Screen and rectangle travel in one call, so the model cannot pair a new area with a previous
// screen.
void UiOutputController::ChangeSharedScreenArea(int screen_index, const QRect& screen_area_rect) {
  VLOG(kLogInfo) << "UiOutputController: sending to shared resource screen area";
  if (sharedResourceManager_) {
    sharedResourceManager_->ChangeSharedScreenArea(screen_index, screen_area_rect, false);
  }
}

// The window index is a 64-bit qlonglong, where a screen index is an int. Keep the width when
// changing the signals connected to this slot, or large values would be cut.
void UiOutputController::ChangeSharedWindowIndex(qlonglong window_index) {
  VLOG(kLogInfo) << "UiOutputController: sending to shared resource window index";
  if (sharedResourceManager_) sharedResourceManager_->ChangeSharedWindow(window_index, false);
}

void UiOutputController::SwitchToShareNothingMode() {
  VLOG(kLogInfo) << "UiOutputController: sending to shared resource share nothing mode";
  if (sharedResourceManager_) sharedResourceManager_->ShareNothing();
}

// The sharing requests above go to the sharing model, but this one informs the core. The mode is
// sent as the text GrabModeName gives, so renaming a mode there changes what the core receives.
void UiOutputController::GrabberModeChanged(GrabMode grab_mode) {
  VLOG(kLogInfo) << "UiOutputController: sending to core resource grabber mode changed";
  SendField("grabber_mode_changed", "mode", GrabModeName(grab_mode),
            "grabber mode changed: failed.");
}

// Reduces a whole sharing state to one flag for the core. It is connected to the sharing model's
// CurrentSharingStateSignal through a queued connection, so it runs later, from the event loop of
// this object's thread.
void UiOutputController::CurrentSharingStateForSpectatorModeOnly(const Json::Value& data) {
  JsonFields fields(data);
  JsonFields grabInfo(fields.Object("grab_info", JsonPresence::kOptional));
  const std::string mode = grabInfo.String("grab_mode", JsonPresence::kOptional);
  // Two readers, two checks: fields covers "grab_info" itself, grabInfo covers "grab_mode" within
  // it. If either fails, no flag is sent at all, so a malformed state is not mistaken for one that
  // shares a picture.
  if (!fields.Ok() || !grabInfo.Ok()) {
    VLOG(kLogWarning) << "UiOutputController: sharing state refused: "
                      << (fields.Ok() ? grabInfo.Problem() : fields.Problem());
    return;
  }
  // An exact, case-sensitive match: {"grab_info":{"grab_mode":"None"}} sends true, while "none" or
  // the name of another mode sends false.
  SendField("audio_only", "is_audio_only", mode == "None",
            "Current sharing state for spectator mode only: failed.");
}

// Only asks. CoreReply::kNone means the device list does not come back through this call; the
// muted requests below work the same way.
void UiOutputController::GetAudioDevices() {
  VLOG(kLogInfo) << "UiOutputController: sending to core audio devices request";
  SendToCore(Command("get_audio_devices"), CoreReply::kNone, "Get audio devices: failed.");
}

void UiOutputController::GetAudioInputMuted() {
  VLOG(kLogInfo) << "UiOutputController: sending to core audio input muted request";
  SendToCore(Command("get_audio_input_muted"), CoreReply::kNone, "Get audio input muted: failed.");
}

void UiOutputController::GetWebcamMuted() {
  VLOG(kLogInfo) << "UiOutputController: sending to core webcam muted request";
  SendToCore(Command("get_webcam_muted"), CoreReply::kNone, "Get webcam muted: failed.");
}

// SaveAudioInputMuted(true, false) stores {"audio":{"audio_input_muted":true}} and then sends
// "muted":true with "by_user":false. Who made the change is told to the core only; the stored
// record does not hold it.
void UiOutputController::SaveAudioInputMuted(bool audio_input_muted, bool by_user) {
  VLOG(kLogInfo) << "UiOutputController: sending to core audio input muted "
                 << Flag(audio_input_muted);
  // The choice is kept in the configuration, and the core is told in any case.
  Json::Value change(Json::objectValue);
  change["audio"]["audio_input_muted"] = audio_input_muted;
  // The result is not looked at, so the message below goes out even when saving fails.
  SaveConfig(change, false);
  Json::Value message = Command("set_audio_input_muted");
  message["muted"] = audio_input_muted;
  message["by_user"] = by_user;
  SendToCore(message, CoreReply::kNone, "Send mute audio: failed.");
}

// Unlike the microphone's state, this one is not written to the configuration here; the core's
// message is all there is.
void UiOutputController::SaveWebcamMuted(bool muted) {
  VLOG(kLogInfo) << "UiOutputController: sending to core webcam muted " << Flag(muted);
  SendField("set_webcam_muted", "muted", muted, "Send mute audio: failed.");
}

// Both the identifier and the display name are sent. Neither is logged, nor checked against the
// existing devices.
void UiOutputController::SaveInputAudioConfiguration(const QString& device_guid,
                                                     const QString& device_name) {
  VLOG(kLogInfo) << "UiOutputController: sending to core save input audio configuration";
  SendToCore(DeviceCommand("set_audio_input_device", device_guid, device_name), CoreReply::kNone,
             "Save input audio configuration: failed.");
}

void UiOutputController::SaveOutputAudioConfiguration(const QString& device_guid,
                                                      const QString& device_name) {
  VLOG(kLogInfo) << "UiOutputController: sending to core save output audio configuration";
  SendToCore(DeviceCommand("set_audio_output_device", device_guid, device_name), CoreReply::kNone,
             "Save output audio configuration: failed.");
}

void UiOutputController::SaveWebcamConfiguration(const QString& device_guid,
                                                 const QString& device_name) {
  VLOG(kLogInfo) << "UiOutputController: sending to core save webcam configuration";
  SendToCore(DeviceCommand("set_webcam_device", device_guid, device_name), CoreReply::kNone,
             "Save webcam configuration: failed.");
}

// Sends the path alone; the picture is not opened here, so a missing file goes unnoticed at this
// point. The device is set separately by SaveWebcamConfiguration.
void UiOutputController::SaveWebcamBackgroundConfiguration(const QString& background_full_path) {
  VLOG(kLogInfo) << "UiOutputController: sending to core save webcam background configuration";
  SendField("set_webcam_background", "background_full_path", Utf8(background_full_path),
            "Save webcam background configuration: failed.");
}

// A bare command with no members, sent when the main window asks for it.
void UiOutputController::InitVideoConfig() {
  SendToCore(Command("init_video_config"), CoreReply::kNone, "Init video config: failed.");
}
