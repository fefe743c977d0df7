/*
 * Runs the sign-in window as a stack of pages between a header and a footer. Pages change on
 * statuses arriving at InConnectionStatus and on signals from the pages themselves. A page's
 * request passes through Proceed to the loading page, whose timeout brings the record to Timeout,
 * which names the action and emits it; the answer returns as another status. The server's
 * capabilities and the address and purpose of an e-mail code are kept between these steps, because
 * later pages are set up from them.
 */
#include "gui/signin/connection-widget.h"

#include <QMessageBox>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/user-session-secret.h"
#include "gui/signin/account-exists-widget.h"
#include "gui/signin/connection-footer-widget.h"
#include "gui/signin/connection-header-widget.h"
#include "gui/signin/loading-widget.h"
#include "gui/signin/no-account-widget.h"
#include "gui/signin/page-helpers.h"
#include "gui/signin/password-lost-widget.h"
#include "gui/signin/request-email-code-widget.h"
#include "gui/signin/saas-sso-widget.h"
#include "gui/signin/server-outdated-widget.h"
#include "gui/signin/set-password-widget.h"
#include "gui/signin/sign-in-intermediary-widget.h"
#include "gui/signin/sign-in-widget.h"
#include "gui/signin/sign-up-widget.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/signin/sign-up-with-code-widget.h"
#include "gui/signin/validate-account-widget.h"
#include "gui/signin/verify-email-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/lazy-page.h"
#include "gui/toolkit/page-stack.h"

namespace {

// The smallest record the loading page takes. Timeout can tell it from a full one, as with a
// "join" that has no cookie.
Json::Value StateOnly(const char* state) {
  Json::Value data(Json::objectValue);
  data["state"] = state;
  return data;
}

}  // namespace

ConnectionWidget::ConnectionWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "ConnectionWidget: create";
  // The pages are made inside their stack, under this widget's sheet: a widget with a sheet of
  // its own that joins a styled parent later is restyled, widget by widget, once more.
  stack_ = new PageStack(this);
  ApplyTheme();
  loading_ = new LoadingWidget(stack_);
  connect(loading_, &LoadingWidget::TimeoutSignal, this, &ConnectionWidget::Timeout);
  header_ = new ConnectionHeaderWidget(this);
  footer_ = new ConnectionFooterWidget(this);
  connect(footer_, &ConnectionFooterWidget::OpenMenuSignal, this,
          &ConnectionWidget::OpenMenuSignal);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header_, 0);
  layout->addWidget(stack_, 1);
  layout->addWidget(footer_, 0);
  // The loading page shows first; the others are made when first shown or asked for, each
  // connected as it is made.
  stack_->addWidget(loading_);
  // PageWidget, IsPageMade and SetPage use the numeric value of Page as the stack index, so these
  // calls must follow the order of that enumeration, with the loading page at 0 and the sign-in
  // page at 1. A page inserted in between shifts all those after it.
  AddPage(&ConnectionWidget::WireSignIn);
  AddPage(&ConnectionWidget::WireSaasSSO);
  AddPage(&ConnectionWidget::WirePasswordLost);
  AddPage(&ConnectionWidget::WireValidateAccount);
  AddPage(&ConnectionWidget::WireSignUp);
  AddPage(&ConnectionWidget::WireRequestEmailCode);
  AddPage(&ConnectionWidget::WireVerifyEmail);
  AddPage(&ConnectionWidget::WireSignUpWithCode);
  AddPage(&ConnectionWidget::WireAccountExists);
  AddPage(&ConnectionWidget::WireSetPassword);
  AddPage(&ConnectionWidget::WireNoAccount);
  // This page has no signals to connect. A null pointer gives no page type to deduce, so the type
  // is spelled out.
  AddPage<ServerOutdatedWidget>(nullptr);
  AddPage(&ConnectionWidget::WireSignInIntermediary);
  ShowLoading(StateOnly("connection"));
}

ConnectionWidget::~ConnectionWidget() { VLOG(kLogVerbose) << "ConnectionWidget: destroy"; }

// Puts a holder into the stack at once, which fixes the page's index, and leaves making the page
// to its first use. The page is connected before it is returned, so a caller such as
// SignIn()->Init() meets one that is already wired.
template <class T>
void ConnectionWidget::AddPage(void (ConnectionWidget::*wire)(T*)) {
  stack_->addWidget(new LazyPage(
      [this, wire](QWidget* holder) {
        auto* page = new T(holder);
        if (wire) (this->*wire)(page);
        return page;
      },
      stack_));
}

void ConnectionWidget::WireSignIn(SignInWidget* page) {
  connect(page, &SignInWidget::SignInProceedSignal, this, &ConnectionWidget::Proceed);
  connect(page, &SignInWidget::SignUpSignal, this, &ConnectionWidget::SignUp);
  connect(page, &SignInWidget::PasswordLostSignal, this, &ConnectionWidget::PasswordLost);
  connect(page, &SignInWidget::OutSaveConfigurationSignal, this,
          &ConnectionWidget::OutSaveConfigurationSignal);
  connect(page, &SignInWidget::SignInWithSaasSSOSignal, this,
          &ConnectionWidget::SignInWithSaasSSO);
}

void ConnectionWidget::WireSaasSSO(SaasSSOWidget* page) {
  connect(page, &SaasSSOWidget::BackSignal, this, &ConnectionWidget::Back);
  connect(page, &SaasSSOWidget::OutSaveConfigurationSignal, this,
          &ConnectionWidget::OutSaveConfigurationSignal);
}

void ConnectionWidget::WirePasswordLost(PasswordLostWidget* page) {
  connect(page, &PasswordLostWidget::PasswordLostProceedSignal, this,
          &ConnectionWidget::Proceed);
  connect(page, &PasswordLostWidget::BackSignal, this, &ConnectionWidget::Back);
}

// This page's requests go straight out and not through the loading page and Timeout, so it stays
// in front until a status calls ShowValidationEmailSent or ShowNotValidatedYet on it.
void ConnectionWidget::WireValidateAccount(ValidateAccountWidget* page) {
  connect(page, &ValidateAccountWidget::OutConnectionStatusSignal, this,
          &ConnectionWidget::OutConnectionStatusSignal);
  connect(page, &ValidateAccountWidget::BackSignal, this, &ConnectionWidget::Back);
}

void ConnectionWidget::WireSignUp(SignUpWidget* page) {
  connect(page, &SignUpWidget::SignUpProceedSignal, this, &ConnectionWidget::Proceed);
  connect(page, &SignUpWidget::BackSignal, this, &ConnectionWidget::Back);
  // The address the core gave before the page was made.
  if (!signalingUrl_.isNull()) page->SetSignalingUrl(signalingUrl_);
}

void ConnectionWidget::WireRequestEmailCode(RequestEmailCodeWidget* page) {
  connect(page, &RequestEmailCodeWidget::RequestEmailCodeProceedSignal, this,
          &ConnectionWidget::Proceed);
  connect(page, &RequestEmailCodeWidget::BackSignal, this, &ConnectionWidget::Back);
}

void ConnectionWidget::WireVerifyEmail(VerifyEmailWidget* page) {
  connect(page, &VerifyEmailWidget::VerifyEmailProceedSignal, this, &ConnectionWidget::Proceed);
  connect(page, &VerifyEmailWidget::BackSignal, this, &ConnectionWidget::Back);
}

void ConnectionWidget::WireSignUpWithCode(SignUpWithCodeWidget* page) {
  connect(page, &SignUpWithCodeWidget::SignUpProceedSignal, this, &ConnectionWidget::Proceed);
  connect(page, &SignUpWithCodeWidget::BackSignal, this, &ConnectionWidget::Back);
}

void ConnectionWidget::WireAccountExists(AccountExistsWidget* page) {
  connect(page, &AccountExistsWidget::SetPasswordSignal, this, &ConnectionWidget::SetPassword);
  connect(page, &AccountExistsWidget::SignInWithSaasSSOSignal, this,
          &ConnectionWidget::SignInWithSaasSSO);
  connect(page, &AccountExistsWidget::BackSignal, this, &ConnectionWidget::Back);
}

void ConnectionWidget::WireSetPassword(SetPasswordWidget* page) {
  connect(page, &SetPasswordWidget::SetPasswordProceedSignal, this, &ConnectionWidget::Proceed);
  connect(page, &SetPasswordWidget::BackSignal, this, &ConnectionWidget::Back);
}

void ConnectionWidget::WireNoAccount(NoAccountWidget* page) {
  connect(page, &NoAccountWidget::SignUpSignal, this, &ConnectionWidget::SignUpWithTicket);
  connect(page, &NoAccountWidget::BackSignal, this, &ConnectionWidget::Back);
}

void ConnectionWidget::WireSignInIntermediary(SignInIntermediaryWidget* page) {
  connect(page, &SignInIntermediaryWidget::SignInIntermediaryProceedSignal, this,
          &ConnectionWidget::Proceed);
}

// Asking for a page makes it when it does not exist yet. Code that must not create one checks
// IsPageMade first.
QWidget* ConnectionWidget::PageWidget(Page page) const {
  return LazyPage::PageOf(stack_->widget(static_cast<int>(page)));
}

// The loading page sits in the stack without a holder, so the cast gives null and the page counts
// as made.
bool ConnectionWidget::IsPageMade(Page page) const {
  auto* holder = dynamic_cast<LazyPage*>(stack_->widget(static_cast<int>(page)));
  return !holder || holder->IsMade();
}

// This accessor and those below cast without a check: the type is right only because the
// constructor added that page at that index. Two swapped AddPage lines would still compile and
// yield pointers of the wrong type.
SignInWidget* ConnectionWidget::SignIn() const {
  return static_cast<SignInWidget*>(PageWidget(Page::kSignIn));
}
SaasSSOWidget* ConnectionWidget::SaasSSO() const {
  return static_cast<SaasSSOWidget*>(PageWidget(Page::kSaasSSO));
}
PasswordLostWidget* ConnectionWidget::PasswordLostPage() const {
  return static_cast<PasswordLostWidget*>(PageWidget(Page::kPasswordLost));
}
ValidateAccountWidget* ConnectionWidget::ValidateAccount() const {
  return static_cast<ValidateAccountWidget*>(PageWidget(Page::kValidateAccount));
}
SignUpWidget* ConnectionWidget::SignUpPage() const {
  return static_cast<SignUpWidget*>(PageWidget(Page::kSignUp));
}
RequestEmailCodeWidget* ConnectionWidget::RequestEmailCode() const {
  return static_cast<RequestEmailCodeWidget*>(PageWidget(Page::kRequestEmailCode));
}
VerifyEmailWidget* ConnectionWidget::VerifyEmail() const {
  return static_cast<VerifyEmailWidget*>(PageWidget(Page::kVerifyEmail));
}
SignUpWithCodeWidget* ConnectionWidget::SignUpWithCode() const {
  return static_cast<SignUpWithCodeWidget*>(PageWidget(Page::kSignUpWithCode));
}
AccountExistsWidget* ConnectionWidget::AccountExists() const {
  return static_cast<AccountExistsWidget*>(PageWidget(Page::kAccountExists));
}
SetPasswordWidget* ConnectionWidget::SetPasswordPage() const {
  return static_cast<SetPasswordWidget*>(PageWidget(Page::kSetPassword));
}
NoAccountWidget* ConnectionWidget::NoAccount() const {
  return static_cast<NoAccountWidget*>(PageWidget(Page::kNoAccount));
}
ServerOutdatedWidget* ConnectionWidget::ServerOutdated() const {
  return static_cast<ServerOutdatedWidget*>(PageWidget(Page::kServerOutdated));
}
SignInIntermediaryWidget* ConnectionWidget::SignInIntermediary() const {
  return static_cast<SignInIntermediaryWidget*>(PageWidget(Page::kSignInIntermediary));
}

void ConnectionWidget::SetPage(Page page) {
  // IsOnEmailCodePage and JoinWithSession decide by this value, so pages should be changed through
  // SetPage and not on the stack directly.
  page_ = page;
  stack_->setCurrentIndex(static_cast<int>(page));
  // The page in front, once per change: what a reader of the log (or a test driving the window
  // from outside) has to go on.
  QString name = PageWidget(page)->property("current_state").toString();
  if (page == Page::kLoading) {
    // The state is part of the name so that going from "loading (connection)" to "loading (join)"
    // is logged as a change although the same page stays in front.
    name = "loading (" + loading_->State() + ")";
  } else if (page == Page::kSignIn) {
    name = "signin";
  }
  if (name != loggedPage_) {
    loggedPage_ = name;
    VLOG(kLogInfo) << "ConnectionWidget: page " << name.toStdString();
  }
}

void ConnectionWidget::ApplyTheme() {
  setStyleSheet(ColorManager::Instance()->ResolveTokens(
      "ConnectionWidget, .QWidget { background-color:@surface; }"));
}

void ConnectionWidget::InSignalingUrl(const QString& signaling_url) {
  // Kept for a sign-up page not made yet.
  signalingUrl_ = signaling_url;
  if (IsPageMade(Page::kSignUp)) SignUpPage()->SetSignalingUrl(signaling_url);
}

// The new record is loaded before SetPage, because SetPage logs the loading page's state and would
// otherwise name the previous one.
void ConnectionWidget::ShowLoading(const Json::Value& data) {
  loading_->Stop();
  loading_->Load(data);
  SetPage(Page::kLoading);
}

// Sets the page up from the capabilities last kept by StoreCapabilities. The state is the "error"
// of a status, the word "user_session_is_empty", or a null string when the user comes back from
// another page.
void ConnectionWidget::ShowSignIn(const QString& state) {
  loading_->Stop();
  SignIn()->Init(state, localEnabled_, accountCreationIsEnabled_, ldapEnabled_, samlEnabled_,
                oidcEnabled_, mailIsEnabled_, isSaas_);
  SetPage(Page::kSignIn);
}

// Turns a received session into a "join" record. The "cookie" member is what lets Timeout send it
// on, since pending sign-ins show the same state without one.
void ConnectionWidget::JoinWithSession(const QString& cookie, const QString& xsrf_token,
                                       const QString& email, const QString& password,
                                       bool user_authenticated) {
  Json::Value data = StateOnly("join");
  data["cookie"] = Utf8(cookie);
  data["xsrf_token"] = Utf8(xsrf_token);
  data["email"] = Utf8(email);
  data["password"] = Utf8(password);
  data["user_authenticated"] = user_authenticated;
  // The validation page's timer would otherwise run on behind the loading page. Testing page_
  // first also avoids making that page just to stop its timer.
  if (page_ == Page::kValidateAccount) {
    loading_->Stop();
    ValidateAccount()->StopTimer();
  }
  loading_->Load(data);
  SetPage(Page::kLoading);
}

void ConnectionWidget::ShowErrorMessage(const QString& message) {
  QMessageBox box(QMessageBox::Critical, tr("Error"), message, QMessageBox::Ok, this);
  // The server's words, never markup.
  box.setTextFormat(Qt::PlainText);
  box.setStyleSheet(MessageBoxStyleSheet());
  // Modal to the window only: the tray menu stays usable.
  box.setWindowModality(Qt::WindowModal);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  // Returns only when the box is closed, though events are still handled meanwhile. The sign-in
  // page is then brought forward without Init, so it keeps what it was last given.
  box.exec();
  loading_->Stop();
  SetPage(Page::kSignIn);
}

// Asked when a "signin" status arrives: while this is true the capabilities are stored but the
// page is left alone. A new page of the e-mail code path belongs in this list, and its loading
// state in the one below.
bool ConnectionWidget::IsOnEmailCodePage() const {
  switch (page_) {
    case Page::kRequestEmailCode:
    case Page::kVerifyEmail:
    case Page::kSignUpWithCode:
    case Page::kAccountExists:
    case Page::kSetPassword:
    case Page::kNoAccount:
      return true;
    case Page::kLoading: {
      // An e-mail-code page's result waits its delay here: the account part's next ping reports
      // "signin" after a verified code, and taking it would drop what the user just sent.
      const QString state = loading_->State();
      return state == "request_email_code" || state == "verify_email" ||
             state == "signup_with_code" || state == "set_password";
    }
    default:
      return false;
  }
}

// Each call replaces the whole set. A member left out goes back to its default, which is true for
// local sign-in and false for the others, and does not keep its earlier value.
void ConnectionWidget::StoreCapabilities(const Json::Value& data) {
  const JsonMembers capabilities(data);
  localEnabled_ = capabilities.Bool("local_enabled", true);
  // Creating an account needs local accounts: with "local_enabled" false the result is false even
  // if "account_creation_is_enabled" is true.
  accountCreationIsEnabled_ =
      localEnabled_ && capabilities.Bool("account_creation_is_enabled", false);
  ldapEnabled_ = capabilities.Bool("ldap_enabled", false);
  samlEnabled_ = capabilities.Bool("saml_enabled", false);
  oidcEnabled_ = capabilities.Bool("oidc_enabled", false);
  mailIsEnabled_ = capabilities.Bool("mail_is_enabled", false);
  emailCodeIsEnabled_ = capabilities.Bool("email_code_is_enabled", false);
  isSaas_ = capabilities.Bool("is_saas", false);
}

// Turns one status into a page change or a message on a page. A status without a branch here is
// ignored.
void ConnectionWidget::InConnectionStatus(const QString& status, const Json::Value& data) {
  // After the user has closed the application, a late status must not replace the closing page.
  if (closedByUser_) return;
  const JsonMembers items(data);
  if (status == "stop_session") {
    return;
  } else if (status == "server_not_available") {
    ShowLoading(StateOnly("server_not_available"));
  } else if (status == "server_outdated") {
    loading_->Stop();
    SetPage(Page::kServerOutdated);
  } else if (status == "pending_signin_with_slack" || status == "pending_signin_with_github" ||
             status == "pending_signin_with_google" || status == "pending_signin_sso") {
    // No cookie exists yet, so this only shows the waiting page and Timeout sends nothing for it.
    // The session comes with a later "join" status.
    ShowLoading(StateOnly("join"));
  } else if (status == "join") {
    const QString cookie = items.QStringOf("cookie");
    const QString xsrf = items.QStringOf("xsrf_token");
    const QString email = items.QStringOf("email");
    const QString password = items.QStringOf("password");
    const bool authenticated = items.Bool("user_authenticated", false);
    // An empty cookie means there is no session to join. A first account passes through the
    // intermediary page, which receives the session and continues through Proceed; other sessions
    // are joined at once.
    if (cookie.isEmpty()) {
      ShowSignIn("user_session_is_empty");
    } else if (items.Bool("created_first_account", false)) {
      loading_->Stop();
      SignInIntermediary()->Init(cookie, xsrf, email, password, authenticated);
      SetPage(Page::kSignInIntermediary);
    } else {
      JoinWithSession(cookie, xsrf, email, password, authenticated);
    }
  } else if (status == "validate_account") {
    loading_->Stop();
    ValidateAccount()->Init(items.QStringOf("email"));
    SetPage(Page::kValidateAccount);
  } else if (status == "error") {
    ShowErrorMessage(items.QStringOf("message"));
  } else if (status == "signin") {
    const QString error = items.QStringOf("error");
    // Stored even when the page stays, so that a later Back to the sign-in page uses the newest
    // capabilities.
    StoreCapabilities(data);
    if (!IsOnEmailCodePage()) ShowSignIn(error);
  } else if (status == "not_logged_in") {
    emit OutConnectionStatusSignal("not_logged_in", Json::Value());
  } else if (status == "send_account_validation_email_ok") {
    ValidateAccount()->ShowValidationEmailSent();
  } else if (status == "account_not_valid_yet") {
    ValidateAccount()->ShowNotValidatedYet();
  } else if (status == "email_code_sent") {
    loading_->Stop();
    // Kept because EmailCodeVerified sets up its page from this address and purpose, and Back uses
    // the purpose. A status without a purpose counts as a sign-up.
    emailCodeEmail_ = items.QStringOf("email");
    emailCodePurpose_ = items.QStringOf("purpose", "signup");
    VerifyEmail()->Init(emailCodeEmail_, emailCodePurpose_);
    SetPage(Page::kVerifyEmail);
  } else if (status == "email_code_refused") {
    loading_->Stop();
    // The page is not initialised again; it only receives the message before it returns from
    // behind the loading page.
    VerifyEmail()->ShowError(items.QStringOf("message"));
    SetPage(Page::kVerifyEmail);
  } else if (status == "email_code_verified") {
    EmailCodeVerified(data);
  }
}

// Chooses the next page by whether the address has an account and what the code was requested for.
// With the types "local" and "google", a sign-up code leads to the account-exists page and a reset
// code to the password page. With no types, they lead to the sign-up page and the no-account page.
void ConnectionWidget::EmailCodeVerified(const Json::Value& data) {
  loading_->Stop();
  const QString ticket = JsonMembers(data).QStringOf("ticket");
  QStringList types;
  // Looking up a member in a value such as a string or a number is an error in JsonCpp, hence the
  // check for an object first. A missing list, or one without any text entries, counts as no
  // account.
  if (data.isObject() && data["account_types"].isArray()) {
    for (const Json::Value& type : data["account_types"]) {
      if (type.isString()) types << QString::fromStdString(type.asString());
    }
  }
  const bool reset = emailCodePurpose_ == "password_reset";
  if (types.isEmpty() && reset) {
    NoAccount()->Init(emailCodeEmail_, ticket);
    SetPage(Page::kNoAccount);
  } else if (types.isEmpty()) {
    SignUpWithCode()->Init(isSaas_, emailCodeEmail_, ticket);
    SetPage(Page::kSignUpWithCode);
  } else if (reset) {
    SetPasswordPage()->Init(emailCodeEmail_, ticket, types.contains("local"));
    SetPage(Page::kSetPassword);
  } else {
    AccountExists()->Init(emailCodeEmail_, ticket, types, isSaas_);
    SetPage(Page::kAccountExists);
  }
}

// The record must bring its own "state", because Timeout picks the action by it.
void ConnectionWidget::Proceed(const Json::Value& data) { ShowLoading(data); }

// Translates the state of the record whose wait has ended into an action, such as "verify_email"
// into "verify_email_code", and passes the record along whole. States that only inform, such as
// "server_not_available", reach the last branch and send nothing. A new kind of request needs a
// branch here, or it would stop at the loading page.
void ConnectionWidget::Timeout(const Json::Value& data) {
  const QString state = JsonMembers(data).QStringOf("state");
  QString action;
  if (state == "signin") {
    action = "signin_proceed";
  } else if (state == "join") {
    // A pending sign-in (no cookie) waits for the account API's own answer: sending it would
    // sign the user out first.
    if (!data.isMember("cookie")) return;
    action = "join";
  } else if (state == "signout") {
    action = "signout";
  } else if (state == "signup") {
    action = "signup_proceed";
  } else if (state == "password_lost") {
    action = "send_password_recovery_email";
  } else if (state == "request_email_code") {
    action = "request_email_code";
  } else if (state == "verify_email") {
    action = "verify_email_code";
  } else if (state == "signup_with_code") {
    action = "signup_with_code_proceed";
  } else if (state == "set_password") {
    action = "set_password_proceed";
  } else if (state == "opt_marketing_emails") {
    action = "opt_marketing_emails";
  } else {
    return;
  }
  emit OutConnectionStatusSignal(action, data);
}

// One slot serves all pages and tells them apart by the sender's "current_state" property. It must
// therefore be reached through a signal; a plain call has no sender and does nothing.
void ConnectionWidget::Back() {
  const QObject* page = sender();
  if (!page) return;
  const QString state = page->property("current_state").toString();
  if (state == "signup" || state == "password_lost" || state == "sign_in_with_saas_sso" ||
      state == "request_email_code" || state == "signup_with_code" ||
      state == "account_exists" || state == "set_password" || state == "no_account") {
    ShowSignIn(QString());
  } else if (state == "verify_email") {
    loading_->Stop();
    // The address is dropped since the user is about to enter one again, but the purpose stays:
    // after a reset code the request page opens with 1, after a sign-up code with 0.
    emailCodeEmail_.clear();
    RequestEmailCode()->Init(emailCodePurpose_ == "password_reset" ? 1 : 0);
    SetPage(Page::kRequestEmailCode);
  } else if (state == "validate_account") {
    loading_->Stop();
    ValidateAccount()->StopTimer();
    // The sign-in page returns without Init here, unlike the pages above that go through
    // ShowSignIn.
    SetPage(Page::kSignIn);
  }
}

// When the server offers e-mail codes, the address is verified before the account form appears;
// otherwise the classic form opens directly.
void ConnectionWidget::SignUp() {
  loading_->Stop();
  if (emailCodeIsEnabled_) {
    emailCodeEmail_.clear();
    // Set before the request is sent, so that Back has the right purpose even if no
    // "email_code_sent" status ever arrives.
    emailCodePurpose_ = "signup";
    RequestEmailCode()->Init(0);
    SetPage(Page::kRequestEmailCode);
    return;
  }
  SignUpPage()->Init(isSaas_);
  SetPage(Page::kSignUp);
}

// Follows the same two paths as SignUp. With codes enabled, only the purpose and the 1 given to
// the page set a reset apart from a sign-up.
void ConnectionWidget::PasswordLost() {
  loading_->Stop();
  if (emailCodeIsEnabled_) {
    emailCodeEmail_.clear();
    emailCodePurpose_ = "password_reset";
    RequestEmailCode()->Init(1);
    SetPage(Page::kRequestEmailCode);
    return;
  }
  PasswordLostPage()->Init();
  SetPage(Page::kPasswordLost);
}

void ConnectionWidget::SignInWithSaasSSO(bool is_sign_in, bool receive_product_info) {
  SaasSSO()->Init(is_sign_in, receive_product_info);
  SetPage(Page::kSaasSSO);
}

// Reached from the account-exists page. A record without "has_password" is treated as an account
// that has one.
void ConnectionWidget::SetPassword(const Json::Value& data) {
  loading_->Stop();
  const JsonMembers items(data);
  SetPasswordPage()->Init(items.QStringOf("email"), items.QStringOf("ticket"),
                     items.Bool("has_password", true));
  SetPage(Page::kSetPassword);
}

// Reuses the ticket of the code that was already verified, so a user who asked for a reset but has
// no account can sign up without requesting a second code.
void ConnectionWidget::SignUpWithTicket(const Json::Value& data) {
  loading_->Stop();
  const JsonMembers items(data);
  SignUpWithCode()->Init(isSaas_, items.QStringOf("email"), items.QStringOf("ticket"));
  SetPage(Page::kSignUpWithCode);
}

void ConnectionWidget::AppClosedByUser() {
  // A page never made was never on screen, so never blank.
  if (IsPageMade(Page::kSignIn) && SignIn()->IsBlank()) {
    ForgetUserSession();
    Json::Value configuration(Json::objectValue);
    configuration["server"]["user_email"] = "";
    configuration["server"]["user_session"] = "";
    emit OutSaveConfigurationSignal(configuration);
  }
  // Set after the configuration change has been emitted and before the closing page is shown; from
  // then on InConnectionStatus returns at once.
  closedByUser_ = true;
  ShowLoading(StateOnly("app_closed_by_user"));
}

// Nothing is sent yet: the "signout" action goes out from Timeout once the loading page's wait is
// over.
void ConnectionWidget::SignOut() { ShowLoading(StateOnly("signout")); }

// Leaves the page in front as it is; the caller decides what is shown next.
void ConnectionWidget::StopLoading() { loading_->Stop(); }
