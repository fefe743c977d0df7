/*
 * Shows where the validation e-mail went and keeps asking, through OutConnectionStatusSignal,
 * whether the account has become valid. Init stores the address, rebuilds the text and starts the
 * timer; each tick and the button then emit their own status string, and whoever receives the
 * signal does the actual request. StopTimer ends the polling, and the two Show methods report an
 * outcome to the user.
 */
#include "gui/signin/validate-account-widget.h"

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"
#include "gui/signin/signin-timings.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

ValidateAccountWidget::ValidateAccountWidget(QWidget* parent)
    : HeadedPage("ValidateAccountWidget", parent) {
  VLOG(kLogVerbose) << "ValidateAccountWidget: create";
  back_->SetText(tr("Want to sign in with something else?"), tr("Sign in"), true);
  title_->setText(tr("Account verification"));
  explanation_->setFont(FontManager::RegularFont(14));
  explanation_->setTextFormat(Qt::RichText);
  resend_ = new LinkWidget;
  resend_->setFont(FontManager::RegularFont(15));
  resend_->SetLink(tr("Resend email"), false);
  validated_ = new PushButton(tr("I've already validated"), PushButton::Accent);
  timer_ = new QTimer(this);
  // The period is read once, here: a later SetSignInTimings has no effect on a page that already
  // exists.
  timer_->setInterval(CurrentSignInTimings().validationPoll);

  FillColumn(Column(28), {{validated_, 24}, {resend_, 0}});

  connect(resend_, &LinkWidget::Clicked, this,
          &ValidateAccountWidget::SendAccountValidationEmailProceed);
  connect(timer_, &QTimer::timeout, this, &ValidateAccountWidget::ValidateAccountProceed);
  connect(validated_, &QPushButton::clicked, this,
          &ValidateAccountWidget::ValidateAccountProceedManually);
  setProperty("current_state", "validate_account");
  ApplyTheme();
}

ValidateAccountWidget::~ValidateAccountWidget() {
  VLOG(kLogVerbose) << "ValidateAccountWidget: destroy";
}

void ValidateAccountWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  // Runs first, so that the sheet set on the explanation below is the one that stays.
  HeadedPage::ApplyTheme();
  // The sentence carries its own colours.
  explanation_->setStyleSheet(".QLabel { background-color:transparent; }");
  // The address comes from the server: escaped, never read as markup.
  const QString address = QStringLiteral("<span style='color:") +
                          colors->Color(PaletteColor::Accent) + QStringLiteral(";'>") +
                          email_.toHtmlEscaped() + QStringLiteral("</span>");
  // The whole sentence is translated with a placeholder, so a translation can put the address
  // where its grammar needs it.
  const QString sentence =
      tr("An email has been sent to %1 with a link to verify your account. Please follow the "
         "instructions therein to complete the creation of your account.")
          .arg(address);
  explanation_->setText(QStringLiteral("<span style='color:") +
                        colors->Color(PaletteColor::TextPrimary) + QStringLiteral(";'>") +
                        sentence + QStringLiteral("</span>"));
}

void ValidateAccountWidget::Init(const QString& email) {
  VLOG(kLogInfo) << "ValidateAccountWidget: initialization of validate account widget";
  email_ = email;
  // The explanation text contains the address and the theme's colours, so it is rebuilt after
  // email_ changes as well as on a change of theme.
  ApplyTheme();
  // Undoes the disabling done by SendAccountValidationEmailProceed; nothing else in this class
  // enables the link again.
  resend_->setEnabled(true);
  // The page's main action takes the keyboard when the page comes up, whether or not the window
  // was active then; a repeated status while it shows leaves the user's focus alone.
  if (!isVisible()) validated_->setFocus(Qt::OtherFocusReason);
  // Starting a running timer restarts it, so a repeated Init puts the next question a full period
  // away.
  timer_->start();
}

void ValidateAccountWidget::StopTimer() { timer_->stop(); }

void ValidateAccountWidget::SendAccountValidationEmailProceed() {
  // Disabled before the signal goes out, so that repeated clicks do not ask for one e-mail after
  // another.
  resend_->setEnabled(false);
  emit OutConnectionStatusSignal("send_account_validation_email", Json::Value());
}

void ValidateAccountWidget::ValidateAccountProceed() {
  // Hiding the page does not stop the timer; the ticks go on, but they emit nothing until the page
  // is visible again.
  if (isVisible()) emit OutConnectionStatusSignal("validate_account", Json::Value());
}

void ValidateAccountWidget::ValidateAccountProceedManually() {
  // A status of its own lets the receiver tell a click, where the user expects an answer, from a
  // silent poll.
  if (isVisible()) emit OutConnectionStatusSignal("manual_validate_account", Json::Value());
}

void ValidateAccountWidget::ShowNotValidatedYet() {
  ShowPageMessage(this, QMessageBox::Information, tr("Account verification"),
                  tr("Your account has not been verified yet. You should have received an email "
                     "containing instructions to verify it."));
}

void ValidateAccountWidget::ShowValidationEmailSent() {
  ShowPageMessage(this, QMessageBox::Information, tr("Account verification"),
                  tr("An email has been sent to %1 with instructions to verify your account.")
                      .arg(email_));
}
