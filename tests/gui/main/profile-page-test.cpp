// The account profile page against the real account thread and output controller, with the
// server stand-in answering: the user data behind the spinner, name changes and the name the
// server keeps, the password answers, the avatar site; and no password in any log line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>

#include "gui/main/enterprise-profile-widget.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/main/enterprise-user-profile-widget.h"
#include "gui/main/profile-forms.h"
#include "gui/main/profile-page-timings.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "profile-test-support.h"
#include "support/json.h"
#include "support/process-events.h"

using namespace std::chrono_literals;

namespace {

using profiletest::BoxRecorder;
using profiletest::Button;
using profiletest::Rule;
using testsupport::Parse;

// The server's form of the user data, with the members the page shows nested one level down. The
// page itself is handed the inner object, under the word "user_data_profile_dialog".
constexpr char kUserData[] =
    R"({"status":"user_data","user_data":{"username":"Ada Lovelace","email":"ada@example.org"}})";

// Keeps the rules in the order given, which matters where two of them are for the same target, as
// in the first test below. The ping rule is added last so that no test has to name it.
Json::Value Rules(std::initializer_list<Json::Value> rules) {
  Json::Value array(Json::arrayValue);
  for (const Json::Value& rule : rules) array.append(rule);
  array.append(Rule("GET", "/app/status", 502));  // pings, taken quietly
  return array;
}

// Tests that need another answer from the server pass their own body, usually to a Reload.
Json::Value UserDataRule(const char* json = kUserData) {
  return Rule("GET", "/app/profile/get-user-data", 200, Parse(json));
}

// The shortcuts below read page_, so they can be used only after Start has made the page.
class ProfilePage : public profiletest::ProfilePageTest {
 protected:
  EnterpriseUserProfileWidget* User() const { return page_->UserView(); }
  // There are two stacks, one inside the other. The page's own switches between the spinner and
  // the user view; this one, within the user view, switches between the information and the forms.
  QWidget* CurrentUserView() const { return User()->Views()->currentWidget(); }
  // Submits a name through the name form, as the user does.
  void ChangeName(const QString& name) {
    // Returns right after the click, with the server's answer still to come, so a test can look at
    // the page in between. A failed ASSERT here leaves only this helper, not the test that called
    // it.
    User()->ChangeNameButton()->click();
    ASSERT_EQ(CurrentUserView(), User()->NameForm());
    EXPECT_TRUE(User()->NameForm()->NameField()->text().isEmpty());
    User()->NameForm()->NameField()->setText(name);
    Button(User()->NameForm(), "Ok")->click();
  }
};

TEST_F(ProfilePage, ShowsTheUserAndTheNameTheServerKeeps) {
  // The server trims what it is given the first time, and refuses the second name.
  Start(Rules({UserDataRule(),
               Rule("POST", "/app/profile/change-username", 200,
                    Parse(R"({"status":"ok","username":"Ada King"})"), 1),
               Rule("POST", "/app/profile/change-username", 200, Parse(R"({"status":"taken"})"))}));
  // When this returns, the first answer has been counted, which is why the name answers below are
  // numbers 2 and 3.
  OpenPage();
  EXPECT_EQ(User()->NameRow()->text(), "Ada Lovelace");
  EXPECT_EQ(User()->EmailRow()->text(), "ada@example.org");
  EXPECT_EQ(CurrentUserView(), User()->InformationView());
  EXPECT_EQ(RequestsTo("/app/profile/get-user-data").size(), 1u);
  EXPECT_TRUE(log_->Has("UiOutputController: receive connection status for communication with "
                        "profile manager"));

  // The form accepts spaces at the end, so the typed name and the one the server keeps differ, and
  // the row shows which of the two it holds at each step.
  ChangeName("Ada King  ");
  // At once, before the server answers; the form is left.
  EXPECT_EQ(User()->NameRow()->text(), "Ada King  ");
  EXPECT_EQ(CurrentUserView(), User()->InformationView());
  ASSERT_TRUE(WaitForWords(2));
  EXPECT_EQ(Words()[1], "change_username_profile");
  EXPECT_EQ(User()->NameRow()->text(), "Ada King");  // the server's
  std::vector<Json::Value> posts = RequestsTo("/app/profile/change-username");
  ASSERT_EQ(posts.size(), 1u);
  // The request carries the name as typed, with its two spaces; compared as parsed JSON, so layout
  // does not matter.
  EXPECT_EQ(Parse(posts[0]["body"].asString()), Parse(R"({"username":"Ada King  "})"));
  // The output controller tells the core the new name as well.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [] { return !testsupport::CoreCommands("execute_host_command_on_peer").empty(); }));
  // This command also carries the typed name, not the shortened one from the server's answer.
  EXPECT_EQ(testsupport::CoreCommands("execute_host_command_on_peer")[0]["data"],
            Parse(R"({"command":"change_name","new_username":"Ada King  ","session_token":"0"})"));

  // Refused: the former name comes back.
  ChangeName("Grace");
  EXPECT_EQ(User()->NameRow()->text(), "Grace");
  ASSERT_TRUE(WaitForWords(3));
  EXPECT_EQ(Words()[2], "change_username_profile");
  // The name that comes back is "Ada King", the last one the server confirmed, and not "Ada
  // Lovelace", with which the page was opened.
  EXPECT_EQ(User()->NameRow()->text(), "Ada King");
  EXPECT_EQ(User()->Name(), "Ada King");
  EXPECT_EQ(RequestsTo("/app/profile/change-username").size(), 2u);
}

TEST_F(ProfilePage, EachOpeningAsksAgainAndAMissingAddressEmptiesItsRow) {
  Start(Rules({UserDataRule()}));
  OpenPage();
  // Swaps the rules while the server runs. Requests seen so far stay on record, so the count at
  // the end of this part is 2 and not 1.
  ASSERT_TRUE(server_.Reload(
      Rules({UserDataRule(R"({"status":"user_data","user_data":{"username":"Ada"}})")})));
  page_->Init();
  // Checked before any event is processed: Init itself goes back to the spinner, without waiting
  // for an answer.
  EXPECT_EQ(page_->Views()->currentWidget(), page_->LoadingView());
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return page_->Views()->currentWidget() == page_->UserView(); }, 20s));
  EXPECT_EQ(User()->NameRow()->text(), "Ada");
  // The address from the first opening must not stay behind when the second answer has none.
  EXPECT_EQ(User()->EmailRow()->text(), "");
  EXPECT_EQ(RequestsTo("/app/profile/get-user-data").size(), 2u);
  // A status that is not the page's changes nothing.
  page_->InConnectionStatus("error", Parse(R"({"code":-1,"message":"x"})"));
  // The data would fit the page well; it is the word that is wrong. "user_data" is the server's
  // own status, and the page takes only "user_data_profile_dialog".
  page_->InConnectionStatus("user_data", Parse(R"({"username":"Other","email":"o@example.org"})"));
  EXPECT_EQ(User()->NameRow()->text(), "Ada");
  EXPECT_EQ(page_->Views()->currentWidget(), page_->UserView());
}

TEST_F(ProfilePage, TheSpinnerStaysForTheDelayAfterTheDataArrive) {
  // Replaces the 1 ms set in SetUp, before the page is made. Ten minutes cannot run out during the
  // test, so the state behind the spinner stays still to be looked at. TearDown puts the defaults
  // back.
  SetProfilePageTimings({.loadingDelay = 10min});
  Start(Rules({UserDataRule()}));
  page_->Init();
  EXPECT_EQ(page_->Spinner()->Rotation()->state(), QAbstractAnimation::Running);
  // Waits for the row and not for the view, because the view is not going to change. OpenPage
  // cannot be used here for the same reason: it would wait in vain for the user view.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return User()->NameRow()->text() == "Ada Lovelace"; }, 20s));
  // Filled in behind the spinner, which keeps turning until the timer runs out.
  EXPECT_EQ(page_->Views()->currentWidget(), page_->LoadingView());
  EXPECT_TRUE(page_->LoadingTimer().isActive());
  // 10 minutes in milliseconds: 10 * 60 * 1000.
  EXPECT_EQ(page_->LoadingTimer().interval(), 600000);
  EXPECT_EQ(page_->Spinner()->Rotation()->state(), QAbstractAnimation::Running);
}

// All rows run through one page and one form, so each also shows that the answer before it left
// the form fit to be opened again.
TEST_F(ProfilePage, PasswordAnswersAndNoPasswordInTheLog) {
  struct Case {
    const char* name;
    int code;
    const char* reply;  // nullptr: no body
    const char* title;  // nullptr: no box
    const char* text;
  };
  // The two refusals without a substatus get the general text, whether the status is "error" or
  // absent. A failed request gets no box from the page at all.
  const std::vector<Case> cases = {
      {"changed", 200, R"({"status":"ok"})", "Password changed", "Password successfully changed."},
      {"blacklisted", 200, R"({"status":"error","substatus":"blacklisted_password"})",
       "Password could not be changed", "Please choose a more secure password."},
      {"refused", 200, R"({"status":"error"})", "Password could not be changed",
       "Password could not be changed, please check your input."},
      {"refused without a status", 200, "{}", "Password could not be changed",
       "Password could not be changed, please check your input."},
      {"server failure", 500, nullptr, nullptr, nullptr},
  };
  Start(Rules({UserDataRule()}));
  OpenPage();
  EnterpriseProfilePasswordWidget* form = User()->PasswordForm();
  BoxRecorder boxes;
  QSignalSpy accepted(form, &QDialog::accepted);
  // Collected over all rows, two for each, and searched for once at the end, when everything the
  // rows caused has been logged.
  std::vector<std::string> secrets;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // One rule for the password at a time. With no reply text the body is a null value.
    ASSERT_TRUE(server_.Reload(Rules(
        {UserDataRule(), Rule("POST", "/app/profile/change-password", c.code,
                              c.reply != nullptr ? Parse(c.reply) : Json::Value())})));
    // The number makes each row's passwords its own, so a request or a log line cannot be mistaken
    // for another row's. "Fresh secret 0!" has 15 characters, all of them allowed, and passes the
    // form's rule.
    const std::string current = "Old-secret-" + std::to_string(i);
    const std::string fresh = "Fresh secret " + std::to_string(i) + "!";
    secrets.push_back(current);
    secrets.push_back(fresh);
    boxes.Clear();
    accepted.clear();
    // The recorded words are never cleared, so the row waits for one more than there were before
    // it.
    const size_t answered = Words().size();

    User()->ChangePasswordButton()->click();
    ASSERT_EQ(CurrentUserView(), form);
    // Accepting a dialog hides it. After the first row it takes an explicit show to get the form
    // back, not just making it the current view.
    EXPECT_TRUE(form->isVisible());  // also after a change accepted it
    EXPECT_TRUE(form->CurrentField()->text().isEmpty());
    form->CurrentField()->setText(QString::fromStdString(current));
    form->NewField()->setText(QString::fromStdString(fresh));
    form->ConfirmField()->setText(QString::fromStdString(fresh));
    Button(form, "OK")->click();
    // The form is left as soon as it is submitted, before the answer is known.
    EXPECT_EQ(CurrentUserView(), User()->InformationView());
    ASSERT_TRUE(WaitForWords(answered + 1));
    // The spy was connected to the manager before the page was, so the word may be counted while
    // the page has yet to react. In the row without a box, this also gives an unwanted one the
    // chance to appear before it is ruled out.
    QCoreApplication::processEvents();

    const std::vector<Json::Value> posts = RequestsTo("/app/profile/change-password");
    // The requests add up over the rows, so row i has i + 1 of them and its own is the last.
    ASSERT_EQ(posts.size(), i + 1);
    Json::Value body(Json::objectValue);
    body["old_password"] = current;
    body["password"] = fresh;
    // The confirmation is sent as well, although the form has already compared the two.
    body["password_re"] = fresh;
    EXPECT_EQ(Parse(posts[i]["body"].asString()), body);
    if (c.title == nullptr) {
      EXPECT_EQ(Words().back(), "error");
      EXPECT_TRUE(boxes.Boxes().empty());
      EXPECT_EQ(accepted.size(), 0);
      // The checks that follow are about the box, which this row does not have.
      continue;
    }
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !boxes.Boxes().empty(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const BoxRecorder::Box& box = boxes.Boxes()[0];
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.buttons, static_cast<int>(QMessageBox::Close));
    EXPECT_FALSE(box.hasDefault);
    // Only success gets the information icon; both kinds of refusal are warnings.
    const bool changed = std::string(c.title) == "Password changed";
    EXPECT_EQ(box.icon, static_cast<int>(changed ? QMessageBox::Information : QMessageBox::Warning));
    // Accepted as a dialog, which hides it, only once the change is made.
    EXPECT_EQ(accepted.size(), changed ? 1 : 0);
    // Holds for refusals too: the stack hides the form once the information view is the current
    // one.
    EXPECT_TRUE(form->isHidden());
  }
  ExpectNotLogged(secrets);
}

// Answers of an odd shape are read member by member: what is missing or of another type reads
// as absent, and nothing else changes.
TEST(ProfilePageAnswers, OddShapesAreReadLeniently) {
  struct Case {
    const char* name;
    const char* status;
    const char* data;
    const char* shownName;
    const char* shownEmail;
    const char* boxText;  // nullptr: no box
  };
  const char* checkInput = "Password could not be changed, please check your input.";
  // An unusable name means different things by answer. In user data it empties the row, while in a
  // name answer it leaves "Ada" standing. In the last row the numeric status reads as absent,
  // hence a refusal, yet the substatus is still read and picks the text.
  const std::vector<Case> cases = {
      {"user data as an array", "user_data_profile_dialog", R"([1,2])", "", "", nullptr},
      {"user data with a numeric name", "user_data_profile_dialog",
       R"({"username":7,"email":"ada@example.org"})", "", "ada@example.org", nullptr},
      {"a name answer without a name", "change_username_profile", R"({"name":"Eve"})", "Ada",
       "ada@example.org", nullptr},
      {"a name answer with a numeric name", "change_username_profile", R"({"username":5})", "Ada",
       "ada@example.org", nullptr},
      {"a name answer as a string", "change_username_profile", R"("Eve")", "Ada",
       "ada@example.org", nullptr},
      {"a password answer without data", "change_password_profile", "null", "Ada",
       "ada@example.org", checkInput},
      {"a password answer with a numeric status", "change_password_profile",
       R"({"status":1,"substatus":"blacklisted_password"})", "Ada", "ada@example.org",
       "Please choose a more secure password."},
  };
  profiletest::App();
  BoxRecorder boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each row, given good data first, so that what a row empties or keeps can be
    // seen. No server or account thread takes part; the answers are handed straight to the slot.
    EnterpriseProfileWidget page;
    page.InConnectionStatus("user_data_profile_dialog",
                            Parse(R"({"username":"Ada","email":"ada@example.org"})"));
    boxes.Clear();
    page.InConnectionStatus(c.status, Parse(c.data));
    EXPECT_EQ(page.UserView()->NameRow()->text(), c.shownName);
    EXPECT_EQ(page.UserView()->EmailRow()->text(), c.shownEmail);
    if (c.boxText == nullptr) {
      EXPECT_TRUE(boxes.Boxes().empty());
    } else {
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(boxes.Boxes()[0].text, c.boxText);
    }
  }
}

// The page makes its widgets when it first shows or an answer for it comes: the main window
// builds it hidden at every start.
TEST(ProfilePageMaking, NothingIsMadeUntilThePageShowsOrAnAnswerComes) {
  profiletest::App();
  {
    EnterpriseProfileWidget page;
    // findChildren searches at every depth, so an empty list means that no widget exists anywhere
    // below the page.
    EXPECT_TRUE(page.findChildren<QWidget*>().isEmpty());
    // A word that is not the page's must not cause the widgets to be made either.
    page.InConnectionStatus("user_data", Parse(R"({"username":"Other"})"));
    EXPECT_TRUE(page.findChildren<QWidget*>().isEmpty());
    page.resize(520, 560);
    page.show();
    ASSERT_TRUE(testsupport::WaitExposed(&page));
    EXPECT_EQ(page.Views()->currentWidget(), page.LoadingView());
    EXPECT_TRUE(page.BackLink()->isVisible());
    EXPECT_TRUE(page.Spinner()->isVisible());
  }
  {
    // This page is never shown, so here the answer alone brings the widgets about.
    EnterpriseProfileWidget page;
    page.InConnectionStatus("user_data_profile_dialog",
                            Parse(R"({"username":"Ada","email":"ada@example.org"})"));
    EXPECT_EQ(page.UserView()->NameRow()->text(), "Ada");
    EXPECT_EQ(page.Views()->count(), 2);
    // The answer fills the user view but does not turn to it at once.
    EXPECT_EQ(page.Views()->currentWidget(), page.LoadingView());
  }
}

TEST(ProfileAvatar, AClickOpensTheAvatarSiteAndTheLogNamesTheHostOnly) {
  profiletest::App();
  testsupport::FakeBrowser browser;
  // The address has a path and a query so that the log check below has something to find if more
  // than the host were written.
  setenv("VELNOR_AVATAR_SITE_URL", "https://avatar.example.org/account/picture?from=velnor", 1);
  testsupport::LogCapture log;
  EnterpriseUserProfileWidget user;
  // The user view is used by itself here, without the page around it.
  user.SetUserData(Parse(R"({"username":"Ada Lovelace","email":"ada@example.org"})"));
  ASSERT_TRUE(testsupport::WaitExposed(&user));
  QTest::mouseClick(user.Avatar(), Qt::LeftButton);
  ASSERT_TRUE(browser.WaitForCount(1));
  EXPECT_EQ(browser.Opened(),
            std::vector<std::string>{"https://avatar.example.org/account/picture?from=velnor"});
  EXPECT_TRUE(log.Has("EnterpriseUserProfileWidget: opening avatar.example.org"));
  EXPECT_FALSE(log.HasContaining("/account/picture"));
  EXPECT_EQ(user.Avatar()->cursor().shape(), Qt::PointingHandCursor);
  // The environment belongs to the whole process, so later tests would see this address too.
  unsetenv("VELNOR_AVATAR_SITE_URL");
}

// The page, its forms and its loading view, light and dark, for a person to look at.
TEST(ProfileScreenshots, PageAndForms) {
  profiletest::App();
  // Keeps the timer from turning the page away while the loading picture is taken.
  SetProfilePageTimings({.loadingDelay = 10min});
  for (const auto& scheme : profiletest::kSchemes) {
    profiletest::SetScheme(scheme.scheme);
    // Made after the scheme is set, and anew for each one, so that no widget is carried over from
    // the scheme before.
    EnterpriseProfileWidget page;
    page.resize(520, 560);
    ASSERT_TRUE(testsupport::WaitExposed(&page));
    page.Init();
    profiletest::SaveRendered(&page, std::string("profile-loading-") + scheme.name);
    // The very long name shows how the row copes with text wider than the page.
    page.InConnectionStatus(
        "user_data_profile_dialog",
        Parse(R"({"username":"Ada Lovelace, Countess of Lovelace and Analytical Engine Programmer",
                  "email":"ada@example.org"})"));
    // Goes to the user view now instead of after the ten minutes set above.
    page.FinishLoading();
    profiletest::SaveRendered(&page, std::string("profile-user-") + scheme.name);
    page.UserView()->ChangeProfileNameDialog();
    page.UserView()->NameForm()->NameField()->setText("Ada King");
    profiletest::SaveRendered(&page, std::string("profile-name-form-") + scheme.name);
    // Opened straight from the name form, without a Cancel between them.
    page.UserView()->ChangeProfilePasswordDialog();
    page.UserView()->PasswordForm()->CurrentField()->setText("secret");
    profiletest::SaveRendered(&page, std::string("profile-password-form-") + scheme.name);
  }
  // Scheme and timings are shared by the whole process, so both are put back for the tests that
  // follow.
  profiletest::SetScheme(1);
  SetProfilePageTimings({});
}

}  // namespace
