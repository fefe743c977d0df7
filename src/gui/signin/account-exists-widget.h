#pragma once

#include <QLabel>
#include <QStringList>

#include <json/value.h>

#include "gui/signin/headed-page.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/push-button.h"

// "You already have an account": a sign-up code was verified for an address that has an
// account; offers the ways that account signs in and setting or resetting its password.
class AccountExistsWidget : public HeadedPage {
  Q_OBJECT

 public:
  explicit AccountExistsWidget(QWidget* parent = nullptr);
  ~AccountExistsWidget() override;

  void Init(const QString& email, const QString& ticket, const QStringList& account_types,
            bool is_saas);

  const QLabel* Text() const { return explanation_; }
  const QWidget* ProviderRow() const { return providerRow_; }
  const QWidget* Separator() const { return separator_; }
  PushButton* PasswordButton() const { return password_; }
  PushButton* Provider(const QString& text) const;

 signals:
  void SetPasswordSignal(const Json::Value& data = Json::Value());
  void SignInWithSaasSSOSignal(bool is_sign_in, bool receive_product_info);

 public slots:
  void SignInWithSlack();
  void SignInWithGitHub();
  void SignInWithGoogle();
  void SignInWithSaasSSO();
  void SetPassword();

 private slots:
  void ApplyTheme() override;

 private:
  QWidget* providerRow_;
  PushButton* slack_;
  PushButton* github_;
  PushButton* google_;
  PushButton* sso_;
  SeparatorWidget* separator_;
  PushButton* password_;
  QString email_;
  QString ticket_;
  bool hasLocal_ = true;
  bool isSaas_ = false;
};
