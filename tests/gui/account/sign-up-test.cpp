// Sign-up, e-mail codes, account validation and password recovery through the dispatcher: the
// request each action sends, the statuses its answer gives and whether monitoring starts again.
#include <gtest/gtest.h>

#include "action-fixture.h"
#include "support/json.h"

namespace {

using namespace accounttest;
using testsupport::Parse;

// Four rows expect this message: a sign-up refused without a subresult, one answered 500, one
// whose flag has the wrong type, and a sign-up with a code refused for a reason other than ticket
// or password.
constexpr char kCreationFailed[] = "Account creation failed. Please contact support.";
constexpr char kSecure[] = "Please choose a more secure password.";
constexpr char kExpired[] = "This code has expired. Go back to ask for a new one.";

// An "error" status document with `message`.
std::string Error(const std::string& message) {
  // The message is pasted in without JSON escaping, so it must hold no double quote, backslash or
  // line break. Error("x") gives {"code":-1,"message":"x"}.
  return R"({"code":-1,"message":")" + message + "\"}";
}

// One row of the table: the action, the HTTP answer it gets and what must follow. Rows are filled
// by position, so the order of the fields must match them; logged is last with a default so that
// rows can leave it out.
struct SignUpCase {
  const char* name;
  const char* word;
  const char* data;
  const char* method;
  const char* path;
  int code;
  std::string reply;  // the body the stand-in answers with
  // Pairs of a status word and its data as text. An empty list means the action must report
  // nothing, and each such row names a logged line instead.
  std::vector<std::pair<std::string, std::string>> expected;
  std::string body;  // the request's body: the exact form, or JSON compared as a value
  // False in the rows that end in join, and in two validation rows where the server answers with
  // an HTTP error and no status follows.
  bool restarts;     // monitoring pings again
  const char* logged = nullptr;  // a line the case must log
};

class SignUpTest : public ActionTest {};

// Each case is a full round: serve the answer, start a manager, act, wait, compare, stop. They
// share one body, so SCOPED_TRACE names the row that failed.
TEST_F(SignUpTest, EachActionSendsItsRequestAndTurnsTheAnswerIntoItsStatuses) {
  const char* signUp = R"({"email":"n+1@example.org","password":"Secret pw+1","name":"Ann B"})";
  const char* signUpForm =
      "email=n%2B1%40example.org&password=Secret%20pw%2B1&name=Ann%20B&receive_product_info=on";
  const char* withCode = R"({"ticket":"TICKET-abc","password":"Secret-2","name":"Zed"})";
  // name goes out as username, and receive_product_info and language are added though the input
  // lacks them. The body is compared as a value, so its line break and member order do not matter.
  const char* withCodeBody = R"({"ticket":"TICKET-abc","username":"Zed","password":"Secret-2",
                                 "receive_product_info":true,"language":"en"})";
  const char* reset = R"({"ticket":"TICKET-abc","password":"Secret-3"})";
  // A purpose given as text reaches the server unchanged. In the code request rows it is the
  // number 7 or absent, and both are sent as signup.
  const char* verify = R"({"email":"c@example.org","purpose":"password_reset","code":"CODE-4321"})";
  const char* verifyBody =
      R"({"email":"c@example.org","purpose":"password_reset","code":"CODE-4321"})";
  const std::string stored = std::string("\"") + kStoredEmail + "\"";
  // Left open after email: each row appends its address and the closing brace. The rows for a
  // sign-up with a code and for a password reset also append the password the action passed.
  const std::string join = R"({"cookie":"","xsrf_token":"","user_authenticated":false,"email":)";
  const std::string statusPath = "/app/status";
  // The rows cover both HTTP errors and 200 answers whose body refuses. A member of the wrong
  // type, such as email_verification_needed as "no", fails the whole reply instead of being read
  // as false. Recovery for an unknown address expects the same password_lost_success as a mail
  // that was sent, so the status does not tell which addresses have accounts.
  const std::vector<SignUpCase> cases = {
      {"sign-up, verification needed", "signup_proceed", signUp, "POST", "/app/signup", 200,
       R"({"result":"ok","email_verification_needed":true})",
       {{"validate_account", R"({"email":"n+1@example.org"})"}}, signUpForm, true},
      {"sign-up usable at once, no product news", "signup_proceed",
       R"({"email":"n+1@example.org","receive_product_info":false})", "POST", "/app/signup", 200,
       R"({"result":"ok"})", {{"join", join + R"("n+1@example.org"})"}},
       "email=n%2B1%40example.org&password=&name=&receive_product_info=off", false},
      {"sign-up, weak password", "signup_proceed", signUp, "POST", "/app/signup", 200,
       R"({"result":"error","subresult":"blacklisted_password"})", {{"error", Error(kSecure)}},
       signUpForm, true},
      {"sign-up refused", "signup_proceed", signUp, "POST", "/app/signup", 200,
       R"({"result":"error"})", {{"error", Error(kCreationFailed)}}, signUpForm, true},
      {"sign-up, address taken", "signup_proceed", signUp, "POST", "/app/signup", 200,
       R"({"result":"already_exists"})",
       {{"error", Error("This email is already associated to an existing Velnor account. You "
                        "can sign in to it by using your credentials.")}},
       signUpForm, true},
      {"sign-up answered 500", "signup_proceed", signUp, "POST", "/app/signup", 500, "",
       {{"error", Error(kCreationFailed)}}, signUpForm, true},
      {"sign-up in maintenance", "signup_proceed", signUp, "POST", "/app/signup", 200,
       R"({"result":"maintenance","maintenance_message":"back soon"})",
       {{"maintenance", R"({"message":"back soon"})"}}, signUpForm, true,
       "ProfileManagerRequest: signup failed."},
      {"sign-up, flag as text", "signup_proceed", signUp, "POST", "/app/signup", 200,
       R"({"result":"ok","email_verification_needed":"no"})", {{"error", Error(kCreationFailed)}},
       signUpForm, true},
      {"code sent", "request_email_code", R"({"email":"c@example.org","purpose":7})", "POST",
       "/app/email-code/request", 200, R"({"status":"ok","result":"sent"})",
       {{"email_code_sent", R"({"email":"c@example.org","purpose":"signup"})"}},
       R"({"email":"c@example.org","purpose":"signup","language":"en"})", true},
      {"codes throttled", "request_email_code", R"({"email":"c@example.org"})", "POST",
       "/app/email-code/request", 200, R"({"status":"ok","result":"throttled","retry_after":30})",
       {{"error", Error("Too many codes have been requested for this address. Please wait a "
                        "moment before trying again.")}},
       R"({"email":"c@example.org","purpose":"signup","language":"en"})", true},
      {"code for a refused domain", "request_email_code", R"({"email":"c@example.org"})", "POST",
       "/app/email-code/request", 200, R"({"status":"ok","result":"rejected_domain"})",
       {{"error", Error("This email address can't be used to create a Velnor account.")}},
       R"({"email":"c@example.org","purpose":"signup","language":"en"})", true},
      {"code request answered 404", "request_email_code", R"({"email":"c@example.org"})", "POST",
       "/app/email-code/request", 404, "",
       {{"error", Error("Sending a confirmation code is not available on this server.")}},
       R"({"email":"c@example.org","purpose":"signup","language":"en"})", true},
      {"code valid", "verify_email_code", verify, "POST", "/app/email-code/verify", 200,
       R"({"status":"ok","result":"valid","ticket":"TICKET-abc","account_types":["local"]})",
       {{"email_code_verified", R"({"ticket":"TICKET-abc","account_types":["local"]})"}},
       verifyBody, true},
      {"code expired", "verify_email_code", verify, "POST", "/app/email-code/verify", 200,
       R"({"status":"ok","result":"expired"})",
       {{"email_code_refused", std::string(R"({"message":")") + kExpired + "\"}"}}, verifyBody,
       true},
      {"too many wrong codes", "verify_email_code", verify, "POST", "/app/email-code/verify", 200,
       R"({"status":"ok","result":"too_many_attempts","remaining_attempts":0})",
       {{"email_code_refused",
         R"({"message":"Too many wrong codes have been entered. Go back to ask for a new one."})"}},
       verifyBody, true},
      {"code check answered 500", "verify_email_code", verify, "POST", "/app/email-code/verify",
       500, "",
       {{"email_code_refused",
         R"({"message":"This code is not valid. Please check it and enter it again."})"}},
       verifyBody, true},
      {"valid code with a ticket object", "verify_email_code", verify, "POST",
       "/app/email-code/verify", 200, R"({"status":"ok","result":"valid","ticket":{}})",
       {{"email_code_refused",
         R"({"message":"This code is not valid. Please check it and enter it again."})"}},
       verifyBody, true},
      // A body refused whole is logged; what is stored stays as it was.
      {"code request answered with a page", "request_email_code", R"({"email":"c@example.org"})",
       "POST", "/app/email-code/request", 200, "<html>busy</html>",
       {{"error", Error("Sending a confirmation code is not available on this server.")}},
       R"({"email":"c@example.org","purpose":"signup","language":"en"})", true,
       "ProfileManagerRequest: request email code finished failed, parsing error, status code is "
       "200"},
      {"valid code, the attempts as text", "verify_email_code", verify, "POST",
       "/app/email-code/verify", 200,
       R"({"status":"ok","result":"valid","ticket":"T","remaining_attempts":"2"})",
       {{"email_code_refused",
         R"({"message":"This code is not valid. Please check it and enter it again."})"}},
       verifyBody, true,
       "ProfileManagerRequest: verify email code finished failed, parsing error, status code is "
       "200"},
      {"password reset, the address not text", "set_password_proceed", reset, "POST",
       "/app/password-reset/complete", 200, R"({"status":"ok","email":["r@example.org"]})",
       {{"error", Error("Your password could not be changed.")}},
       R"({"ticket":"TICKET-abc","password":"Secret-3"})", true,
       "ProfileManagerRequest: set password with a verified email finished failed, parsing error, "
       "status code is 200"},
      {"sign-up with a code", "signup_with_code_proceed", withCode, "POST",
       "/app/signup/complete", 200, R"({"status":"ok","email":"z@example.org"})",
       {{"join", join + R"("z@example.org","password":"Secret-2"})"}}, withCodeBody, false},
      {"sign-up with an expired ticket", "signup_with_code_proceed", withCode, "POST",
       "/app/signup/complete", 200, R"({"status":"error","reason":"ticket"})",
       {{"error", Error(kExpired)}}, withCodeBody, true},
      {"sign-up with a code, weak password", "signup_with_code_proceed", withCode, "POST",
       "/app/signup/complete", 200, R"({"status":"error","reason":"password"})",
       {{"error", Error(kSecure)}}, withCodeBody, true},
      {"sign-up with a code refused", "signup_with_code_proceed", withCode, "POST",
       "/app/signup/complete", 200, R"({"status":"error","reason":"other"})",
       {{"error", Error(kCreationFailed)}}, withCodeBody, true},
      {"password reset", "set_password_proceed", reset, "POST", "/app/password-reset/complete",
       200, R"({"status":"ok","email":"r@example.org"})",
       {{"join", join + R"("r@example.org","password":"Secret-3"})"}},
       R"({"ticket":"TICKET-abc","password":"Secret-3"})", false},
      {"password reset refused", "set_password_proceed", reset, "POST",
       "/app/password-reset/complete", 403, "",
       {{"error", Error("Your password could not be changed.")}},
       R"({"ticket":"TICKET-abc","password":"Secret-3"})", true},
      {"recovery e-mail sent", "send_password_recovery_email", R"({"email":"lost@example.org"})",
       "POST", "/app/password-lost", 200, R"({"status":"ok"})",
       {{"signin", R"(P{"email":)" + stored + R"(,"error":"password_lost_success"})"}},
       R"({"email":"lost@example.org"})", true},
      {"recovery for an unknown address", "send_password_recovery_email",
       R"({"email":"lost@example.org"})", "POST", "/app/password-lost", 200,
       R"({"status":"error","reason":"unknown_user"})",
       {{"signin", R"(P{"email":)" + stored + R"(,"error":"password_lost_success"})"}},
       R"({"email":"lost@example.org"})", true},
      {"recovery answered 404", "send_password_recovery_email", R"({"email":"lost@example.org"})",
       "POST", "/app/password-lost", 404, "",
       {{"signin", R"(P{"email":)" + stored + R"(,"error":"password_lost_error"})"}},
       R"({"email":"lost@example.org"})", true,
       "ProfileManagerRequest: send password recovery email failed."},
      {"recovery in maintenance", "send_password_recovery_email",
       R"({"email":"lost@example.org"})", "POST", "/app/password-lost", 200,
       R"({"status":"maintenance","maintenance_message":"tonight"})",
       {{"maintenance", R"({"message":"tonight"})"}}, R"({"email":"lost@example.org"})", true},
      {"validation e-mail sent", "send_account_validation_email", "null", "GET",
       "/app/send-account-validation-email", 200, R"({"status":"ok"})",
       {{"send_account_validation_email_ok", "null"}}, "", true},
      {"validation e-mail refused", "send_account_validation_email", "null", "GET",
       "/app/send-account-validation-email", 500, "", {}, "", false,
       "ProfileManagerRequest: Profile manager request: validate account error."},
      {"account not validated yet", "validate_account", "{}", "GET", "/app/status", 200,
       R"({"app_protocol":2,"email_verification_needed":true})", {}, "", true,
       "ProfileManagerRequest: do status, status code is 200"},
      {"account not validated yet, asked by hand", "manual_validate_account", "{}", "GET",
       "/app/status", 200, R"({"app_protocol":2,"email_verification_needed":true})",
       {{"account_not_valid_yet", "null"}}, "", true},
      {"account validated", "manual_validate_account", "{}", "GET", "/app/status", 200,
       R"({"app_protocol":2,"email_verification_needed":false})",
       {{"join", join + stored + "}"}}, "", false},
      {"validation check answered 404", "validate_account", "{}", "GET", "/app/status", 404, "",
       {}, "", false, "ProfileManagerRequest: validate account failed."},
  };
  for (const SignUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument limits the rule to one request. The body is set as raw text below, which
    // lets a row answer with an empty body or an HTML page.
    Json::Value answer = Rule(c.method, c.path, c.code, Json::Value(), 1);
    answer["body"] = c.reply;
    // The case's answer comes first. In the rows on /app/status the validation request uses it up,
    // and the ping of restarted monitoring falls through to the second rule.
    const Json::Value rules = Rules({answer, PingsBadGateway()});
    ASSERT_NO_FATAL_FAILURE(ServeRules(rules));
    // Taken before the manager starts, so requests recorded for earlier rows are left out and
    // everything this manager sends is counted.
    const size_t from = server_.Requests().size();
    StartManager();
    const int pingsBefore = log_->CountContaining("signaling server is available with user_session");
    Act(c.word, Parse(c.data));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !RequestsTo(c.path, from).empty(); }));
    // Waits for the number of statuses; which ones they are is checked after Settle(). With an
    // empty list, the logged line below is the sign that the answer was handled.
    ASSERT_TRUE(WaitForStatuses(c.expected.size()));
    if (c.logged != nullptr) {
      ASSERT_TRUE(log_->WaitForContaining(c.logged));
    }
    // Comes before the comparisons that must also notice what should not be there: a status too
    // many, a second ping, or a ping after join.
    Settle();
    ASSERT_NO_FATAL_FAILURE(ExpectStatuses(c.expected));
    const int pings =
        log_->CountContaining("signaling server is available with user_session") - pingsBefore;
    // Exactly one ping: none means monitoring stayed stopped, two that it started twice. With 3
    // lines before the action, a row that restarts must end at 4 and one that joins at 3.
    EXPECT_EQ(pings, c.restarts ? 1 : 0);
    // The first request to the path is the action's. Where the path is /app/status the ping goes
    // there too, but only after the validation has been answered.
    const Json::Value request = RequestsTo(c.path, from)[0];
    EXPECT_EQ(request["method"].asString(), c.method);
    const std::string body = request["body"].asString();
    // rfind with position 0 tests for a prefix. A JSON body is parsed on both sides, so spacing
    // and member order are free; a form or an empty body takes the other branch and must match to
    // the byte.
    if (c.body.rfind("{", 0) == 0) {
      EXPECT_EQ(Parse(body), Parse(c.body));
      EXPECT_EQ(Header(request, "Content-type"), "application/json; charset=utf-8");
    } else {
      EXPECT_EQ(body, c.body);
    }
    // The two GET paths of the table go without the XSRF header and the POST requests carry it.
    // Only its presence is checked, not its value.
    if (c.path == statusPath || c.path == std::string("/app/send-account-validation-email")) {
      EXPECT_FALSE(Header(request, "X-XSRF-TOKEN").has_value());
    } else {
      EXPECT_TRUE(Header(request, "X-XSRF-TOKEN").has_value());
    }
    // The validation's status request, when it is the case's, and the ping.
    const size_t statusRequests = (c.path == statusPath ? 1 : 0) + (c.restarts ? 1 : 0);
    // Both terms can apply: an account not validated yet gives 1 + 1 = 2, a validated one 1 + 0 =
    // 1, a code sent 0 + 1 = 1, and a refused validation e-mail 0.
    ASSERT_NO_FATAL_FAILURE(ExpectStatusRequestsArrived(statusRequests, from));
    // Ends this row's manager before the next row replaces the rules, so that a late request of
    // its own cannot use up the next answer.
    StopManager();
  }
  // The password with a space is looked for both in clear and as the form encodes it, so a logged
  // form body would be noticed too.
  ExpectNotLogged({"Secret pw", "Secret%20pw", "Secret-2", "Secret-3", "TICKET-abc", "CODE-4321"});
}

}  // namespace
