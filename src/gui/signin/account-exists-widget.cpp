/*
 * Builds the sign-in page shown when a verified address already has an account. The constructor
 * creates all the buttons once, and Init later fits them to one account by hiding the providers it
 * does not use and rewording the texts. The address, the ticket and the local-account flag given
 * to Init are kept, because the click handlers read them afterwards. Init must therefore run
 * before the page is shown. Provider sign-ins leave through helper calls, while the password
 * request and the hosted SSO case leave as signals.
 */
#include "gui/signin/account-exists-widget.h"

#include <QHBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// The icon is left out here because it can depend on the colour scheme; ApplyTheme sets it.
PushButton* ProviderButton(const QString& text) {
  auto* button = new PushButton(PushButton::Neutral);
  button->setText(text);
  button->setIconSize(QSize(24, 24));
  button->setFixedHeight(42);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->SetIconPadding(6);
  return button;
}

}  // namespace

AccountExistsWidget::AccountExistsWidget(QWidget* parent)
    : HeadedPage("AccountExistsWidget", parent) {
  VLOG(kLogVerbose) << "AccountExistsWidget: create";
  back_->SetText(tr("Go back to"), tr("Sign in"), true);
  title_->setText(tr("You already have an account"));
  explanation_->setTextFormat(Qt::PlainText);
  providerRow_ = new QWidget;
  slack_ = ProviderButton(QStringLiteral("Slack"));
  github_ = ProviderButton(QStringLiteral("GitHub"));
  google_ = ProviderButton(QStringLiteral("Google"));
  sso_ = ProviderButton(QStringLiteral("SSO"));
  auto* row = new QHBoxLayout(providerRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // The row's order on screen is set here alone and need not match the order in which the buttons
  // are created.
  for (PushButton* button : {google_, github_, slack_, sso_}) row->addWidget(button);
  separator_ = new SeparatorWidget(Qt::Horizontal, 1);
  password_ = new PushButton(tr("Reset your password"), PushButton::Accent);

  FillColumn(Column(), {{providerRow_, 20}, {separator_, 20}, {password_, 0}});

  connect(slack_, &QPushButton::clicked, this, &AccountExistsWidget::SignInWithSlack);
  connect(github_, &QPushButton::clicked, this, &AccountExistsWidget::SignInWithGitHub);
  connect(google_, &QPushButton::clicked, this, &AccountExistsWidget::SignInWithGoogle);
  connect(sso_, &QPushButton::clicked, this, &AccountExistsWidget::SignInWithSaasSSO);
  connect(password_, &QPushButton::clicked, this, &AccountExistsWidget::SetPassword);
  // ConnectionWidget::Back reads this property from the sender to choose where to go, and SetPage
  // logs it, so the text must match the one compared there.
  setProperty("current_state", "account_exists");
  ApplyTheme();
}

AccountExistsWidget::~AccountExistsWidget() {
  VLOG(kLogVerbose) << "AccountExistsWidget: destroy";
}

// Compares the visible label exactly, so "GitHub" finds a button and "github" gives null. The
// labels are not translated, which keeps the lookup independent of the language. Hidden buttons
// are found too.
PushButton* AccountExistsWidget::Provider(const QString& text) const {
  for (PushButton* button : {slack_, github_, google_, sso_}) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

void AccountExistsWidget::ApplyTheme() {
  HeadedPage::ApplyTheme();
  const bool dark = ColorManager::Instance()->Scheme() == ColorManager::kDark;
  slack_->SetButtonIcon(ResourceIcon(":/auth/slack_logo"));
  github_->SetButtonIcon(
      ResourceIcon(dark ? ":/auth/github_logo_dark" : ":/auth/github_logo_light"));
  google_->SetButtonIcon(ResourceIcon(":/auth/google_logo"));
  sso_->SetButtonIcon(ResourceIcon(dark ? ":/auth/lock_closed_dark" : ":/auth/lock_closed_light"));
}

// With the types {"local"} the provider row disappears and the button offers a reset; with
// {"google"} only Google is shown and the button offers to set a first password.
void AccountExistsWidget::Init(const QString& email, const QString& ticket,
                               const QStringList& account_types, bool is_saas) {
  VLOG(kLogInfo) << "AccountExistsWidget: initialization of account exists widget";
  email_ = email;
  ticket_ = ticket;
  isSaas_ = is_saas;
  hasLocal_ = account_types.contains("local");
  slack_->setVisible(account_types.contains("slack"));
  github_->setVisible(account_types.contains("github"));
  google_->setVisible(account_types.contains("google"));
  sso_->setVisible(account_types.contains("sso"));
  // Taken from the list and not from isVisible(), which is false for children of a page that is
  // not on screen yet.
  const bool any = account_types.contains("slack") || account_types.contains("github") ||
                   account_types.contains("google") || account_types.contains("sso");
  providerRow_->setVisible(any);
  separator_->setVisible(any);
  explanation_->setText(any ? tr("Select one of these options to sign in.")
                     : tr("Set a new password now if you don't remember it, or go back to sign "
                          "in."));
  password_->setText(hasLocal_ ? tr("Reset your password") : tr("Set a password"));
}

void AccountExistsWidget::SignInWithGitHub() {
  OpenProviderSignIn("github");
}

void AccountExistsWidget::SignInWithGoogle() {
  OpenProviderSignIn("google");
}

void AccountExistsWidget::SignInWithSlack() {
  OpenProviderSignIn("slack");
}

// The hosted service has an SSO page of its own, which ConnectionWidget opens on the signal;
// otherwise the sign-in starts directly.
void AccountExistsWidget::SignInWithSaasSSO() {
  if (isSaas_) {
    emit SignInWithSaasSSOSignal(true, false);
    return;
  }
  OpenSsoSignIn();
}

void AccountExistsWidget::SetPassword() {
  Json::Value data(Json::objectValue);
  data["email"] = Utf8(email_);
  data["ticket"] = Utf8(ticket_);
  // Travels through ConnectionWidget::SetPassword to the password page, which is thus told whether
  // a password exists already.
  data["has_password"] = hasLocal_;
  emit SetPasswordSignal(data);
}
