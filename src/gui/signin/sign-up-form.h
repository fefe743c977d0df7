#pragma once

#include <QLabel>

#include <json/value.h>

#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "gui/toolkit/themed-widget.h"

// What the two sign-up pages share: back link, title, e-mail, password and user-name fields,
// submit button, terms and opt-in switch, and the password and name checks.
class SignUpForm : public ThemedWidget {
  Q_OBJECT

 public:
  LargeLineEdit* EmailField() const { return email_; }
  LargeLineEdit* PasswordField() const { return password_; }
  LargeLineEdit* NameField() const { return name_; }
  PushButton* SubmitButton() const { return submit_; }
  QLabel* Terms() const { return terms_; }
  SwitchWidget* OptIn() const { return optIn_; }

 signals:
  void BackSignal();
  void SignUpProceedSignal(const Json::Value& data);

 public slots:
  virtual void SignUpProceed() = 0;

 protected:
  SignUpForm(const QString& title, const char* className, QWidget* parent);
  // Empties the password and name fields and shows the terms and switch (checked) when hosted.
  void Prepare(bool hosted);
  // The password check, then the name check; the first failure's warning, false.
  bool CheckPasswordAndName();
  // Sheets and the terms sentence; the derived ApplyTheme calls it.
  void ApplyFormTheme();

  LinkWidget* back_;
  QLabel* title_;
  LargeLineEdit* email_;
  LargeLineEdit* password_;
  LargeLineEdit* name_;
  PushButton* submit_;
  QLabel* terms_;
  SwitchWidget* optIn_;
  bool hosted_ = false;

 private:
  const char* className_;
};
