/*
 * Shows the ways to sign in that the server offers and reports how the last attempt ended. The
 * constructor builds every control once; Init then shows or hides them from the server's flags,
 * refills the form and may open a message box that blocks until it is closed. SignInProceed emits
 * the typed credentials, while the provider buttons go to the browser or, for SSO on a SaaS
 * server, to another page by signal. The address of the last attempt is shared between
 * SignInProceed and Init, so that a refused sign-in can be retried without typing it again.
 */
#include "gui/signin/sign-in-widget.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/signin/page-helpers.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

QFrame* SeparatorLine() {
  auto* line = new QFrame;
  line->setFixedHeight(1);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return line;
}

// Creates the button without its icon, which ApplyTheme sets because some icons depend on the
// scheme. `padding` is chosen per provider.
PushButton* ProviderButton(const QString& text, int padding) {
  auto* button = new PushButton(PushButton::Neutral);
  button->setText(text);
  button->setIconSize(QSize(24, 24));
  button->setFixedHeight(42);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->SetIconPadding(padding);
  return button;
}

}  // namespace

SignInWidget::SignInWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "SignInWidget: create";
  title_ = new QLabel(tr("Sign in/up"));
  title_->setFont(FontManager::SemiBoldFont(24));
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  email_ = new LargeLineEdit;
  email_->setPlaceholderText(tr("Email"));
  password_ = new LargeLineEdit;
  password_->setPlaceholderText(tr("Password"));
  password_->setEchoMode(QLineEdit::Password);
  forgotPassword_ = new LinkWidget;
  forgotPassword_->SetLink(tr("Forgot your password?"), false);
  forgotPassword_->setFont(FontManager::RegularFont(15));
  signIn_ = new PushButton(tr("Sign in"), PushButton::Accent);

  // The fields, the link and the button sit in one widget, so Init can hide the whole form with a
  // single call, its inner gaps included.
  form_ = new QWidget;
  auto* form = new QVBoxLayout(form_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addWidget(email_);
  form->addSpacing(12);
  form->addWidget(password_);
  form->addSpacing(8);
  form->addWidget(forgotPassword_, 0, Qt::AlignRight);
  form->addSpacing(20);
  form->addWidget(signIn_);

  separatorRow_ = new QWidget;
  lineLeft_ = SeparatorLine();
  lineRight_ = SeparatorLine();
  or_ = new QLabel(tr("or"));
  or_->setFont(FontManager::SemiBoldFont(15));
  or_->setAlignment(Qt::AlignCenter);
  auto* row = new QHBoxLayout(separatorRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Both lines have the stretch factor 1 and so get equal widths, which keeps the word between
  // them centred.
  row->addWidget(lineLeft_, 1);
  row->addSpacing(24);
  row->addWidget(or_);
  row->addSpacing(24);
  row->addWidget(lineRight_, 1);

  sso_ = ProviderButton(QStringLiteral("SSO"), 4);
  slack_ = ProviderButton(QStringLiteral("Slack"), 8);
  github_ = ProviderButton(QStringLiteral("GitHub"), 8);
  google_ = ProviderButton(QStringLiteral("Google"), 6);
  // Until the first Init places them, the buttons belong to the page but to no cell.
  for (PushButton* button : {sso_, slack_, github_, google_}) {
    button->setParent(this);
    button->hide();
  }
  signUp_ = new LinkWidget;
  signUp_->SetText(tr("Not yet registered?"), tr("Create an account"), false);
  signUp_->setFont(FontManager::RegularFont(15));
  // One box is kept and reused for the status messages, which lets Init ask whether it is still
  // open.
  messageBox_ = new QMessageBox(this);
  messageBox_->setTextFormat(Qt::PlainText);
  // Modal to the window only: the tray menu stays usable.
  messageBox_->setWindowModality(Qt::WindowModal);

  providers_ = new QGridLayout;
  providers_->setContentsMargins(0, 0, 0, 0);
  providers_->setHorizontalSpacing(10);
  providers_->setVerticalSpacing(10);
  // Equal stretch makes the two columns the same width, whatever the lengths of the button texts.
  providers_->setColumnStretch(0, 1);
  providers_->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 0, 40, 20);
  layout->setSpacing(0);
  layout->addWidget(title_);
  layout->addSpacing(17);
  layout->addLayout(providers_);
  layout->addSpacing(20);
  layout->addWidget(separatorRow_);
  layout->addSpacing(20);
  layout->addWidget(form_);
  layout->addSpacing(30);
  layout->addWidget(signUp_);
  layout->addStretch();

  // The button and Enter in either field lead to the same slot, so the same checks apply to each.
  connect(signIn_, &QPushButton::clicked, this, &SignInWidget::SignInProceed);
  connect(email_, &QLineEdit::returnPressed, this, &SignInWidget::SignInProceed);
  connect(password_, &QLineEdit::returnPressed, this, &SignInWidget::SignInProceed);
  connect(forgotPassword_, &LinkWidget::Clicked, this, &SignInWidget::PasswordLost);
  connect(signUp_, &LinkWidget::Clicked, this, &SignInWidget::SignUp);
  connect(github_, &QPushButton::clicked, this, &SignInWidget::SignInWithGitHub);
  connect(google_, &QPushButton::clicked, this, &SignInWidget::SignInWithGoogle);
  connect(slack_, &QPushButton::clicked, this, &SignInWidget::SignInWithSlack);
  connect(sso_, &QPushButton::clicked, this, &SignInWidget::SignInWithSaasSSO);
  ApplyTheme();
}

SignInWidget::~SignInWidget() { VLOG(kLogVerbose) << "SignInWidget: destroy"; }

// Sets the icons as well as the sheets: the lock and the GitHub logo have a variant for each
// scheme, while the Slack and Google logos are the same in both.
void SignInWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(colors->ResolveTokens("SignInWidget, .QWidget { background-color:@surface; }"));
  title_->setStyleSheet(colors->ResolveTokens(".QLabel { color:@textPrimary; }"));
  const QString line = colors->ResolveTokens(".QFrame { border:none; background-color:@border; }");
  lineLeft_->setStyleSheet(line);
  lineRight_->setStyleSheet(line);
  or_->setStyleSheet(
      colors->ResolveTokens(".QLabel { background-color:transparent; color:@textPrimary; }"));
  const bool dark = colors->Scheme() == ColorManager::kDark;
  sso_->SetButtonIcon(ResourceIcon(dark ? ":/auth/lock_closed_dark" : ":/auth/lock_closed_light"));
  slack_->SetButtonIcon(ResourceIcon(":/auth/slack_logo"));
  github_->SetButtonIcon(
      ResourceIcon(dark ? ":/auth/github_logo_dark" : ":/auth/github_logo_light"));
  google_->SetButtonIcon(ResourceIcon(":/auth/google_logo"));
}

// Can be called repeatedly, with or without a status to report. When the form is shown, each call
// overwrites the address and empties the password field. With a known status it returns only after
// the user has closed the box, unless a box was already open.
void SignInWidget::Init(const QString& status, bool local_enabled,
                        bool account_creation_is_enabled, bool ldap_enabled, bool saml_enabled,
                        bool oidc_enabled, bool mail_is_enabled, bool is_saas) {
  VLOG(kLogInfo) << "SignInWidget: initialization of signin widget";
  localEnabled_ = local_enabled;
  isSaas_ = is_saas;
  accountCreationIsEnabled_ = account_creation_is_enabled;
  ldapEnabled_ = ldap_enabled;
  samlEnabled_ = saml_enabled;
  oidcEnabled_ = oidc_enabled;
  // True when the SSO button applies: SAML or OIDC is enabled, or the server is SaaS.
  const bool single = saml_enabled || oidc_enabled || is_saas;

  title_->setVisible(local_enabled);
  // The form is also kept when no method at all is enabled, so the page is never left without a
  // way in. With OIDC alone, `single` is true and the form is hidden; with LDAP and OIDC, both the
  // form and the SSO button appear.
  const bool form = local_enabled || ldap_enabled || !single;
  form_->setVisible(form);
  if (form) {
    // A refused attempt keeps the address it was made with until the next attempt, also through
    // the statuses that follow it (the server's next report arrives while its box is up): only
    // the password is typed again.
    if (status == "bad_credentials" && !lastEmail_.isEmpty()) {
      refusedEmail_ = lastEmail_;
    } else if (!status.isEmpty()) {
      // An empty status reports no outcome and leaves the kept address alone. After
      // "bad_credentials" for an address, Init with "" still shows it, whereas "expired_session"
      // clears it and the field falls back to the "user_email" setting.
      refusedEmail_.clear();
    }
    const bool retry = !refusedEmail_.isEmpty();
    email_->setText(retry ? refusedEmail_
                          : QString::fromStdString(
                                ConfigManager::Instance()->TextSetting("server", "user_email")));
    password_->clear();
    // On a retry the address is already filled in, so the cursor goes straight to the password.
    LargeLineEdit* focus = retry ? password_ : email_;
    if (!focus->hasFocus()) focus->setFocus();
  }
  forgotPassword_->setVisible(local_enabled && mail_is_enabled);
  for (PushButton* button : {github_, google_, slack_}) button->setVisible(is_saas);
  sso_->setVisible(single);
  // Must follow the visibility calls above, because the grid is laid out from the buttons that
  // aren't hidden.
  ArrangeProviders();
  // The "or" line makes sense only between two things, so it needs both the form and a provider
  // button.
  separatorRow_->setVisible(form && single);

  // exec() below runs a nested event loop in which Init can be called again. The open box is then
  // left as it is rather than run a second time; the controls have already been updated by this
  // point.
  if (status.isEmpty() || messageBox_->isVisible()) return;
  QString title;
  QString text;
  // Warning is the default; the branches below change it only where the message is plain
  // information or a critical error.
  QMessageBox::Icon icon = QMessageBox::Warning;
  if (status == "bad_credentials") {
    title = tr("Authentication failed");
    text = tr("The email address or password is incorrect, please try again.");
  } else if (status == "expired_session") {
    title = tr("Authentication failed");
    text = tr("Your session has expired, please try to sign in again.");
  } else if (status == "password_lost_success") {
    title = tr("Password lost");
    text = tr("An email has been sent to you with instructions on how to reset your password.");
    icon = QMessageBox::Information;
  } else if (status == "password_lost_error") {
    title = tr("Password lost");
    text = tr(
        "There's no account with this email address, please check your entry and try again.");
  } else if (status == "user_session_is_empty") {
    title = tr("Sign in failed");
    text = is_saas
               ? tr("An authentication error has occurred. Please contact support.")
               : tr("An authentication error has occurred. Please contact your administrator.");
    icon = QMessageBox::Critical;
  } else {
    // A status without a text of its own opens no box, though it has already cleared a kept
    // address above.
    return;
  }
  messageBox_->setWindowTitle(title);
  messageBox_->setText(text);
  messageBox_->setIcon(icon);
  messageBox_->setStandardButtons(QMessageBox::Close);
  // Set on every show: the scheme may have changed since the last one.
  messageBox_->setStyleSheet(MessageBoxStyleSheet());
  // Comes after the text, icon, buttons and sheet are set, since the position is worked out from
  // the size they give the box.
  PlaceMessageBoxAboveForm();
  messageBox_->exec();
}

void SignInWidget::PlaceMessageBoxAboveForm() {
  // Centred on the window, the box would hide the fields the user is asked to look at again.
  // The page may not be current yet (it is made current once the box is closed): its place in
  // the window is known all the same.
  if (form_->isHidden()) return;
  // The box isn't shown yet, so its size is brought up to date with the new text before it is
  // measured.
  messageBox_->adjustSize();
  const QRect window = this->window()->frameGeometry();
  const QRect form(form_->mapToGlobal(QPoint(0, 0)), form_->size());
  // The frame the window manager adds is not known before the box is mapped: room for a title.
  constexpr int kTitleRoom = 32;
  constexpr int kGap = 8;
  const int height = messageBox_->height() + kTitleRoom;
  const int x = window.center().x() - messageBox_->width() / 2;
  // With the form's top at 400 and a box 150 high, the height with title room is 182 and y is 400
  // - 8 - 182 = 210. If the window's top is at 250, y becomes 250: the box never starts above the
  // window, even if it then covers part of the form.
  const int y = std::max(window.top(), form.top() - kGap - height);
  messageBox_->move(x, y);
}

// Rebuilds the grid from the buttons that are to be seen, in the fixed order Google, GitHub,
// Slack, SSO, so hidden ones leave no gaps.
void SignInWidget::ArrangeProviders() {
  std::vector<PushButton*> kept;
  for (PushButton* button : {google_, github_, slack_, sso_}) {
    // Takes the button out of its old cell but leaves it a child of the page. It is done for
    // hidden buttons too, so none keeps a place from an earlier Init.
    providers_->removeWidget(button);
    // Tests the button's own hidden flag, because isVisible() is false for every button as long as
    // the page isn't on screen.
    if (!button->isHidden()) kept.push_back(button);
  }
  const int count = static_cast<int>(kept.size());
  for (int i = 0; i < count; ++i) {
    // A last button without a neighbour spans both columns. Four buttons fill two rows of two; a
    // single SSO button has i = 0 and count = 1, so it takes the full width of row 0.
    const bool alone = count % 2 == 1 && i == count - 1;
    providers_->addWidget(kept[i], i / 2, i % 2, 1, alone ? 2 : 1);
  }
}

// False whenever the page isn't on screen, even with empty fields. The address counts as typed
// text whether the user or Init put it there.
bool SignInWidget::IsBlank() const {
  return isVisible() && email_->text().isEmpty() && password_->text().isEmpty();
}

void SignInWidget::SignInProceed() {
  const QString password = password_->text();
  // A new attempt ends the hold on the refused address; only another "bad_credentials" brings one
  // back.
  refusedEmail_.clear();
  // Kept as typed at first and replaced below by the checked, lower-case form. This is the value
  // Init restores when the attempt is refused.
  lastEmail_ = email_->text().trimmed();
  const std::optional<QString> email = ReadEmailField(this, email_);
  if (!email) return;
  lastEmail_ = *email;
  // Only an empty password is stopped here. The pattern for new passwords isn't applied to an
  // existing one; whether it is right is for the receiver of the signal to find out.
  if (password.isEmpty()) {
    ShowPageMessage(this, QMessageBox::Warning, tr("Invalid information"),
                    tr("Please enter your password."));
    return;
  }
  Json::Value data(Json::objectValue);
  data["state"] = "signin";
  data["email"] = Utf8(*email);
  data["password"] = Utf8(password);
  data["automatically"] = false;
  emit SignInProceedSignal(data);
}

// Decides by the flag from the latest Init. The link stays visible when account creation is
// disabled, and a click then explains why nothing happens.
void SignInWidget::SignUp() {
  if (accountCreationIsEnabled_) {
    emit SignUpSignal();
    return;
  }
  ShowPageMessage(this, QMessageBox::Information, tr("Create an account"),
                  tr("Account creation is disabled on this server, please contact your "
                     "administrator."),
                  QMessageBox::Ok);
}

void SignInWidget::PasswordLost() { emit PasswordLostSignal(); }

void SignInWidget::SignInWithGitHub() {
  OpenProviderSignIn("github");
}

void SignInWidget::SignInWithGoogle() {
  OpenProviderSignIn("google");
}

void SignInWidget::SignInWithSlack() {
  OpenProviderSignIn("slack");
}

// On a SaaS server the host depends on the company, so the signal asks for the page where its
// vanity name is entered. Elsewhere the configured server has its own single sign-on page, and the
// browser opens it directly.
void SignInWidget::SignInWithSaasSSO() {
  if (isSaas_) {
    emit SignInWithSaasSSOSignal(true, false);
    return;
  }
  OpenSsoSignIn();
}
