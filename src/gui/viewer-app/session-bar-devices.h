#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <json/value.h>

class NativeSessionControlBar;

// The devices picked in any viewer bar's microphone and camera menus: each pick goes to the core
// at once and into the saved configuration; the menus are filled as they open, the sound devices
// from the list the core sends back. Main thread only.
class SessionBarDevices {
 public:
  // `bars` is the session bar controller's list of every bar; it outlives this.
  explicit SessionBarDevices(const QList<NativeSessionControlBar*>& bars) : bars_(bars) {}

  void AudioDevices(const QMap<QString, QString>& input_audio_devices,
                    const QMap<QString, QString>& output_audio_devices, bool alsa_adm);
  void OnAudioDeviceSelected(const QString& section_id, const QString& guid, const QString& name);
  void OnVideoDeviceSelected(const QString& guid, const QString& name);
  void OnCamBackgroundSelected(const QString& path);
  void OnAudioProcessingToggled(const QString& option_id, bool enabled);
  void RefreshAudioProcessingOptions();
  void RequestAudioDevices();
  void RefreshVideoDevices();
  // Saves a pick into the configuration: merged into the mirror, the whole document sent.
  void SaveDeviceConfiguration(const Json::Value& partial);

 private:
  const QList<NativeSessionControlBar*>& bars_;
};
