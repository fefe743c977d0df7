// The readers of the profile, user data and meeting replies, as tables of bodies: no network,
// no client.
#include <gtest/gtest.h>

#include "gui/account/meeting-replies.h"
#include "gui/account/profile-replies.h"
#include "reply-table.h"
#include "support/json.h"

namespace {

using replytable::ExpectRows;
using replytable::Row;
using replytable::With;
using testsupport::Parse;
// The fourth value of a row that expects no reply. This one means a member is there but of a JSON
// type its reader does not take. A null name, auth token or meeting url counts as such, while a
// null joinUrl counts as missing.
constexpr auto kWrong = ReplyProblem::kWrongType;
// For a body whose members have usable types but which lacks a value the reply cannot do without:
// {"token":""} and {} both end here where a token is needed.
constexpr auto kIncomplete = ReplyProblem::kIncomplete;

// The status decides first: "ok" gives kChanged even beside a substatus of "blacklisted_password".
// Without it, that substatus gives kBlacklisted, and an unlisted or absent one falls back to
// kRefused, so {} is a refusal and not a problem. A member of the wrong type fails the whole body.
TEST(ChangePasswordReplyTest, BodiesGiveTheirMembersOrARefusal) {
  using Outcome = ChangePasswordReply::Outcome;
  const auto reply = [](Outcome outcome) { return ChangePasswordReply{outcome}; };
  ExpectRows<ChangePasswordReply>(
      ReadChangePasswordReplyBody,
      With<ChangePasswordReply>({
          {"changed", R"({"status":"ok"})", reply(Outcome::kChanged)},
          {"changed, whatever the substatus",
           R"({"status":"ok","substatus":"blacklisted_password"})", reply(Outcome::kChanged)},
          {"a weak password", R"({"status":"error","substatus":"blacklisted_password"})",
           reply(Outcome::kBlacklisted)},
          {"a wrong current password", R"({"status":"error","substatus":"wrong_password"})",
           reply(Outcome::kRefused)},
          {"no members", "{}", reply(Outcome::kRefused)},
          {"the status as a flag", R"({"status":true})", std::nullopt, kWrong},
          {"the substatus as a number", R"({"status":"error","substatus":1})", std::nullopt,
           kWrong},
      }));
}

// An absent name becomes "Local user" whether or not the change was accepted, but a null name is
// kWrong, so null is not taken for absent. On a refusal the reader still hands on the server's
// name, here "Old"; replacing it is left to ChangeUsernameReplyResult.
TEST(ChangeUsernameReplyTest, BodiesGiveTheirMembersOrARefusal) {
  ExpectRows<ChangeUsernameReply>(
      ReadChangeUsernameReplyBody,
      With<ChangeUsernameReply>({
          {"changed", R"({"status":"ok","username":"New Name"})",
           ChangeUsernameReply{true, "New Name"}},
          {"changed without a name: the default one", R"({"status":"ok"})",
           ChangeUsernameReply{true, "Local user"}},
          {"refused", R"({"status":"error","username":"Old"})", ChangeUsernameReply{false, "Old"}},
          {"no members", "{}", ChangeUsernameReply{false, "Local user"}},
          {"the name as a number", R"({"status":"ok","username":42})", std::nullopt, kWrong},
          {"the name null", R"({"status":"ok","username":null})", std::nullopt, kWrong},
          {"the status as an object", R"({"status":{}})", std::nullopt, kWrong},
      }));
}

// No body here expects a problem: a status that is missing, or is a flag instead of text, reads as
// false. The change password reader refuses the same {"status":true} with kWrong.
TEST(DisconnectAllReplyTest, BodiesGiveTheirMembersOrARefusal) {
  ExpectRows<DisconnectAllReply>(
      ReadDisconnectAllReplyBody,
      With<DisconnectAllReply>({
          {"disconnected", R"({"status":"ok"})", DisconnectAllReply{true}},
          {"refused", R"({"status":"error"})", DisconnectAllReply{false}},
          {"no status", "{}", DisconnectAllReply{false}},
          {"the status as a flag is no success", R"({"status":true})", DisconnectAllReply{false}},
      }));
}

// The token is the whole answer, so a body without one is kIncomplete even when its status is
// "ok". A number is not turned into text, unlike the token of an instant meeting.
TEST(AuthTokenReplyTest, BodiesGiveTheirMembersOrARefusal) {
  ExpectRows<AuthTokenReply>(
      ReadAuthTokenReplyBody,
      With<AuthTokenReply>({
          {"a token", R"({"token":"AUTH-tok-1"})", AuthTokenReply{"AUTH-tok-1"}},
          {"an empty token", R"({"token":""})", std::nullopt, kIncomplete},
          {"no token", R"({"status":"ok"})", std::nullopt, kIncomplete},
          {"the token as a number", R"({"token":12345})", std::nullopt, kWrong},
          {"the token null", R"({"token":null})", std::nullopt, kWrong},
      }));
}

// Builds the expected reply for status "user_data". The text goes through Parse, so rows state
// JSON values and not exact characters; "null" is what a body without user_data must give. The
// language is passed separately because the reader copies it out of the data, with std::nullopt
// for a missing or non-text one.
UserDataReply UserData(const std::string& text, std::optional<std::string> language) {
  UserDataReply reply;
  reply.status = UserDataReply::Status::kUserData;
  reply.userData = Parse(text);
  reply.language = std::move(language);
  return reply;
}

// Builds the expected reply for the other statuses, leaving userData and language as a new
// UserDataReply has them. That is why the row with status "ok" and a user_data object expects none
// of that object.
UserDataReply UserDataStatus(UserDataReply::Status status, const std::string& message = "") {
  UserDataReply reply;
  reply.status = status;
  reply.maintenanceMessage = message;
  return reply;
}

// The status selects what is read. Under "user_data" the reader is lenient: a language of 5 gives
// no language yet keeps the data, and even [1] is passed on. A maintenance_message that is not
// text fails the whole body instead.
TEST(UserDataReplyTest, BodiesGiveTheirMembersOrARefusal) {
  using Status = UserDataReply::Status;
  ExpectRows<UserDataReply>(
      ReadUserDataReplyBody,
      With<UserDataReply>({
          {"user data with a language",
           R"({"status":"user_data","user_data":{"email":"u@x.org","language":"en"}})",
           UserData(R"({"email":"u@x.org","language":"en"})", "en")},
          // Passed on unchanged: reading the language adds no member.
          {"user data without a language", R"({"status":"user_data","user_data":{"uid":"7"}})",
           UserData(R"({"uid":"7"})", std::nullopt)},
          {"a language that is not text", R"({"status":"user_data","user_data":{"language":5}})",
           UserData(R"({"language":5})", std::nullopt)},
          {"no user data", R"({"status":"user_data"})", UserData("null", std::nullopt)},
          {"user data that is not an object", R"({"status":"user_data","user_data":[1]})",
           UserData("[1]", std::nullopt)},
          {"maintenance", R"({"status":"maintenance","maintenance_message":"soon"})",
           UserDataStatus(Status::kMaintenance, "soon")},
          {"maintenance without a message", R"({"status":"maintenance"})",
           UserDataStatus(Status::kMaintenance)},
          {"status ok is not user data", R"({"status":"ok","user_data":{}})",
           UserDataStatus(Status::kOther)},
          {"no status", R"({"user_data":{}})", UserDataStatus(Status::kOther)},
          {"the status as a number", R"({"status":3})", std::nullopt, kWrong},
          {"the message as a flag", R"({"status":"maintenance","maintenance_message":true})",
           std::nullopt, kWrong},
      }));
}

// Both members are needed, and plain values are accepted as text: 1234 becomes "1234" and true
// becomes "true". Arrays and objects have no such text and give kWrong. Null joins absent and
// empty under kIncomplete, so a link never reads as the word "null".
TEST(InstantMeetingReplyTest, BodiesGiveTheirMembersOrARefusal) {
  ExpectRows<InstantMeetingReply>(
      ReadInstantMeetingReplyBody,
      With<InstantMeetingReply>({
          {"a token and its link", R"({"token":"MEET-tok","joinUrl":"https://j.example.org/1"})",
           InstantMeetingReply{"MEET-tok", "https://j.example.org/1"}},
          {"a number or a flag read as its text", R"({"token":1234,"joinUrl":true})",
           InstantMeetingReply{"1234", "true"}},
          {"no link", R"({"token":"MEET-tok"})", std::nullopt, kIncomplete},
          {"a null link", R"({"token":"MEET-tok","joinUrl":null})", std::nullopt, kIncomplete},
          {"an empty token", R"({"token":"","joinUrl":"https://j"})", std::nullopt, kIncomplete},
          {"no members", "{}", std::nullopt, kIncomplete},
          {"the link as an array", R"({"token":"t","joinUrl":["https://j"]})", std::nullopt,
           kWrong},
          {"the token as an object", R"({"token":{"v":1},"joinUrl":"https://j"})", std::nullopt,
           kWrong},
      }));
}

// Stricter than the instant meeting reader: a number or null under "url" is kWrong, with no
// conversion to text. A link under another key, such as "link", is not found and gives
// kIncomplete.
TEST(ScheduledMeetingReplyTest, BodiesGiveTheirMembersOrARefusal) {
  ExpectRows<ScheduledMeetingReply>(
      ReadScheduledMeetingReplyBody,
      With<ScheduledMeetingReply>({
          {"a link", R"({"url":"https://cal.example.org/x"})",
           ScheduledMeetingReply{"https://cal.example.org/x"}},
          {"an empty link", R"({"url":""})", std::nullopt, kIncomplete},
          {"no link", R"({"link":"https://cal"})", std::nullopt, kIncomplete},
          {"the link as a number", R"({"url":5})", std::nullopt, kWrong},
          {"the link null", R"({"url":null})", std::nullopt, kWrong},
      }));
}

}  // namespace
