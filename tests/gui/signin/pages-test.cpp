/*
 * Checks what sign-in pages show and what they emit, without a server: a test fills the fields,
 * clicks a button or emits returnPressed itself, then compares the JSON carried by the page's
 * signal. Addresses a page opens are caught by a fake browser and message boxes by boxes_, so both
 * can be read back in order. Settings, colour scheme and timings outlive a single page, so tests
 * set what they depend on before they build or initialise one. The validation page has its own
 * fixture with a short polling period.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/signin/account-exists-widget.h"
#include "gui/signin/no-account-widget.h"
#include "gui/signin/saas-sso-widget.h"
#include "gui/signin/set-password-widget.h"
#include "gui/signin/sign-in-intermediary-widget.h"
#include "gui/signin/sign-up-widget.h"
#include "gui/signin/sign-up-with-code-widget.h"
#include "gui/signin/signin-timings.h"
#include "gui/signin/validate-account-widget.h"
#include "gui/toolkit/color-manager.h"
#include "signin-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"

using namespace std::chrono_literals;

namespace {

Json::Value JsonOf(const char* text) { return testsupport::Parse(text); }

// Every test starts in scheme 1, because the colours come from the one ColorManager instance and
// some tests leave it in scheme 2.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signintest::App();
    signintest::SetScheme(1);
  }
  signintest::MessageBoxes boxes_;
};

struct SsoCase {
  const char* url;
  const char* domain;  // the label after Init
  const char* opened;  // the browser's address
  bool error;
};

// Of the hosts tried, the one with three labels takes the name: app.velnor.example becomes
// acme.velnor.example, its first label replaced. With two labels (velnor.example) or four
// (eu.app.velnor.example) the host stays, the domain label is empty and Init logs one error, yet
// Return still opens the page and saves the name.
TEST_F(PagesTest, SingleSignOnPutsTheVanityNameIntoAThreeLabelHost) {
  const SsoCase cases[] = {
      {"https://app.velnor.example", ".velnor.example", "https://acme.velnor.example/sso/auth?src=app",
       false},
      {"https://velnor.example", "", "https://velnor.example/sso/auth?src=app", true},
      {"https://eu.app.velnor.example", "", "https://eu.app.velnor.example/sso/auth?src=app",
       true},
  };
  signintest::FakeBrowser browser;
  // A running total, since one browser serves all cases; the latest address is then its last
  // entry.
  size_t opened = 0;
  for (const SsoCase& c : cases) {
    SCOPED_TRACE(c.url);
    signintest::SetSetting("server", "url", c.url);
    signintest::SetSetting("server", "sso_vanity_name", "");
    SaasSSOWidget page;
    std::vector<Json::Value> saved;
    QObject::connect(&page, &SaasSSOWidget::OutSaveConfigurationSignal,
                     [&](const Json::Value& document) { saved.push_back(document); });
    testsupport::LogCapture log;
    page.Init(true, false);
    EXPECT_EQ(page.Domain()->text(), c.domain);
    EXPECT_EQ(log.Count("Could not display company domain with url " + std::string(c.url),
                        kLogError),
              c.error ? 1 : 0);
    EXPECT_TRUE(page.property("is_sign_in").toBool());
    page.VanityField()->setText("acme");
    emit page.VanityField()->returnPressed();
    ASSERT_TRUE(browser.WaitForCount(++opened));
    // The expected addresses carry no nonce, so it is taken out before comparing; the helper works
    // on a list, hence the list of one.
    EXPECT_EQ(signintest::WithoutNonces({browser.Opened().back()}).front(), c.opened);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], JsonOf(R"({"server":{"sso_vanity_name":"acme"}})"));
  }
  // A saved name comes back at the next Init.
  signintest::SetSetting("server", "sso_vanity_name", "acme");
  SaasSSOWidget page;
  page.Init(false, false);
  EXPECT_EQ(page.VanityField()->text(), "acme");
}

TEST_F(PagesTest, TheIntermediaryPageSendsTheOptInOrTheJoin) {
  SignInIntermediaryWidget page;
  std::vector<Json::Value> sent;
  QObject::connect(&page, &SignInIntermediaryWidget::SignInIntermediaryProceedSignal,
                   [&](const Json::Value& data) { sent.push_back(data); });
  // Both clicks follow one Init, so the page must keep the cookie, token and login after sending.
  // With the switch on, Continue asks for the opt-in with opt true; with it off, it sends a plain
  // join that has no opt member.
  page.Init("c", "x", "a@b.c", "p", true);
  page.ContinueButton()->click();
  page.OptIn()->SetChecked(false, false);
  page.ContinueButton()->click();
  page.Init("c2", "x", "a@b.c", "p", false);
  EXPECT_TRUE(page.OptIn()->IsChecked()) << "every Init turns the switch on again";
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], JsonOf(R"({"state":"opt_marketing_emails","cookie":"c","xsrf_token":"x",
                          "email":"a@b.c","password":"p","user_authenticated":true,"opt":true})"));
  EXPECT_EQ(sent[1], JsonOf(R"({"state":"join","cookie":"c","xsrf_token":"x","email":"a@b.c",
                          "password":"p","user_authenticated":true})"));
}

TEST_F(PagesTest, TermsLinksOpenTheWebSiteAndFollowTheScheme) {
  signintest::FakeBrowser browser;
  SignInIntermediaryWidget intermediary;
  SignUpWidget signUp;
  ColorManager* colors = ColorManager::Instance();
  // The accent colour is written into the label's text itself, so a scheme change has to rebuild
  // the text; the old colour must not be left in it.
  for (QLabel* terms : {intermediary.Terms(), signUp.Terms()}) {
    EXPECT_TRUE(terms->text().contains(colors->Color(PaletteColor::Accent)));
  }
  const QString light = colors->Color(PaletteColor::Accent);
  signintest::SetScheme(2);
  // If both schemes had the same accent, the checks after the switch would prove nothing.
  ASSERT_NE(colors->Color(PaletteColor::Accent), light);
  for (QLabel* terms : {intermediary.Terms(), signUp.Terms()}) {
    EXPECT_TRUE(terms->text().contains(colors->Color(PaletteColor::Accent)));
    EXPECT_FALSE(terms->text().contains(light));
  }
  emit intermediary.Terms()->linkActivated("https://www.velnor.invalid/terms-of-service");
  emit signUp.Terms()->linkActivated("https://www.velnor.invalid/privacy-policy");
  ASSERT_TRUE(browser.WaitForCount(2));
  EXPECT_EQ(browser.Opened(), (std::vector<std::string>{
                                  "https://www.velnor.invalid/terms-of-service",
                                  "https://www.velnor.invalid/privacy-policy"}));
  EXPECT_TRUE(intermediary.Terms()->text().contains("https://www.velnor.invalid/terms-of-service"));
}

struct ExistsCase {
  std::vector<const char*> types;
  std::vector<const char*> buttons;
  const char* text;
  const char* passwordButton;
  bool hasPassword;
};

TEST_F(PagesTest, AccountExistsOffersTheAccountsWaysIn) {
  // The buttons decide the text, while "local" decides has_password and the password button's
  // caption. Type names match in their exact case: "github" shows the GitHub button, while
  // "GitHub" in the third case shows none, so that account is offered only the password.
  const ExistsCase cases[] = {
      {{"local"}, {}, "Set a new password now if you don't remember it, or go back to sign in.",
       "Reset your password", true},
      {{"github", "google"}, {"GitHub", "Google"}, "Select one of these options to sign in.",
       "Set a password", false},
      {{"GitHub", "local"}, {}, "Set a new password now if you don't remember it, or go back to sign in.",
       "Reset your password", true},
      {{"sso", "slack", "local"}, {"SSO", "Slack"}, "Select one of these options to sign in.",
       "Reset your password", true},
  };
  // One page runs through the cases, so each Init has to undo the last one: the GitHub and Google
  // buttons of the second case must be gone in the third.
  AccountExistsWidget page;
  std::vector<Json::Value> asked;
  QObject::connect(&page, &AccountExistsWidget::SetPasswordSignal,
                   [&](const Json::Value& data) { asked.push_back(data); });
  for (const ExistsCase& c : cases) {
    QStringList types;
    for (const char* t : c.types) types << t;
    SCOPED_TRACE(types.join(",").toStdString());
    page.Init("a@b.c", "t", types, false);
    for (const char* name : {"GitHub", "Google", "Slack", "SSO"}) {
      const bool wanted = std::find_if(c.buttons.begin(), c.buttons.end(), [&](const char* b) {
                            return QString(b) == name;
                          }) != c.buttons.end();
      // isHidden tells whether the widget itself was hidden. isVisible would be false throughout,
      // because the page is never shown.
      EXPECT_EQ(!page.Provider(name)->isHidden(), wanted) << name;
    }
    EXPECT_EQ(!page.ProviderRow()->isHidden(), !c.buttons.empty());
    EXPECT_EQ(!page.Separator()->isHidden(), !c.buttons.empty());
    EXPECT_EQ(page.Text()->text(), c.text);
    EXPECT_EQ(page.PasswordButton()->text(), c.passwordButton);
    asked.clear();
    page.PasswordButton()->click();
    ASSERT_EQ(asked.size(), 1u);
    Json::Value expected = JsonOf(R"({"email":"a@b.c","ticket":"t"})");
    expected["has_password"] = c.hasPassword;
    EXPECT_EQ(asked[0], expected);
  }
  // SSO: the single-sign-on page on a SaaS server, the browser elsewhere.
  signintest::FakeBrowser browser;
  signintest::SetSetting("server", "url", "https://velnor.example.org");
  int ssoAsked = 0;
  QObject::connect(&page, &AccountExistsWidget::SignInWithSaasSSOSignal, [&] { ++ssoAsked; });
  // The fourth argument of Init chooses the way for SSO: true emits the signal, false opens the
  // browser. Three clicks thus give one signal and two addresses, and the comparison of the whole
  // list shows that the first click opened nothing.
  page.Init("a@b.c", "t", {"sso"}, true);
  page.Provider("SSO")->click();
  page.Init("a@b.c", "t", {"sso", "google"}, false);
  page.Provider("SSO")->click();
  page.Provider("Google")->click();
  ASSERT_TRUE(browser.WaitForCount(2));
  EXPECT_EQ(ssoAsked, 1);
  EXPECT_EQ(signintest::WithoutNonces(browser.Opened()),
            (std::vector<std::string>{
                "https://velnor.example.org/sso/auth?src=app",
                "https://velnor.example.org/google/auth?receive_product_info=off&sender=app"}));
}

TEST_F(PagesTest, NoAccountShowsTheAddressEscapedInTheAccentColour) {
  NoAccountWidget page;
  EXPECT_TRUE(page.Text()->text().isEmpty());
  // The address contains markup characters: the label's text holds them escaped, while the sign-up
  // request below carries them unchanged.
  page.Init("a<b>&c@example.org", "t-9");
  ColorManager* colors = ColorManager::Instance();
  EXPECT_TRUE(page.Text()->text().contains("a&lt;b&gt;&amp;c@example.org"));
  EXPECT_TRUE(page.Text()->text().contains(colors->Color(PaletteColor::Accent)));
  signintest::SetScheme(2);
  EXPECT_TRUE(page.Text()->text().contains(colors->Color(PaletteColor::Accent)));
  std::vector<Json::Value> sent;
  QObject::connect(&page, &NoAccountWidget::SignUpSignal,
                   [&](const Json::Value& data) { sent.push_back(data); });
  page.CreateButton()->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], JsonOf(R"({"email":"a<b>&c@example.org","ticket":"t-9"})"));
}

struct SignUpCase {
  const char* email;
  std::string password;
  std::string name;
  const char* box;  // null: sent
};

TEST_F(PagesTest, SignUpChecksInOrderAndSendsTheCleanedAddress) {
  // The page checks e-mail, then password, then name, and reports only the first failure: the
  // second row fails all three and gets "Invalid email". Passwords of 5 and 65 characters and one
  // with a non-ASCII letter are refused, 6 ("a1 !~x") and 64 pass; in the 64-character row the box
  // is about the name. A name needs 1 to 100 characters and no leading blank.
  const SignUpCase cases[] = {
      {"  Ada@Example.ORG ", "a1 !~x", "Ada", nullptr},
      {"bad", "short", " name", "Invalid email"},
      {"ada@example.org", "12345", "Ada", "Invalid password"},
      {"ada@example.org", std::string(65, 'p'), "Ada", "Invalid password"},
      {"ada@example.org", "p\xC3\xA4ssword", "Ada", "Invalid password"},
      {"ada@example.org", std::string(64, 'p'), " Ada", "Invalid name"},
      {"ada@example.org", "secret", "", "Invalid name"},
      {"ada@example.org", "secret", std::string(101, 'n'), "Invalid name"},
      {"ada@example.org", "secret", std::string(100, 'n'), nullptr},
  };
  SignUpWidget page;
  page.Init(true);
  EXPECT_TRUE(page.OptIn()->IsChecked());
  std::vector<Json::Value> sent;
  QObject::connect(&page, &SignUpWidget::SignUpProceedSignal,
                   [&](const Json::Value& data) { sent.push_back(data); });
  for (const SignUpCase& c : cases) {
    // The brackets make a std::string first; c.email + " / " would add two pointers, which does
    // not compile.
    SCOPED_TRACE(c.email + (" / " + c.name));
    sent.clear();
    boxes_.Clear();
    page.EmailField()->setText(QString::fromUtf8(c.email));
    page.PasswordField()->setText(QString::fromStdString(c.password));
    page.NameField()->setText(QString::fromStdString(c.name));
    page.SubmitButton()->click();
    if (c.box) {
      ASSERT_EQ(boxes_.All().size(), 1u);
      EXPECT_EQ(boxes_.All()[0].title, c.box);
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(page.PasswordField()->text().toStdString(), c.password) << "fields are kept";
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["email"], "ada@example.org");
    EXPECT_EQ(sent[0]["state"], "signup");
    EXPECT_EQ(sent[0]["receive_product_info"], true);
  }
  // The last row left its address in the field, so the empty text below is Init's work.
  page.Init(false);
  EXPECT_TRUE(page.Terms()->isHidden());
  EXPECT_TRUE(page.OptIn()->isHidden());
  EXPECT_FALSE(page.OptIn()->IsChecked());
  EXPECT_TRUE(page.EmailField()->text().isEmpty());
}

TEST_F(PagesTest, SignUpWithCodeSendsTheTicketInsteadOfTheAddress) {
  SignUpWithCodeWidget page;
  // The ticket stands for the address, which is shown read-only and skipped by the keyboard;
  // comparing the whole object shows that no e-mail address is sent.
  page.Init(false, "ada@example.org", "t-3");
  EXPECT_TRUE(page.EmailField()->isReadOnly());
  EXPECT_EQ(page.EmailField()->focusPolicy(), Qt::NoFocus);
  std::vector<Json::Value> sent;
  QObject::connect(&page, &SignUpWithCodeWidget::SignUpProceedSignal,
                   [&](const Json::Value& data) { sent.push_back(data); });
  page.PasswordField()->setText("secret");
  page.NameField()->setText("Ada");
  page.SubmitButton()->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], JsonOf(R"({"state":"signup_with_code","ticket":"t-3","password":"secret",
                          "name":"Ada","receive_product_info":false})"));
}

TEST_F(PagesTest, SetPasswordEmptiesOnlyAMismatchedConfirmation) {
  SetPasswordWidget page;
  EXPECT_EQ(page.Title()->text(), "Reset your password");
  page.Init("ada@example.org", "t", false);
  EXPECT_EQ(page.Title()->text(), "Set a password");
  EXPECT_EQ(page.Explanation()->text(),
            "Choose a password so you can also sign in with your email address.");
  // Only a shown window can get the focus that is checked after the mismatch.
  page.show();
  std::vector<Json::Value> sent;
  QObject::connect(&page, &SetPasswordWidget::SetPasswordProceedSignal,
                   [&](const Json::Value& data) { sent.push_back(data); });
  // The two entries agree, so only the length of five is refused and the confirmation is kept.
  page.PasswordField()->setText("12345");
  page.ConfirmationField()->setText("12345");
  emit page.ConfirmationField()->returnPressed();
  ASSERT_EQ(boxes_.All().size(), 1u);
  EXPECT_EQ(boxes_.All()[0].title, "Invalid password");
  EXPECT_EQ(page.ConfirmationField()->text(), "12345");
  page.PasswordField()->setText("Secret");
  // Differs from the password in case alone: this empties the confirmation and moves the focus
  // there, but keeps the password.
  page.ConfirmationField()->setText("secret");
  emit page.ConfirmationField()->returnPressed();
  ASSERT_EQ(boxes_.All().size(), 2u);
  EXPECT_EQ(boxes_.All()[1].title, "Passwords do not match");
  EXPECT_TRUE(page.ConfirmationField()->text().isEmpty());
  EXPECT_EQ(page.PasswordField()->text(), "Secret");
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return page.ConfirmationField()->hasFocus(); }));
  page.ConfirmationField()->setText("Secret");
  // Return in either field submits. A single entry after this shows that both refusals sent
  // nothing.
  emit page.PasswordField()->returnPressed();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], JsonOf(R"({"state":"set_password","ticket":"t","password":"Secret"})"));
}

// sent_ and data_ grow together, so data_[i] belongs to sent_[i] until a test clears one of them.
// PagesTest::SetUp runs first because a widget needs the application to exist.
class ValidationPageTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // Set before the page is built, so its timer cannot start with another period.
    SetSignInTimings({.loadingDelay = 1000ms, .validationPoll = 150ms});
    page_ = std::make_unique<ValidateAccountWidget>();
    QObject::connect(page_.get(), &ValidateAccountWidget::OutConnectionStatusSignal,
                     [this](const QString& status, const Json::Value& data) {
                       sent_.push_back(status.toStdString());
                       data_.push_back(data);
                     });
  }
  // The timings outlast the test, so the defaults are put back.
  void TearDown() override { SetSignInTimings({}); }
  std::unique_ptr<ValidateAccountWidget> page_;
  std::vector<std::string> sent_;
  std::vector<Json::Value> data_;
};

TEST_F(ValidationPageTest, PollsAfterEachPeriodOnlyWhileVisible) {
  page_->show();
  page_->Init("a@b.c");
  EXPECT_TRUE(sent_.empty()) << "the first check waits a period";
  EXPECT_TRUE(page_->IsPolling());
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return sent_.size() >= 2; }));
  EXPECT_EQ(sent_[0], "validate_account");
  EXPECT_TRUE(data_[0].isNull());
  // A hidden page skips its checks but leaves the timer running, so it takes StopTimer to end the
  // polling.
  page_->hide();
  sent_.clear();
  testsupport::ProcessEventsUntil([] { return false; }, 600ms);  // four periods
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(page_->IsPolling()) << "the timer keeps running";
  page_->StopTimer();
  EXPECT_FALSE(page_->IsPolling());
}

TEST_F(ValidationPageTest, ResendStaysDisabledUntilTheNextInit) {
  page_->show();
  page_->Init("a@b.c");
  // Otherwise a poll could add validate_account to the list, which is compared as a whole below.
  page_->StopTimer();
  emit page_->ResendLink()->Clicked();
  EXPECT_FALSE(page_->ResendLink()->isEnabled());
  // Unlike the resend link, this button stays usable: two clicks, two requests.
  page_->ValidatedButton()->click();
  page_->ValidatedButton()->click();
  EXPECT_EQ(sent_, (std::vector<std::string>{"send_account_validation_email",
                                             "manual_validate_account",
                                             "manual_validate_account"}));
  for (const Json::Value& data : data_) EXPECT_TRUE(data.isNull());
  page_->Init("b@c.d");
  EXPECT_TRUE(page_->ResendLink()->isEnabled());
}

TEST_F(ValidationPageTest, TheAddressIsEscapedAndColouredWithTheScheme) {
  page_->Init("<b>x</b>@example.org");
  page_->StopTimer();
  ColorManager* colors = ColorManager::Instance();
  const QString text = page_->Explanation()->text();
  EXPECT_TRUE(text.contains("&lt;b&gt;x&lt;/b&gt;@example.org"));
  EXPECT_TRUE(text.contains(colors->Color(PaletteColor::Accent)));
  EXPECT_TRUE(text.contains(colors->Color(PaletteColor::TextPrimary)));
  signintest::SetScheme(2);
  EXPECT_TRUE(page_->Explanation()->text().contains(colors->Color(PaletteColor::Accent)));
  EXPECT_TRUE(page_->Explanation()->text().contains(colors->Color(PaletteColor::TextPrimary)));
  // The box shows plain text, so the address goes in unescaped; entities such as those in the
  // explanation would appear literally.
  page_->ShowValidationEmailSent();
  ASSERT_EQ(boxes_.All().size(), 1u);
  EXPECT_EQ(boxes_.All()[0].text,
            "An email has been sent to <b>x</b>@example.org with instructions to verify your "
            "account.");
  EXPECT_EQ(boxes_.All()[0].format, Qt::PlainText);
}

}  // namespace
