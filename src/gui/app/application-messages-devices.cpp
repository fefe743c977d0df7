// Messages of the Application pipe about sound and camera devices: the device lists, device
// errors, the microphone level, and the commands for the viewer's audio device module and
// webcam capturer.

#include "gui/app/application-ipc-server.h"

#include "gui/app/config-manager.h"
#include "common/foundation/message-fields.h"

namespace {

// Device id -> name from an array of {"guid","name"} objects; a later id replaces an earlier
// one and an element lacking either member is skipped. False (with the reason) for a member
// of the wrong type.
bool ReadDeviceMap(const Json::Value& devices, QMap<QString, QString>* map, std::string* problem) {
  for (const Json::Value& device : devices) {
    JsonFields fields(device);
    // Testing for presence first separates two cases: an element without one of the members is
    // skipped, while one that has both but with a wrong type fails the whole list.
    if (!fields.Has("guid") || !fields.Has("name")) continue;
    const std::string guid = fields.String("guid", kRequired);
    const std::string name = fields.String("name", kRequired);
    // Reading stops at the first bad element, but entries inserted before it stay in the map. A
    // caller that gets false has to discard the map.
    if (!fields.Ok()) {
      *problem = "a device's " + fields.Problem();
      return false;
    }
    // QMap keeps its keys sorted, so receivers see the devices ordered by id and not in the order
    // of the array.
    map->insert(FromUtf8(guid), FromUtf8(name));
  }
  return true;
}

}  // namespace

// Reads the whole message into locals, then updates ConfigManager, then emits. The two lists are
// required; the current ids are optional and are not compared with the lists, so an id that names
// no listed device is stored as it came.
bool ApplicationIPCServer::OnAudioDevices(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool alsaAdm = fields.Bool("alsa_adm", kRequired);
  const Json::Value& input = fields.Array("input", kRequired);
  const Json::Value& output = fields.Array("output", kRequired);
  const std::string outputId = fields.String("current_output_guid", kOptional);
  const std::string inputId = fields.String("current_input_guid", kOptional);
  if (!fields.Ok()) return Refuse("audio_devices", fields);
  QMap<QString, QString> inputMap;
  QMap<QString, QString> outputMap;
  std::string problem;
  // The input list is read first, and || skips the output list once the input has failed, so
  // problem describes the first bad element met.
  if (!ReadDeviceMap(input, &inputMap, &problem) || !ReadDeviceMap(output, &outputMap, &problem)) {
    return Refuse("audio_devices", problem);
  }
  // Nothing is stored for a refused message: the mirror changes only once all was read.
  ConfigManager* mirror = ConfigManager::Instance();
  // Both ids are written each time, so a message that leaves one out still overwrites the stored
  // one. Writing them before the emit means that a directly connected slot already finds the new
  // ids in ConfigManager.
  mirror->SetEffectiveOutputDeviceId(FromUtf8(outputId));
  mirror->SetEffectiveInputDeviceId(FromUtf8(inputId));
  emit AudioDevicesSignal(inputMap, outputMap, alsaAdm);
  return true;
}

// No member is read, so the parameter stays unnamed and this message can't be refused for its
// content.
bool ApplicationIPCServer::OnAudioInputDeviceError(const Json::Value&, PipeHandle) {
  emit AudioInputDeviceErrorSignal();
  return true;
}

bool ApplicationIPCServer::OnAudioOutputDeviceError(const Json::Value&, PipeHandle) {
  emit AudioOutputDeviceErrorSignal();
  return true;
}

bool ApplicationIPCServer::OnAudioResamplerInitError(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // The role is passed on as text without being compared with known names, so a receiver has to
  // handle one it doesn't expect.
  const std::string role = fields.String("role", kRequired);
  if (!fields.Ok()) return Refuse("audio_resampler_init_error", fields);
  emit AudioResamplerInitErrorSignal(FromUtf8(role));
  return true;
}

bool ApplicationIPCServer::OnInputVuMeter(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // A number only: a boolean, unlike elsewhere, is no level.
  if (fields.Has("value") && !message["value"].isNumeric()) {
    return Refuse("input_vu_meter", "member \"value\" is not a number");
  }
  // The level isn't clamped or checked against a range, so the receiver gets the number as it was
  // sent.
  const float value = fields.Float("value", kRequired);
  if (!fields.Ok()) return Refuse("input_vu_meter", fields);
  emit InputVuMeterSignal(value);
  return true;
}

bool ApplicationIPCServer::OnSetAudioInputMuted(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool muted = fields.Bool("muted", kRequired);
  const bool byUser = fields.Bool("by_user", kRequired);
  if (!fields.Ok()) return Refuse("gui_adm_set_audio_input_muted", fields);
  emit SetNCAudioInputMutedSignal(muted, byUser);
  return true;
}

// All three members are required, so a message without "need_to_restart" is refused instead of
// being taken as false.
bool ApplicationIPCServer::OnSetAudioInputDevice(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const QString guid = FromUtf8(fields.String("device_guid", kRequired));
  const QString name = FromUtf8(fields.String("device_name", kRequired));
  const bool restart = fields.Bool("need_to_restart", kRequired);
  if (!fields.Ok()) return Refuse("gui_adm_set_audio_input_device", fields);
  // The audio device module first, then the level meter.
  emit SetNCAudioInputDeviceSignal(guid, name, restart);
  // The meter gets the same device and restart flag as the module, which keeps the two on one
  // microphone. A change to the arguments of one emit belongs in the other too.
  emit SetVuMeterAudioInputDeviceSignal(guid, name, restart);
  return true;
}

// Takes the same members as the input handler but emits one signal, since the level meter is only
// told about input devices.
bool ApplicationIPCServer::OnSetAudioOutputDevice(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const QString guid = FromUtf8(fields.String("device_guid", kRequired));
  const QString name = FromUtf8(fields.String("device_name", kRequired));
  const bool restart = fields.Bool("need_to_restart", kRequired);
  if (!fields.Ok()) return Refuse("gui_adm_set_audio_output_device", fields);
  emit SetNCAudioOutputDeviceSignal(guid, name, restart);
  return true;
}

// The two flags are read and forwarded independently. No combination is rejected, so false for the
// first with true for the second goes through as sent.
bool ApplicationIPCServer::OnAdmStart(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool deviceChange = fields.Bool("from_device_change", kRequired);
  const bool inputDeviceChange = fields.Bool("from_input_device_change", kRequired);
  if (!fields.Ok()) return Refuse("gui_adm_start", fields);
  emit StartNCADMSignal(deviceChange, inputDeviceChange);
  return true;
}

bool ApplicationIPCServer::OnAdmStop(const Json::Value&, PipeHandle) {
  emit StopNCADMSignal();
  return true;
}

bool ApplicationIPCServer::OnWebcamCapturerSetMuted(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool muted = fields.Bool("muted", kRequired);
  const bool restart = fields.Bool("need_to_restart", kRequired);
  if (!fields.Ok()) return Refuse("gui_webcam_capturer_set_muted", fields);
  emit SetNCWebcamCapturerMutedSignal(muted, restart);
  return true;
}

bool ApplicationIPCServer::OnSetWebcamDevice(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // The webcam handlers that take a device or a path read it with Text and pass it on as
  // std::string, whereas the audio handlers convert theirs to QString. The slots' parameter types
  // have to match this.
  const std::string guid = fields.Text("device_guid", kRequired);
  const std::string name = fields.Text("device_name", kRequired);
  if (!fields.Ok()) return Refuse("nc_set_webcam_device", fields);
  emit SetNCWebcamDeviceSignal(guid, name);
  return true;
}

bool ApplicationIPCServer::OnSetWebcamBackground(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // The path is only required to be there and readable as text; whether it names an existing image
  // is not tested here.
  const std::string path = fields.Text("background_full_path", kRequired);
  if (!fields.Ok()) return Refuse("nc_set_webcam_background", fields);
  emit SetNCWebcamBackgroundSignal(path);
  return true;
}

// Needs only the device id, unlike the handler that sets the webcam device, which refuses a
// message without a name.
bool ApplicationIPCServer::OnPreviewWebcamCapture(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string guid = fields.Text("device_guid", kRequired);
  if (!fields.Ok()) return Refuse("nc_preview_webcam_capture", fields);
  emit SetNCPreviewWebcamCaptureSignal(guid);
  return true;
}

bool ApplicationIPCServer::OnWebcamCapturerStart(const Json::Value&, PipeHandle) {
  emit StartNCWebcamCapturerSignal();
  return true;
}

bool ApplicationIPCServer::OnWebcamCapturerStop(const Json::Value&, PipeHandle) {
  emit StopNCWebcamCapturerSignal();
  return true;
}

bool ApplicationIPCServer::OnWebcamMutedState(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const bool muted = fields.Bool("muted", kRequired);
  if (!fields.Ok()) return Refuse("webcam_muted_state", fields);
  emit WebcamMutedSignal(muted);
  return true;
}

bool ApplicationIPCServer::OnDeviceCheckResult(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // There is no Ok() test because the single member is optional: the signal goes out even when
  // "result" is absent, and the receiver has to cope with that.
  emit DeviceCheckResultSignal(fields.Value("result", kOptional));
  return true;
}
