#pragma once

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

// The "Screen sharing" tab: the border around the shared area, the codec, full resolution, the
// frame rate, what other participants' AI apps may use, and what a call from Slack or MSTeams
// shares.
class ScreenSharingConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit ScreenSharingConfigurationWidget(QWidget* parent = nullptr);
  ~ScreenSharingConfigurationWidget() override;

  void Init();
  void ConfigurationUpdated(const Json::Value& configuration);

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void SaveConfiguration();
  void ScreenSharingAutomaticFramerateClicked();
  void ConstantFramerateChanged();

 private:
  // The constructor's steps, in order.
  void NameControls();
  void FillControls();
  void LayOut();
  void ConnectControls();
  void ShowFramerate(Json::UInt64 framerate);

  QCheckBox* borderScreen_;
  QCheckBox* borderWindow_;
  QCheckBox* borderPortion_;
  QComboBox* codec_;
  QLabel* codecHint_;
  QLabel* fullResolutionLabel_;
  QCheckBox* fullResolution_;
  QLabel* fullResolutionDescription_;
  QLabel* aiLabel_;
  QCheckBox* aiScreenAccess_;
  QCheckBox* aiCards_;
  QCheckBox* aiCaptions_;
  QLabel* aiDescription_;
  QLabel* framerateLabel_;
  QCheckBox* automaticFramerate_;
  QSlider* framerateSlider_;
  QLineEdit* framerateField_;
  QComboBox* slack_;
  QComboBox* msteams_;
};
