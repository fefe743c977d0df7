#pragma once

#include <json/value.h>

#include "gui/signin/email-page.h"

// Asks for the address to which the server mails a code, for a sign-up (0) or a password
// reset (1).
class RequestEmailCodeWidget : public EmailPage {
  Q_OBJECT

 public:
  explicit RequestEmailCodeWidget(QWidget* parent = nullptr);
  ~RequestEmailCodeWidget() override;

  void Init(int purpose);

 signals:
  void RequestEmailCodeProceedSignal(const Json::Value& data);

 public slots:
  void RequestEmailCodeProceed();

 private:
  int purpose_ = 0;
};
