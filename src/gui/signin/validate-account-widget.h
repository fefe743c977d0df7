#pragma once

#include <QLabel>
#include <QTimer>

#include <json/value.h>

#include "gui/signin/headed-page.h"
#include "gui/toolkit/push-button.h"

// Waits for a new account's address to be validated: asks the account API every poll period
// while visible, on request, and can have the validation e-mail sent again.
class ValidateAccountWidget : public HeadedPage {
  Q_OBJECT

 public:
  explicit ValidateAccountWidget(QWidget* parent = nullptr);
  ~ValidateAccountWidget() override;

  void Init(const QString& email);
  void StopTimer();
  void ShowNotValidatedYet();
  void ShowValidationEmailSent();

  LinkWidget* ResendLink() const { return resend_; }
  PushButton* ValidatedButton() const { return validated_; }
  bool IsPolling() const { return timer_->isActive(); }

 signals:
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);

 public slots:
  void SendAccountValidationEmailProceed();
  void ValidateAccountProceed();
  void ValidateAccountProceedManually();

 private slots:
  void ApplyTheme() override;

 private:
  LinkWidget* resend_;
  PushButton* validated_;
  QTimer* timer_;
  QString email_;
};
