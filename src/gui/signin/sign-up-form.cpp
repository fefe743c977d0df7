/*
 * Builds the column of widgets that both sign-up pages show and holds the checks they share. A
 * derived page calls Prepare when it is opened, runs CheckPasswordAndName before it emits
 * SignUpProceedSignal, and calls ApplyFormTheme from its own ApplyTheme. The submit button is
 * connected to the virtual SignUpProceed, so the derived page decides what is sent.
 */
#include "gui/signin/sign-up-form.h"

#include <QVBoxLayout>

#include "gui/app/account-field-patterns.h"
#include "gui/signin/page-helpers.h"
#include "gui/toolkit/font-manager.h"

// The className pointer is kept without a copy and must outlive the page; both derived classes
// pass string literals. The theme is left to the derived constructors, since a virtual call from
// here would not reach their ApplyTheme.
SignUpForm::SignUpForm(const QString& title, const char* className, QWidget* parent)
    : ThemedWidget(parent), className_(className) {
  back_ = MakeLink(tr("Already have an account?"), tr("Sign in"), true);
  title_ = MakeTitle(title);
  email_ = new LargeLineEdit;
  email_->setPlaceholderText(tr("Email"));
  password_ = new LargeLineEdit;
  password_->setPlaceholderText(tr("Password"));
  password_->setEchoMode(QLineEdit::Password);
  name_ = new LargeLineEdit;
  name_->setPlaceholderText(tr("Username"));
  submit_ = new PushButton(tr("Sign up"), PushButton::Accent);
  terms_ = MakeTermsLabel(this);
  optIn_ = new SwitchWidget;
  optIn_->setFont(FontManager::RegularFont(15));
  optIn_->SetText(tr("Opt in to product update and marketing emails"));

  QVBoxLayout* layout = MakeColumn(this);
  FillColumn(layout, {{back_, 20}, {title_, 20}, {email_, 12}, {name_, 12}, {password_, 20},
                      {submit_, 12}, {terms_, 16}, {optIn_, 0}});
  // Tab follows the fields as they stand: the name comes before the password.
  setTabOrder(email_, name_);
  setTabOrder(name_, password_);
  setTabOrder(password_, submit_);

  connect(back_, &LinkWidget::Clicked, this, &SignUpForm::BackSignal);
  connect(submit_, &QPushButton::clicked, this, &SignUpForm::SignUpProceed);
}

// Leaves the e-mail field alone: one page empties it before this call, the other fills it with the
// confirmed address.
void SignUpForm::Prepare(bool hosted) {
  password_->clear();
  name_->clear();
  hosted_ = hosted;
  terms_->setVisible(hosted);
  optIn_->setVisible(hosted);
  // Without hosting the switch is off as well as hidden, so a hidden opt-in does not go out as
  // consent.
  optIn_->SetChecked(hosted, false);
}

bool SignUpForm::CheckPasswordAndName() {
  if (!MatchesPassword(password_->text())) {
    ShowPageMessage(this, QMessageBox::Warning, tr("Invalid password"),
                    tr("Password guidelines: \n - alphanumerical characters or symbols \n - "
                       "between 6 and 64 characters long."));
    return false;
  }
  if (!MatchesName(name_->text())) {
    ShowPageMessage(this, QMessageBox::Warning, tr("Invalid name"),
                    tr("Name must satisfy the following rules: \n - no space at the beginning, "
                       "\n - between 1 and 100 characters long."));
    return false;
  }
  return true;
}

void SignUpForm::ApplyFormTheme() {
  SetPageSheet(this, className_);
  title_->setStyleSheet(PrimaryLabelSheet());
  SetTermsText(terms_);
}
