#pragma once

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"

class QCheckBox;
class QComboBox;
class QLabel;

// The logging severity and whether crash reports are sent; the middle section of "Advanced".
class AdvancedConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit AdvancedConfigurationWidget(QWidget* parent = nullptr);
  ~AdvancedConfigurationWidget() override;

  void Init();
  void ConfigurationUpdated(const Json::Value& configuration);
  // The crash-report row and its notice are shown only where reports can be sent.
  void SetSentryCanBeEnabled(bool can_enable);

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void SaveConfiguration();

 private:
  QLabel* severityLabel_;
  QComboBox* severity_;
  QLabel* sentryLabel_;
  QCheckBox* sentry_;
  QLabel* restartNotice_;
};
