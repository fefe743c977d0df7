/*
 * Shows the account's name, e-mail and avatar, and swaps in one of two forms, in the same stack,
 * to change the name or the password. A submitted form reaches a slot here, which packs a JSON
 * request, emits it through OutConnectionStatusSignal and goes back to the information view
 * without waiting. The answer comes later from outside, through SetUserData(), SetName() or one of
 * the two password result methods. The constructor builds all the widgets at once, so these
 * setters can be called from then on, whichever view is showing.
 */
#include "gui/main/enterprise-user-profile-widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/site-addresses.h"
#include "gui/main/profile-forms.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"

namespace {

const QColor kAvatarBackground(236, 240, 245);

// Has no parent yet: the layout in BuildInformationView() gives it one. Its colour comes from
// ApplyTheme().
QLabel* RowTitle(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(FontManager::RegularFont(18));
  return label;
}

ElidedLabel* RowValue() {
  auto* label = new ElidedLabel;
  label->setFont(FontManager::RegularFont(15));
  label->setTextFormat(Qt::PlainText);  // a name is the user's text, never markup
  // The row's width decides, not the text's: a long name is cut, never widens the page.
  label->setMinimumWidth(1);
  return label;
}

}  // namespace

// Order matters: BuildInformationView() fills the label and button members that ApplyTheme() and
// the connections below dereference.
EnterpriseUserProfileWidget::EnterpriseUserProfileWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "EnterpriseUserProfileWidget: create";
  avatar_ = new AvatarWidget(QSize(72, 72), false);
  avatar_->setCursor(Qt::PointingHandCursor);
  // A placeholder until the first SetName() or SetEmail() redraws the avatar from the account's
  // data.
  avatar_->SetName(QStringLiteral("VELNOR"), kAvatarBackground, false);

  nameForm_ = new EnterpriseProfileNameWidget;
  passwordForm_ = new EnterpriseProfilePasswordWidget;
  information_ = BuildInformationView();
  views_ = new QStackedWidget;
  auto* column = new QVBoxLayout(this);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(29, 30, 45, 20);
  column->setSpacing(0);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  column->addSpacing(30);
  column->addWidget(views_);
  // The sheet before the views join: set above them later, it restyles all their widgets again.
  ApplyTheme();
  // The three pages were made without a parent; joining the stack gives them their owner.
  views_->addWidget(information_);
  views_->addWidget(nameForm_);
  views_->addWidget(passwordForm_);
  views_->setCurrentWidget(information_);

  connect(changeName_, &QPushButton::clicked, this,
          &EnterpriseUserProfileWidget::ChangeProfileNameDialog);
  connect(changePassword_, &QPushButton::clicked, this,
          &EnterpriseUserProfileWidget::ChangeProfilePasswordDialog);
  connect(nameForm_, &EnterpriseProfileNameWidget::ChangeProfileNameSignal, this,
          &EnterpriseUserProfileWidget::ChangeProfileName);
  connect(passwordForm_, &EnterpriseProfilePasswordWidget::ChangeProfilePasswordSignal, this,
          &EnterpriseUserProfileWidget::ChangeProfilePassword);
  // Both forms cancel into the same slot, since the information view is the one place to return to
  // from either.
  connect(nameForm_, &EnterpriseProfileNameWidget::CancelSignal, this,
          &EnterpriseUserProfileWidget::Cancel);
  connect(passwordForm_, &EnterpriseProfilePasswordWidget::CancelSignal, this,
          &EnterpriseUserProfileWidget::Cancel);
  connect(avatar_, &AvatarWidget::AvatarClickedSignal, this,
          &EnterpriseUserProfileWidget::OpenGravatarWebsite);
}

EnterpriseUserProfileWidget::~EnterpriseUserProfileWidget() {
  VLOG(kLogVerbose) << "EnterpriseUserProfileWidget: destroy";
}

// Fills six members (two titles, two values, two buttons) and returns the view without a parent;
// the constructor hands it to the stack.
QWidget* EnterpriseUserProfileWidget::BuildInformationView() {
  auto* view = new QWidget;
  nameTitle_ = RowTitle(tr("Name"));
  nameValue_ = RowValue();
  emailTitle_ = RowTitle(tr("Email"));
  emailValue_ = RowValue();
  changePassword_ = new PushButton(tr("Change password"), PushButton::Neutral);
  changeName_ = new PushButton(tr("Change name"), PushButton::Neutral);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(5);
  buttons->addWidget(changePassword_);
  buttons->addWidget(changeName_);
  buttons->addStretch();

  auto* column = new QVBoxLayout(view);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(nameTitle_, 0, Qt::AlignLeft);
  column->addSpacing(2);
  // Added without an alignment, unlike the title, so that the value spans the whole row and is cut
  // only at the row's end.
  column->addWidget(nameValue_);
  column->addSpacing(10);
  column->addWidget(emailTitle_, 0, Qt::AlignLeft);
  column->addSpacing(2);
  column->addWidget(emailValue_);
  column->addSpacing(40);
  column->addLayout(buttons);
  return view;
}

// Only the view changes: the name and e-mail of the last answer stay until SetUserData() replaces
// them.
void EnterpriseUserProfileWidget::Init() {
  views_->setCurrentWidget(information_);
  VLOG(kLogInfo) << "EnterpriseUserProfileWidget: initialization of user profile";
}

// Each setter redraws the avatar, so it is drawn twice here: first from the new name with the
// former e-mail, then from both new values.
void EnterpriseUserProfileWidget::SetUserData(const Json::Value& data) {
  const JsonMembers members(data);
  SetName(members.QStringOf("username"));
  SetEmail(members.QStringOf("email"));
}

// The member keeps the full text, as the label may show it cut. The user data, the user's own
// change and the server's answer to it all pass through here.
void EnterpriseUserProfileWidget::SetName(const QString& name) {
  name_ = name;
  nameValue_->SetText(name);
  RefreshAvatar();
}

void EnterpriseUserProfileWidget::SetEmail(const QString& email) {
  email_ = email;
  emailValue_->SetText(email);
  RefreshAvatar();
}

// Takes both members each time, because either can change without the other.
void EnterpriseUserProfileWidget::RefreshAvatar() {
  avatar_->SetUser(email_, name_, kAvatarBackground, false);
}

// Init() comes before the switch, so that what it sets up is in place when the form shows.
void EnterpriseUserProfileWidget::ChangeProfileNameDialog() {
  nameForm_->Init();
  views_->setCurrentWidget(nameForm_);
}

void EnterpriseUserProfileWidget::ChangeProfilePasswordDialog() {
  passwordForm_->Init();
  views_->setCurrentWidget(passwordForm_);
}

void EnterpriseUserProfileWidget::Cancel() { views_->setCurrentWidget(information_); }

// The former name is not kept here: after a refusal it comes back only with the server's answer,
// through SetName().
void EnterpriseUserProfileWidget::ChangeProfileName(const QString& new_name) {
  // Shown at once; the server's answer puts the name it holds in its place.
  SetName(new_name);
  Json::Value data(Json::objectValue);
  data["username"] = new_name.toStdString();
  emit OutConnectionStatusSignal(QStringLiteral("change_username_profile"), data);
  Cancel();
}

// The payload holds both passwords as readable text, so it must stay out of the log. The form
// leaves the screen at once; the outcome arrives later as a message box.
void EnterpriseUserProfileWidget::ChangeProfilePassword(const QString& current_password,
                                                        const QString& new_password) {
  Json::Value data(Json::objectValue);
  data["password"] = current_password.toStdString();
  data["new_password"] = new_password.toStdString();
  emit OutConnectionStatusSignal(QStringLiteral("change_password_profile"), data);
  Cancel();
}

// The form is usually no longer the current view by now, as ChangeProfilePassword() has left it;
// it still serves as the box's parent and is accepted after the box.
void EnterpriseUserProfileWidget::ShowPasswordChanged() {
  ExcludedFromCaptureQMessageBox::information(passwordForm_, tr("Password changed"),
                                              tr("Password successfully changed."),
                                              QMessageBox::Close, QMessageBox::NoButton);
  passwordForm_->accept();
}

// The flag picks the advice: true asks for a stronger password, any other failure gets the general
// text. The form is not accepted here, unlike after a success.
void EnterpriseUserProfileWidget::ShowPasswordChangeFailed(bool blacklisted) {
  ExcludedFromCaptureQMessageBox::ShowMessageBox(
      passwordForm_, QMessageBox::Warning, tr("Password could not be changed"),
      blacklisted ? tr("Please choose a more secure password.")
                  : tr("Password could not be changed, please check your input."),
      QMessageBox::Close, QMessageBox::NoButton);
}

void EnterpriseUserProfileWidget::OpenGravatarWebsite() {
  OpenExternalAddress(SiteAddressUrl(SiteAddress::AvatarSite), "EnterpriseUserProfileWidget");
}

// Also runs from the constructor, so it needs the four row labels to exist. The titles get a sheet
// with the colour already resolved into it, which is why it must be set again for each theme; the
// values take their colour through SetColor() instead.
void EnterpriseUserProfileWidget::ApplyTheme() {
  SetThemedStyleSheet(QString());
  const QString titleSheet = ColorManager::Instance()->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }"));
  nameTitle_->setStyleSheet(titleSheet);
  emailTitle_->setStyleSheet(titleSheet);
  const QColor text(ColorManager::Instance()->Color(TextPrimary));
  nameValue_->SetColor(text);
  emailValue_->SetColor(text);
}
