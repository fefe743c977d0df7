// The result documents of the requests whose outcome is their reply alone, as tables of status
// codes and bodies: no network, no client. Each row also names the line the reply is logged
// with, since the log is how a failed request is told apart afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "result-table.h"

namespace replyresults {
namespace {

using resulttable::ExpectResults;
using resulttable::Reader;
using resulttable::WithUnreadable;

// The last value of a row, after its name, status code, body, expected document and log line. The
// level is expected separately from the line because the same code can give either one: a 200 with
// an unreadable body is an error, while a readable refusal is often verbose.
constexpr int kError = kLogError;
// Verbose does not mean success. In several tables a refusal stated in a 200 body has this level,
// and for the ticket and email code requests so does a code other than 200, so the outcome has to
// be taken from the document.
constexpr int kVerbose = kLogVerbose;

// The body counts at code 200 alone: a 500 carrying {"status":"ok"} still gives an error. The
// reason key tells two failures apart. A readable refusal has it, even empty, as {} shows; a body
// that could not be read, or another code, gives {"status":"error"} without the key.
TEST(TicketReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  const Reader read = [](int code, const ReplyBody& body) {
    // The first argument begins the log line: "set password" leads to "set password finished,
    // status code is 200". Requests that share this function are told apart in the log by it.
    return TicketReplyResult("set password", code, body);
  };
  // The unreadable bodies are listed in full here. An empty string, a page of HTML and
  // std::nullopt, which stands for a body over the size limit, must give the same document, line
  // and level.
  ExpectResults(
      read,
      {
          {"accepted", 200, R"({"status":"ok","email":"a@b.c"})",
           R"({"status":"ok","email":"a@b.c"})", "set password finished, status code is 200",
           kVerbose},
          {"refused with its reason", 200, R"({"status":"error","reason":"ticket"})",
           R"({"status":"error","reason":"ticket"})", "set password finished, status code is 200",
           kVerbose},
          {"no members: refused without a reason", 200, "{}", R"({"status":"error","reason":""})",
           "set password finished, status code is 200", kVerbose},
          {"the reason as a number", 200, R"({"status":"error","reason":3})",
           R"({"status":"error"})",
           "set password finished failed, parsing error, status code is 200", kError},
          {"empty body", 200, "", R"({"status":"error"})",
           "set password finished failed, parsing error, status code is 200", kError},
          {"an HTML page", 200, "<html></html>", R"({"status":"error"})",
           "set password finished failed, parsing error, status code is 200", kError},
          {"over 1 MiB", 200, std::nullopt, R"({"status":"error"})",
           "set password finished failed, parsing error, status code is 200", kError},
          {"a server error: the body is not read", 500, R"({"status":"ok","email":"a@b.c"})",
           R"({"status":"error"})", "set password finished, status code is 500", kVerbose},
      });
}

// An accepted reply fills in what the server left out: ticket "", account_types null, and 0 for
// both numbers, so a consumer finds all these keys after "ok". A refusal carries its status and
// reason alone. With no answer the code is -1, which is handled like another code than 200: a
// plain error, logged as verbose.
TEST(EmailCodeReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  const Reader read = [](int code, const ReplyBody& body) {
    return EmailCodeReplyResult("verify email code", code, body);
  };
  // Expected for a member of the wrong type as well as for text that is not JSON, since both count
  // as a failure to parse.
  const char* parseFailed = "verify email code finished failed, parsing error, status code is 200";
  // WithUnreadable takes the rows, then a text that is not JSON with the document and log line
  // expected for it. "{status: ok}" resembles an accepted reply but has no quotes, so it must fail
  // to parse and not pass as "ok".
  ExpectResults(
      read,
      WithUnreadable(
          {
              {"a valid code", 200,
               R"({"status":"ok","result":"valid","ticket":"T1","account_types":["local"],
               "retry_after":0,"remaining_attempts":2})",
               R"({"status":"ok","result":"valid","ticket":"T1","account_types":["local"],
               "retry_after":0,"remaining_attempts":2})",
               "verify email code finished, status code is 200", kVerbose},
              {"accepted with only a result: the defaults", 200,
               R"({"status":"ok","result":"sent"})",
               R"({"status":"ok","result":"sent","ticket":"","account_types":null,"retry_after":0,
               "remaining_attempts":0})",
               "verify email code finished, status code is 200", kVerbose},
              {"refused", 200, R"({"status":"error","reason":"throttled"})",
               R"({"status":"error","reason":"throttled"})",
               "verify email code finished, status code is 200", kVerbose},
              {"the ticket as a number", 200, R"({"status":"ok","result":"valid","ticket":7})",
               R"({"status":"error"})", parseFailed, kError},
              {"no answer", -1, std::nullopt, R"({"status":"error"})",
               "verify email code finished, status code is -1", kVerbose},
          },
          "{status: ok}", R"({"status":"error"})", parseFailed));
}

// Maintenance is an outcome of its own, and its text changes key on the way: maintenance_message
// in the body becomes message in the document. {} is a refusal with an empty reason, whereas a
// status of the wrong type is a parsing error without a reason. A 403 is logged as an error, while
// the ticket table expects verbose for a 500.
TEST(PasswordLostReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  // The two spaces and the "and" belong to the expected text; the other tables word this failure
  // differently, so the line cannot be shared with them.
  const char* parseFailed = "password lost finished failed,  parsing error and status code is 200";
  // The function is passed by address because it needs nothing beyond the code and the body.
  // Tables whose function takes a further argument wrap it in a lambda that fixes that argument.
  ExpectResults(
      &PasswordLostReplyResult,
      WithUnreadable(
          {
              {"sent", 200, R"({"status":"ok"})", R"({"status":"ok"})",
               "password lost finished, status code is 200", kVerbose},
              {"maintenance", 200, R"({"status":"maintenance","maintenance_message":"noon"})",
               R"({"status":"maintenance","message":"noon"})",
               "password lost finished, status code is 200", kVerbose},
              {"an unknown address", 200, R"({"status":"error","reason":"unknown_user"})",
               R"({"status":"error","reason":"unknown_user"})",
               "password lost finished, status code is 200", kVerbose},
              {"no status: refused without a reason", 200, "{}",
               R"({"status":"error","reason":""})", "password lost finished, status code is 200",
               kVerbose},
              {"the status as a flag", 200, R"({"status":true})", R"({"status":"error"})",
               parseFailed, kError},
              {"refused by the server", 403, R"({"status":"ok"})", R"({"status":"error"})",
               "password lost finished failed, status code is 403", kError},
          },
          "ok", R"({"status":"error"})", parseFailed));
}

// Each failure gives the same {"status":"error"}, so the log line alone separates them. A status
// of 1 is readable but no success and gets the ordinary 200 line; an array has no members to read
// and gets the parsing line.
TEST(ValidationEmailReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  // Failures to parse and refused codes are logged as "send account validation email", readable
  // 200 replies as "send account validation". A search of the log for the longer name misses the
  // latter.
  const char* parseFailed =
      "send account validation email finished failed, parsing error, status code is 200";
  ExpectResults(
      &ValidationEmailReplyResult,
      WithUnreadable(
          {
              {"sent", 200, R"({"status":"ok"})", R"({"status":"ok"})",
               "send account validation finished, status code is 200", kVerbose},
              {"no status", 200, "{}", R"({"status":"error"})",
               "send account validation finished, status code is 200", kVerbose},
              {"the status as a number is no success", 200, R"({"status":1})",
               R"({"status":"error"})", "send account validation finished, status code is 200",
               kVerbose},
              {"an array", 200, "[]", R"({"status":"error"})", parseFailed, kError},
              {"unauthorized", 401, "", R"({"status":"error"})",
               "send account validation email finished failed, status code is 401", kError},
          },
          "<html>", R"({"status":"error"})", parseFailed));
}

// The password key is in every document, but it holds the new password after success alone and is
// empty otherwise. The server's refusals get names of their own: "blacklisted_password" becomes
// "password_blacklisted", and a refusal without that substatus becomes "password_error". Plain
// "error" is left for unreadable bodies and for codes other than 200 and 401.
TEST(ChangePasswordReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  // The reply never repeats the password, so the caller supplies the one it sent. Fixing it to
  // "new-secret" lets the rows show where it may appear.
  const Reader read = [](int code, const ReplyBody& body) {
    return ChangePasswordReplyResult(code, body, "new-secret");
  };
  const char* parseFailed = "change password failed, parsing error, status code is 200";
  ExpectResults(
      read,
      WithUnreadable(
          {
              {"changed: the new password is reported", 200, R"({"status":"ok"})",
               R"({"status":"ok","password":"new-secret"})",
               "change password finished, status code is 200", kVerbose},
              {"a weak password", 200, R"({"status":"error","substatus":"blacklisted_password"})",
               R"({"status":"password_blacklisted","password":""})",
               "change password finished, status code is 200", kVerbose},
              {"no members", 200, "{}", R"({"status":"password_error","password":""})",
               "change password finished, status code is 200", kVerbose},
              {"the substatus as a number", 200, R"({"status":"error","substatus":2})",
               R"({"status":"error","password":""})", parseFailed, kError},
              {"unauthorized", 401, "", R"({"status":"unauthorized","password":""})",
               "change password is unauthorized, status code is 401", kError},
              {"a server error", 502, "", R"({"status":"error","password":""})",
               "change password failed, status code is 502", kError},
          },
          "changed", R"({"status":"error","password":""})", parseFailed));
}

// Which name is reported depends on the outcome. After "ok" it is the server's, or "Local user" if
// none came; after a refusal it is the name already held, even though the body says "Other". A
// failed request or an unreadable body gives an empty name, so the status must be checked before
// the name is used.
TEST(ChangeUsernameReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  // "Held Name" occurs in no body, so finding it in a document proves it came from this argument.
  const Reader read = [](int code, const ReplyBody& body) {
    return ChangeUsernameReplyResult(code, body, "Held Name");
  };
  const char* parseFailed = "change username finished failed, parsing error, status code is 200";
  ExpectResults(read,
                WithUnreadable(
                    {
                        {"changed: the server's name", 200, R"({"status":"ok","username":"New"})",
                         R"({"status":"ok","username":"New"})",
                         "change username finished, status code is 200", kVerbose},
                        {"refused: the name held", 200, R"({"status":"error","username":"Other"})",
                         R"({"status":"username_error","username":"Held Name"})",
                         "change username finished, status code is 200", kVerbose},
                        {"changed without a name", 200, R"({"status":"ok"})",
                         R"({"status":"ok","username":"Local user"})",
                         "change username finished, status code is 200", kVerbose},
                        {"the name as a number", 200, R"({"status":"ok","username":1})",
                         R"({"status":"error","username":""})", parseFailed, kError},
                        {"unauthorized", 401, "", R"({"status":"unauthorized","username":""})",
                         "change username finished is unauthorized, status code is 401", kError},
                        {"not found", 404, "", R"({"status":"error","username":""})",
                         "change username finished failed, status code is 404", kError},
                    },
                    "<p>", R"({"status":"error","username":""})", parseFailed));
}

// A readable reply without success is an error here, logged as "unknown error", where most of the
// other tables expect verbose. A 401 gives the same document as a 500, so being signed out shows
// in the log line alone.
TEST(DisconnectAllReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  // This line spells status_code with an underscore, while the successful one has a space; the
  // texts are expected exactly so.
  const char* parseFailed = "disconnect all finished failed, parsing error, status_code is 200";
  // Two bodies look alike but fail at different points: the quoted "ok" is valid JSON that is not
  // an object, and the bare ok is not JSON at all. Both must give the parsing line.
  ExpectResults(
      &DisconnectAllReplyResult,
      WithUnreadable(
          {
              {"disconnected", 200, R"({"status":"ok"})", R"({"status":"ok"})",
               "disconnect all finished, status code is 200", kVerbose},
              {"no status", 200, "{}", R"({"status":"error"})",
               "disconnect all finished failed, unknown error, status code is 200", kError},
              {"the status as a flag", 200, R"({"status":true})", R"({"status":"error"})",
               "disconnect all finished failed, unknown error, status code is 200", kError},
              {"a string", 200, R"("ok")", R"({"status":"error"})", parseFailed, kError},
              {"unauthorized", 401, "", R"({"status":"error"})",
               "disconnect all finished, not authed 401.", kError},
              {"a server error", 500, "", R"({"status":"error"})",
               "disconnect all finished failed, status code is 500", kError},
          },
          "ok", R"({"status":"error"})", parseFailed));
}

// The reply's own status plays no part: the document says "ok" because a token was found. For {}
// the log still has the ordinary 200 line at verbose, so that line is no proof of a token. Each
// failure keeps an empty token key, and a 401 is told from a 503 by its line.
TEST(AuthTokenReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  const char* parseFailed = "get auth token finished failed, parsing error, status code is 200";
  // The last text is the bare token T-1. Outside a JSON object it must not be accepted as one.
  ExpectResults(
      &AuthTokenReplyResult,
      WithUnreadable(
          {
              {"a token", 200, R"({"token":"T-1"})", R"({"status":"ok","token":"T-1"})",
               "get auth token finished, status code is 200", kVerbose},
              {"no token: only the 200 line", 200, "{}", R"({"status":"error","token":""})",
               "get auth token finished, status code is 200", kVerbose},
              {"the token as a number", 200, R"({"token":5})", R"({"status":"error","token":""})",
               parseFailed, kError},
              {"unauthorized", 401, "", R"({"status":"error","token":""})",
               "get auth token finished, not authed 401.", kError},
              {"a server error", 503, "", R"({"status":"error","token":""})",
               "get auth token finished failed, status code is 503", kError},
          },
          "T-1", R"({"status":"error","token":""})", parseFailed));
}

// joinUrl in the body becomes url in the document, and failures carry neither it nor the token.
// Code 409 has its own status, "hosting_elsewhere", so that a user who already hosts a session can
// be told apart from a failed request. It is also the one row at warning level, being a refusal
// and not a breakdown.
TEST(InstantMeetingReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  const char* parseFailed = "ask instant meeting failed, parsing error, status_code is 200";
  // Covers more than an empty link: a missing joinUrl, one that is an object, and a body that is
  // an array end here too. The parsing line is left for bodies that are no JSON or are not there,
  // so kWrongType and kIncomplete from the reader look alike in this log.
  const char* empty = "ask instant meeting failed, url is empty, status code is 200";
  ExpectResults(
      &InstantMeetingReplyResult,
      WithUnreadable(
          {
              {"a meeting", 200, R"({"token":"M1","joinUrl":"https://s/j/M1"})",
               R"({"status":"ok","token":"M1","url":"https://s/j/M1"})",
               "ask instant meeting finished, status code is 200", kVerbose},
              {"no link", 200, R"({"token":"M1"})", R"({"status":"error"})", empty, kError},
              {"the link as an object", 200, R"({"token":"M1","joinUrl":{}})",
               R"({"status":"error"})", empty, kError},
              {"an array has neither", 200, "[]", R"({"status":"error"})", empty, kError},
              {"over 1 MiB", 200, std::nullopt, R"({"status":"error"})", parseFailed, kError},
              {"hosting elsewhere", 409, "", R"({"status":"hosting_elsewhere"})",
               "ask instant meeting refused, the user hosts another session", kLogWarning},
              {"a server error", 500, "", R"({"status":"error"})",
               "ask instant meeting finished, status code is 500", kError},
          },
          "<html>", R"({"status":"error"})", parseFailed));
}

// The codes carry meaning here: 404 says that this means of scheduling is not offered to the user,
// and 401 that nobody is signed in. Each has its own status, so neither is mixed up with the
// general "error" of a 500.
TEST(ScheduledMeetingReplyResultTest, CodesAndBodiesGiveTheirDocument) {
  // One line serves for a missing link, a link of the wrong type and a body that is no JSON.
  // Unlike the other tables, this one has no separate parsing line.
  const char* noUrl = "schedule meeting, no url in the answer";
  // The bare address given last is the same link as in the first row, but without its JSON object
  // it counts as no link.
  ExpectResults(
      &ScheduledMeetingReplyResult,
      WithUnreadable(
          {
              {"a link", 200, R"({"url":"https://cal/x"})",
               R"({"status":"ok","url":"https://cal/x"})", "", kVerbose},
              {"no link", 200, "{}", R"({"status":"error"})", noUrl, kError},
              {"the link as a number", 200, R"({"url":1})", R"({"status":"error"})", noUrl, kError},
              {"a means not offered", 404, "", R"({"status":"unavailable"})",
               "schedule meeting, means not offered to the user", kError},
              {"not signed in", 401, "", R"({"status":"unauthorized"})",
               "schedule meeting, not signed in", kError},
              {"a server error", 500, "", R"({"status":"error"})",
               "schedule meeting failed, status code is 500", kError},
          },
          "https://cal/x", R"({"status":"error"})", noUrl));
}

// These three functions take no body at all, so the code alone has to settle the outcome, and the
// code that means success is not the same for each of them.
TEST(BodilessReplyResultTest, OnlyTheStatusCodeCounts) {
  // The lambda drops the body to fit Reader. The first row sends "not read", which is no JSON, and
  // still expects "ok".
  const Reader marketing = [](int code, const ReplyBody&) {
    return MarketingEmailsReplyResult(code);
  };
  ExpectResults(marketing, {
                               {"set", 200, "not read", R"({"status":"ok"})", "", kVerbose},
                               {"unauthorized", 401, "", R"({"status":"unauthorized"})",
                                "opt marketing emails, status code is 401", kError},
                               {"a server error", 500, "", R"({"status":"error"})",
                                "opt marketing emails failed, status code is 500", kError},
                           });
  // Success is 204, an answer without content. A 200 is therefore an error even with
  // {"status":"ok"} in its body, so a general test for 2xx codes would break the second row.
  const Reader issue = [](int code, const ReplyBody&) { return ReportIssueReplyResult(code); };
  ExpectResults(issue,
                {
                    {"received", 204, "", R"({"status":"ok"})",
                     "report issue finished, status code is 204", kVerbose},
                    {"a 200 is not the answer asked for", 200, R"({"status":"ok"})",
                     R"({"status":"error"})", "report issue finished, status code is 200", kError},
                });
  // Success is 200 here. With no answer the code is -1, which must end as an error and is logged
  // as one, whereas the email code table expects verbose for it.
  const Reader rating = [](int code, const ReplyBody&) { return RatingReportReplyResult(code); };
  ExpectResults(rating, {
                            {"received", 200, "", R"({"status":"ok"})",
                             "send rating report finished, status code is 200", kVerbose},
                            {"no answer", -1, std::nullopt, R"({"status":"error"})",
                             "send rating report finished, status code is -1", kError},
                        });
}

}  // namespace
}  // namespace replyresults
