#include "gui/signin/password-lost-widget.h"

#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/account-field-patterns.h"
#include "gui/signin/page-helpers.h"

PasswordLostWidget::PasswordLostWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "PasswordLostWidget: create";
  back_ = MakeLink(tr("Remember your password?"), tr("Sign in"), true);
  title_ = MakeTitle(tr("What is your email address?"));
  explanation_ = MakeText(
      tr("We'll send a link to reset your password, make sure you can check your emails."));
  email_ = new LargeLineEdit;
  email_->setPlaceholderText(tr("Your email address"));
  continue_ = new PushButton(tr("Continue"), PushButton::Accent);

  QVBoxLayout* layout = MakeColumn(this);
  FillColumn(layout, {{back_, 28}, {title_, 24}, {explanation_, 26}, {email_, 24}, {continue_, 0}});

  connect(back_, &LinkWidget::Clicked, this, &PasswordLostWidget::BackSignal);
  connect(continue_, &QPushButton::clicked, this, &PasswordLostWidget::PasswordLostProceed);
  connect(email_, &QLineEdit::returnPressed, this, &PasswordLostWidget::PasswordLostProceed);
  setProperty("current_state", "password_lost");
  ApplyTheme();
}

PasswordLostWidget::~PasswordLostWidget() { VLOG(kLogVerbose) << "PasswordLostWidget: destroy"; }

void PasswordLostWidget::ApplyTheme() {
  SetPageSheet(this, "PasswordLostWidget");
  title_->setStyleSheet(PrimaryLabelSheet());
  explanation_->setStyleSheet(PrimaryLabelSheet());
}

void PasswordLostWidget::Init() {
  VLOG(kLogInfo) << "PasswordLostWidget: initialization of password lost widget";
  email_->clear();
}

void PasswordLostWidget::PasswordLostProceed() {
  const QString email = email_->text().trimmed();
  if (!MatchesEmail(email)) {
    ShowPageMessage(this, QMessageBox::Warning, tr("Invalid email"),
                    tr("Please check and enter your email again."));
    return;
  }
  Json::Value data(Json::objectValue);
  data["state"] = "password_lost";
  data["email"] = Utf8(email.toLower());
  emit PasswordLostProceedSignal(data);
}
