#pragma once

#include "gui/signin/sign-up-form.h"

// The one-step sign-up form, for servers without e-mail codes.
class SignUpWidget : public SignUpForm {
  Q_OBJECT

 public:
  explicit SignUpWidget(QWidget* parent = nullptr);
  ~SignUpWidget() override;

  void Init(bool hosted);
  // Kept for the page; nothing on it reads the address.
  void SetSignalingUrl(const QString& url);
  const QString& SignalingUrl() const { return signalingUrl_; }

 public slots:
  void Back();
  void SignUpProceed() override;

 private slots:
  void ApplyTheme() override;

 private:
  QString signalingUrl_;
};
