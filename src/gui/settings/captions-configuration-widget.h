#pragma once

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"

class PushButton;
class QComboBox;
class QLabel;

// The "Captions" tab: the recognition's quality, the language of the user's voice, and the
// folder of saved transcripts.
class CaptionsConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit CaptionsConfigurationWidget(QWidget* parent = nullptr);

  void ConfigurationUpdated(const Json::Value& configuration);

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void SaveConfiguration();

 private:
  void OpenTranscriptsFolder();

  QComboBox* quality_;
  QLabel* qualityNote_;
  QComboBox* language_;
  PushButton* openFolder_;
};
