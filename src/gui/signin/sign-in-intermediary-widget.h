#pragma once

#include <QLabel>

#include <json/value.h>

#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/themed-widget.h"

// "One last step" after a sign-in that created the user's first account: the terms, and the
// opt-in to product and marketing e-mails, before the sign-in goes on.
class SignInIntermediaryWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SignInIntermediaryWidget(QWidget* parent = nullptr);
  ~SignInIntermediaryWidget() override;

  void Init(const QString& cookie, const QString& xsrf_token, const QString& email,
            const QString& password, bool user_authenticated);

  SwitchWidget* OptIn() const { return optIn_; }
  QLabel* Terms() const { return terms_; }
  PushButton* ContinueButton() const { return continue_; }

 signals:
  void SignInIntermediaryProceedSignal(const Json::Value& data = Json::Value());

 public slots:
  void Proceed();

 private slots:
  void ApplyTheme() override;

 private:
  QLabel* title_;
  SwitchWidget* optIn_;
  QLabel* terms_;
  PushButton* continue_;
  QString cookie_;
  QString xsrfToken_;
  QString email_;
  QString password_;
  bool userAuthenticated_ = false;
};
