// The action dispatcher: argument defaults, words it does not know, arrival order behind a ping
// in flight, and "quit".
#include <gtest/gtest.h>

#include "action-fixture.h"
#include "gui/shell/ui-output-controller.h"
#include "support/json.h"

namespace {

using namespace accounttest;
using testsupport::Parse;

// Adds a server that has an answer for any request under "/app/", and a way to compare when two
// things happened by the order of their log lines.
class DispatcherTest : public ActionTest {
 protected:
  // Every request of this file is answered at once; pings get 502.
  void StartAnswering() {
    // The wildcard rule matches by prefix, so the exact target has to be removed. It stands after
    // the ping rule, because otherwise it would answer "/app/status" as well.
    Json::Value any = Rule("*", "", 200);
    any.removeMember("target");
    any["target_prefix"] = "/app/";
    any["body"] = R"({"status":"error"})";
    StartStandins(Rules({PingsBadGateway(), any}));
    StartManager();
  }

  // The position of the first log line holding `part`; -1 when none.
  int LinePosition(const std::string& part) const {
    // Only the first match counts, so the text should be one that is logged once, or whose first
    // appearance is the one that matters.
    const std::vector<std::string> texts = log_->Texts();
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].find(part) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST_F(DispatcherTest, AbsentAndOddlyTypedArgumentsTakeTheirDefaults) {
  struct Case {
    const char* word;
    const char* data;
    const char* path;
    const char* body;  // the exact form, or JSON compared as a value
  };
  // An argument that is absent or of the wrong type takes its default, and so does data that is no
  // object, such as null or [1,2]. The exception is receive_product_info: null and 0 turn it off
  // and 2 turns it on, while the string "no" leaves the default, on.
  const std::vector<Case> cases = {
      {"signup_proceed", "null", "/app/signup",
       "email=&password=&name=&receive_product_info=on"},
      {"signup_proceed", R"({"email":5,"password":["x"],"name":{},"receive_product_info":"no"})",
       "/app/signup", "email=&password=&name=&receive_product_info=on"},
      {"signup_proceed", R"({"receive_product_info":null})", "/app/signup",
       "email=&password=&name=&receive_product_info=off"},
      {"signup_proceed", R"({"receive_product_info":0})", "/app/signup",
       "email=&password=&name=&receive_product_info=off"},
      {"signup_proceed", R"({"receive_product_info":2})", "/app/signup",
       "email=&password=&name=&receive_product_info=on"},
      {"signup_with_code_proceed", "{}", "/app/signup/complete",
       R"({"ticket":"","username":"","password":"","receive_product_info":true,"language":"en"})"},
      {"signup_with_code_proceed", R"({"receive_product_info":false,"ticket":null})",
       "/app/signup/complete",
       R"({"ticket":"","username":"","password":"","receive_product_info":false,"language":"en"})"},
      {"request_email_code", "{}", "/app/email-code/request",
       R"({"email":"","purpose":"signup","language":"en"})"},
      {"request_email_code", R"({"purpose":null})", "/app/email-code/request",
       R"({"email":"","purpose":"signup","language":"en"})"},
      {"verify_email_code", R"([1,2])", "/app/email-code/verify",
       R"({"email":"","purpose":"signup","code":""})"},
      {"set_password_proceed", "{}", "/app/password-reset/complete",
       R"({"ticket":"","password":""})"},
      {"send_password_recovery_email", R"({"email":true})", "/app/password-lost",
       R"({"email":""})"},
  };
  StartAnswering();
  size_t from = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.data);
    Act(c.word, Parse(c.data));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !RequestsTo(c.path, from).empty(); }));
    const std::string body = RequestsTo(c.path, from)[0]["body"].asString();
    // Form bodies are compared as exact text, field order included. JSON bodies are compared as
    // values, so the order of their members does not matter.
    if (c.body[0] == '{') {
      EXPECT_EQ(Parse(body), Parse(c.body));
    } else {
      EXPECT_EQ(body, c.body);
    }
    // Several cases share a path, "/app/signup" five times, so each search starts behind the
    // requests already recorded. Otherwise a case would find the body of an earlier one.
    from = server_.Requests().size();
  }
}

TEST_F(DispatcherTest, WordsOutsideTheTableSendNothing) {
  StartAnswering();
  // Near misses of real words: other case, a trailing space, a trailing newline, a missing suffix.
  // "Quit" and "quit\n" matter most, because taking either for "quit" would drop the actions that
  // follow.
  for (const char* word : {"Quit", "signin", "SIGNUP_PROCEED", "signup_proceed ", "", "join",
                           "Report_issue", "quit\n"}) {
    Act(word, Parse(R"({"email":"x@example.org"})"));
  }
  // No status and no request can be waited for here, so Settle marks the point where the worker
  // has passed all these words.
  Settle();
  EXPECT_TRUE(Statuses().empty());
  for (const Json::Value& request : server_.Requests()) {
    // Only the pings of monitoring may have gone out.
    EXPECT_EQ(request["target"].asString(), "/app/status");
  }
  EXPECT_EQ(log_->Count("ProfileManagerRequest: in connection status Quit", kLogVerbose), 1);
  // The client still serves a word of the table.
  Act("request_email_code", Parse(R"({"email":"x@example.org"})"));
  ASSERT_TRUE(WaitForStatuses(1));
  // The status comes from the wildcard rule's {"status":"error"} body, which proves that the
  // request went out and was answered.
  EXPECT_EQ(Words(), std::vector<std::string>{"error"});
}

TEST_F(DispatcherTest, ActionsRaisedWhileAPingIsInFlightRunAfterItInArrivalOrder) {
  Json::Value slowPing = Rule("GET", "/app/status", 200, Parse(R"({"app_protocol":2})"));
  // Keeps the ping open long enough for both actions to be raised while it is still unanswered.
  slowPing["delay_ms"] = 800;
  Json::Value any = Rule("*", "", 200);
  any.removeMember("target");
  any["target_prefix"] = "/app/";
  any["body"] = R"({"status":"error"})";
  StartStandins(Rules({slowPing, any}));
  StartManager();
  core_.Link()->GetUseStatus();  // the snapshot starts monitoring: the first ping goes out
  // The actions may only be raised once the server has recorded the ping; raised earlier, they
  // could run ahead of it and the order would prove nothing.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !RequestsTo("/app/status").empty(); }));
  Act("send_account_validation_email");
  Act("request_email_code", Parse(R"({"email":"x@example.org"})"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !RequestsTo("/app/email-code/request").empty(); }));
  const int pingEnd =
      LinePosition("ProfileManagerRequest: signaling server is available finished, status code");
  const int validation =
      LinePosition("ProfileManagerRequest: send account validation email with user_session");
  const int code = LinePosition("ProfileManagerRequest: request email code for signup");
  // LinePosition gives -1 for a missing line, and the comparison below would then pass for any
  // validation line found.
  ASSERT_GE(pingEnd, 0);
  EXPECT_GT(validation, pingEnd);
  EXPECT_GT(code, validation);
  std::vector<std::string> order;
  for (const Json::Value& request : server_.Requests()) {
    // Pings are left out, as monitoring may send more of them between the two actions.
    if (request["target"].asString() != "/app/status") order.push_back(request["target"].asString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"/app/send-account-validation-email",
                                             "/app/email-code/request"}));
}

TEST_F(DispatcherTest, QuitTwiceChangesNothingMoreAndNothingIsSentAfterIt) {
  StartAnswering();
  Act("quit");
  Act("quit");
  Act("signup_proceed", Parse(R"({"email":"x@example.org","password":"Secret-q"})"));
  Act("send_account_validation_email");
  // Settle still works after "quit", because an incoming word is logged even when its action is
  // then dropped.
  Settle();
  EXPECT_TRUE(Statuses().empty());
  EXPECT_TRUE(server_.Requests().empty());
  // The first "quit" is carried out and only the second is dropped, hence one line for two calls.
  EXPECT_EQ(log_->Count("ProfileManagerRequest: the client quits, the action quit is dropped",
                        kLogVerbose),
            1);
  EXPECT_EQ(log_->Count("ProfileManagerRequest: the client quits, the action signup_proceed is "
                        "dropped",
                        kLogVerbose),
            1);
  EXPECT_EQ(log_->Count("ProfileManagerRequest: the client quits, the action "
                        "send_account_validation_email is dropped",
                        kLogVerbose),
            1);
  // The dropped sign-up carried a password and an e-mail address; the line about the drop may name
  // the action but not its data.
  ExpectNotLogged({"Secret-q", "x@example.org"});
}

TEST_F(DispatcherTest, AnActionFromTheScreensControllerReachesTheServerAndComesBack) {
  Json::Value created = Rule("POST", "/create-issue", 204);
  StartStandins(Rules({created}));
  StartManager();
  UiOutputController controller;
  controller.SetProfileManager(manager_.get());
  // The action enters where the screens raise it and passes through the controller to the manager,
  // instead of going in through Act.
  controller.ConnectionStatus("report_issue", Parse(R"({"title":"It froze","steps":["a","b"]})"));
  ASSERT_TRUE(WaitForStatuses(1));
  EXPECT_EQ(Statuses()[0].word, "report_issue");
  EXPECT_EQ(Statuses()[0].data, Parse(R"({"status":"ok"})"));
  const std::vector<Json::Value> sent = RequestsTo("/create-issue");
  ASSERT_EQ(sent.size(), 1u);
  // The keys are written in sorted order, so "steps" comes before "title" although it was given
  // second.
  EXPECT_EQ(sent[0]["body"].asString(), R"({"steps":["a","b"],"title":"It froze"})");
  EXPECT_TRUE(log_->Has("UiOutputController: receive connection status for communication with "
                        "profile manager"));
}

TEST_F(DispatcherTest, ARequestThatCannotBeSentStillEndsInItsFamilysStatus) {
  struct Case {
    const char* word;
    const char* data;
    std::vector<std::string> words;
    const char* logged;
  };
  // Some families report under their own word, others with "error" or the screen to return to, and
  // opt_marketing_emails emits two statuses. signin_proceed emits none, so its log line is the
  // only sign that it failed.
  const std::vector<Case> cases = {
      {"report_issue", "{}", {"report_issue"}, "ProfileManagerRequest: report issue, url not valid."},
      {"schedule_meeting", R"({"means":"zoom"})", {"schedule_meeting"},
       "ProfileManagerRequest: schedule meeting, url not valid."},
      {"signup_proceed", "{}", {"error"}, "ProfileManagerRequest: signup, url not valid."},
      {"request_email_code", "{}", {"error"},
       "ProfileManagerRequest: request email code, url not valid."},
      {"verify_email_code", "{}", {"email_code_refused"},
       "ProfileManagerRequest: verify email code, url not valid."},
      {"send_password_recovery_email", "{}", {"signin"},
       "ProfileManagerRequest: password lost, url not valid."},
      {"opt_marketing_emails", "{}", {"error", "join"},
       "ProfileManagerRequest: opt marketing emails, url not valid."},
      {"change_password_profile", "{}", {"error"},
       "ProfileManagerRequest: change password, url not valid."},
      {"get_auth_token", "{}", {"error"}, "ProfileManagerRequest: get auth token failed: url "},
      {"signin_proceed", "{}", {}, "ProfileManagerRequest: status failed."},
  };
  StartStandins(Rules({}), "no scheme here");
  StartManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    spy_->clear();
    Act(c.word, Parse(c.data));
    // The wait accepts more statuses than expected and returns at once for signin_proceed. The log
    // line and Settle make sure that the action is over, so that the exact comparison below also
    // catches a surplus status.
    ASSERT_TRUE(WaitForStatuses(c.words.size()));
    ASSERT_TRUE(log_->WaitForContaining(c.logged));
    Settle();
    EXPECT_EQ(Words(), c.words);
    for (const Status& status : Statuses()) {
      // Only report_issue and schedule_meeting answer under their own word, and for those the data
      // has to carry the error.
      if (status.word == c.word) {
        EXPECT_EQ(status.data, Parse(R"({"status":"error"})"));
      }
    }
  }
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
