#pragma once

#include "gui/signin/sign-up-form.h"

// The sign-up form after the address was confirmed with an e-mail code: the address is fixed and
// the code's ticket goes instead of it.
class SignUpWithCodeWidget : public SignUpForm {
  Q_OBJECT

 public:
  explicit SignUpWithCodeWidget(QWidget* parent = nullptr);
  ~SignUpWithCodeWidget() override;

  void Init(bool hosted, const QString& email, const QString& ticket);

 public slots:
  void SignUpProceed() override;

 private slots:
  void ApplyTheme() override;

 private:
  QString ticket_;
};
