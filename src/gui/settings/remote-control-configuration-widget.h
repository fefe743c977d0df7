#pragma once

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"

class QCheckBox;
class QComboBox;
class QLabel;

// What participants may do here by default: the interaction mode a session starts in, the
// privileges of a joining user, when a user's name follows their cursor, the shared clipboard.
class RemoteControlConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit RemoteControlConfigurationWidget(QWidget* parent = nullptr);
  ~RemoteControlConfigurationWidget() override;

  void Init();
  void ConfigurationUpdated(const Json::Value& configuration);

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void SaveConfiguration();

 private:
  QLabel* interactionModeLabel_;
  QComboBox* interactionMode_;
  QLabel* interactionModeDescription_;
  QLabel* privilegesLabel_;
  QComboBox* privileges_;
  QLabel* privilegesDescription_;
  QLabel* cursorNamesLabel_;
  QComboBox* cursorNames_;
  QLabel* clipboardLabel_;
  QCheckBox* clipboard_;
  QLabel* clipboardDescription_;
};
