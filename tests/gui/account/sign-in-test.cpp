// Sign-in through the dispatcher: the status request, the kind's form, the statuses in order and
// whether monitoring starts again.
#include <gtest/gtest.h>

#include <algorithm>

#include "action-fixture.h"
#include "support/json.h"

namespace {

using namespace accounttest;
using testsupport::Parse;

// Left without its closing brace on purpose: the rows differ in what follows user_authenticated,
// so each adds its own e-mail, sometimes created_first_account, and then the brace. Used as it
// stands it is not valid JSON.
const std::string kJoin = std::string(R"({"cookie":"user-session=)") + kSessionValue +
                          R"(","xsrf_token":")" + kXsrfValue + R"(","user_authenticated":false)";

// Header names are compared without regard to case, as HTTP has it, so these checks do not depend
// on the client's spelling; request-wire-test.cpp is where that is fixed. The first match wins. A
// missing header gives nothing, which differs from a header with an empty value.
std::optional<std::string> HeaderAnyCase(const Json::Value& request, std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  for (const Json::Value& pair : request["headers"]) {
    std::string key = pair[0].asString();
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    if (key == name) return pair[1].asString();
  }
  return std::nullopt;
}

// A row describes one whole run: what the user action carries, how the server answers the status
// request and then the sign-in, and what must be seen afterwards in statuses, form and monitoring.
struct SignInCase {
  const char* name;
  const char* word;
  const char* data;
  const char* path;
  std::string status;  // the status reply's JSON
  int statusCode;
  int signInCode;
  const char* signInBody;
  bool afterOpen;  // the core has reported the event bus open once
  // Word and data of each status, in the order they must arrive. An empty list means that the
  // action ends without telling anything, as it does when the status request is answered 404.
  std::vector<std::pair<const char*, std::string>> expected;
  const char* form;  // nullptr: no sign-in request
  // False in exactly the rows that end in "join". A refusal, an error or an account still to be
  // validated leaves the user signed out, and there monitoring must go on.
  bool restarts;     // monitoring pings again
};

class SignInTest : public ActionTest {};

// Each row runs the action from start to stop against its own rules. The status request comes
// first, and unless it is answered 200 with a current protocol no sign-in form may leave; then the
// reply to the form decides the statuses, and those decide whether a ping follows.
TEST_F(SignInTest, EachKindAndReplyGivesItsStatusesFormAndMonitoring) {
  const std::string ok = R"({"app_protocol":2})";
  const char* password = R"({"email":"a+b@example.org","password":"Pw+ &=secret1",
                            "automatically":false})";
  // Also the data of the Google and Slack rows: the three kinds take the same code and state and
  // build the same form, so only path and outcome tell them apart.
  const char* github = R"({"code":"ghCODE-777","state":"st 8/8"})";
  const char* githubForm = "code=ghCODE-777&state=st%208%2F8";
  // The password holds the characters that would break a form if sent raw. "Pw+ &=secret1" becomes
  // Pw%2B%20%26%3Dsecret1: the plus is escaped so that it is not read back as a space, and the
  // space is sent as %20.
  const char* passwordForm = "email=a%2Bb%40example.org&password=Pw%2B%20%26%3Dsecret1";
  // A password sign-in joins with the address that was typed and has no created_first_account,
  // even though the reply in its row sets that flag to true.
  const std::string joinTyped = kJoin + R"(,"email":"a+b@example.org"})";
  // The other kinds have no typed address and join with the stored one. The object stays open,
  // since their rows still add created_first_account as true or false.
  const std::string joinStored = kJoin + R"(,"email":")" + kStoredEmail + "\"";
  // Refusals differ by how the sign-in began. A typed password gives bad_credentials; an automatic
  // one gives a plain "signin" before the bus has opened and expired_session after it, and Slack
  // follows the automatic pattern. Verification splits the kinds as well: password and single
  // sign-on ask to validate the account, while GitHub joins regardless.
  const std::vector<SignInCase> cases = {
      {"refused password", "signin_proceed", password, "/app/signin", ok, 200, 200,
       R"({"authed":false})", false,
       {{"signin", R"(P{"error":"bad_credentials"})"}, {"signin", "P{}"}}, passwordForm, true},
      {"automatic before the bus opened, empty values", "signin_proceed", "{}", "/app/signin", ok,
       200, 200, R"({"authed":false})", false, {{"signin", "P{}"}, {"signin", "P{}"}},
       "email=&password=", true},
      {"automatic after the bus opened", "signin_proceed", R"({"automatically":true})",
       "/app/signin", ok, 200, 200, R"({"authed":0})", true,
       {{"signin", R"(P{"error":"expired_session"})"}, {"signin", "P{}"}}, "email=&password=",
       true},
      {"maintenance", "signin_proceed", password, "/app/signin", ok, 200, 200,
       R"({"authed":false,"maintenance":true,"maintenance_message":"back at noon"})", false,
       {{"maintenance", R"({"message":"back at noon"})"}, {"signin", "P{}"}}, passwordForm, true},
      {"sign-in answered 503", "signin_proceed", password, "/app/signin", ok, 200, 503, "", false,
       {{"server_not_available", "null"}}, passwordForm, true},
      {"status answered 500", "signin_proceed", password, "/app/signin", ok, 500, 200, "", false,
       {{"server_not_available", "null"}}, nullptr, true},
      {"status answered 404", "sso_signin_proceed", R"({"token":"ssoTOKEN-555"})",
       "/app/sso/signin", ok, 404, 200, "", false, {}, nullptr, true},
      {"status of an outdated server", "github_signin_proceed", github, "/app/github/signin",
       R"({"app_protocol":1})", 200, 200, "", false, {{"server_outdated", "null"}}, nullptr, true},
      {"sign-in answered 401", "signin_proceed", password, "/app/signin", ok, 200, 401, "", false,
       {{"signin", "P{}"}}, passwordForm, true},
      {"sign-in answered with HTML", "signin_proceed", password, "/app/signin", ok, 200, 200,
       "<html><body>Sign in</body></html>", false, {{"signin", "P{}"}}, passwordForm, true},
      {"flag given as text", "signin_proceed", password, "/app/signin", ok, 200, 200,
       R"({"authed":"yes"})", false, {{"signin", "P{}"}}, passwordForm, true},
      {"password, verification needed", "signin_proceed", password, "/app/signin", ok, 200, 200,
       R"({"authed":true,"email_verification_needed":true})", false,
       {{"validate_account", R"({"email":"a+b@example.org"})"}}, passwordForm, true},
      {"password, numbers as flags", "signin_proceed", password, "/app/signin", ok, 200, 200,
       R"({"authed":1,"email_verification_needed":0,"created_first_account":true})", false,
       {{"join", joinTyped}}, passwordForm, false},
      {"single sign-on, verification needed", "sso_signin_proceed", R"({"token":"ssoTOKEN-555"})",
       "/app/sso/signin", ok, 200, 200, R"({"authed":true,"email_verification_needed":true})",
       false, {{"validate_account", std::string(R"({"email":")") + kStoredEmail + "\"}"}},
       "token=ssoTOKEN-555", true},
      {"single sign-on, first account", "sso_signin_proceed", R"({"token":"ssoTOKEN-555"})",
       "/app/sso/signin", ok, 200, 200, R"({"authed":true,"created_first_account":true})", false,
       {{"join", joinStored + R"(,"created_first_account":true})"}}, "token=ssoTOKEN-555", false},
      {"GitHub, verification needed still joins", "github_signin_proceed", github,
       "/app/github/signin", ok, 200, 200, R"({"authed":true,"email_verification_needed":true})",
       false, {{"join", joinStored + R"(,"created_first_account":false})"}}, githubForm, false},
      {"Google, first account", "google_signin_proceed", github, "/app/google/signin", ok, 200,
       200, R"({"authed":true,"created_first_account":true})", false,
       {{"join", joinStored + R"(,"created_first_account":true})"}}, githubForm, false},
      {"Slack refused", "slack_signin_proceed", github, "/app/slack/signin", ok, 200, 200,
       R"({"authed":false})", false, {{"signin", "P{}"}, {"signin", "P{}"}}, githubForm, true},
      {"Slack refused after the bus opened", "slack_signin_proceed", github, "/app/slack/signin",
       ok, 200, 200, R"({"authed":false})", true,
       {{"signin", R"(P{"error":"expired_session"})"}, {"signin", "P{}"}}, githubForm, true},
  };
  for (const SignInCase& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value signIn = Rule("POST", c.path, c.signInCode);
    signIn["body"] = c.signInBody;
    const Json::Value userData = Rule("GET", "/app/profile/get-user-data", 200,
                                      Parse(R"({"status":"user_data","user_data":{
        "email":"stored@example.org","username":"Sam","language":"en"}})"));
    // The row's status answer is meant for the sign-in's own status request; the pings that may
    // follow ask for the same path and get the rule after it.
    const Json::Value rules = Rules({StatusOnce(c.status, c.statusCode), PingsBadGateway(),
                                     signIn, userData});
    // A fatal failure inside a helper only leaves the helper. The wrapper ends the test as well,
    // so that a row does not run on without its rules.
    ASSERT_NO_FATAL_FAILURE(ServeRules(rules));
    // Taken before the manager starts, so the searches from here on see this row's requests and
    // not those of earlier rows to the same path.
    const size_t from = server_.Requests().size();
    StartManager();
    if (c.afterOpen) {
      Json::Value open(Json::objectValue);
      open["type"] = "update_connection_infos";
      open["connection_infos"] = Parse(R"({"type":"vertx_open","is_signout":false})");
      ASSERT_TRUE(CoreSide::Send(open));
      ASSERT_TRUE(WaitForStatuses(1));
      ASSERT_EQ(Words(), std::vector<std::string>{"user_data"});
      // Opening the bus brings a user_data status of its own. It is waited for, checked and then
      // dropped, or it would be counted as the first of the row's expected statuses.
      spy_->clear();
    }
    // The log is kept across rows because the secrets check at the end needs all of it, so pings
    // are counted as a difference: 3 lines before and 4 after is one ping for this row.
    const int pingsBefore = log_->CountContaining("signaling server is available with user_session");
    Act(c.word, Parse(c.data));
    ASSERT_TRUE(WaitForStatuses(c.expected.size()));
    // With no status expected, the wait above has nothing to wait for. The log line is then the
    // sign that the status request has come back, and only after it does an empty list of statuses
    // prove anything.
    if (c.expected.empty()) {
      ASSERT_TRUE(log_->WaitForContaining("ProfileManagerRequest: status failed."));
    }
    // The wait above is met as soon as the expected number is reached. One status too many could
    // only show up later, so the full comparison comes after this pause.
    Settle();
    ASSERT_NO_FATAL_FAILURE(ExpectStatuses(c.expected));
    const int pings =
        log_->CountContaining("signaling server is available with user_session") - pingsBefore;
    EXPECT_EQ(pings, c.restarts ? 1 : 0);
    if (c.form != nullptr) {
      ASSERT_TRUE(ProcessEventsUntil([&] { return !RequestsTo(c.path, from).empty(); }));
      const std::vector<Json::Value> sent = RequestsTo(c.path, from);
      // Exactly one: a form sent twice would give the same statuses in many rows and be noticed
      // only here.
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0]["method"].asString(), "POST");
      EXPECT_EQ(sent[0]["body"].asString(), c.form);
      EXPECT_EQ(HeaderAnyCase(sent[0], "content-type"), "application/x-www-form-urlencoded");
      EXPECT_EQ(HeaderAnyCase(sent[0], "x-xsrf-token"), kXsrfValue);
      EXPECT_EQ(HeaderAnyCase(sent[0], "cookie"), std::string("user-session=") + kSessionValue);
      EXPECT_EQ(HeaderAnyCase(sent[0], "vn_version"), "3.7.2");
    } else {
      EXPECT_TRUE(RequestsTo(c.path, from).empty());
    }
    // The status step's request and the ping.
    ASSERT_NO_FATAL_FAILURE(ExpectStatusRequestsArrived(c.restarts ? 2 : 1, from));
    StopManager();
  }
  // Checked once, after the last row, over the log of them all. The password is looked for both as
  // typed and in its escaped form, since a logged request body would hold only the latter.
  ExpectNotLogged({"Pw+ &=secret1", "Pw%2B", "ssoTOKEN-555", "ghCODE-777", "st 8/8", kSessionValue,
                   kXsrfValue, "a+b@example.org"});
}

// Monitoring starts again in ping mode after a refusal and with the session check after a
// "waiting" from either step: the next ping's answer goes to the matching step.
TEST_F(SignInTest, MonitoringRestartsInTheModeOfTheOutcome) {
  // The last field says which step must handle the next ping's answer: the session check if true,
  // plain ping mode if false.
  struct ModeCase {
    const char* name;
    int statusCode;
    int signInCode;
    const char* lastStatus;
    bool sessionCheck;
  };
  const std::vector<ModeCase> cases = {
      {"refused", 200, 401, "signin", false},
      {"status step waiting", 503, 200, "server_not_available", true},
      {"sign-in waiting", 200, 500, "server_not_available", true},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value signIn = Rule("POST", "/app/signin", c.signInCode);
    signIn["body"] = R"({"authed":false})";
    // The first status request gets the row's code and later ones a 200 with authed false. That
    // body matters: with the session check on, it leads to the "user no authenticated" line the
    // test looks for.
    const Json::Value rules =
        Rules({StatusOnce(R"({"app_protocol":2})", c.statusCode),
               Rule("GET", "/app/status", 200, Parse(R"({"app_protocol":2,"authed":false})")),
               signIn});
    ASSERT_NO_FATAL_FAILURE(ServeRules(rules));
    StartManager();
    // Starting the manager may already have logged a ping; clearing here makes the lines found
    // below belong to what followed the sign-in.
    log_->Clear();
    Act("signin_proceed", Parse(R"({"email":"a@example.org","password":"Secret-m"})"));
    ASSERT_TRUE(WaitForStatuses(1));
    EXPECT_EQ(Statuses()[0].word, c.lastStatus);
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return log_->HasContaining("ProfileManagerRequest: signaling server is available finished, "
                                 "status code is 200");
    }));
    // Waits for either line, so a restart in the wrong mode fails at once in the two checks below,
    // which name the mode, instead of running out the wait.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return log_->HasContaining("ProfileManagerRequest: vertx is not open, ping mode") ||
             log_->HasContaining("ProfileManagerRequest: user no authenticated");
    }));
    // Both lines are checked, one present and the other absent: in the "refused" row the session
    // check must be missing and ping mode there, in the two waiting rows the reverse.
    EXPECT_EQ(log_->HasContaining("ProfileManagerRequest: user no authenticated"), c.sessionCheck);
    EXPECT_EQ(log_->HasContaining("ProfileManagerRequest: vertx is not open, ping mode"),
              !c.sessionCheck);
    StopManager();
  }
}

}  // namespace
