#pragma once

#include <atomic>

#include <QMap>
#include <QString>

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"

class QCheckBox;
class QComboBox;
class QLabel;
class VuMeterWidget;

// The "Audio" section of "Audio && Video": the core's sound devices, the two voice treatments
// and the chosen microphone's level while the page is on screen. The device lists belong to the
// core: the page asks for them when shown and gets them back through the dialog.
class AudioConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit AudioConfigurationWidget(QWidget* parent = nullptr);
  ~AudioConfigurationWidget() override;

  void Init();
  void ConfigurationUpdated(const Json::Value& configuration);
  void AudioDevices(const QMap<QString, QString>& input_devices,
                    const QMap<QString, QString>& output_devices, bool alsa_adm);
  // Meters the device at once while the page is shown; while hidden it waits for the next show.
  void SetVuMeterAudioInputDevice(const QString& guid, const QString& name, bool need_restart);
  void StartInputMetering(const QString& guid, const QString& name);
  void StopInputMetering();

  VuMeterWidget* Meter() const { return meter_; }

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutGetAudioDevicesSignal();
  void OutAudioInputDeviceFallbackedToSameAsSystemSignal();
  void OutAudioOutputDeviceFallbackedToSameAsSystemSignal();
  void OutSaveInputAudioConfigurationSignal(const QString& guid, const QString& name);
  void OutSaveOutputAudioConfigurationSignal(const QString& guid, const QString& name);

 public slots:
  void UpdateVuMeter(float value);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private slots:
  // Saves what the sending control holds; with force_save nothing (no caller asks for it).
  void SaveConfiguration(bool force_save = false);

 private:
  void Save(QObject* control);
  // What one direction's list knows of its configured device.
  struct Direction {
    QComboBox* box = nullptr;
    QString configured;
    bool present = false;
    bool wasPresent = false;
  };
  void Rebuild(Direction& direction, const QMap<QString, QString>& devices, bool alsa_adm,
               bool present);
  static void SelectGuid(QComboBox* box, const QString& guid);

  QComboBox* output_;
  QComboBox* input_;
  QCheckBox* agc_;
  QCheckBox* dfn_;
  QLabel* hint_;
  VuMeterWidget* meter_;
  Direction inputs_;
  Direction outputs_;
  std::atomic<bool> firstList_{true};
};
