// Every request of the account client as it reaches the server stand-in (method, target,
// headers, exact body), and the lines each logs when its URL is not valid or nothing is sent.
#include <gtest/gtest.h>

#include <algorithm>

#include "account-test-support.h"
#include "support/json.h"

namespace {

using namespace accounttest;
using testsupport::Parse;

using Send = std::function<void(ProfileManagerRequest*)>;
// The result of a request is thrown away here: these tests judge only what reaches the server and
// what is logged, so one empty callback serves the rows that need one.
const ResultCallback kIgnore = [](const Json::Value&) {};

// Header sets of the table: what follows "Cookie: " up to the body's own headers.
constexpr char kPlain[] = "Cookie: |VN_VERSION: *|";
// OwnHeaders writes a header as its name, a colon, a space, its value and "|", so "Cookie:
// |X-XSRF-TOKEN: |" expects both headers to be sent with empty values. The POST rows use this set,
// and so does the GET for the auth token.
constexpr char kXsrf[] = "Cookie: |X-XSRF-TOKEN: |VN_VERSION: *|";
// The comparison is of exact text, so the small "t" in "Content-type" counts. Rows without a body
// can carry a content type too: the GET for user data expects this one.
constexpr char kJson[] = "Content-type: application/json; charset=utf-8|";
constexpr char kForm[] = "Content-Type: application/x-www-form-urlencoded|";
// Differs from kForm only in the case of the "t", and the sign-out row depends on it. Merging the
// two constants would break one side of the table.
constexpr char kFormRaw[] = "Content-type: application/x-www-form-urlencoded|";

// One row serves all three tests: the first compares method, target, headers and body, the second
// waits for urlNotValid, the third for failed. A new request of the client needs just a row here
// to be covered in each of the three situations.
struct Endpoint {
  const char* name;
  // Handed to WorkerClient::Run, which supplies the client pointer. The same call is made in all
  // three tests, so it must not depend on whether the URL is valid or the client has quit.
  Send send;
  const char* method;
  const char* target;
  std::string headers;      // in order, joined by "|"; the client version as "*"
  std::string body;         // exact
  // Holds the text after "ProfileManagerRequest: ", which ExpectLogged puts in front. The wording
  // follows no common pattern (some lines name the path, others do not), so each row spells out
  // its own in full.
  const char* urlNotValid;  // logged with an empty server URL
  const char* failed;       // logged once the client quit
};

std::vector<Endpoint> Endpoints() {
  // The members are given as b, a and expected as {"a":1,"b":"two"}: Json::Value keeps object
  // members sorted by name, so the order sent does not follow the order written. The three rows
  // that expect it want the compact form, without line breaks.
  const Json::Value document = Parse(R"({"b":"two","a":1})");
  // Four spaces of indent and a closing line break are part of the exact body. Password lost and
  // disconnect all expect this same text, while the meeting, issue and rating rows expect compact
  // JSON.
  const std::string indentedEmail = "{\n    \"email\": \"e@example.org\"\n}\n";
  // The lambdas that send `document` capture it by copy, because the rows are used after this
  // function has returned; a capture by reference would dangle. The schedule row shows the path
  // encoding: "a b/c" becomes the single segment a%20b%2Fc, so the slash does not split the path.
  return {
      {"status", [](auto* c) { c->DoStatus(kIgnore); }, "GET", "/app/status", kPlain, "",
       "status, url /app/status not valid.", "status failed."},
      {"sign-out", [](auto* c) { c->SignOut(kIgnore); }, "GET", "/app/signout",
       std::string(kPlain) + kFormRaw, "", "signout, url not valid.", "signout failed."},
      {"user data", [](auto* c) { c->GetUserData(kIgnore); }, "GET", "/app/profile/get-user-data",
       std::string(kPlain) + kJson, "", "get user data, url not valid.", "get user data failed."},
      {"language", [](auto* c) { c->ChangeLanguage("fr"); }, "POST", "/app/profile/change-language",
       std::string(kXsrf) + kJson, "{\n    \"language\": \"fr\"\n}\n",
       "change language, url not valid.", "change language failed."},
      {"sign-in", [](auto* c) { c->SignIn("e@example.org", "p w+", kIgnore, true); }, "POST",
       "/app/signin", std::string(kXsrf) + kForm, "email=e%40example.org&password=p%20w%2B",
       "signin, url not valid.", "signin failed."},
      {"sso", [](auto* c) { c->SsoSignIn("T/1", kIgnore); }, "POST", "/app/sso/signin",
       std::string(kXsrf) + kForm, "token=T%2F1", "sso signin, url not valid.",
       "sso signin failed."},
      {"github", [](auto* c) { c->GithubSignIn("C", "S", kIgnore); }, "POST", "/app/github/signin",
       std::string(kXsrf) + kForm, "code=C&state=S", "github signin, url not valid.",
       "github signin failed."},
      {"google", [](auto* c) { c->GoogleSignIn("C", "S", kIgnore); }, "POST", "/app/google/signin",
       std::string(kXsrf) + kForm, "code=C&state=S", "google signin, url not valid.",
       "google signin failed."},
      {"slack", [](auto* c) { c->SlackSignIn("C", "S", kIgnore); }, "POST", "/app/slack/signin",
       std::string(kXsrf) + kForm, "code=C&state=S", "slack signin, url not valid.",
       "slack signin failed."},
      {"sign-up", [](auto* c) { c->SignUp("e@example.org", "p", "N N", false, kIgnore); }, "POST",
       "/app/signup", std::string(kXsrf) + kForm,
       "email=e%40example.org&password=p&name=N%20N&receive_product_info=off",
       "signup, url not valid.", "signup failed."},
      {"sign-up complete", [](auto* c) { c->SignUpComplete("T", "p", "N", true, kIgnore); }, "POST",
       "/app/signup/complete", std::string(kXsrf) + kJson,
       "{\n    \"language\": \"en\",\n    \"password\": \"p\",\n    \"receive_product_info\": "
       "true,\n    \"ticket\": \"T\",\n    \"username\": \"N\"\n}\n",
       "signup with a verified email, url not valid.", "signup with a verified email failed."},
      {"email code", [](auto* c) { c->RequestEmailCode("e@example.org", "signup", kIgnore); },
       "POST", "/app/email-code/request", std::string(kXsrf) + kJson,
       "{\n    \"email\": \"e@example.org\",\n    \"language\": \"en\",\n    \"purpose\": "
       "\"signup\"\n}\n",
       "request email code, url not valid.", "request email code failed."},
      {"verify code",
       [](auto* c) { c->VerifyEmailCode("e@example.org", "signup", "123", kIgnore); }, "POST",
       "/app/email-code/verify", std::string(kXsrf) + kJson,
       "{\n    \"code\": \"123\",\n    \"email\": \"e@example.org\",\n    \"purpose\": "
       "\"signup\"\n}\n",
       "verify email code, url not valid.", "verify email code failed."},
      {"set password", [](auto* c) { c->SetPassword("T", "p", kIgnore); }, "POST",
       "/app/password-reset/complete", std::string(kXsrf) + kJson,
       "{\n    \"password\": \"p\",\n    \"ticket\": \"T\"\n}\n",
       "set password with a verified email, url not valid.",
       "set password with a verified email failed."},
      {"password lost", [](auto* c) { c->PasswordLost("e@example.org", kIgnore); }, "POST",
       "/app/password-lost", std::string(kXsrf) + kJson, indentedEmail,
       "password lost, url not valid.", "password lost failed."},
      {"validation e-mail", [](auto* c) { c->SendAccountValidationEmail(kIgnore); }, "GET",
       "/app/send-account-validation-email", std::string(kPlain) + kForm, "",
       "send account validation email, url not valid.", "send account validation email, failed."},
      {"change password", [](auto* c) { c->ChangePassword("o", "n", kIgnore); }, "POST",
       "/app/profile/change-password", std::string(kXsrf) + kJson,
       "{\n    \"old_password\": \"o\",\n    \"password\": \"n\",\n    \"password_re\": "
       "\"n\"\n}\n",
       "change password, url not valid.", "change password failed."},
      {"change user name", [](auto* c) { c->ChangeUsername("U", kIgnore); }, "POST",
       "/app/profile/change-username", std::string(kXsrf) + kJson,
       "{\n    \"username\": \"U\"\n}\n", "change username, url not valid.",
       "change username failed."},
      {"disconnect all", [](auto* c) { c->DisconnectAll("e@example.org", kIgnore); }, "POST",
       "/app/profile/disconnect-all", std::string(kXsrf) + kJson, indentedEmail,
       "disconnect all: url /app/profile/disconnect-all not valid.", "disconnect all failed."},
      {"auth token", [](auto* c) { c->GetAuthToken(kIgnore); }, "GET",
       "/app/profile/get-auth-token", kXsrf, "",
       "get auth token failed: url /app/profile/get-auth-token not valid.",
       "get auth token failed."},
      {"marketing e-mails", [](auto* c) { c->OptMarketingEmails(true, kIgnore); }, "POST",
       "/app/opt-marketing-emails", std::string(kXsrf) + kJson, "{\n    \"opt\": true\n}\n",
       "opt marketing emails, url not valid.", "opt marketing emails failed."},
      {"instant meeting", [document](auto* c) { c->AskInstantMeeting(document, kIgnore); }, "POST",
       "/api/meeting/instant", std::string(kXsrf) + kJson, R"({"a":1,"b":"two"})",
       "ask instant meeting, url not valid.", "ask instant meeting failed."},
      {"schedule meeting", [](auto* c) { c->ScheduleMeeting("a b/c", kIgnore); }, "POST",
       "/app/profile/schedule-meeting/a%20b%2Fc", std::string(kXsrf) + kJson, "{}",
       "schedule meeting, url not valid.", "schedule meeting failed."},
      {"issue report", [document](auto* c) { c->ReportIssue(document, kIgnore); }, "POST",
       "/create-issue", std::string(kXsrf) + kJson, R"({"a":1,"b":"two"})",
       "report issue, url not valid.", "report issue failed."},
      {"rating", [document](auto* c) { c->SendRatingReport(document, kIgnore); }, "POST",
       "/app/rating-report", std::string(kXsrf) + kJson, R"({"a":1,"b":"two"})",
       "send rating report, url not valid.", "send rating report failed."},
  };
}

// The request's headers from the Cookie on, joined by "|", up to the headers every request
// carries after them; the client version as "*".
std::string OwnHeaders(const Json::Value& request) {
  std::string joined;
  // Stays set once the Cookie header is met, so what comes before it is left out. A request with
  // no Cookie header gives an empty string, which matches no row.
  bool started = false;
  // The headers are an array of [name, value] pairs, not an object, which keeps their order and
  // would keep a repeated header; both show up in the joined text.
  for (const Json::Value& pair : request["headers"]) {
    const std::string name = pair[0].asString();
    // Tested before the skip below, so the Cookie header itself is part of the result. The name
    // must match in case.
    if (name == "Cookie") started = true;
    if (!started) continue;
    // Only these six names are dropped after the Cookie. Any other header a request gains lands in
    // the joined text and fails the comparison, so an unplanned header does not pass unnoticed.
    if (name == "Content-Length" || name == "Connection" || name == "Accept-Encoding" ||
        name == "Accept-Language" || name == "User-Agent" || name == "Host") {
      continue;
    }
    // Only the version's value is masked, so a new client version leaves the table as it is. An
    // empty cookie followed by a version gives "Cookie: |VN_VERSION: *|", which is kPlain.
    joined += name + ": " + (name == "VN_VERSION" ? "*" : pair[1].asString()) + "|";
  }
  return joined;
}

class RequestWireTest : public ::testing::Test {
 protected:
  // No rule: every request is answered 404. Without a valid URL the server's is empty.
  void Start(bool validUrl) {
    PrepareProcess(server_.Certificate().certificate);
    ASSERT_TRUE(server_.Start(Json::Value(Json::arrayValue)));
    // The targets in the table hold no "/eventbus", so they also show that the configured path is
    // not carried into the requests.
    const std::string url = validUrl ? server_.BaseUrl() + "/eventbus" : "";
    core_ = std::make_unique<CoreSide>();
    ASSERT_TRUE(core_->Start({"server/url=\"" + url + "\""}));
    // The client is built on the link of a started core, so the core has to come first; TearDown
    // undoes the two in the reverse order.
    client_ = std::make_unique<WorkerClient>(core_->Link());
  }
  void TearDown() override {
    // The client goes before the core whose link it was given. The server, a plain member,
    // outlives both.
    client_.reset();
    core_.reset();
  }
  // Runs the request and waits for `line`.
  void ExpectLogged(const Send& send, const char* line) {
    const std::string expected = std::string("ProfileManagerRequest: ") + line;
    // Cleared before the request runs, so that a line left by an earlier row cannot meet the wait
    // below.
    LogLines::Clear();
    client_->Run(send);
    EXPECT_TRUE(ProcessEventsUntil([&] { return LogLines::Has(expected); })) << expected;
  }

  ServerStandin server_;
  std::unique_ptr<CoreSide> core_;
  std::unique_ptr<WorkerClient> client_;
};

TEST_F(RequestWireTest, EachRequestGoesOutInItsOneForm) {
  Start(true);
  for (const Endpoint& row : Endpoints()) {
    SCOPED_TRACE(row.name);
    // The server's list grows over the whole loop. The count taken before the send is also the
    // index of the request it causes: with 3 received so far, the wait is for 4 and the row reads
    // entry [3].
    const size_t before = server_.Requests().size();
    client_->Run(row.send);
    ASSERT_TRUE(server_.WaitForRequests(before + 1));
    const Json::Value request = server_.Requests()[before];
    EXPECT_EQ(request["method"].asString(), row.method);
    EXPECT_EQ(request["target"].asString(), row.target);
    EXPECT_EQ(OwnHeaders(request), row.headers);
    EXPECT_EQ(request["body"].asString(), row.body);
  }
  // A meeting means that is empty makes no path at all.
  const size_t sent = server_.Requests().size();
  // The URL is valid here, yet the line expected is the one for a URL that is not: an empty
  // argument is turned down before anything is sent, as the unchanged count below confirms.
  ExpectLogged([](auto* c) { c->ScheduleMeeting("", kIgnore); },
               "schedule meeting, url not valid.");
  EXPECT_EQ(server_.Requests().size(), sent);
}

TEST_F(RequestWireTest, EachRequestNamesItselfWhenItsUrlIsNotValid) {
  Start(false);
  for (const Endpoint& row : Endpoints()) {
    SCOPED_TRACE(row.name);
    ExpectLogged(row.send, row.urlNotValid);
  }
  // The server is running in this test as well; only the client's configured URL is empty. An
  // empty list therefore means that no row sent a request, not that there was nobody to receive
  // it.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(RequestWireTest, EachRequestNamesItselfWhenNothingIsSent) {
  Start(true);
  // Quit comes after a start with a valid URL, so the rows get past the URL check and reach the
  // point where sending itself fails. With an empty URL they would log the other line.
  client_->Run([](ProfileManagerRequest* client) { client->Quit(); });
  for (const Endpoint& row : Endpoints()) {
    SCOPED_TRACE(row.name);
    ExpectLogged(row.send, row.failed);
  }
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
