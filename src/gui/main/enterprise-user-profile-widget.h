#pragma once

#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class AvatarWidget;
class ElidedLabel;
class EnterpriseProfileNameWidget;
class EnterpriseProfilePasswordWidget;
class PushButton;
class QLabel;
class QStackedWidget;

// The user view of the profile page: the avatar, the name and e-mail rows, and the two forms
// that change them. It builds the account requests; the page routes the answers to it.
class EnterpriseUserProfileWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit EnterpriseUserProfileWidget(QWidget* parent = nullptr);
  ~EnterpriseUserProfileWidget() override;

  // The information view, each time the page opens.
  void Init();
  // "username" and "email" of the server's user data; a missing one empties its row.
  void SetUserData(const Json::Value& data);
  void SetName(const QString& name);
  void SetEmail(const QString& email);
  void ShowPasswordChanged();
  void ShowPasswordChangeFailed(bool blacklisted);

  QString Name() const { return name_; }
  QString Email() const { return email_; }
  QStackedWidget* Views() const { return views_; }
  QWidget* InformationView() const { return information_; }
  EnterpriseProfileNameWidget* NameForm() const { return nameForm_; }
  EnterpriseProfilePasswordWidget* PasswordForm() const { return passwordForm_; }
  AvatarWidget* Avatar() const { return avatar_; }
  ElidedLabel* NameRow() const { return nameValue_; }
  ElidedLabel* EmailRow() const { return emailValue_; }
  PushButton* ChangeNameButton() const { return changeName_; }
  PushButton* ChangePasswordButton() const { return changePassword_; }

 signals:
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);

 public slots:
  void ChangeProfileNameDialog();
  void ChangeProfilePasswordDialog();
  void ChangeProfileName(const QString& new_name);
  void ChangeProfilePassword(const QString& current_password, const QString& new_password);
  void Cancel();
  void OpenGravatarWebsite();

 protected slots:
  void ApplyTheme() override;

 private:
  QWidget* BuildInformationView();
  void RefreshAvatar();

  QString email_;
  QString name_;
  AvatarWidget* avatar_ = nullptr;
  QLabel* nameTitle_ = nullptr;
  ElidedLabel* nameValue_ = nullptr;
  QLabel* emailTitle_ = nullptr;
  ElidedLabel* emailValue_ = nullptr;
  PushButton* changePassword_ = nullptr;
  PushButton* changeName_ = nullptr;
  EnterpriseProfileNameWidget* nameForm_ = nullptr;
  EnterpriseProfilePasswordWidget* passwordForm_ = nullptr;
  QWidget* information_ = nullptr;
  QStackedWidget* views_ = nullptr;
};
