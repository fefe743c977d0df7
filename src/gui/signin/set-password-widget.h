#pragma once

#include <QLabel>

#include <json/value.h>

#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "gui/toolkit/themed-widget.h"

// A new password, typed twice, for an address proven with a password-reset code.
class SetPasswordWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SetPasswordWidget(QWidget* parent = nullptr);
  ~SetPasswordWidget() override;

  void Init(const QString& email, const QString& ticket, bool hasPassword);

  const QLabel* Title() const { return title_; }
  const QLabel* Explanation() const { return explanation_; }
  LargeLineEdit* EmailField() const { return email_; }
  LargeLineEdit* PasswordField() const { return password_; }
  LargeLineEdit* ConfirmationField() const { return confirmation_; }

 signals:
  void BackSignal();
  void SetPasswordProceedSignal(const Json::Value& data);

 public slots:
  void SetPasswordProceed();

 private slots:
  void ApplyTheme() override;

 private:
  LinkWidget* back_;
  QLabel* title_;
  QLabel* explanation_;
  LargeLineEdit* email_;
  LargeLineEdit* password_;
  LargeLineEdit* confirmation_;
  PushButton* continue_;
  QString ticket_;
};
