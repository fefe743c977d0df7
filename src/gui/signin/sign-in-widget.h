#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include <json/value.h>

#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "gui/toolkit/themed-widget.h"

// The sign-in page: e-mail and password, the browser providers and single sign-on as far as the
// server offers them, and the ways to the sign-up and password-recovery flows.
class SignInWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SignInWidget(QWidget* parent = nullptr);
  ~SignInWidget() override;

  // Configures the page from the server's capabilities and shows the message of `status`.
  void Init(const QString& status, bool local_enabled, bool account_creation_is_enabled,
            bool ldap_enabled, bool saml_enabled, bool oidc_enabled, bool mail_is_enabled,
            bool is_saas);
  // The page is visible and both fields are empty.
  bool IsBlank() const;

  LargeLineEdit* EmailField() const { return email_; }
  LargeLineEdit* PasswordField() const { return password_; }
  const QLabel* Title() const { return title_; }
  const QWidget* Form() const { return form_; }
  const QWidget* SeparatorRow() const { return separatorRow_; }
  const LinkWidget* ForgotPasswordLink() const { return forgotPassword_; }
  const LinkWidget* SignUpLink() const { return signUp_; }
  const QGridLayout* ProviderGrid() const { return providers_; }

 signals:
  void SignInProceedSignal(const Json::Value& data = Json::Value());
  void SignUpSignal();
  void PasswordLostSignal();
  void SignInWithSaasSSOSignal(bool is_sign_in, bool receive_product_info);
  void OutSaveConfigurationSignal(const Json::Value& configuration);

 public slots:
  void SignInProceed();
  void SignUp();
  void PasswordLost();
  void SignInWithSlack();
  void SignInWithGitHub();
  void SignInWithGoogle();
  void SignInWithSaasSSO();

 private slots:
  void ApplyTheme() override;

 private:
  void ArrangeProviders();
  // Puts the status box above the fields, which stay in sight behind it.
  void PlaceMessageBoxAboveForm();

  QLabel* title_;
  LargeLineEdit* email_;
  LargeLineEdit* password_;
  LinkWidget* forgotPassword_;
  PushButton* signIn_;
  QWidget* form_;
  QWidget* separatorRow_;
  QFrame* lineLeft_;
  QFrame* lineRight_;
  QLabel* or_;
  QGridLayout* providers_;
  PushButton* sso_;
  PushButton* slack_;
  PushButton* github_;
  PushButton* google_;
  LinkWidget* signUp_;
  bool localEnabled_ = true;
  bool isSaas_ = false;
  bool accountCreationIsEnabled_ = false;
  bool ldapEnabled_ = false;
  bool samlEnabled_ = false;
  bool oidcEnabled_ = false;
  // The address the last attempt read (trimmed, in lower case once valid). Its password is not
  // kept: nothing reads it again.
  QString lastEmail_;
  // The address of a refused attempt, shown again until the next attempt.
  QString refusedEmail_;
  QMessageBox* messageBox_;
};
