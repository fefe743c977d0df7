/*
 * Asks for the address that is to receive a code, in one page that serves both sign-up and
 * password reset. Init chooses the texts and stores the purpose, and RequestEmailCodeProceed later
 * turns that purpose into the word sent along with the address. Init therefore has to run before
 * each use with the purpose that applies.
 */
#include "gui/signin/request-email-code-widget.h"

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"

RequestEmailCodeWidget::RequestEmailCodeWidget(QWidget* parent)
    : EmailPage("RequestEmailCodeWidget", parent) {
  VLOG(kLogVerbose) << "RequestEmailCodeWidget: create";
  title_->setText(tr("What is your email address?"));
  email_->setPlaceholderText(tr("Your email address"));
  Arrange();

  connect(continue_, &QPushButton::clicked, this,
          &RequestEmailCodeWidget::RequestEmailCodeProceed);
  connect(email_, &QLineEdit::returnPressed, this,
          &RequestEmailCodeWidget::RequestEmailCodeProceed);
  setProperty("current_state", "request_email_code");
  // The back link and the explanation get their text only in Init, so this call keeps them from
  // being blank before a caller has chosen a purpose.
  Init(0);
  ApplyTheme();
}

RequestEmailCodeWidget::~RequestEmailCodeWidget() {
  VLOG(kLogVerbose) << "RequestEmailCodeWidget: destroy";
}

void RequestEmailCodeWidget::Init(int purpose) {
  VLOG(kLogInfo) << "RequestEmailCodeWidget: initialization of request email code widget";
  purpose_ = purpose;
  email_->clear();
  // Only 1 means a password reset; any other value falls to the sign-up texts.
  // RequestEmailCodeProceed makes the same comparison, so the texts and the purpose sent agree.
  if (purpose == 1) {
    back_->SetText(tr("Remember your password?"), tr("Sign in"), true);
    explanation_->setText(
        tr("We'll send a code to reset your password, make sure you can check your emails."));
  } else {
    back_->SetText(tr("Already have an account?"), tr("Sign in"), true);
    explanation_->setText(
        tr("We need to verify your email address, make sure you can check your emails."));
  }
  if (!email_->hasFocus()) email_->setFocus();
}

void RequestEmailCodeWidget::RequestEmailCodeProceed() {
  const std::optional<QString> email = ReadEmail();
  if (!email) return;
  Json::Value data(Json::objectValue);
  data["state"] = "request_email_code";
  data["email"] = Utf8(*email);
  // After Init(1) this is "password_reset", after Init(0) "signup".
  data["purpose"] = purpose_ == 1 ? "password_reset" : "signup";
  emit RequestEmailCodeProceedSignal(data);
}
