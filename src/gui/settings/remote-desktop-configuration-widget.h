#pragma once

#include <optional>

#include <QString>

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"

class ConfigurationPasswordDialog;
class PushButton;
class QGridLayout;
class QLabel;
class QSpacerItem;

// The "Remote Desktop" section: sets or unsets the user and admin passwords of this computer.
// The page never sees a stored password: the password dialog collects a new one, the page
// relays it, and velnor-core's verdict comes back as a change record that the page hands to the
// still-open dialog.
class RemoteDesktopConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit RemoteDesktopConfigurationWidget(QWidget* parent = nullptr);
  ~RemoteDesktopConfigurationWidget() override;

  void Init();
  void ConfigurationUpdated(const Json::Value& configuration);
  // Shows or hides every control; hidden, the page takes no room.
  void SetRemoteDesktopEnabled(const bool& enabled);

  ConfigurationPasswordDialog* PasswordDialogWidget() const { return dialog_; }
  // The description's text for the server URL `url`: HTML-escaped, a link (in the scheme's
  // accent) only for http(s).
  static QString LongDescription(const QString& url);

 signals:
  void OutChangePasswordSignal(const QString& password, const QString& password_verification);
  void OutChangePasswordAdminSignal(const QString& password_admin,
                                    const QString& password_admin_verification);
  void OutUnsetPasswordSignal();
  void OutUnsetAdminPasswordSignal();

 public slots:
  void PasswordDialog();
  void PasswordAdminDialog();

 protected slots:
  void ApplyTheme() override;

 private:
  QLabel* passwordLabel_;
  PushButton* setPassword_;
  PushButton* unsetPassword_;
  QLabel* adminLabel_;
  PushButton* setAdminPassword_;
  PushButton* unsetAdminPassword_;
  QLabel* description_;
  std::optional<QString> serverUrl_;  // once the core has named it
  QSpacerItem* spacer_;
  ConfigurationPasswordDialog* dialog_;
  QGridLayout* grid_;
};
