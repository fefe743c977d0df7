// Profile requests, meetings, issue reports and ratings through the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>

#include "action-fixture.h"
#include "support/json.h"

namespace {

using namespace accounttest;
using testsupport::Parse;

// Expected both for an empty token in a 200 reply and for a 401: the user sees the same message
// either way.
constexpr char kNotAuthenticated[] =
    R"({"code":-1,"message":"Could not access the web page, you are not authenticated anymore."})";
constexpr char kPasswordNotChanged[] =
    R"({"code":-1,"message":"Your password could not be changed."})";

// One row of the table: the action and its data, the request it must cause, the server's answer
// and the statuses that must follow. The members with defaults come last, so that a row can end as
// soon as the rest does not matter.
struct Case {
  const char* name;
  const char* word;
  const char* data;
  const char* method;
  const char* target;  // nullptr: nothing may be sent
  int code;
  // Sent to the client as raw text, so a row can also give an empty body.
  std::string reply;
  // The complete list of statuses, in order, each a word and its data as text. An empty list means
  // that nothing may be reported; such a row needs `logged`, as there is no status to wait for.
  std::vector<std::pair<std::string, std::string>> expected;
  // When it is left empty, the Content-type check is skipped along with the body check.
  std::string body = {};     // "": not checked
  // Compares the text itself, where key order and spacing count: the issue report given as b, a
  // must go out as a, b without spaces.
  bool exactBody = false;    // else compared as JSON
  const char* logged = nullptr;  // awaited before the statuses are final
  // True means exactly one request to /app/signout, false means none at all.
  bool signsOut = false;
};

class ProfileMeetingsTest : public ActionTest {
 protected:
  // The base class prepares the process first; only then are the timings read, changed in one
  // field and set again, so the others keep their values. 200 ms keeps the delayed disconnect_all
  // report short.
  void SetUp() override {
    ActionTest::SetUp();
    AccountTimings timings = ProfileManagerRequest::Timings();
    timings.disconnectAllMs = 200;
    ProfileManagerRequest::SetTimings(timings);
  }
};

// Runs every row through a fresh worker against one server. Each row checks the request sent, the
// statuses reported and whether a sign-out followed, and at the end the log is searched for the
// secrets used on the way.
TEST_F(ProfileMeetingsTest, EachActionSendsItsRequestAndReportsItsOutcome) {
  const char* password = R"({"password":"Old-pw1","new_password":"New-pw2"})";
  // The names shift between the action and the request: the action's "password" becomes
  // "old_password", while its "new_password" is sent twice, as "password" and as "password_re".
  const char* passwordBody = R"({"old_password":"Old-pw1","password":"New-pw2",
                                 "password_re":"New-pw2"})";
  // Quoted here because it is spliced into JSON text: the "join" rows expect the stored e-mail
  // address, which neither the action nor the reply contains.
  const std::string stored = std::string("\"") + kStoredEmail + "\"";
  // Used both inside the server's reply and as the expected status, which shows that the data is
  // passed on unchanged.
  const char* userData = R"({"email":"u@example.org","username":"U","language":"en"})";
  // What a 401 means depends on the action: for the user name, the password and the profile dialog
  // it signs the user out, while disconnect_all, get_auth_token and schedule_meeting only report
  // their own outcome. Success is a matter of the exact code too: an issue report needs 204 and
  // treats 200 as an error, a rating the reverse. A failed name change restores the local name. In
  // meeting replies a numeric token 12 becomes "12", but a null or array link is an error, and the
  // means "a b/c" is escaped to a%20b%2Fc so that its slash does not split the path.
  const std::vector<Case> cases = {
      {"user name changed", "change_username_profile", R"({"username":"New Name"})", "POST",
       "/app/profile/change-username", 200, R"({"status":"ok","username":"New Name"})",
       {{"change_username_profile", R"({"username":"New Name"})"}}, R"({"username":"New Name"})"},
      {"user name changed without a name", "change_username_profile", R"({"username":"N"})",
       "POST", "/app/profile/change-username", 200, R"({"status":"ok"})",
       {{"change_username_profile", R"({"username":"Local user"})"}}},
      {"user name refused", "change_username_profile", R"({"username":"N"})", "POST",
       "/app/profile/change-username", 200, R"({"status":"taken"})",
       {{"change_username_profile", R"({"username":"Local user"})"}}},
      {"user name change answered 500", "change_username_profile", R"({"username":"N"})", "POST",
       "/app/profile/change-username", 500, "",
       {{"change_username_profile", R"({"username":"Local user"})"},
        {"error", R"({"code":-1,"message":"Your username could not be changed."})"}}},
      {"user name change unauthorized", "change_username_profile", R"({"username":"N"})", "POST",
       "/app/profile/change-username", 401, "", {{"signin", "P{}"}}, "", false, nullptr, true},
      {"password changed", "change_password_profile", password, "POST",
       "/app/profile/change-password", 200, R"({"status":"ok"})",
       {{"change_password_profile", R"({"password":"New-pw2","status":"ok"})"}}, passwordBody},
      {"password too weak", "change_password_profile", password, "POST",
       "/app/profile/change-password", 200,
       R"({"status":"error","substatus":"blacklisted_password"})",
       {{"change_password_profile", R"({"status":"error","substatus":"blacklisted_password"})"}}},
      {"password refused", "change_password_profile", password, "POST",
       "/app/profile/change-password", 200, R"({"status":"error"})",
       {{"change_password_profile", R"({"status":"error"})"}}},
      {"password change answered 404", "change_password_profile", password, "POST",
       "/app/profile/change-password", 404, "", {{"error", kPasswordNotChanged}}},
      {"password change unauthorized", "change_password_profile", password, "POST",
       "/app/profile/change-password", 401, "", {{"signin", "P{}"}}, "", false, nullptr, true},
      {"disconnect all", "disconnect_all", R"({"email":"d@example.org"})", "POST",
       "/app/profile/disconnect-all", 200, R"({"status":"ok"})",
       {{"disconnect_all", R"({"status":"ok"})"}}, R"({"email":"d@example.org"})"},
      {"disconnect all unauthorized is no sign-out", "disconnect_all", "{}", "POST",
       "/app/profile/disconnect-all", 401, "", {{"disconnect_all", R"({"status":"error"})"}},
       R"({"email":""})", false, "ProfileManagerRequest: disconnect all failed."},
      {"auth token", "get_auth_token", R"({"action":"billing"})", "GET",
       "/app/profile/get-auth-token", 200, R"({"token":"AUTH-tok-1"})",
       {{"get_auth_token", R"({"token":"AUTH-tok-1","action":"billing"})"}}, ""},
      {"auth token empty", "get_auth_token", R"({"action":"billing"})", "GET",
       "/app/profile/get-auth-token", 200, R"({"token":""})", {{"error", kNotAuthenticated}}},
      {"auth token unauthorized is no sign-out", "get_auth_token", "{}", "GET",
       "/app/profile/get-auth-token", 401, "", {{"error", kNotAuthenticated}}},
      {"profile dialog data", "user_data_profile_dialog", "{}", "GET",
       "/app/profile/get-user-data", 200,
       std::string(R"({"status":"user_data","user_data":)") + userData + "}",
       {{"user_data_profile_dialog", userData}}},
      // The server's user data goes on as it came, also when the language check finds none.
      {"profile dialog data without a language", "user_data_profile_dialog", "{}", "GET",
       "/app/profile/get-user-data", 200,
       R"({"status":"user_data","user_data":{"email":"u@example.org","username":"U"}})",
       {{"user_data_profile_dialog", R"({"email":"u@example.org","username":"U"})"}}},
      {"profile dialog, reply status ok", "user_data_profile_dialog", "{}", "GET",
       "/app/profile/get-user-data", 200, R"({"status":"ok"})", {}, "", false,
       "ProfileManagerRequest: user data profile dialog failed"},
      {"profile dialog in maintenance", "user_data_profile_dialog", "{}", "GET",
       "/app/profile/get-user-data", 200,
       R"({"status":"maintenance","maintenance_message":"soon"})",
       {{"maintenance", R"({"message":"soon"})"}}},
      {"profile dialog unauthorized", "user_data_profile_dialog", "{}", "GET",
       "/app/profile/get-user-data", 401, "", {{"signin", "P{}"}}, "", false, nullptr, true},
      {"profile dialog while the server waits", "user_data_profile_dialog", "{}", "GET",
       "/app/profile/get-user-data", 503, "", {}, "", false,
       "ProfileManagerRequest: get user data finished is waiting, status code is 503"},
      {"marketing e-mails", "opt_marketing_emails", R"({"opt":true,"user_authenticated":1})",
       "POST", "/app/opt-marketing-emails", 200, "",
       {{"join", R"({"cookie":"","xsrf_token":"","user_authenticated":true,
                    "created_first_account":false,"email":)" + stored + "}"}},
       R"({"opt":true})"},
      {"marketing e-mails refused", "opt_marketing_emails", "{}", "POST",
       "/app/opt-marketing-emails", 500, "",
       {{"error", R"({"code":-1,"message":"Could not set marketing emails settings."})"},
        {"join", R"({"cookie":"","xsrf_token":"","user_authenticated":false,
                    "created_first_account":false,"email":)" + stored + "}"}},
       R"({"opt":false})"},
      {"instant meeting", "create_instant_meeting", "null", "POST", "/api/meeting/instant", 200,
       R"({"token":"MEET-tok","joinUrl":"https://j.example.org/1"})",
       {{"create_instant_meeting",
         R"({"status":"ok","token":"MEET-tok","url":"https://j.example.org/1"})"}},
       "null", true},
      {"instant meeting without a link", "create_instant_meeting", "null", "POST",
       "/api/meeting/instant", 200, R"({"token":"MEET-tok","joinUrl":null})",
       {{"create_instant_meeting", R"({"status":"error"})"}}},
      {"instant meeting with a link array", "create_instant_meeting", "null", "POST",
       "/api/meeting/instant", 200, R"({"token":"MEET-tok","joinUrl":["x"]})",
       {{"create_instant_meeting", R"({"status":"error"})"}}},
      {"instant meeting with a numeric token", "create_instant_meeting", "null", "POST",
       "/api/meeting/instant", 200, R"({"token":12,"joinUrl":"u"})",
       {{"create_instant_meeting", R"({"status":"ok","token":"12","url":"u"})"}}},
      {"instant meeting hosted elsewhere", "create_instant_meeting", "null", "POST",
       "/api/meeting/instant", 409, "", {{"create_instant_meeting", R"({"status":"hosting_elsewhere"})"}}},
      {"scheduled meeting", "schedule_meeting", R"({"means":"a b/c"})", "POST",
       "/app/profile/schedule-meeting/a%20b%2Fc", 200, R"({"url":"https://m.example.org/1"})",
       {{"schedule_meeting", R"({"status":"ok","url":"https://m.example.org/1"})"}}, "{}", true},
      {"scheduled meeting, means not offered", "schedule_meeting", R"({"means":"zoom"})", "POST",
       "/app/profile/schedule-meeting/zoom", 404, "",
       {{"schedule_meeting", R"({"status":"unavailable"})"}}},
      {"scheduled meeting unauthorized", "schedule_meeting", R"({"means":"zoom"})", "POST",
       "/app/profile/schedule-meeting/zoom", 401, "",
       {{"schedule_meeting", R"({"status":"unauthorized"})"}}},
      {"scheduled meeting, numeric link", "schedule_meeting", R"({"means":"zoom"})", "POST",
       "/app/profile/schedule-meeting/zoom", 200, R"({"url":5})",
       {{"schedule_meeting", R"({"status":"error"})"}}},
      {"scheduled meeting without means", "schedule_meeting", R"({"means":5})", "POST", nullptr,
       200, "", {{"schedule_meeting", R"({"status":"error"})"}}},
      {"issue report", "report_issue", R"({"b":1,"a":"x y"})", "POST", "/create-issue", 204, "",
       {{"report_issue", R"({"status":"ok"})"}}, R"({"a":"x y","b":1})", true},
      {"issue report answered 200", "report_issue", R"({"b":1})", "POST", "/create-issue", 200,
       "", {{"report_issue", R"({"status":"error"})"}}},
      {"rating", "send_rating_report", R"({"rating":5})", "POST", "/app/rating-report", 200, "",
       {{"send_rating_report", R"({"status":"ok"})"}}, R"({"rating":5})", true},
      {"rating answered 204", "send_rating_report", R"({"rating":5})", "POST",
       "/app/rating-report", 204, "", {{"send_rating_report", R"({"status":"error"})"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that may send nothing still needs a valid rule; "/none" is a path no action asks for.
    Json::Value answer = Rule(c.method, c.target != nullptr ? c.target : "/none", c.code);
    answer["body"] = c.reply;
    // Pings are answered with a bad gateway, so they bring no sign-in page of their own, and
    // sign-out is always accepted, so that the rows answered with 401 can run to their end.
    const Json::Value rules =
        Rules({answer, PingsBadGateway(), Rule("GET", "/app/signout", 200)});
    // A fatal failure inside a helper only returns from that helper; the macro passes it on and
    // ends the test here.
    ASSERT_NO_FATAL_FAILURE(ServeRules(rules));
    // The server's record keeps growing from row to row, so each row looks only at the requests
    // from this index on.
    const size_t from = server_.Requests().size();
    StartManager();
    Act(c.word, Parse(c.data));
    if (c.target != nullptr) {
      // Waiting for the request first makes the [0] further down valid and separates an action
      // that sent nothing from one that reported nothing.
      ASSERT_TRUE(ProcessEventsUntil([&] { return !RequestsTo(c.target, from).empty(); }));
    }
    // Passes at once for a row that expects no status; the awaited log line then marks the end of
    // the action.
    ASSERT_TRUE(WaitForStatuses(c.expected.size()));
    if (c.logged != nullptr) {
      ASSERT_TRUE(log_->WaitForContaining(c.logged));
    }
    // Leaves time for a surplus status or request to turn up, which the exact comparisons below
    // would then catch.
    Settle();
    ASSERT_NO_FATAL_FAILURE(ExpectStatuses(c.expected));
    EXPECT_EQ(RequestsTo("/app/signout", from).size(), c.signsOut ? 1u : 0u);
    if (c.target == nullptr) {
      for (const Json::Value& request : RequestsTo("/none", from)) ADD_FAILURE() << request["target"].asString();
      // The total must not have moved, so a request to any other path fails the row as well.
      EXPECT_EQ(server_.Requests().size(), from);
    } else {
      const Json::Value request = RequestsTo(c.target, from)[0];
      EXPECT_EQ(request["method"].asString(), c.method);
      // The user data is the one request here sent without the XSRF token.
      EXPECT_EQ(Header(request, "X-XSRF-TOKEN").has_value(),
                c.target != std::string("/app/profile/get-user-data"));
      // One side is made a std::string because two plain char pointers would be compared by
      // address, not by text.
      if (c.method == std::string("GET")) {
        EXPECT_EQ(request["body"].asString(), "");
      }
      if (!c.body.empty()) {
        if (c.exactBody) {
          EXPECT_EQ(request["body"].asString(), c.body);
        } else {
          // Parsed on both sides, so the order of keys and the spacing do not matter.
          EXPECT_EQ(Parse(request["body"].asString()), Parse(c.body));
        }
        EXPECT_EQ(Header(request, "Content-type"), "application/json; charset=utf-8");
      }
    }
    // Ends the worker before the next row, so that no late reply or state carries over into it.
    StopManager();
  }
  // Passwords and tokens went through requests, replies and statuses in the rows above; none of
  // them may appear in the log, whatever the outcome was.
  ExpectNotLogged({"Old-pw1", "New-pw2", "AUTH-tok-1", "MEET-tok"});
}

// The path depends on what the last status reply said: with "is_saas" true the meeting is created
// under /account, while the rows above, which had no such reply, used /api.
TEST_F(ProfileMeetingsTest, AnInstantMeetingOfASaasServerGoesToTheAccountPath) {
  StartStandins(Rules({Rule("GET", "/app/status", 200,
                            Parse(R"({"app_protocol":2,"is_saas":true,"authed":false})")),
                       Rule("POST", "/account/meeting/instant", 200,
                            Parse(R"({"token":"MEET-tok","joinUrl":"u"})"))}));
  StartManager();
  core_.Link()->GetUseStatus();  // monitoring's first ping reads the capabilities
  // The sign-in page is the sign that the status reply has been taken in. Acting earlier could
  // send the request before the client knows which kind of server it talks to.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const std::vector<std::string> words = Words();
    return std::find(words.begin(), words.end(), "signin") != words.end();
  }));
  // Removes the statuses of the start, so that the one awaited below belongs to the meeting.
  spy_->clear();
  Act("create_instant_meeting", Parse(R"({"type":"x"})"));
  ASSERT_TRUE(WaitForStatuses(1));
  EXPECT_EQ(Statuses()[0].word, "create_instant_meeting");
  EXPECT_EQ(Statuses()[0].data, Parse(R"({"status":"ok","token":"MEET-tok","url":"u"})"));
  const std::vector<Json::Value> sent = RequestsTo("/account/meeting/instant");
  ASSERT_EQ(sent.size(), 1u);
  // Compared as text: the action's data goes out as the body as it is, like the "null" in the
  // table above.
  EXPECT_EQ(sent[0]["body"].asString(), R"({"type":"x"})");
  // Shows that the account path replaces the usual one and is not tried in addition to it.
  EXPECT_TRUE(RequestsTo("/api/meeting/instant").empty());
}

// The server has already agreed when the client quits, but the report is held back for
// disconnectAllMs. A quit in that time must drop it, as nobody is left to act on it.
TEST_F(ProfileMeetingsTest, AQuitInsideTheDisconnectAllDelayReportsNothing) {
  // Long enough for the quit to land inside the delay on a loaded machine.
  AccountTimings timings = ProfileManagerRequest::Timings();
  timings.disconnectAllMs = 5000;
  ProfileManagerRequest::SetTimings(timings);
  StartStandins(Rules({Rule("POST", "/app/profile/disconnect-all", 200,
                            Parse(R"({"status":"ok"})"))}));
  StartManager();
  Act("disconnect_all", Parse(R"({"email":"d@example.org"})"));
  // The delay is under way only once the reply has been handled; quitting before that would test a
  // cancelled request instead.
  ASSERT_TRUE(log_->WaitForContaining(
      "ProfileManagerRequest: disconnect all finished, status code is 200"));
  Act("quit");
  // The log line shows that the pending report was dropped deliberately, which an empty list of
  // statuses alone would not prove.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return log_->Has("ProfileManagerRequest: the client quits, disconnect all is not reported");
  }));
  Settle();
  EXPECT_TRUE(Statuses().empty());
}

// The counterpart without a quit: the worker itself ends while the report is pending. A timer that
// outlived the request object would later call into freed memory.
TEST_F(ProfileMeetingsTest, AWorkerThatEndsInsideTheDisconnectAllDelayTakesTheTimerWithIt) {
  AccountTimings timings = ProfileManagerRequest::Timings();
  // A minute is far beyond the length of the test, so the timer is certain to be pending when the
  // worker stops.
  timings.disconnectAllMs = 60000;
  ProfileManagerRequest::SetTimings(timings);
  StartStandins(Rules({Rule("POST", "/app/profile/disconnect-all", 200,
                            Parse(R"({"status":"ok"})"))}));
  StartManager();
  Act("disconnect_all", Parse(R"({"email":"d@example.org"})"));
  ASSERT_TRUE(log_->WaitForContaining(
      "ProfileManagerRequest: disconnect all finished, status code is 200"));
  Settle();
  // The reply has come in, yet nothing is reported, so the delay is still running at this point.
  EXPECT_TRUE(Statuses().empty());
  // The request object goes with the worker, its pending timer with it.
  StopManager();
  // Logged when the request object goes, so the worker ended in an orderly way and did not wait
  // out the minute first.
  EXPECT_TRUE(log_->Has("ProfileManagerRequest: destroy"));
}

}  // namespace
