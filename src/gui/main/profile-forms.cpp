/*
 * Builds the name and password forms and checks what is typed before any of it leaves them. The
 * accept button and the Return or Enter key lead to the same slot, which either emits the values
 * or shows one warning box. Submitting and cancelling only emit signals: neither closes the form,
 * and an accepted value stays in its field. Init therefore has to run before each new use, or the
 * previous entry is still there. Both forms share the helpers below for their labels, fields,
 * column and button row.
 */
#include "gui/main/profile-forms.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/account-field-patterns.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"

namespace {

// @textPrimary is a theme colour name, not Qt style sheet syntax, so the sheet has to go through
// SetThemedStyleSheet.
const QString kLabelSheet =
    QStringLiteral("QLabel { color:@textPrimary; background-color:transparent; }");

// Made without a parent: adding the label to a column that is set on a form makes the form its
// owner. The same holds for FormField.
QLabel* FormLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(FontManager::RegularFont(18));
  return label;
}

LargeLineEdit* FormField(const QString& placeholder, bool password) {
  auto* field = new LargeLineEdit;
  field->setPlaceholderText(placeholder);
  // Password mode masks only the display; text() still returns the characters typed.
  if (password) field->setEchoMode(QLineEdit::Password);
  return field;
}

// Passing the form to the constructor installs the column as its layout. A widget takes only one
// layout, so call this once per form.
QVBoxLayout* FormColumn(QWidget* form) {
  auto* column = new QVBoxLayout(form);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(0, 0, 0, 0);
  return column;
}

// 15 px above, right-aligned: the accept button, then Cancel 5 px after it.
void AddButtonRow(QVBoxLayout* column, PushButton* accept, PushButton* cancel) {
  // 40 px wider than the text needs: a hint of 60 px gives a minimum of 100 px. The hint is read
  // once, so the button must have its text by now.
  accept->setMinimumWidth(accept->sizeHint().width() + 40);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  row->setAlignment(Qt::AlignRight);
  row->addWidget(accept);
  row->addWidget(cancel);
  column->addSpacing(15);
  // Until this call the row and its buttons have no parent. It hands the row to the column and the
  // buttons to the form, which deletes them with itself.
  column->addLayout(row);
}

// Close is the one button and the result is ignored, so a warning never changes what the caller
// does next.
void Warn(QWidget* form, const QString& title, const QString& text) {
  ExcludedFromCaptureQMessageBox::ShowMessageBox(form, QMessageBox::Warning, title, text,
                                                 QMessageBox::Close, QMessageBox::NoButton);
}

// Qt reports the main Return key and the keypad's Enter as two different keys.
bool IsSubmitKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

// ---- The name form ----

EnterpriseProfileNameWidget::EnterpriseProfileNameWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "EnterpriseProfileNameWidget: create";
  name_ = FormField(tr("Enter your name"), false);
  ok_ = new PushButton(tr("Ok"), PushButton::Accent);
  cancel_ = new PushButton(tr("Cancel"), PushButton::Neutral);
  QVBoxLayout* column = FormColumn(this);
  column->addWidget(FormLabel(tr("Name")));
  column->addWidget(name_);
  AddButtonRow(column, ok_, cancel_);
  connect(ok_, &QPushButton::clicked, this, &EnterpriseProfileNameWidget::ChangeProfileName);
  connect(cancel_, &QPushButton::clicked, this, &EnterpriseProfileNameWidget::CancelSignal);
  // Needed here because the base constructor cannot reach this override: while it runs, the object
  // is not yet of this class.
  ApplyTheme();
}

EnterpriseProfileNameWidget::~EnterpriseProfileNameWidget() {
  VLOG(kLogVerbose) << "EnterpriseProfileNameWidget: destroy";
}

void EnterpriseProfileNameWidget::Init() {
  VLOG(kLogInfo) << "EnterpriseProfileNameWidget: initialization of username profile";
  name_->setFocus(Qt::OtherFocusReason);
  name_->clear();
}

// The string that was checked is the one emitted; the field is not read a second time.
void EnterpriseProfileNameWidget::ChangeProfileName() {
  const QString name = name_->text();  // as typed: trailing spaces belong to the name
  if (MatchesName(name)) {
    emit ChangeProfileNameSignal(name);
    return;
  }
  // Unlike the password form, a rejected name is wiped, and before the box opens.
  name_->clear();
  Warn(this, tr("Invalid name"),
       tr("Name must satisfy the following rules: \n - no space at the beginning, \n - between 1 "
          "and 100 characters long."));
}

// Keys arrive here when the focused child leaves them unused. A key event starts out accepted, so
// the early return keeps it from the parents, while ignore() lets a submit key travel on to them
// after the form has acted.
void EnterpriseProfileNameWidget::keyPressEvent(QKeyEvent* event) {
  if (!IsSubmitKey(event)) return;  // Escape and the rest stop here
  ChangeProfileName();
  event->ignore();
}

void EnterpriseProfileNameWidget::ApplyTheme() { SetThemedStyleSheet(kLabelSheet); }

// ---- The password form ----

EnterpriseProfilePasswordWidget::EnterpriseProfilePasswordWidget(QWidget* parent)
    : ThemedDialog(parent) {
  VLOG(kLogVerbose) << "EnterpriseProfilePasswordWidget: create";
  // A page, not a window: QDialog would otherwise make a window of it under any parent.
  setWindowFlags(Qt::Widget);
  current_ = FormField(tr("Enter current password"), true);
  new_ = FormField(tr("Enter new password"), true);
  confirm_ = FormField(tr("Enter password confirmation"), true);
  ok_ = new PushButton(tr("OK"), PushButton::Accent);
  cancel_ = new PushButton(tr("Cancel"), PushButton::Neutral);
  QVBoxLayout* column = FormColumn(this);
  column->addWidget(FormLabel(tr("Current password")));
  column->addWidget(current_);
  column->addWidget(FormLabel(tr("New password")));
  column->addWidget(new_);
  column->addWidget(FormLabel(tr("Confirm password")));
  column->addWidget(confirm_);
  AddButtonRow(column, ok_, cancel_);
  // The dialog base would make "OK" its default button and press it on Return as well.
  ok_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this,
          &EnterpriseProfilePasswordWidget::ChangeProfilePassword);
  connect(cancel_, &QPushButton::clicked, this, &EnterpriseProfilePasswordWidget::CancelSignal);
  ApplyTheme();
}

EnterpriseProfilePasswordWidget::~EnterpriseProfilePasswordWidget() {
  VLOG(kLogVerbose) << "EnterpriseProfilePasswordWidget: destroy";
}

// Also removes the passwords of the previous use, which neither a submit nor Cancel clears.
void EnterpriseProfilePasswordWidget::Init() {
  VLOG(kLogInfo) << "EnterpriseProfilePasswordWidget: initialization of password profile";
  current_->setFocus(Qt::OtherFocusReason);
  current_->clear();
  new_->clear();
  confirm_->clear();
}

// The current password is checked only for being present, as the form cannot know whether it is
// right. A new password "abcde" stops at the second check with its 5 characters; "Secret1"
// confirmed as "secret1" stops at the third, since the comparison is exact and case counts.
void EnterpriseProfilePasswordWidget::ChangeProfilePassword() {
  // The first check that fails speaks; the fields keep what was typed.
  if (current_->text().isEmpty()) {
    Warn(this, tr("Invalid information"), tr("Please enter the current password."));
    return;
  }
  if (!MatchesPassword(new_->text())) {
    Warn(this, tr("Invalid password"),
         tr("Password guidelines: \n - alphanumerical characters or symbols \n - between 6 and "
            "64 characters long."));
    return;
  }
  if (confirm_->text() != new_->text()) {
    Warn(this, tr("Password verification failed"),
         tr("Password and password verification differs, please enter the same passwords."));
    return;
  }
  emit ChangeProfilePasswordSignal(current_->text(), new_->text());
}

void EnterpriseProfilePasswordWidget::keyPressEvent(QKeyEvent* event) {
  // Never handed to QDialog: Escape would reject the page and Return press a default button.
  if (!IsSubmitKey(event)) return;
  ChangeProfilePassword();
  // The base handler is not called, so ignoring the event offers it to the parent widget and not
  // to QDialog.
  event->ignore();
}

void EnterpriseProfilePasswordWidget::ApplyTheme() { SetThemedStyleSheet(kLabelSheet); }
