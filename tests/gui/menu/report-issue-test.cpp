// The report page: the form, the configuration without secrets and what is sent.
#include <QSignalSpy>
#include <QTest>

#include "gui/app/config-manager.h"
#include "gui/menu/issue-report.h"
#include "gui/menu/report-issue-widget.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "menu-test-support.h"
#include "support/json.h"
#include "support/widget-app.h"

namespace menutest {
namespace {

using namespace std::chrono_literals;
using testsupport::Parse;

// The five secrets, each long enough to leave a tail.
const char kSecrets[] = R"({
  "server":{"password":"Server-Password-1","password_admin":"Admin-Password-2",
            "user_session":"session-0123456789abcdef","xsrf_token":"xsrf-token-abcdefghij",
            "address":"https://velnor.test"},
  "proxy":{"password":"Proxy-Password-3","user":"carol"},
  "misc":{"note":"line one\nline two"}})";

// Passwords vanish, while user_session and xsrf_token keep five characters that stop two short of
// the end: "abcdefghijkl" leaves "fghij". A token of seven characters leaves an empty string, and
// an empty session is reported as the word "empty". Line breaks of the layout become <br/>, but a
// newline inside a value stays the two characters \n.
TEST(IssueReportConfiguration, SecretsAreRemovedOrCutToTails) {
  const struct {
    const char* name;
    const char* document;
    const char* report;
  } rows[] = {
      {"all five secrets", kSecrets,
       "<b>Config file: </b><br/>{<br/>  \"misc\" : <br/>  {<br/>    \"note\" : \"line "
       "one\\nline two\"<br/>  },<br/>  \"proxy\" : <br/>  {<br/>    \"user\" : \"carol\"<br/>  "
       "},<br/>  \"server\" : <br/>  {<br/>    \"address\" : \"https://velnor.test\",<br/>    "
       "\"user_session\" : \"9abcd\",<br/>    \"xsrf_token\" : \"defgh\"<br/>  }<br/>}"},
      {"no server section, no proxy password", R"({"proxy":{"user":"x"}})",
       "<b>Config file: </b><br/>{<br/>  \"proxy\" : <br/>  {<br/>    \"user\" : \"x\"<br/>  "
       "}<br/>}"},
      {"tails of 12, 7 and 0 characters",
       R"({"server":{"user_session":"abcdefghijkl","xsrf_token":"1234567"}})",
       "<b>Config file: </b><br/>{<br/>  \"server\" : <br/>  {<br/>    \"user_session\" : "
       "\"fghij\",<br/>    \"xsrf_token\" : \"\"<br/>  }<br/>}"},
      {"an empty session; a secret of another type goes",
       R"({"server":{"user_session":"","xsrf_token":{"v":"secret-in-object"}}})",
       "<b>Config file: </b><br/>{<br/>  \"server\" : <br/>  {<br/>    \"user_session\" : "
       "\"empty\"<br/>  }<br/>}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Json::Value document = Parse(row.document);
    // A deep copy taken before the call, so the last check shows that cutting the secrets out of
    // the report leaves the given configuration as it was.
    const Json::Value before = document;
    EXPECT_EQ(ConfigurationReportOf(document).toStdString(), row.report);
    EXPECT_EQ(document, before);
  }
}

// The rewrite works on the text and not on parsed styles. The digits 15 after "font-size:" become
// 9 and whatever follows stays, so "150px" turns into "90px". Any family in single quotes becomes
// 'Arial', even an empty one; double quotes and upper-case property names do not match.
TEST(IssueReportMessage, FontSizesAndFamiliesAreRewritten) {
  const struct {
    const char* html;
    const char* sent;
  } rows[] = {
      {"<p style=\"font-size:15pt; font-family:'DejaVu Sans'\">x</p>",
       "<p style=\"font-size:9pt; font-family:'Arial'\">x</p>"},
      {"font-size:150px font-size:15", "font-size:90px font-size:9"},
      {"font-family:'A' font-family:'' FONT-SIZE:15",
       "font-family:'Arial' font-family:'Arial' FONT-SIZE:15"},
      {"font-family:\"Quoted\"", "font-family:\"Quoted\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.html);
    EXPECT_EQ(ReportMessageHtml(row.html).toStdString(), row.sent);
  }
}

// Gives the core a configuration full of secrets to answer with, so the pages built by these tests
// have something to hide.
class ReportIssueTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    Json::Value reply(Json::objectValue);
    reply["config_file"] = Parse(kSecrets);
    // The reply must be registered before ConfigManager is initialised below, or the configuration
    // would not be there to load.
    core_->SetReply("get_config_file", reply);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // configuration.
    ASSERT_TRUE(ConfigManager::Instance()->Init());
  }
};

TEST_F(ReportIssueTest, TheDescriptionHoldsTheHardwareReportWithoutSecrets) {
  ReportIssueWidget page;
  page.resize(800, 800);
  page.Init("ann@velnor.test", "Ann");
  // Plain text, so formatting tags are gone and what is left is what the user reads.
  const QString text = page.Description()->toPlainText();
  EXPECT_TRUE(text.startsWith("\n\n------------------\n\nHardware information"))
      << text.toStdString();
  // "<b>Mic</b>(in-1)" is found in plain text only if the device name was escaped. Taken as
  // markup, its tags would have disappeared.
  for (const char* part :
       {"Project version: 3.7.2", "CPU type: ", "Number of Cores: ", "Ram: ", "OS:", "Monitor: ",
        "Audio devices: ", "<b>Mic</b>(in-1)", "Config file: "}) {
    EXPECT_TRUE(text.contains(part)) << part;
  }
  EXPECT_TRUE(page.SendButton()->isEnabled());
  // The page has to be on screen before it is rendered; if it does not get there, the test ends
  // before saving a picture.
  ASSERT_TRUE(testsupport::WaitExposed(&page));
  SaveRendered(&page, "report-issue-form");
}

// One click has three effects checked here: the report leaves through OutConnectionStatusSignal,
// the button is disabled, and a statistics message goes to the core.
TEST_F(ReportIssueTest, ACompleteReportIsSentOnceWithItsStatistics) {
  ReportIssueWidget page;
  QSignalSpy sent(&page, &ReportIssueWidget::OutConnectionStatusSignal);
  page.Init("ann@velnor.test", " ");  // a blank name counts as filled in
  QTest::mouseClick(page.SendButton(), Qt::LeftButton);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_FALSE(page.SendButton()->isEnabled());
  EXPECT_EQ(sent.at(0).at(0).toString(), "report_issue");
  const Json::Value report = sent.at(0).at(1).value<Json::Value>();
  EXPECT_EQ(report["name"], " ");
  EXPECT_EQ(report["email"], "ann@velnor.test");
  EXPECT_EQ(report["vn_version"], "3.7.2");
  const std::string message = report["message"].asString();
  EXPECT_NE(message.find("Hardware information"), std::string::npos);
  // The key and its short tail must be in the message, which shows that the configuration was
  // attached at all. Otherwise the search for secrets below would pass on a message without it.
  EXPECT_NE(message.find("user_session"), std::string::npos);
  EXPECT_NE(message.find("9abcd"), std::string::npos);
  // These pieces are longer than the five characters a tail keeps, so "0123456789abcdef" must be
  // absent although "9abcd" is present.
  for (const char* secret : {"Server-Password-1", "Admin-Password-2", "0123456789abcdef",
                             "xsrf-token-abcde", "Proxy-Password-3"}) {
    EXPECT_EQ(message.find(secret), std::string::npos) << secret;
  }
  // The size that ReportMessageHtml replaces must not survive in the message that is sent.
  EXPECT_EQ(message.find("font-size:15"), std::string::npos);
  // The statistics may reach the core later than the click returns, so the test waits for them.
  // The assertion also guards the index 0 on the next line.
  ASSERT_TRUE(core_->WaitForCount("send_statistics", 1));
  const Json::Value statistics = core_->OfType("send_statistics")[0];
  EXPECT_EQ(statistics["data"]["type"], "report_issue");
  EXPECT_EQ(statistics["data"]["data"]["os"], "Linux");
  EXPECT_EQ(statistics["data"]["data"]["vn_version"], "3.7.2");
  EXPECT_TRUE(statistics["data"]["data"]["os_version"].isString());
  // The button is disabled: a second click sends nothing; the next opening enables it.
  QTest::mouseClick(page.SendButton(), Qt::LeftButton);
  EXPECT_EQ(sent.size(), 1);
  page.Init("ann@velnor.test", "Ann");
  EXPECT_TRUE(page.SendButton()->isEnabled());
}

// One page serves all the rows: each Init sets the e-mail and the name anew and fills in the
// description, so one row's gap does not carry over to the next.
TEST_F(ReportIssueTest, AnIncompleteFormSendsNothing) {
  ReportIssueWidget page;
  QSignalSpy sent(&page, &ReportIssueWidget::OutConnectionStatusSignal);
  const struct {
    const char* name;
    const char* email;
    const char* person;
    bool emptyDescription;
  } rows[] = {{"no e-mail", "", "Ann", false},
              {"no name", "ann@velnor.test", "", false},
              {"description emptied", "ann@velnor.test", "Ann", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    boxes_->Clear();
    page.Init(row.email, row.person);
    // Init writes the hardware report into the description, so it can be emptied only after that
    // call.
    if (row.emptyDescription) page.Description()->clear();
    QTest::mouseClick(page.SendButton(), Qt::LeftButton);
    EXPECT_EQ(sent.size(), 0);
    // The button must stay enabled after a refusal, so that the user can complete the form and
    // send it.
    EXPECT_TRUE(page.SendButton()->isEnabled());
    ASSERT_EQ(boxes_->Boxes().size(), 1u);
    EXPECT_EQ(boxes_->Boxes()[0].title, "Report an issue");
    EXPECT_EQ(boxes_->Boxes()[0].text, "Please fill all the fields to report your issue.");
  }
  EXPECT_EQ(core_->OfType("send_statistics").size(), 0u);
}

// Only the string "ok" counts as success. An error status, a number in its place and null data all
// give the error text, and a status name other than report_issue is ignored even when its data
// says "ok".
TEST_F(ReportIssueTest, BothAnswersShowTheirBoxAndOtherStatusesNothing) {
  ReportIssueWidget page;
  const struct {
    const char* status;
    const char* data;
    const char* text;  // null: no box
  } rows[] = {
      {"report_issue", R"({"status":"ok"})", "Thank you, your report has been successfully sent."},
      {"report_issue", R"({"status":"error"})", "Error while sending your report."},
      {"report_issue", R"({"status":1})", "Error while sending your report."},
      {"report_issue", "null", "Error while sending your report."},
      {"other_status", R"({"status":"ok"})", nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.data);
    boxes_->Clear();
    page.InConnectionStatus(row.status, Parse(row.data));
    // Checked fatally because the text of box 0 is read next.
    ASSERT_EQ(boxes_->Boxes().size(), row.text ? 1u : 0u);
    if (row.text) { EXPECT_EQ(boxes_->Boxes()[0].text, row.text); }
  }
}

TEST_F(ReportIssueTest, TheFeedbackLinkOpensTheIssuesPage) {
  UrlCatcher urls;
  ReportIssueWidget page;
  // Qt signals are public methods, so the test can emit the link's Clicked itself without showing
  // the page or finding the link on it.
  emit page.FeedbackLink()->Clicked();
  ASSERT_EQ(urls.Opened().size(), 1);
  EXPECT_EQ(urls.Opened()[0].toString(), "https://feedback.velnor.test/issues");
}

}  // namespace
}  // namespace menutest
