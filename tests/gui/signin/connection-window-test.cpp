/*
 * Drives a ConnectionWidget with statuses, page results and page signals, then checks the page in
 * front, the actions sent out, the documents to save and the message boxes. A page change is
 * visible as soon as the call returns, whereas the action for a page result leaves after the
 * loading page's delay. Tests therefore check the page first and then call Settle or wait for the
 * action. The fixture shortens the delay before it builds the window and puts the default timings
 * back afterwards.
 */
#include "gui/signin/connection-widget.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/signin/account-exists-widget.h"
#include "gui/signin/loading-widget.h"
#include "gui/signin/no-account-widget.h"
#include "gui/signin/request-email-code-widget.h"
#include "gui/signin/set-password-widget.h"
#include "gui/signin/sign-in-intermediary-widget.h"
#include "gui/signin/sign-in-widget.h"
#include "gui/signin/sign-up-widget.h"
#include "gui/signin/sign-up-with-code-widget.h"
#include "gui/signin/signin-timings.h"
#include "gui/signin/validate-account-widget.h"
#include "gui/signin/verify-email-widget.h"
#include "signin-test-support.h"
#include "support/json.h"
#include "support/process-events.h"

using namespace std::chrono_literals;
using Page = ConnectionWidget::Page;

namespace {

using testsupport::Parse;

// One emission of OutConnectionStatusSignal, kept so that tests can check the number, order and
// content of what left the window.
struct Action {
  QString status;
  Json::Value data;
};

// Gives each test a fresh window and empty records. The signal handlers append to the vectors, so
// a test that loops over cases has to clear actions_ itself before it counts.
class ConnectionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signintest::App();
    // Set before the window exists, because the window opens on its loading page. 40 ms keeps
    // Settle short, and a poll interval of 60 s keeps the validation page's poll from firing in
    // the middle of a test.
    SetSignInTimings({.loadingDelay = 40ms, .validationPoll = 60000ms});
    // The setting outlives a single window, so it is emptied before each one is built; otherwise
    // an address stored by another test could still be there.
    signintest::SetSetting("server", "user_email", "");
    window_ = std::make_unique<ConnectionWidget>();
    QObject::connect(window_.get(), &ConnectionWidget::OutConnectionStatusSignal,
                     [this](const QString& status, const Json::Value& data) {
                       actions_.push_back({status, data});
                     });
    QObject::connect(window_.get(), &ConnectionWidget::OutSaveConfigurationSignal,
                     [this](const Json::Value& document) { saved_.push_back(document); });
    window_->resize(420, 700);
    // Qt reports a child as visible only when its parents are shown, so the isVisible() checks on
    // pages depend on this call.
    window_->show();
  }
  // The timings are not part of the window, so without this reset the short delay would carry over
  // into later tests.
  void TearDown() override { SetSignInTimings({}); }

  // Lets every delay that was started run out: the loading page's, however late a loaded
  // machine runs it, then a while for anything it may set off.
  void Settle() {
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !window_->Loading()->IsPending(); }));
    // The predicate is never true, so this runs events for the full 200 ms, five times the loading
    // delay. Running out of time is the expected end, which is why the result is not checked.
    testsupport::ProcessEventsUntil([] { return false; }, 200ms);
  }

  std::unique_ptr<ConnectionWidget> window_;
  std::vector<Action> actions_;
  std::vector<Json::Value> saved_;
  signintest::MessageBoxes boxes_;
};

// The opening text is the one the loading page shows for the state "connection". That state has no
// action, so nothing may leave even after its delay has run out.
TEST_F(ConnectionWindowTest, OpensOnTheServerCheckAndSendsNothing) {
  EXPECT_EQ(window_->CurrentPage(), Page::kLoading);
  EXPECT_EQ(window_->Loading()->Text(), "Checking server status...");
  Settle();
  EXPECT_TRUE(actions_.empty());
}

// Only the loading page is built at first; a page is made as it first comes in front, connected
// at once, and an address given before the sign-up page exists reaches it when it is made.
TEST_F(ConnectionWindowTest, PagesAreMadeAsTheyFirstComeInFrontAndKeepWhatCameBefore) {
  // Every page this test knows of except the loading page. IsPageMade is asked before any status
  // arrives, so none of them has had a reason to come in front.
  const std::vector<Page> later = {
      Page::kSignIn,         Page::kSaasSSO,        Page::kPasswordLost,   Page::kValidateAccount,
      Page::kSignUp,         Page::kRequestEmailCode, Page::kVerifyEmail,  Page::kSignUpWithCode,
      Page::kAccountExists,  Page::kSetPassword,    Page::kNoAccount,      Page::kServerOutdated,
      Page::kSignInIntermediary};
  EXPECT_TRUE(window_->IsPageMade(Page::kLoading));
  for (Page page : later) EXPECT_FALSE(window_->IsPageMade(page)) << static_cast<int>(page);
  window_->InSignalingUrl("https://signal.example.org");
  window_->InConnectionStatus(
      "signin", Parse(R"({"local_enabled":true,"account_creation_is_enabled":true})"));
  ASSERT_EQ(window_->CurrentPage(), Page::kSignIn);
  EXPECT_TRUE(window_->IsPageMade(Page::kSignIn));
  EXPECT_TRUE(window_->SignIn()->isVisible());
  // Allowing account creation does not build the sign-up page; that waits until the page is asked
  // for.
  EXPECT_FALSE(window_->IsPageMade(Page::kSignUp));
  // The page made on the way answers as it always did: its request opens the sign-up page,
  // which holds the address given before it existed.
  window_->SignIn()->SignUp();
  ASSERT_EQ(window_->CurrentPage(), Page::kSignUp);
  EXPECT_TRUE(window_->SignUpPage()->isVisible());
  EXPECT_EQ(window_->SignUpPage()->SignalingUrl(), "https://signal.example.org");
  window_->InSignalingUrl("https://other.example.org");
  // Once the page exists, a new address reaches it directly, without the page being opened again.
  EXPECT_EQ(window_->SignUpPage()->SignalingUrl(), "https://other.example.org");
  EXPECT_FALSE(window_->IsPageMade(Page::kServerOutdated));
}

// One status and what the window should do with it. A null loadingText means that the text is not
// checked, not that it is empty.
struct StatusCase {
  const char* name;
  const char* status;
  const char* data;
  Page page;
  const char* action;  // after the delay; null: none
  const char* loadingText;  // when the loading page is in front
};

TEST_F(ConnectionWindowTest, StatusesChooseThePage) {
  // The rows run in order on one window, so each starts from the page the previous one left.
  // "unknown status" expects the loading page because nothing has moved away from it yet, and
  // "code refused" expects the verify page that "code sent" has just opened. Reordering rows can
  // change what they prove.
  const StatusCase cases[] = {
      {"stop_session keeps the page", "stop_session", "{}", Page::kLoading, nullptr,
       "Checking server status..."},
      {"unknown status", "no_such_status", "{}", Page::kLoading, nullptr, nullptr},
      {"server down", "server_not_available", "{}", Page::kLoading, nullptr,
       "Waiting for server response..."},
      {"outdated server", "server_outdated", "{}", Page::kServerOutdated, nullptr, nullptr},
      {"pending provider sign-in", "pending_signin_with_github", "null", Page::kLoading, nullptr,
       "Signing in..."},
      {"pending single sign-on", "pending_signin_sso", "null", Page::kLoading, nullptr,
       "Signing in..."},
      {"session", "join",
       R"({"cookie":"c","xsrf_token":"x","email":"a@b.c","password":"p","user_authenticated":true})",
       Page::kLoading, "join", "Signing in..."},
      {"first account", "join", R"({"cookie":"c","created_first_account":true})",
       Page::kSignInIntermediary, nullptr, nullptr},
      {"validation", "validate_account", R"({"email":"a@b.c"})", Page::kValidateAccount, nullptr,
       nullptr},
      {"sign-in state", "signin", R"({"local_enabled":true})", Page::kSignIn, nullptr, nullptr},
      {"not logged in", "not_logged_in", "{}", Page::kSignIn, "not_logged_in", nullptr},
      {"code sent", "email_code_sent", R"({"email":"A@b.c"})", Page::kVerifyEmail, nullptr,
       nullptr},
      {"code refused", "email_code_refused", R"({"message":"<b>no</b>"})", Page::kVerifyEmail,
       nullptr, nullptr},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    actions_.clear();
    window_->InConnectionStatus(c.status, Parse(c.data));
    // Checked before Settle, so the page has to change within the call and not after the delay.
    EXPECT_EQ(window_->CurrentPage(), c.page);
    if (c.loadingText) {
      EXPECT_EQ(window_->Loading()->Text(), c.loadingText);
    }
    Settle();
    if (!c.action) {
      // The streamed text is evaluated only when the check fails, and then actions_ has a first
      // element to read.
      EXPECT_TRUE(actions_.empty()) << actions_.front().status.toStdString();
      continue;
    }
    // An ASSERT, since the next line reads element 0. Exactly one action also rules out a status
    // that is reported twice.
    ASSERT_EQ(actions_.size(), 1u);
    EXPECT_EQ(actions_[0].status, c.action);
  }
  // The join data carries the session; the refusal stays plain text.
  EXPECT_EQ(window_->VerifyEmail()->Error()->text(), "<b>no</b>");
  // With plain text the tags in the server's message appear as typed characters; with rich text
  // the "<b>" would be applied as markup.
  EXPECT_EQ(window_->VerifyEmail()->Error()->textFormat(), Qt::PlainText);
}

TEST_F(ConnectionWindowTest, AJoinCarriesTheSessionUnchanged) {
  window_->InConnectionStatus(
      "join", Parse(R"({"cookie":"c","xsrf_token":"x","email":"a@b.c","user_authenticated":true})"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !actions_.empty(); }));
  // The comparison covers the whole object. The status had neither "state" nor "password"; the
  // action has "state" set to "join" and an empty "password", and the other items come through
  // with the values they had.
  EXPECT_EQ(actions_[0].data,
            Parse(R"({"state":"join","cookie":"c","xsrf_token":"x","email":"a@b.c",
                      "password":"","user_authenticated":true})"));
}

TEST_F(ConnectionWindowTest, AJoinWithoutCookieShowsTheSignInFailure) {
  window_->InConnectionStatus("signin", Parse(R"({"is_saas":true})"));
  // An empty object has no cookie, and without one a join counts as a failed sign-in. The window
  // reports it in a message box and has the sign-in page in front, instead of starting the loading
  // delay.
  window_->InConnectionStatus("join", Parse("{}"));
  EXPECT_EQ(window_->CurrentPage(), Page::kSignIn);
  ASSERT_EQ(boxes_.All().size(), 1u);
  EXPECT_EQ(boxes_.All()[0].title, "Sign in failed");
  EXPECT_EQ(boxes_.All()[0].text,
            "An authentication error has occurred. Please contact support.");
}

TEST_F(ConnectionWindowTest, APendingSignInLeavesNoActionAndTheAnswerSignsIn) {
  window_->InConnectionStatus("pending_signin_with_google", Json::Value());
  // The loading page is in front here, yet a pending sign-in must not end in an action, so the
  // test waits past the time at which one would have come.
  Settle();
  EXPECT_TRUE(actions_.empty()) << "a join without session would sign out first";
  // The cookie alone is enough for the join to go out; the other session items may be absent.
  window_->InConnectionStatus("join", Parse(R"({"cookie":"c"})"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !actions_.empty(); }));
  EXPECT_EQ(actions_[0].status, "join");
  EXPECT_EQ(actions_[0].data["cookie"], "c");
}

// The poll must have stopped when the join call returns, not when the loading delay ends.
// Otherwise a validation request could still go out while the session is being opened.
TEST_F(ConnectionWindowTest, AJoinOnTheValidationPageStopsItsPoll) {
  window_->InConnectionStatus("validate_account", Parse(R"({"email":"a@b.c"})"));
  EXPECT_TRUE(window_->ValidateAccount()->IsPolling());
  window_->InConnectionStatus("join", Parse(R"({"cookie":"c"})"));
  EXPECT_FALSE(window_->ValidateAccount()->IsPolling());
  EXPECT_EQ(window_->CurrentPage(), Page::kLoading);
}

TEST_F(ConnectionWindowTest, AnErrorShowsItsPlainMessageThenTheSignInPage) {
  // Puts the loading page in front first, so that the sign-in page seen below must come from the
  // error.
  window_->InConnectionStatus("server_not_available", Json::Value());
  window_->InConnectionStatus("error", Parse(R"({"code":-1,"message":"<i>Nope</i>"})"));
  ASSERT_EQ(boxes_.All().size(), 1u);
  EXPECT_EQ(boxes_.All()[0].title, "Error");
  EXPECT_EQ(boxes_.All()[0].text, "<i>Nope</i>");
  EXPECT_EQ(boxes_.All()[0].format, Qt::PlainText);
  EXPECT_EQ(boxes_.All()[0].buttons, QMessageBox::Ok);
  EXPECT_EQ(window_->CurrentPage(), Page::kSignIn);
  // The error also has to leave nothing waiting from the loading page: no action may follow once
  // the sign-in page is shown.
  Settle();
  EXPECT_TRUE(actions_.empty());
}

// A "signin" status brings new server flags but must not pull the user away from a page where a
// code is being typed. The flags are stored and take effect when the sign-in page is next shown.
TEST_F(ConnectionWindowTest, CapabilitiesAreStoredWhileAnEmailCodePageIsInFront) {
  window_->InConnectionStatus("signin", Parse(R"({"email_code_is_enabled":true,
                                                  "account_creation_is_enabled":true})"));
  // With email codes enabled, a sign-up request leads to the page that asks for a code. Without
  // them it leads to kSignUp, as PageRequestsOpenTheirPages shows.
  window_->SignUp();
  EXPECT_EQ(window_->CurrentPage(), Page::kRequestEmailCode);
  window_->InConnectionStatus("email_code_sent", Parse(R"({"email":"a@b.c"})"));
  ASSERT_EQ(window_->CurrentPage(), Page::kVerifyEmail);
  // Local sign-in off: account creation is stored off whatever the server says.
  window_->InConnectionStatus("signin", Parse(R"({"local_enabled":false,"saml_enabled":true,
                                                  "account_creation_is_enabled":true})"));
  EXPECT_EQ(window_->CurrentPage(), Page::kVerifyEmail);
  // Back from the verify page: a fresh request page; back again: the sign-in page with the
  // new flags.
  emit window_->VerifyEmail()->BackSignal();
  EXPECT_EQ(window_->CurrentPage(), Page::kRequestEmailCode);
  emit window_->RequestEmailCode()->BackSignal();
  EXPECT_EQ(window_->CurrentPage(), Page::kSignIn);
  // With local_enabled false, the title and the form for a local account are both hidden.
  EXPECT_TRUE(window_->SignIn()->Title()->isHidden());
  EXPECT_TRUE(window_->SignIn()->Form()->isHidden());
  // The last status said account_creation_is_enabled true together with local_enabled false, so
  // creation was stored as off. The request therefore ends in a message box instead of a sign-up
  // page.
  window_->SignIn()->SignUp();
  ASSERT_EQ(boxes_.All().size(), 1u);
  EXPECT_EQ(boxes_.All()[0].title, "Create an account");
}

// The account part's ping reports "signin" after a verified code; one that lands while a code
// page's result waits its delay must not drop the result.
TEST_F(ConnectionWindowTest, ASignInStatusDuringACodePagesDelayKeepsItsResult) {
  window_->InConnectionStatus("signin", Parse(R"({"email_code_is_enabled":true})"));
  // The states whose pending result survives a "signin" status. Each pass leaves the previous one
  // settled, so the passes don't share a delay.
  for (const char* state : {"request_email_code", "verify_email", "signup_with_code",
                            "set_password"}) {
    SCOPED_TRACE(state);
    actions_.clear();
    Json::Value data(Json::objectValue);
    data["state"] = state;
    window_->Proceed(data);
    window_->InConnectionStatus("signin", Parse(R"({"email_code_is_enabled":true,
                                                    "saml_enabled":true})"));
    // The status must leave the loading page in front, because the pending result belongs to it.
    EXPECT_EQ(window_->CurrentPage(), Page::kLoading);
    Settle();
    ASSERT_EQ(actions_.size(), 1u);
    // The result arrives whole, not replaced by the flags of the status that came in between.
    EXPECT_EQ(actions_[0].data, data);
  }
  // Any other page's result: the sign-in page is due, as before.
  actions_.clear();
  // "signup" is not one of the code states: the status brings the sign-in page forward, and the
  // waiting result is dropped without an action.
  window_->Proceed(Parse(R"({"state":"signup"})"));
  window_->InConnectionStatus("signin", Parse(R"({"email_code_is_enabled":true})"));
  EXPECT_EQ(window_->CurrentPage(), Page::kSignIn);
  Settle();
  EXPECT_TRUE(actions_.empty());
}

// What a code was asked for and the accounts found for its address. types holds JSON text, which
// is parsed into "account_types".
struct VerifiedCase {
  const char* purpose;
  const char* types;
  Page page;
};

TEST_F(ConnectionWindowTest, AVerifiedCodeLeadsByAccountAndPurpose) {
  // With no account, a password reset ends at kNoAccount and a sign-up at kSignUpWithCode. With at
  // least one, a reset goes to kSetPassword, even if the only account is a "github" one, and a
  // sign-up goes to kAccountExists.
  const VerifiedCase cases[] = {
      {"password_reset", "[]", Page::kNoAccount},
      {"signup", "[]", Page::kSignUpWithCode},
      {"password_reset", R"(["github"])", Page::kSetPassword},
      {"password_reset", R"(["local"])", Page::kSetPassword},
      {"signup", R"(["local","google"])", Page::kAccountExists},
  };
  for (const VerifiedCase& c : cases) {
    SCOPED_TRACE(std::string(c.purpose) + " " + c.types);
    Json::Value sent = Parse(R"({"email":"Ada@Example.org"})");
    // The purpose travels with "email_code_sent" and not with "email_code_verified", so the window
    // has to remember it between the two statuses.
    sent["purpose"] = c.purpose;
    window_->InConnectionStatus("email_code_sent", sent);
    Json::Value verified = Parse(R"({"ticket":"t-1"})");
    verified["account_types"] = Parse(c.types);
    window_->InConnectionStatus("email_code_verified", verified);
    EXPECT_EQ(window_->CurrentPage(), c.page);
  }
  // The pages keep their texts after another page comes in front, so they can be read once the
  // loop is over.
  EXPECT_EQ(window_->SetPasswordPage()->Title()->text(), "Reset your password");
  EXPECT_EQ(window_->AccountExists()->Text()->text(), "Select one of these options to sign in.");
  // The sign-up-with-code page got the stored address and the ticket.
  window_->InConnectionStatus("email_code_sent", Parse(R"({"email":"ada@example.org"})"));
  // Neither status names a purpose or account types here. That is handled like a sign-up for an
  // address without accounts, and the "signup" purpose of the last row gives no different result.
  window_->InConnectionStatus("email_code_verified", Parse(R"({"ticket":"t-2"})"));
  ASSERT_EQ(window_->CurrentPage(), Page::kSignUpWithCode);
  EXPECT_EQ(window_->SignUpWithCode()->EmailField()->text(), "ada@example.org");
}

struct BackCase {
  Page from;
  Page to;
};

TEST_F(ConnectionWindowTest, BackLeadsToTheRightPage) {
  window_->InConnectionStatus("signin", Parse(R"({"email_code_is_enabled":true})"));
  // Makes the current request a password reset. The texts checked at the end depend on it, because
  // Back from the verify page returns to the form of the request under way.
  window_->PasswordLost();
  const BackCase cases[] = {
      {Page::kSaasSSO, Page::kSignIn},          {Page::kPasswordLost, Page::kSignIn},
      {Page::kSignUp, Page::kSignIn},           {Page::kRequestEmailCode, Page::kSignIn},
      {Page::kSignUpWithCode, Page::kSignIn},   {Page::kAccountExists, Page::kSignIn},
      {Page::kSetPassword, Page::kSignIn},      {Page::kNoAccount, Page::kSignIn},
      {Page::kVerifyEmail, Page::kRequestEmailCode}, {Page::kValidateAccount, Page::kSignIn},
  };
  for (const BackCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.from));
    // Puts a page in front that is no row's target, so a Back that does nothing cannot pass by
    // accident.
    window_->InConnectionStatus("server_outdated", Json::Value());
    // Emits the signal by its name, which lets one loop serve pages of different classes. The
    // window and its pages live in the same thread, so the handler has run when this returns.
    QMetaObject::invokeMethod(window_->PageWidget(c.from), "BackSignal");
    EXPECT_EQ(window_->CurrentPage(), c.to);
  }
  // Back from the verify page of a password reset: the reset form, address emptied.
  EXPECT_EQ(window_->RequestEmailCode()->Explanation()->text(),
            "We'll send a code to reset your password, make sure you can check your emails.");
}

TEST_F(ConnectionWindowTest, PageResultsBecomeActionsAfterTheDelay) {
  struct Result {
    const char* state;
    const char* action;
  };
  // A null action means that the state ends quietly: the loading page appears and its delay runs
  // out, but nothing is sent.
  const Result results[] = {
      {"signin", "signin_proceed"},
      {"signout", "signout"},
      {"signup", "signup_proceed"},
      {"password_lost", "send_password_recovery_email"},
      {"request_email_code", "request_email_code"},
      {"verify_email", "verify_email_code"},
      {"signup_with_code", "signup_with_code_proceed"},
      {"set_password", "set_password_proceed"},
      {"opt_marketing_emails", "opt_marketing_emails"},
      {"app_closed_by_user", nullptr},
      {"connection", nullptr},
  };
  for (const Result& r : results) {
    SCOPED_TRACE(r.state);
    actions_.clear();
    Json::Value data(Json::objectValue);
    data["state"] = r.state;
    data["email"] = "x@y.z";
    window_->Proceed(data);
    EXPECT_EQ(window_->CurrentPage(), Page::kLoading);
    Settle();
    if (!r.action) {
      EXPECT_TRUE(actions_.empty());
      continue;
    }
    ASSERT_EQ(actions_.size(), 1u);
    EXPECT_EQ(actions_[0].status, r.action);
    // The action carries the page's entire result, including the "state" item that chose the
    // action.
    EXPECT_EQ(actions_[0].data, data);
  }
  // Two results within the delay: only the second leaves.
  actions_.clear();
  window_->Proceed(Parse(R"({"state":"signup"})"));
  // Arrives while the first result still waits. The loading page holds one result at a time, so
  // "signup" is replaced and one action remains.
  window_->Proceed(Parse(R"({"state":"signin"})"));
  Settle();
  ASSERT_EQ(actions_.size(), 1u);
  EXPECT_EQ(actions_[0].status, "signin_proceed");
}

TEST_F(ConnectionWindowTest, PageRequestsOpenTheirPages) {
  window_->InConnectionStatus("signin", Parse(R"({"is_saas":true})"));
  window_->SignUp();
  EXPECT_EQ(window_->CurrentPage(), Page::kSignUp);
  // This server has not enabled email codes, so the request opens the plain kPasswordLost page.
  window_->PasswordLost();
  EXPECT_EQ(window_->CurrentPage(), Page::kPasswordLost);
  window_->SignInWithSaasSSO(true, false);
  EXPECT_EQ(window_->CurrentPage(), Page::kSaasSSO);
  window_->SetPassword(Parse(R"({"email":"a@b.c","ticket":"t"})"));
  EXPECT_EQ(window_->CurrentPage(), Page::kSetPassword);
  EXPECT_EQ(window_->SetPasswordPage()->Title()->text(), "Reset your password");
  window_->SignUpWithTicket(Parse(R"({"email":"a@b.c","ticket":"t"})"));
  EXPECT_EQ(window_->CurrentPage(), Page::kSignUpWithCode);
  EXPECT_FALSE(window_->SignUpWithCode()->OptIn()->isHidden()) << "a SaaS server offers it";
}

TEST_F(ConnectionWindowTest, ValidationStatusesGoOutWithoutTheLoadingPage) {
  window_->InConnectionStatus("validate_account", Parse(R"({"email":"a@b.c"})"));
  window_->ValidateAccount()->ValidatedButton()->click();
  // There is no Settle before this check: the action leaves during the click itself, and its data
  // is null.
  ASSERT_EQ(actions_.size(), 1u);
  EXPECT_EQ(actions_[0].status, "manual_validate_account");
  EXPECT_TRUE(actions_[0].data.isNull());
  window_->InConnectionStatus("account_not_valid_yet", Json::Value());
  ASSERT_EQ(boxes_.All().size(), 1u);
  EXPECT_EQ(boxes_.All()[0].title, "Account verification");
  // The message box does not move the user on; the validation page stays so that the button can be
  // pressed again.
  EXPECT_EQ(window_->CurrentPage(), Page::kValidateAccount);
}

TEST_F(ConnectionWindowTest, QuittingOnABlankSignInPageForgetsTheSession) {
  window_->InConnectionStatus("signin", Json::Value(Json::objectValue));
  // A precondition of the test: the saved session is cleared on quitting only if the sign-in form
  // is blank.
  ASSERT_TRUE(window_->SignIn()->IsBlank());
  window_->AppClosedByUser();
  ASSERT_EQ(saved_.size(), 1u);
  // Both items are written as empty strings in one document, so address and session are forgotten
  // together.
  EXPECT_EQ(saved_[0], Parse(R"({"server":{"user_email":"","user_session":""}})"));
  EXPECT_EQ(window_->Loading()->Text(), "Closing Velnor...");
  // After the window has begun to close, later statuses are ignored. Either of these two would
  // otherwise bring its own page in front of the closing text.
  window_->InConnectionStatus("server_outdated", Json::Value());
  window_->InConnectionStatus("signin", Json::Value(Json::objectValue));
  EXPECT_EQ(window_->CurrentPage(), Page::kLoading);
  Settle();
  EXPECT_TRUE(actions_.empty());
}

TEST_F(ConnectionWindowTest, QuittingWithTextTypedKeepsTheSession) {
  window_->InConnectionStatus("signin", Json::Value(Json::objectValue));
  // A single character makes the form count as filled in, so quitting saves nothing and the stored
  // session stays as it was.
  window_->SignIn()->EmailField()->setText("a");
  window_->AppClosedByUser();
  EXPECT_TRUE(saved_.empty());
}

}  // namespace
