#pragma once

#include <json/value.h>

#include "gui/signin/email-page.h"

// Asks for the address to which the server mails a password-reset link (servers without e-mail
// codes).
class PasswordLostWidget : public EmailPage {
  Q_OBJECT

 public:
  explicit PasswordLostWidget(QWidget* parent = nullptr);
  ~PasswordLostWidget() override;

  void Init();

 signals:
  void PasswordLostProceedSignal(const Json::Value& data);

 public slots:
  void PasswordLostProceed();
};
