#pragma once

#include <QString>

#include <json/value.h>

#include "gui/signin/email-page.h"

// A new password, typed twice, for an address proven with a password-reset code (shown, not
// editable).
class SetPasswordWidget : public EmailPage {
  Q_OBJECT

 public:
  explicit SetPasswordWidget(QWidget* parent = nullptr);
  ~SetPasswordWidget() override;

  void Init(const QString& email, const QString& ticket, bool hasPassword);

  LargeLineEdit* PasswordField() const { return password_; }
  LargeLineEdit* ConfirmationField() const { return confirmation_; }

 signals:
  void SetPasswordProceedSignal(const Json::Value& data);

 public slots:
  void SetPasswordProceed();

 private:
  LargeLineEdit* password_;
  LargeLineEdit* confirmation_;
  QString ticket_;
};
