#pragma once

#include <QLabel>

#include <json/value.h>

#include "gui/signin/headed-page.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/text-fields.h"

// Takes the six-digit code the server mailed; a complete code leaves at once.
class VerifyEmailWidget : public HeadedPage {
  Q_OBJECT

 public:
  explicit VerifyEmailWidget(QWidget* parent = nullptr);
  ~VerifyEmailWidget() override;

  void Init(const QString& email, const QString& purpose);
  // Why the last code was refused: six empty fields in the error style, the message below.
  void ShowError(const QString& message);
  // Entry disabled and the spinner row shown while a code is checked.
  void SetBusy(bool busy);

  ConfirmationCodeInput* CodeInput() const { return code_; }
  const QLabel* Error() const { return error_; }
  const QLabel* Busy() const { return busy_; }

 signals:
  void VerifyEmailProceedSignal(const Json::Value& data);

 public slots:
  void VerifyEmailProceed(const QString& code);

 private slots:
  void ApplyTheme() override;

 private:
  ConfirmationCodeInput* code_;
  QLabel* error_;
  SpinnerWidget* spinner_;
  QLabel* busy_;
  QLabel* note_;
  QString email_;
  QString purpose_;
};
