/*
 * Asks for an e-mail address and hands it on in a signal; the request to the server is left to the
 * receiver. The constructor puts its texts on the parts inherited from EmailPage and ties both the
 * button and the Enter key to PasswordLostProceed.
 */
#include "gui/signin/password-lost-widget.h"

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"

PasswordLostWidget::PasswordLostWidget(QWidget* parent) : EmailPage("PasswordLostWidget", parent) {
  VLOG(kLogVerbose) << "PasswordLostWidget: create";
  back_->SetText(tr("Remember your password?"), tr("Sign in"), true);
  title_->setText(tr("What is your email address?"));
  explanation_->setText(
      tr("We'll send a link to reset your password, make sure you can check your emails."));
  email_->setPlaceholderText(tr("Your email address"));
  Arrange();

  connect(continue_, &QPushButton::clicked, this, &PasswordLostWidget::PasswordLostProceed);
  connect(email_, &QLineEdit::returnPressed, this, &PasswordLostWidget::PasswordLostProceed);
  setProperty("current_state", "password_lost");
  ApplyTheme();
}

PasswordLostWidget::~PasswordLostWidget() { VLOG(kLogVerbose) << "PasswordLostWidget: destroy"; }

// Empties the field, so an address typed on an earlier visit doesn't show up again.
void PasswordLostWidget::Init() {
  VLOG(kLogInfo) << "PasswordLostWidget: initialization of password lost widget";
  email_->clear();
}

void PasswordLostWidget::PasswordLostProceed() {
  const std::optional<QString> email = ReadEmail();
  // Without a usable address nothing is emitted and the field keeps its text.
  if (!email) return;
  Json::Value data(Json::objectValue);
  // The same name as the page's "current_state" property.
  data["state"] = "password_lost";
  data["email"] = Utf8(*email);
  emit PasswordLostProceedSignal(data);
}
