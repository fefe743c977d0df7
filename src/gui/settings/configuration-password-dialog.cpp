/*
 * Builds and runs a small dialog that takes a new password twice. Prepare picks the user or admin
 * texts and empties the fields; accept then checks the rule and the equality and emits the pair
 * through one of two signals, without closing. The outcome operations bring the verdict back: a
 * success closes the dialog, a refusal warns and empties the fields. The signal that goes out
 * depends on the flag set by the last Prepare, so that call belongs before each showing.
 */
#include "gui/settings/configuration-password-dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"

namespace {

// Used for the local check and for a refusal from outside, so both read the same. The 6 and 64
// repeat the bounds in pattern_ and have to change together with them.
QString GuidelinesText() {
  return ConfigurationPasswordDialog::tr(
      "Password guidelines: \n - alphanumerical characters or symbols \n - between 6 and 64 "
      "characters long.");
}

QString VerificationText() {
  return ConfigurationPasswordDialog::tr(
      "Password and password verification differs, please enter the same passwords.");
}

}  // namespace

ConfigurationPasswordDialog::ConfigurationPasswordDialog(QWidget* parent)
    : ThemedDialog(parent),
      // Letters, digits, space and the 32 printable punctuation marks: the ASCII range 0x20-0x7E.
      pattern_(QRegularExpression::anchoredPattern(QStringLiteral("[\\x{20}-\\x{7E}]{6,64}"))),
      firstLabel_(new QLabel),
      secondLabel_(new QLabel),
      password_(new QLineEdit),
      verification_(new QLineEdit),
      ok_(new QPushButton(tr("Ok"))),
      cancel_(new QPushButton(tr("Cancel"))) {
  // The pattern is anchored because hasMatch would otherwise accept a fitting part of a longer
  // text: 70 letters contain 64 allowed ones. Anchored, "abc12" fails with 5 characters and
  // "pässword" fails on the ä, which lies outside the range.
  VLOG(kLogVerbose) << "ConfigurationPasswordDialog: create";
  // CustomizeWindowHint drops the default title bar buttons, so the close button has to be asked
  // for by name.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowCloseButtonHint);
  password_->setObjectName(QStringLiteral("new_password"));
  verification_->setObjectName(QStringLiteral("password_verification"));
  ok_->setObjectName(QStringLiteral("ok"));
  cancel_->setObjectName(QStringLiteral("cancel"));
  password_->setEchoMode(QLineEdit::Password);
  verification_->setEchoMode(QLineEdit::Password);

  // The grid belongs to the dialog, so each widget added to it, created above without a parent,
  // becomes a child of the dialog and is deleted with it.
  auto* grid = new QGridLayout(this);
  grid->setAlignment(Qt::AlignCenter);
  grid->addWidget(firstLabel_, 0, 0, Qt::AlignRight);
  grid->addWidget(password_, 0, 1, Qt::AlignLeft);
  grid->addWidget(secondLabel_, 1, 0, Qt::AlignRight);
  grid->addWidget(verification_, 1, 1, Qt::AlignLeft);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  grid->addLayout(buttons, 2, 0, 1, 2, Qt::AlignRight);

  connect(ok_, &QPushButton::clicked, this, &ConfigurationPasswordDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  ApplyTheme();
}

ConfigurationPasswordDialog::~ConfigurationPasswordDialog() {
  VLOG(kLogVerbose) << "ConfigurationPasswordDialog: destroy";
}

void ConfigurationPasswordDialog::Prepare(bool admin) {
  VLOG(kLogInfo) << "ConfigurationPasswordDialog: initialization of password settings";
  admin_ = admin;
  ClearFields();
  if (admin) {
    setWindowTitle(tr("Admin password modification"));
    firstLabel_->setText(tr("New admin password:"));
    secondLabel_->setText(tr("New admin password (verification):"));
  } else {
    setWindowTitle(tr("Password modification"));
    firstLabel_->setText(tr("New password:"));
    secondLabel_->setText(tr("New password (verification):"));
  }
}

bool ConfigurationPasswordDialog::MatchesRule(const QString& password) const {
  return pattern_.match(password).hasMatch();
}

// Replaces QDialog::accept, so a click on Ok checks and sends but does not close. The rule is
// tested on the first field alone: the comparison that follows makes the second one equal to it.
// Two empty fields fail the rule and never reach the comparison. A local failure leaves the typed
// text in place, unlike Refused.
void ConfigurationPasswordDialog::accept() {
  const QString password = password_->text();
  if (!MatchesRule(password)) {
    Warn(tr("Invalid password"), GuidelinesText());
    return;
  }
  const QString verification = verification_->text();
  if (verification != password) {
    Warn(tr("Password verification failed"), VerificationText());
    return;
  }
  // The dialog stays open: velnor-core's verdict closes it or asks for another try.
  if (admin_) {
    emit ChangePasswordAdminSignal(password, verification);
  } else {
    emit ChangePasswordSignal(password, verification);
  }
}

void ConfigurationPasswordDialog::PasswordChanged() {
  Succeeded(tr("Change password succeeded"));
}

void ConfigurationPasswordDialog::AdminPasswordChanged() {
  Succeeded(tr("Change admin password succeeded"));
}

void ConfigurationPasswordDialog::InvalidPasswordFormat() {
  Refused(tr("Invalid password"), GuidelinesText());
}

// The admin refusals share the user's texts and handling; only the success messages have a title
// of their own.
void ConfigurationPasswordDialog::AdminInvalidPasswordFormat() {
  InvalidPasswordFormat();
}

void ConfigurationPasswordDialog::PasswordVerificationFailed() {
  Refused(tr("Password verification failed"), VerificationText());
}

void ConfigurationPasswordDialog::AdminPasswordVerificationFailed() {
  PasswordVerificationFailed();
}

void ConfigurationPasswordDialog::PasswordsMustDiffer() {
  Refused(tr("Invalid password"), tr("User password and admin password must differ."));
}

void ConfigurationPasswordDialog::AdminPasswordsMustDiffer() {
  PasswordsMustDiffer();
}

// The base accept is called by its qualified name: a plain accept() would run the check above on
// the fields just emptied, warn about an invalid password and leave the dialog open.
void ConfigurationPasswordDialog::Succeeded(const QString& title) {
  ExcludedFromCaptureQMessageBox::ShowMessageBox(this, QMessageBox::Information, title,
                                                 tr("Password successfully changed."),
                                                 QMessageBox::Close, QMessageBox::NoButton);
  ClearFields();
  QDialog::accept();
}

void ConfigurationPasswordDialog::Refused(const QString& title, const QString& text) {
  Warn(title, text);
  ClearFields();
}

void ConfigurationPasswordDialog::Warn(const QString& title, const QString& text) {
  ExcludedFromCaptureQMessageBox::ShowMessageBox(this, QMessageBox::Warning, title, text,
                                                 QMessageBox::Close, QMessageBox::NoButton);
}

void ConfigurationPasswordDialog::ClearFields() {
  password_->clear();
  verification_->clear();
  // Back to the first field, so that a new try starts with the password and not with its
  // verification.
  password_->setFocus(Qt::OtherFocusReason);
}

void ConfigurationPasswordDialog::showEvent(QShowEvent* event) {
  // Done on each show, with the handle valid at that moment: Qt may create the native window
  // afresh, for example after a change of window flags, and a mark on the old handle would be
  // lost.
  ExcludeWindowFromCapture(winId());
  ThemedDialog::showEvent(event);
}

void ConfigurationPasswordDialog::ApplyTheme() {
  // Qt style sheets know no @ names, so the tokens have to be resolved before the sheet is set.
  // Set on the dialog, the sheet also reaches the labels, fields and buttons inside it.
  setStyleSheet(ColorManager::Instance()->ResolveTokens(QStringLiteral(
      "ConfigurationPasswordDialog { background:@surface; } "
      "QLabel { color:@textPrimary; background:transparent; } "
      "QLineEdit { background:@surface; color:@textPrimary; border:1px solid @border; "
      "border-radius:4px; padding:2px 4px; } "
      "QLineEdit:focus { border:1px solid @accent; } "
      "QPushButton { background:@panel; color:@textPrimary; border:1px solid @border; "
      "border-radius:4px; padding:4px 12px; } "
      "QPushButton:hover { background:@neutralHoverBg; } "
      "QPushButton:disabled { color:@textSecondary; }")));
}
