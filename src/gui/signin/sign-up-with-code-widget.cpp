/*
 * Finishes a sign-up whose e-mail address is already confirmed. Init puts the address on show and
 * keeps the ticket, and SignUpProceed sends the ticket with the password, the name and the opt-in
 * choice under the state "signup_with_code". The address itself is not part of the request.
 */
#include "gui/signin/sign-up-with-code-widget.h"

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"

SignUpWithCodeWidget::SignUpWithCodeWidget(QWidget* parent)
    : SignUpForm(tr("Finish creating your account"), "SignUpWithCodeWidget", parent) {
  VLOG(kLogVerbose) << "SignUpWithCodeWidget: create";
  // Read-only stops edits, and the missing focus policy keeps both Tab and clicks from landing on
  // a field that takes no input.
  email_->setReadOnly(true);
  email_->setFocusPolicy(Qt::NoFocus);
  email_->setPlaceholderText(QString());
  connect(name_, &QLineEdit::returnPressed, this, &SignUpWithCodeWidget::SignUpProceed);
  connect(password_, &QLineEdit::returnPressed, this, &SignUpWithCodeWidget::SignUpProceed);
  setProperty("current_state", "signup_with_code");
  ApplyTheme();
}

SignUpWithCodeWidget::~SignUpWithCodeWidget() {
  VLOG(kLogVerbose) << "SignUpWithCodeWidget: destroy";
}

void SignUpWithCodeWidget::ApplyTheme() { ApplyFormTheme(); }

void SignUpWithCodeWidget::Init(bool hosted, const QString& email, const QString& ticket) {
  VLOG(kLogInfo) << "SignUpWithCodeWidget: initialization of signup";
  email_->setText(email);
  ticket_ = ticket;
  Prepare(hosted);
  // The address cannot be changed here, so typing starts at the name, the first field the user has
  // to fill.
  if (!name_->hasFocus()) name_->setFocus(Qt::OtherFocusReason);
}

void SignUpWithCodeWidget::SignUpProceed() {
  if (!CheckPasswordAndName()) return;
  Json::Value data(Json::objectValue);
  data["state"] = "signup_with_code";
  data["ticket"] = Utf8(ticket_);
  data["password"] = Utf8(password_->text());
  data["name"] = Utf8(name_->text());
  data["receive_product_info"] = optIn_->IsChecked();
  emit SignUpProceedSignal(data);
}
