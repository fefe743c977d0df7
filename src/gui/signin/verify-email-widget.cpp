/*
 * Takes a confirmation code and sends it off as soon as the input reports it complete, without a
 * submit button. Init sets the address and purpose for the round, VerifyEmailProceed switches the
 * page to busy and emits the request, and the page stays busy until ShowError, SetBusy(false) or
 * another Init releases it.
 */
#include "gui/signin/verify-email-widget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"
#include "gui/toolkit/color-manager.h"

VerifyEmailWidget::VerifyEmailWidget(QWidget* parent) : HeadedPage("VerifyEmailWidget", parent) {
  VLOG(kLogVerbose) << "VerifyEmailWidget: create";
  back_->SetText(tr("Wrong email address?"), tr("Go back"), true);
  title_->setText(tr("Enter the confirmation code"));
  code_ = new ConfirmationCodeInput;
  error_ = MakeText(QString(), 13);
  error_->setAlignment(Qt::AlignHCenter);
  // The server's words, never markup.
  error_->setTextFormat(Qt::PlainText);
  error_->hide();
  spinner_ = new SpinnerWidget;
  spinner_->setFixedSize(20, 20);
  busy_ = MakeText(tr("Validating your code, please wait..."), 13);
  busy_->setWordWrap(false);
  note_ = MakeText(tr("Note: it may have landed right into your spam folder so be sure to check "
                      "it as well."),
                   13);

  QVBoxLayout* layout = Column();
  AddRows(layout, {{code_, 12}, {error_, 0}});
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addStretch();
  row->addWidget(spinner_);
  row->addWidget(busy_);
  row->addStretch();
  layout->addLayout(row);
  layout->addSpacing(24);
  layout->addWidget(note_);
  layout->addStretch();

  connect(code_, &ConfirmationCodeInput::CodeCompleted, this,
          &VerifyEmailWidget::VerifyEmailProceed);
  // The refusal message belongs to the last code sent, so it goes as soon as the user edits the
  // fields.
  connect(code_, &ConfirmationCodeInput::CodeChanged, this, [this] {
    if (error_->isVisible()) error_->hide();
  });
  setProperty("current_state", "verify_email");
  // Hides the spinner and its text, which would otherwise show together with the page.
  SetBusy(false);
  ApplyTheme();
}

VerifyEmailWidget::~VerifyEmailWidget() { VLOG(kLogVerbose) << "VerifyEmailWidget: destroy"; }

void VerifyEmailWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  HeadedPage::ApplyTheme();
  error_->setStyleSheet(colors->ResolveTokens(".QLabel { color:@error; }"));
  const QString secondary = colors->ResolveTokens(".QLabel { color:@textSecondary; }");
  busy_->setStyleSheet(secondary);
  note_->setStyleSheet(secondary);
  // The constructor applies the theme before Init has given an address, and the sentence makes no
  // sense without one.
  if (email_.isEmpty()) return;
  // Both values go into one arg call, which replaces the markers in a single pass: a "%1" inside
  // the address stays text instead of being filled in by a second call.
  explanation_->setText(tr("We've sent a 6-digit confirmation code to <span "
                           "style=\"color:%1; font-weight:600;\">%2</span>. Enter it to continue.")
                            .arg(colors->Color(PaletteColor::Accent), email_.toHtmlEscaped()));
}

void VerifyEmailWidget::Init(const QString& email, const QString& purpose) {
  VLOG(kLogInfo) << "VerifyEmailWidget: initialization of verify email widget";
  email_ = email;
  purpose_ = purpose;
  // Code, message and busy state may be left over from an earlier round, so all three are reset
  // before the new address is shown.
  code_->Clear();
  error_->hide();
  SetBusy(false);
  ApplyTheme();
}

void VerifyEmailWidget::SetBusy(bool busy) {
  code_->SetDisabled(busy);
  spinner_->setVisible(busy);
  busy_->setVisible(busy);
  if (busy) {
    spinner_->Start();
  } else {
    spinner_->Stop();
  }
}

void VerifyEmailWidget::VerifyEmailProceed(const QString& code) {
  // Busy comes before the signal: a receiver that answers at once through ShowError then has the
  // last word, and the page is not left locked.
  SetBusy(true);
  error_->hide();
  Json::Value data(Json::objectValue);
  data["state"] = "verify_email";
  // The address is sent in lower case, while the page goes on showing it as Init received it.
  data["email"] = Utf8(email_.toLower());
  data["purpose"] = Utf8(purpose_);
  data["code"] = Utf8(code);
  emit VerifyEmailProceedSignal(data);
}

void VerifyEmailWidget::ShowError(const QString& message) {
  // The fields take a code again from here on.
  VLOG(kLogInfo) << "VerifyEmailWidget: the code was refused";
  SetBusy(false);
  code_->SetError(true);
  error_->setText(message);
  error_->show();
  code_->Clear();
  code_->SetError(true);
}
