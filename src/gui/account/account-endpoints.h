#pragma once

// The requests of the account client, one row each: how the request goes out and the name its
// log lines give it.

enum class HttpMethod { kGet, kPost };

// What the request announces of its body.
enum class BodyKind {
  kNone,
  kJson,            // "Content-type: application/json; charset=utf-8"
  kForm,            // Qt's Content-Type header, application/x-www-form-urlencoded
  kFormHeaderOnly,  // the same type as a raw "Content-type" header
};

enum class AccountEndpoint {
  kStatus,
  kSignOut,
  kUserData,
  kChangeLanguage,
  kSignIn,
  kSsoSignIn,
  kGithubSignIn,
  kGoogleSignIn,
  kSlackSignIn,
  kSignUp,
  kSignUpComplete,
  kRequestEmailCode,
  kVerifyEmailCode,
  kSetPassword,
  kPasswordLost,
  kValidationEmail,
  kChangePassword,
  kChangeUsername,
  kDisconnectAll,
  kAuthToken,
  kMarketingEmails,
  kInstantMeeting,
  kAccountInstantMeeting,  // the SaaS server's form of the instant meeting
  kScheduleMeeting,
  kReportIssue,
  kRatingReport,
};

struct EndpointRow {
  HttpMethod method;
  const char* path;  // after the server's URL
  bool xsrf;         // sends the X-XSRF-TOKEN header
  BodyKind body;
  // Logged as "<name>, url not valid." and "<name> failed."
  const char* name;
  // One path segment follows the path (percent-encoded); without it there is no URL.
  bool segment = false;
  // The lines of the rows that word them otherwise; "%u" stands for the URL.
  const char* urlNotValid = nullptr;
  const char* failed = nullptr;
};

const EndpointRow& EndpointOf(AccountEndpoint endpoint);
