/*
 * Calls the sign-in page directly and checks what its parts show, which boxes it raises, which
 * signals it emits and which addresses it opens. The tests run through InitPage, which prepares a
 * page from a status and a set of flags and can be called again on the same page. A status with a
 * message opens a modal box inside that call, so a MessageBoxes object must already exist to
 * record the box and close it; otherwise the call would not return.
 */
#include "gui/signin/sign-in-widget.h"

#include <string>
#include <vector>

#include <regex>

#include <set>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QVBoxLayout>
#include <QTimer>
#include <QApplication>

#include "gui/toolkit/color-manager.h"
#include "signin-test-support.h"
#include "support/process-events.h"
#include "support/widget-app.h"

namespace {

using signintest::MessageBoxes;

// The defaults describe a server with local accounts only, so a case names just the flags that
// differ: {.saas = true} means local and saas.
struct Flags {
  bool local = true, creation = false, ldap = false, saml = false, oidc = false, mail = false,
       saas = false;
};

void InitPage(SignInWidget* page, const QString& status, const Flags& f) {
  page->Init(status, f.local, f.creation, f.ldap, f.saml, f.oidc, f.mail, f.saas);
}

PushButton* Button(const SignInWidget& page, const QString& text) {
  for (PushButton* button : page.findChildren<PushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Where the button sits in the provider grid: row, column, column span; {-1} when outside.
std::vector<int> Cell(const SignInWidget& page, const QString& text) {
  PushButton* button = Button(page, text);
  const QGridLayout* grid = page.ProviderGrid();
  const int index = grid->indexOf(button);
  if (index < 0) return {-1};
  int row, column, rows, columns;
  grid->getItemPosition(index, &row, &column, &rows, &columns);
  return {row, column, columns};
}

// Asks about hiding, not visibility: the children of a page that was never shown are not visible,
// yet only those hidden on purpose count as hidden.
bool Shown(const QWidget* widget) { return !widget->isHidden(); }

class SignInPageTest : public ::testing::Test {
 protected:
  // Sets the address again for each test, since some of them replace user_email in the shared
  // ConfigManager.
  void SetUp() override {
    signintest::App();
    signintest::SetSetting("server", "url", "https://velnor.example.org");
    signintest::SetSetting("server", "user_email", "saved@example.org");
  }
};

struct FlagCase {
  const char* name;
  Flags flags;
  bool title, form, forgot, separator;
  // Only the buttons listed are checked; {1, 1, 1} means second row, second column, one column
  // wide.
  std::vector<std::pair<const char*, std::vector<int>>> cells;
};

TEST_F(SignInPageTest, ServerCapabilitiesChooseWhatThePageOffers) {
  const FlagCase cases[] = {
      {"all false", {.local = false}, false, true, false, false,
       {{"Google", {-1}}, {"GitHub", {-1}}, {"Slack", {-1}}, {"SSO", {-1}}}},
      {"local only", {}, true, true, false, false, {{"SSO", {-1}}}},
      {"local with mail", {.mail = true}, true, true, true, false, {{"SSO", {-1}}}},
      {"saml alone", {.local = false, .saml = true}, false, false, false, false,
       {{"SSO", {0, 0, 2}}, {"Google", {-1}}}},
      {"oidc with ldap", {.local = false, .ldap = true, .oidc = true}, false, true, false, true,
       {{"SSO", {0, 0, 2}}}},
      {"saas with local", {.saas = true}, true, true, false, true,
       {{"Google", {0, 0, 1}}, {"GitHub", {0, 1, 1}}, {"Slack", {1, 0, 1}}, {"SSO", {1, 1, 1}}}},
      {"saas, local and mail", {.mail = true, .saas = true}, true, true, true, true,
       {{"SSO", {1, 1, 1}}}},
  };
  // One page serves all the cases, so each Init must also undo the one before: SSO goes from {0,
  // 0, 2}, two columns wide, to {1, 1, 1} once the saas buttons join it.
  SignInWidget page;
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled in so that the checks on the fields can tell a reset by Init from fields that were
    // empty all along.
    page.EmailField()->setText("typed@example.org");
    page.PasswordField()->setText("secret");
    InitPage(&page, "", c.flags);
    EXPECT_EQ(Shown(page.Title()), c.title);
    EXPECT_EQ(Shown(page.Form()), c.form);
    EXPECT_EQ(Shown(page.ForgotPasswordLink()), c.forgot);
    EXPECT_EQ(Shown(page.SeparatorRow()), c.separator);
    for (const auto& [text, cell] : c.cells) EXPECT_EQ(Cell(page, text), cell) << text;
    if (c.form) {
      EXPECT_EQ(page.EmailField()->text(), "saved@example.org");
      EXPECT_TRUE(page.PasswordField()->text().isEmpty());
    }
  }
}

struct MessageCase {
  const char* status;
  bool saas;
  const char* title;  // null: no box
  const char* text;
  QMessageBox::Icon icon;
};

TEST_F(SignInPageTest, EachStatusShowsItsMessageOnce) {
  const MessageCase cases[] = {
      {"bad_credentials", false, "Authentication failed",
       "The email address or password is incorrect, please try again.", QMessageBox::Warning},
      {"expired_session", false, "Authentication failed",
       "Your session has expired, please try to sign in again.", QMessageBox::Warning},
      {"password_lost_success", false, "Password lost",
       "An email has been sent to you with instructions on how to reset your password.",
       QMessageBox::Information},
      {"password_lost_error", false, "Password lost",
       "There's no account with this email address, please check your entry and try again.",
       QMessageBox::Warning},
      {"user_session_is_empty", true, "Sign in failed",
       "An authentication error has occurred. Please contact support.", QMessageBox::Critical},
      {"user_session_is_empty", false, "Sign in failed",
       "An authentication error has occurred. Please contact your administrator.",
       QMessageBox::Critical},
      {"", false, nullptr, nullptr, QMessageBox::NoIcon},
      {"something_else", false, nullptr, nullptr, QMessageBox::NoIcon},
  };
  SignInWidget page;
  MessageBoxes boxes;
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.status);
    boxes.Clear();
    InitPage(&page, c.status, {.saas = c.saas});
    if (!c.title) {
      EXPECT_TRUE(boxes.All().empty());
      continue;
    }
    ASSERT_EQ(boxes.All().size(), 1u);
    EXPECT_EQ(boxes.All()[0].title, c.title);
    EXPECT_EQ(boxes.All()[0].text, c.text);
    EXPECT_EQ(boxes.All()[0].icon, c.icon);
    EXPECT_EQ(boxes.All()[0].buttons, QMessageBox::Close);
  }

  // A status while the box is open is dropped.
  boxes.Clear();
  // Without holding, the collector would close the box as soon as it saw it, before the second
  // status arrives.
  boxes.Hold(true);
  // Queued before Init, this runs in the event loop of the box that Init opens. It waits until the
  // box is recorded, calls Init again with a second status, then lets the box close so that the
  // outer Init can return.
  QTimer::singleShot(0, &page, [&] {
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return boxes.All().size() == 1; }));
    InitPage(&page, "expired_session", {});
    boxes.Release();
  });
  InitPage(&page, "bad_credentials", {});
  ASSERT_EQ(boxes.All().size(), 1u);
  EXPECT_EQ(boxes.All()[0].text, "The email address or password is incorrect, please try again.");
}

TEST_F(SignInPageTest, ProvidersAndSingleSignOnOpenTheServersPages) {
  signintest::FakeBrowser browser;
  SignInWidget page;
  std::vector<std::pair<bool, bool>> ssoAsked;
  QObject::connect(&page, &SignInWidget::SignInWithSaasSSOSignal,
                   [&](bool in, bool info) { ssoAsked.emplace_back(in, info); });
  // Before the first Init single sign-on is the server's own page.
  page.SignInWithSaasSSO();
  ASSERT_TRUE(browser.WaitForCount(1));
  InitPage(&page, "", {.saas = true});
  for (const char* text : {"GitHub", "Google", "Slack", "SSO"}) Button(page, text)->click();
  // The count is a total: one address from the call before Init and three from the providers. The
  // SSO click adds none, since with saas it emits the signal checked at the end.
  ASSERT_TRUE(browser.WaitForCount(4));
  // Each page carries a fresh nonce that the link ending its sign-in must return.
  EXPECT_EQ(signintest::WithoutNonces(browser.Opened()),
            (std::vector<std::string>{
                "https://velnor.example.org/sso/auth?src=app",
                "https://velnor.example.org/github/auth?receive_product_info=off&sender=app",
                "https://velnor.example.org/google/auth?receive_product_info=off&sender=app",
                "https://velnor.example.org/slack/auth?receive_product_info=off&sender=app"}));
  EXPECT_EQ(ssoAsked, (std::vector<std::pair<bool, bool>>{{true, false}}));
}

TEST_F(SignInPageTest, SignUpIsRefusedWhileTheServerCreatesNoAccounts) {
  SignInWidget page;
  MessageBoxes boxes;
  int signUps = 0, lost = 0;
  QObject::connect(&page, &SignInWidget::SignUpSignal, [&] { ++signUps; });
  QObject::connect(&page, &SignInWidget::PasswordLostSignal, [&] { ++lost; });
  // No Init has run yet, so creation counts as off and the call raises a box; the count of 1 at
  // the end shows that no signal was emitted with it.
  page.SignUp();
  ASSERT_EQ(boxes.All().size(), 1u);
  EXPECT_EQ(boxes.All()[0].title, "Create an account");
  EXPECT_EQ(boxes.All()[0].buttons, QMessageBox::Ok);
  InitPage(&page, "", {.creation = true});
  page.SignUp();
  // mail is off in these flags, yet the signal is emitted: in the cases above that flag governs
  // the link on the page, not this call.
  page.PasswordLost();
  EXPECT_EQ(signUps, 1);
  EXPECT_EQ(lost, 1);
}

TEST_F(SignInPageTest, IsBlankOnlyWhileVisible) {
  SignInWidget page;
  // Init would otherwise fill in the fixture's saved address, and the page would not be blank.
  signintest::SetSetting("server", "user_email", "");
  InitPage(&page, "", {});
  EXPECT_FALSE(page.IsBlank());
  page.show();
  EXPECT_TRUE(page.IsBlank());
  page.PasswordField()->setText(" ");
  EXPECT_FALSE(page.IsBlank());
}

// After "Authentication failed" the address of the refused attempt stays in its field and only
// the password is asked again; any other preparation takes the remembered address.
TEST_F(SignInPageTest, ARefusedAttemptKeepsItsAddressAndEmptiesThePassword) {
  SignInWidget page;
  MessageBoxes boxes;
  // With nothing remembered, an address found after the refusal can come only from the attempt
  // itself.
  signintest::SetSetting("server", "user_email", "");
  InitPage(&page, "", {});
  int sent = 0;
  QObject::connect(&page, &SignInWidget::SignInProceedSignal, [&] { ++sent; });
  page.EmailField()->setText("  Ada@Example.org ");
  page.PasswordField()->setText("wrong-pass");
  page.SignInProceed();
  ASSERT_EQ(sent, 1);

  InitPage(&page, "bad_credentials", {});
  ASSERT_EQ(boxes.All().size(), 1u);
  EXPECT_EQ(boxes.All()[0].title, "Authentication failed");
  // The address comes back trimmed and in lower case, not as it was typed.
  EXPECT_EQ(page.EmailField()->text(), "ada@example.org");
  EXPECT_TRUE(page.PasswordField()->text().isEmpty());

  // The server's next report (no error) comes while the box is still up: the address stays.
  signintest::SetSetting("server", "user_email", "grace@example.org");
  InitPage(&page, "", {});
  EXPECT_EQ(page.EmailField()->text(), "ada@example.org");
  // Another outcome: the remembered address again.
  for (const char* status : {"expired_session", "", "user_session_is_empty"}) {
    InitPage(&page, status, {});
    EXPECT_EQ(page.EmailField()->text(), "grace@example.org") << status;
  }
  // A refusal before any attempt of this page has no address of its own.
  SignInWidget fresh;
  InitPage(&fresh, "bad_credentials", {});
  EXPECT_EQ(fresh.EmailField()->text(), "grace@example.org");
}

// The refusal's box stands above the form, whose fields stay in sight behind it; it wears the
// program's colours, not Qt's own.
TEST_F(SignInPageTest, TheRefusalStandsAboveTheFieldsInTheProgramsColours) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->addSpacing(220);  // where the connection window's header sits
  // Becomes a child of window through the layout, and window deletes it; the timer below uses it
  // as its context.
  auto* page = new SignInWidget;
  column->addWidget(page);
  window.resize(420, 600);
  window.show();
  ASSERT_TRUE(testsupport::WaitExposed(&window));
  MessageBoxes boxes;
  boxes.Hold(true);
  QRect boxArea;
  QString sheet;
  QTimer::singleShot(0, page, [&] {
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return boxes.All().size() == 1; }));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(testsupport::WaitExposed(box));
    // Copied while the box is up, because it is closed by the time Init returns and the comparison
    // runs.
    boxArea = box->frameGeometry();
    sheet = box->styleSheet();
    boxes.Release();
  });
  InitPage(page, "bad_credentials", {});
  const QRect form(page->Form()->mapToGlobal(QPoint(0, 0)), page->Form()->size());
  // A QRect that was never assigned has bottom -1 and would pass the next check, so this catches a
  // callback that stopped early.
  ASSERT_FALSE(boxArea.isEmpty());
  EXPECT_LE(boxArea.bottom(), form.top())
      << "box " << boxArea.top() << ".." << boxArea.bottom() << ", form from " << form.top();
  EXPECT_TRUE(sheet.contains(ColorManager::Instance()->Color(PaletteColor::Surface)))
      << sheet.toStdString();
}

}  // namespace
