#pragma once

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"

class PushButton;
class QCheckBox;
class QLabel;
class QLineEdit;

// The account server's address and the program's own HTTP proxy; both apply at the next start,
// which the page's note says. "Check this device" asks for the device check.
class NetworkConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit NetworkConfigurationWidget(QWidget* parent = nullptr);
  ~NetworkConfigurationWidget() override;

  void Init();
  void ConfigurationUpdated(const Json::Value& configuration);

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutDeviceCheckSignal();

 protected slots:
  void ApplyTheme() override;

 private slots:
  void SaveConfiguration();
  void EnableProxyFields();

 private:
  QLineEdit* server_;
  QCheckBox* proxyEnabled_;
  QLineEdit* hostname_;
  QLineEdit* port_;
  QLineEdit* username_;
  QLineEdit* password_;
  QLabel* note_;
  PushButton* deviceCheck_;
};
