#pragma once

#include <QLabel>

#include <json/value.h>

#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "gui/toolkit/themed-widget.h"

// Asks for the address to which the server mails a password-reset link (servers without e-mail
// codes).
class PasswordLostWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit PasswordLostWidget(QWidget* parent = nullptr);
  ~PasswordLostWidget() override;

  void Init();

  LargeLineEdit* EmailField() const { return email_; }

 signals:
  void BackSignal();
  void PasswordLostProceedSignal(const Json::Value& data);

 public slots:
  void PasswordLostProceed();

 private slots:
  void ApplyTheme() override;

 private:
  LinkWidget* back_;
  QLabel* title_;
  QLabel* explanation_;
  LargeLineEdit* email_;
  PushButton* continue_;
};
