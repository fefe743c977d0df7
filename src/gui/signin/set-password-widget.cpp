/*
 * Takes a new password twice and emits it together with the ticket given to Init. Init prepares
 * the page for one address and one ticket, and SetPasswordProceed checks the input and either
 * stops at a message box or emits the signal. The ticket stays in the page between the two calls
 * and is never shown.
 */
#include "gui/signin/set-password-widget.h"

#include "common/foundation/log-message.h"
#include "gui/app/account-field-patterns.h"
#include "gui/signin/page-helpers.h"

SetPasswordWidget::SetPasswordWidget(QWidget* parent) : EmailPage("SetPasswordWidget", parent) {
  VLOG(kLogVerbose) << "SetPasswordWidget: create";
  back_->SetText(tr("Remember your password?"), tr("Sign in"), true);
  // The address is there to be read only. Without a focus policy it is skipped by Tab and by
  // clicks, so typing starts in the password field.
  email_->setReadOnly(true);
  email_->setFocusPolicy(Qt::NoFocus);
  password_ = new LargeLineEdit;
  password_->setPlaceholderText(tr("New password"));
  password_->setEchoMode(QLineEdit::Password);
  confirmation_ = new LargeLineEdit;
  confirmation_->setPlaceholderText(tr("Confirm your new password"));
  confirmation_->setEchoMode(QLineEdit::Password);
  Arrange({{password_, 12}, {confirmation_, 24}});

  connect(continue_, &QPushButton::clicked, this, &SetPasswordWidget::SetPasswordProceed);
  connect(password_, &QLineEdit::returnPressed, this, &SetPasswordWidget::SetPasswordProceed);
  connect(confirmation_, &QLineEdit::returnPressed, this,
          &SetPasswordWidget::SetPasswordProceed);
  setProperty("current_state", "set_password");
  // Supplies the title and explanation, which only Init writes, until a real address and ticket
  // arrive.
  Init(QString(), QString(), true);
  ApplyTheme();
}

SetPasswordWidget::~SetPasswordWidget() { VLOG(kLogVerbose) << "SetPasswordWidget: destroy"; }

// `hasPassword` changes nothing but the wording: "Reset your password" when the account has one,
// "Set a password" when it doesn't. Both password fields are emptied, so nothing typed for an
// earlier address is left.
void SetPasswordWidget::Init(const QString& email, const QString& ticket, bool hasPassword) {
  VLOG(kLogInfo) << "SetPasswordWidget: initialization of set password widget";
  ticket_ = ticket;
  email_->setText(email);
  password_->clear();
  confirmation_->clear();
  if (hasPassword) {
    title_->setText(tr("Reset your password"));
    explanation_->setText(tr("Choose a new password for your Velnor account."));
  } else {
    title_->setText(tr("Set a password"));
    explanation_->setText(tr("Choose a password so you can also sign in with your email address."));
  }
  if (!password_->hasFocus()) password_->setFocus(Qt::OtherFocusReason);
}

void SetPasswordWidget::SetPasswordProceed() {
  // Taken exactly as typed: unlike an e-mail address it isn't trimmed, so spaces at the ends
  // count.
  const QString password = password_->text();
  // The pattern is checked before the comparison, so two equal but unacceptable entries get the
  // message about the guidelines. Both fields keep their text here.
  if (!MatchesPassword(password)) {
    ShowPageMessage(this, QMessageBox::Warning, tr("Invalid password"),
                    tr("Password guidelines: \n - alphanumerical characters or symbols \n - "
                       "between 6 and 64 characters long."));
    return;
  }
  if (confirmation_->text() != password) {
    ShowPageMessage(this, QMessageBox::Warning, tr("Passwords do not match"),
                    tr("Please enter the same password twice."));
    // Only the second entry is dropped, and the cursor goes there; the first one has passed the
    // pattern and stays.
    confirmation_->clear();
    confirmation_->setFocus();
    return;
  }
  Json::Value data(Json::objectValue);
  data["state"] = "set_password";
  // The address isn't part of the data; the ticket is what links the password to an account.
  data["ticket"] = Utf8(ticket_);
  data["password"] = Utf8(password);
  emit SetPasswordProceedSignal(data);
}
