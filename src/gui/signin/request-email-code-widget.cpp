#include "gui/signin/request-email-code-widget.h"

#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/account-field-patterns.h"
#include "gui/signin/page-helpers.h"

RequestEmailCodeWidget::RequestEmailCodeWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "RequestEmailCodeWidget: create";
  back_ = MakeLink(QString(), QString(), true);
  title_ = MakeTitle(tr("What is your email address?"));
  explanation_ = MakeText(QString());
  email_ = new LargeLineEdit;
  email_->setPlaceholderText(tr("Your email address"));
  continue_ = new PushButton(tr("Continue"), PushButton::Accent);

  QVBoxLayout* layout = MakeColumn(this);
  FillColumn(layout, {{back_, 28}, {title_, 24}, {explanation_, 26}, {email_, 24}, {continue_, 0}});

  connect(back_, &LinkWidget::Clicked, this, &RequestEmailCodeWidget::BackSignal);
  connect(continue_, &QPushButton::clicked, this,
          &RequestEmailCodeWidget::RequestEmailCodeProceed);
  connect(email_, &QLineEdit::returnPressed, this,
          &RequestEmailCodeWidget::RequestEmailCodeProceed);
  setProperty("current_state", "request_email_code");
  Init(0);
  ApplyTheme();
}

RequestEmailCodeWidget::~RequestEmailCodeWidget() {
  VLOG(kLogVerbose) << "RequestEmailCodeWidget: destroy";
}

void RequestEmailCodeWidget::ApplyTheme() {
  SetPageSheet(this, "RequestEmailCodeWidget");
  title_->setStyleSheet(PrimaryLabelSheet());
  explanation_->setStyleSheet(PrimaryLabelSheet());
}

void RequestEmailCodeWidget::Init(int purpose) {
  VLOG(kLogInfo) << "RequestEmailCodeWidget: initialization of request email code widget";
  purpose_ = purpose;
  email_->clear();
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
  const QString email = email_->text().trimmed();
  if (!MatchesEmail(email)) {
    ShowPageMessage(this, QMessageBox::Warning, tr("Invalid email"),
                    tr("Please check and enter your email again."));
    return;
  }
  Json::Value data(Json::objectValue);
  data["state"] = "request_email_code";
  data["email"] = Utf8(email.toLower());
  data["purpose"] = purpose_ == 1 ? "password_reset" : "signup";
  emit RequestEmailCodeProceedSignal(data);
}
