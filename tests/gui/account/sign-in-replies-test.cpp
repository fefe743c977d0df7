// The readers of the sign-in, sign-up, e-mail code, ticket, password recovery and validation
// e-mail replies, as tables of bodies: no network, no client.
#include <gtest/gtest.h>

#include "gui/account/sign-in-reply.h"
#include "gui/account/sign-up-replies.h"
#include "reply-table.h"
#include "support/json.h"

namespace {

using replytable::ExpectRows;
using replytable::Row;
using replytable::With;
using testsupport::Parse;
// Short for the refusal of a body that is a JSON object but holds a member of an unusable type, as
// opposed to the refusals With appends, which concern the body as a whole.
constexpr auto kWrongType = ReplyProblem::kWrongType;

// Sets three members and leaves the maintenance ones at their defaults. ExpectRows compares the
// whole reply, so a reader that filled in a maintenance message by mistake would fail these rows
// too.
SignInReply SignedIn(bool authed, bool verification = false, bool firstAccount = false) {
  SignInReply reply;
  reply.authed = authed;
  reply.emailVerificationNeeded = verification;
  reply.createdFirstAccount = firstAccount;
  return reply;
}

// Leaves authed and the other flags at their defaults, which fits rows whose body names only the
// maintenance members.
SignInReply Maintenance(const std::string& message) {
  SignInReply reply;
  reply.maintenance = true;
  reply.maintenanceMessage = message;
  return reply;
}

TEST(SignInReplyTest, BodiesGiveTheirMembersOrARefusal) {
  // 1,000,000 bytes of message leave 48,576 below the limit of 1,048,576, room enough for the JSON
  // around it. The row shows that a large body is still read whole rather than cut.
  const std::string longMessage = replytable::LongText(1000 * 1000);
  // The reply type is named for With because a braced list gives the compiler nothing to deduce it
  // from. Rows that end after the reply keep the default problem, kNone; a refused row gives
  // std::nullopt and its problem.
  ExpectRows<SignInReply>(
      ReadSignInReplyBody,
      With<SignInReply>({
          {"signed in", R"({"authed":true})", SignedIn(true)},
          {"every member", R"({"authed":true,"email_verification_needed":true,
             "maintenance":false,"maintenance_message":"","created_first_account":true})",
           SignedIn(true, true, true)},
          {"refused credentials", R"({"authed":false})", SignedIn(false)},
          {"no members: every default", "{}", SignInReply()},
          {"flags as numbers, true when not zero", R"({"authed":1,"created_first_account":0.5,
             "email_verification_needed":0})",
           SignedIn(true, false, true)},
          {"a null flag is false", R"({"authed":null})", SignedIn(false)},
          {"maintenance with its message", R"({"maintenance":true,"maintenance_message":"noon"})",
           Maintenance("noon")},
          {"maintenance without a message", R"({"maintenance":true})", Maintenance("")},
          {"a message just under 1 MiB",
           R"({"maintenance":true,"maintenance_message":")" + longMessage + "\"}",
           Maintenance(longMessage)},
          {"members the client does not read", R"({"authed":true,"uid":[1,2],"x":{}})",
           SignedIn(true)},
          {"text after the object is not read", R"({"authed":true} <!-- -->)", SignedIn(true)},
          {"a flag as text", R"({"authed":"true"})", std::nullopt, kWrongType},
          {"a flag as an object", R"({"maintenance":{}})", std::nullopt, kWrongType},
          {"the message as a number", R"({"maintenance":true,"maintenance_message":5})",
           std::nullopt, kWrongType},
          {"the message null", R"({"maintenance_message":null})", std::nullopt, kWrongType},
      }));
}

// The defaults stand for members missing from the body, so a row names only what its body holds.
// The result has no default here, because a body without one reads as "error" and not as empty
// text.
SignUpReply SignUp(const std::string& result, const std::string& subresult = "",
                   bool verification = false, const std::string& message = "") {
  // Filled by position: the order must follow the members of SignUpReply. Result, subresult and
  // message are all text, so a swap among them would still compile.
  return {result, subresult, verification, message};
}

// The result is kept as text and not checked against a list: "queued" comes through unchanged, and
// judging the word is left to the caller. The verification flag takes numbers, so 2 is true, but
// refuses "yes".
TEST(SignUpReplyTest, BodiesGiveTheirMembersOrARefusal) {
  ExpectRows<SignUpReply>(
      ReadSignUpReplyBody,
      With<SignUpReply>({
          {"created, to be verified", R"({"result":"ok","email_verification_needed":true})",
           SignUp("ok", "", true)},
          {"created", R"({"result":"ok"})", SignUp("ok")},
          {"weak password", R"({"result":"error","subresult":"blacklisted_password"})",
           SignUp("error", "blacklisted_password")},
          {"already exists", R"({"result":"already_exists"})", SignUp("already_exists")},
          {"maintenance", R"({"result":"maintenance","maintenance_message":"soon"})",
           SignUp("maintenance", "", false, "soon")},
          {"a word the client does not know is passed on", R"({"result":"queued"})",
           SignUp("queued")},
          {"no result: error", "{}", SignUp("error")},
          {"the verification flag as a number", R"({"result":"ok","email_verification_needed":2})",
           SignUp("ok", "", true)},
          {"the result as a flag", R"({"result":true})", std::nullopt, kWrongType},
          {"the subresult as a number", R"({"result":"error","subresult":3})", std::nullopt,
           kWrongType},
          {"the verification flag as text", R"({"email_verification_needed":"yes"})", std::nullopt,
           kWrongType},
          {"the message as an array", R"({"result":"maintenance","maintenance_message":[]})",
           std::nullopt, kWrongType},
      }));
}

// Only the exact word "ok" counts as accepted: "OK" and a missing status both give false without
// being a refusal of the body, while a status that is not text is one. The address is read
// whatever the status, as the row with only an e-mail shows.
TEST(TicketReplyTest, BodiesGiveTheirMembersOrARefusal) {
  ExpectRows<TicketReply>(
      ReadTicketReplyBody,
      With<TicketReply>({
          {"accepted", R"({"status":"ok","email":"new@example.org"})",
           TicketReply{true, "new@example.org", ""}},
          {"accepted without an address", R"({"status":"ok"})", TicketReply{true, "", ""}},
          {"expired ticket", R"({"status":"error","reason":"ticket"})",
           TicketReply{false, "", "ticket"}},
          {"weak password", R"({"status":"error","reason":"password"})",
           TicketReply{false, "", "password"}},
          {"no status: refused", R"({"email":"a@b.c"})", TicketReply{false, "a@b.c", ""}},
          {"a status of another word", R"({"status":"OK"})", TicketReply{false, "", ""}},
          {"the status as a flag", R"({"status":true})", std::nullopt, kWrongType},
          {"the address as a number", R"({"status":"ok","email":1})", std::nullopt, kWrongType},
          {"the reason as an object", R"({"status":"error","reason":{}})", std::nullopt,
           kWrongType},
      }));
}

// Stands for a reply whose status is "ok". The default for types is a null Json::Value, which is
// what a body without account_types is expected to give, rather than an empty array.
EmailCodeReply CodeAccepted(const std::string& result, const std::string& ticket = "",
                            const Json::Value& types = Json::Value(), int retryAfter = 0,
                            int remaining = 0) {
  // Positional, with the empty reason last: a reason is not read from an accepted reply.
  // retryAfter and remaining are both int, so exchanging them would go unnoticed by the compiler.
  return {true, result, ticket, types, retryAfter, remaining, ""};
}

// Starts from a default reply and sets the reason alone, so the rows also require that result,
// ticket, types and both counts were left untouched by a refused body.
EmailCodeReply CodeRefused(const std::string& reason) {
  EmailCodeReply reply;
  reply.reason = reason;
  return reply;
}

// The status decides which members are looked at, so a wrong type matters only on the side that is
// read: a ticket of 5 is a refusal under "ok" but ignored under "error", and a reason of 5 is the
// reverse. Numbers are cut toward zero, 2.9 giving 2, and must fit 32 bits: 4294967296 is 2 to the
// 32nd and -3e12 lies far below the lowest int, so both are refused instead of wrapping.
TEST(EmailCodeReplyTest, BodiesGiveTheirMembersOrARefusal) {
  ExpectRows<EmailCodeReply>(
      ReadEmailCodeReplyBody,
      With<EmailCodeReply>({
          {"sent", R"({"status":"ok","result":"sent"})", CodeAccepted("sent")},
          {"throttled", R"({"status":"ok","result":"throttled","retry_after":30})",
           CodeAccepted("throttled", "", Json::Value(), 30)},
          {"valid, with its ticket and account types",
           R"({"status":"ok","result":"valid","ticket":"T-1","account_types":["local"]})",
           CodeAccepted("valid", "T-1", Parse(R"(["local"])"))},
          {"account types of any kind pass unchanged",
           R"({"status":"ok","result":"valid","account_types":{"a":[null,1.5]}})",
           CodeAccepted("valid", "", Parse(R"({"a":[null,1.5]})"))},
          {"attempts left, as a fraction cut", R"({"status":"ok","result":"invalid",
             "remaining_attempts":2.9})",
           CodeAccepted("invalid", "", Json::Value(), 0, 2)},
          {"refused with a reason", R"({"status":"error","reason":"unavailable"})",
           CodeRefused("unavailable")},
          {"no status: refused by the server", "{}", CodeRefused("")},
          // Only the members of the accepted form are read there, and only the reason else.
          {"refused, with an odd ticket left unread", R"({"status":"error","ticket":5})",
           CodeRefused("")},
          {"accepted, with an odd reason left unread", R"({"status":"ok","reason":5})",
           CodeAccepted("")},
          {"the status as a number", R"({"status":1})", std::nullopt, kWrongType},
          {"the result as a flag", R"({"status":"ok","result":true})", std::nullopt, kWrongType},
          {"the ticket as an array", R"({"status":"ok","ticket":["T"]})", std::nullopt, kWrongType},
          {"the retry time as text", R"({"status":"ok","retry_after":"30"})", std::nullopt,
           kWrongType},
          {"the retry time past 32 bits", R"({"status":"ok","retry_after":4294967296})",
           std::nullopt, kWrongType},
          {"the attempts past 32 bits below", R"({"status":"ok","remaining_attempts":-3e12})",
           std::nullopt, kWrongType},
          {"the reason as a number", R"({"status":"error","reason":7})", std::nullopt, kWrongType},
      }));
}

// Message and reason are both text and default to empty. A row with a reason but no message has to
// pass "" first, as the unknown address does, or the reason would be compared as the message.
PasswordLostReply Lost(PasswordLostReply::Status status, const std::string& message = "",
                       const std::string& reason = "") {
  return {status, message, reason};
}

// Three outcomes come from the status: "ok", "maintenance", and kOther for a missing status or
// "error". Unlike the e-mail code reply, the message is checked even where the status does not
// call for it: a numeric maintenance_message refuses a body whose status is "ok".
TEST(PasswordLostReplyTest, BodiesGiveTheirMembersOrARefusal) {
  using Status = PasswordLostReply::Status;
  ExpectRows<PasswordLostReply>(
      ReadPasswordLostReplyBody,
      With<PasswordLostReply>({
          {"sent", R"({"status":"ok"})", Lost(Status::kOk)},
          {"an unknown address", R"({"status":"error","reason":"unknown_user"})",
           Lost(Status::kOther, "", "unknown_user")},
          {"maintenance", R"({"status":"maintenance","maintenance_message":"back soon"})",
           Lost(Status::kMaintenance, "back soon")},
          {"maintenance without a message", R"({"status":"maintenance"})",
           Lost(Status::kMaintenance)},
          {"no status", "{}", Lost(Status::kOther)},
          {"the status as a flag", R"({"status":false})", std::nullopt, kWrongType},
          {"the message as a number", R"({"status":"ok","maintenance_message":1})", std::nullopt,
           kWrongType},
          {"the reason as an array", R"({"status":"error","reason":["x"]})", std::nullopt,
           kWrongType},
      }));
}

// This reader is the lenient one: a status of true is not a wrong type but simply no success, so
// the table has no kWrongType row. Only the common refusals turn a body away here; a missing
// status reads as false.
TEST(ValidationEmailReplyTest, BodiesGiveTheirMembersOrARefusal) {
  ExpectRows<ValidationEmailReply>(
      ReadValidationEmailReplyBody,
      With<ValidationEmailReply>({
          {"sent", R"({"status":"ok"})", ValidationEmailReply{true}},
          {"refused", R"({"status":"error"})", ValidationEmailReply{false}},
          {"no status", "{}", ValidationEmailReply{false}},
          {"the status as a flag is no success", R"({"status":true})", ValidationEmailReply{false}},
      }));
}

}  // namespace
