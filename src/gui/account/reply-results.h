#pragma once

// The result documents of the requests whose outcome depends on the reply alone: its HTTP
// status code (-1 for none) and its body (nothing when over the limit). Each logs what the
// reply was as it reads it, and always gives a "status": "error" unless said otherwise.

#include <optional>
#include <string>

#include <json/value.h>

using ReplyBody = std::optional<std::string>;

// Sign-up completion and password reset: {"status":"ok","email"} or {"status":"error",
// "reason"}. `name` is the request's name in the log lines.
Json::Value TicketReplyResult(const char* name, int code, const ReplyBody& body);
// The e-mail code requests: {"status":"ok","result","ticket","account_types","retry_after",
// "remaining_attempts"} or {"status":"error","reason"}.
Json::Value EmailCodeReplyResult(const char* name, int code, const ReplyBody& body);
// {"status":"ok"|"maintenance"|"error", "message" for maintenance, "reason" otherwise}.
Json::Value PasswordLostReplyResult(int code, const ReplyBody& body);
Json::Value ValidationEmailReplyResult(int code, const ReplyBody& body);

// {"status":"ok"|"password_blacklisted"|"password_error"|"unauthorized"|"error",
// "password": `newPassword` when changed, else empty}.
Json::Value ChangePasswordReplyResult(int code, const ReplyBody& body,
                                      const std::string& newPassword);
// {"status":"ok"|"username_error"|"unauthorized"|"error", "username": the server's when
// changed, `heldName` when refused, else empty}.
Json::Value ChangeUsernameReplyResult(int code, const ReplyBody& body, const std::string& heldName);
Json::Value DisconnectAllReplyResult(int code, const ReplyBody& body);
// {"status":"ok"|"error", "token"}.
Json::Value AuthTokenReplyResult(int code, const ReplyBody& body);
// {"status":"ok"|"unauthorized"|"error"}; the body is not read.
Json::Value MarketingEmailsReplyResult(int code);

// {"status":"ok","token","url"}, {"status":"hosting_elsewhere"} or {"status":"error"}.
Json::Value InstantMeetingReplyResult(int code, const ReplyBody& body);
// {"status":"ok","url"}, {"status":"unavailable"|"unauthorized"|"error"}.
Json::Value ScheduledMeetingReplyResult(int code, const ReplyBody& body);
// 204 is "ok"; the body is not read.
Json::Value ReportIssueReplyResult(int code);
// 200 is "ok"; the body is not read.
Json::Value RatingReportReplyResult(int code);
