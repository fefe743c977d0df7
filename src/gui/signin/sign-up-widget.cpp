/*
 * Runs the one-step sign-up: Init empties the form, and SignUpProceed turns it into a JSON request
 * with the state "signup". The shared base class owns the fields and the password and name checks,
 * so only the e-mail address is read here.
 */
#include "gui/signin/sign-up-widget.h"

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"

SignUpWidget::SignUpWidget(QWidget* parent) : SignUpForm(tr("Sign up"), "SignUpWidget", parent) {
  VLOG(kLogVerbose) << "SignUpWidget: create";
  setProperty("current_state", "signup");
  ApplyTheme();
}

SignUpWidget::~SignUpWidget() { VLOG(kLogVerbose) << "SignUpWidget: destroy"; }

void SignUpWidget::ApplyTheme() { ApplyFormTheme(); }

void SignUpWidget::Init(bool hosted) {
  VLOG(kLogInfo) << "SignUpWidget: initialization of signup";
  email_->clear();
  Prepare(hosted);
  if (!email_->hasFocus()) email_->setFocus(Qt::OtherFocusReason);
}

void SignUpWidget::SetSignalingUrl(const QString& url) { signalingUrl_ = url; }

void SignUpWidget::Back() { emit BackSignal(); }

void SignUpWidget::SignUpProceed() {
  // The address is checked before the password and the name, and the first failure ends the
  // attempt, so one click shows one warning at most from CheckPasswordAndName and nothing is
  // emitted.
  const std::optional<QString> email = ReadEmailField(this, email_);
  if (!email) return;
  if (!CheckPasswordAndName()) return;
  Json::Value data(Json::objectValue);
  data["state"] = "signup";
  data["email"] = Utf8(*email);
  data["password"] = Utf8(password_->text());
  data["name"] = Utf8(name_->text());
  data["receive_product_info"] = optIn_->IsChecked();
  emit SignUpProceedSignal(data);
}
