#pragma once

// The five ways to sign in, and what sets each apart: its request and its log lines.

#include "gui/account/account-endpoints.h"

enum class SignInKind { kPassword, kSso, kGithub, kGoogle, kSlack };

struct SignInTexts {
  AccountEndpoint endpoint;
  const char* start;  // followed by the session cookie's tail
  const char* proceedFailed;
  const char* proceedWaiting;
  bool checksVerification;   // "validate_account" before "join"
  bool reportsFirstAccount;  // "created_first_account" in "join"
};

const SignInTexts& SignInTextsOf(SignInKind kind);
