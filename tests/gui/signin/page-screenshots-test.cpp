/*
 * Saves a picture of the connection window's pages in each size and colour scheme. Each entry in
 * the table names a picture and holds a function that brings a new window to the wanted page
 * through the same statuses and requests the window handles in use. The scheme is set first, then
 * the window is built, moved to its page, shown and rendered. Delays are made so long that no page
 * changes by itself meanwhile.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "gui/signin/connection-widget.h"
#include "gui/signin/loading-widget.h"
#include "gui/signin/signin-timings.h"
#include "gui/signin/verify-email-widget.h"
#include "signin-test-support.h"
#include "support/json.h"
#include "support/process-events.h"

using namespace std::chrono_literals;

namespace {

// name becomes part of the picture's file name and must be unique, or a later picture would have
// the same name as an earlier one. reach runs before the window is shown.
struct Shot {
  const char* name;
  std::function<void(ConnectionWidget*)> reach;
};

Json::Value J(const char* text) { return testsupport::Parse(text); }

// Every page of the connection window, light and dark, wide and narrow.
TEST(ConnectionScreenshots, EveryPage) {
  signintest::App();
  // Ten minutes, so that neither the loading page nor the validation poll acts while pictures are
  // taken.
  SetSignInTimings({.loadingDelay = 600000ms, .validationPoll = 600000ms});
  // Both settings are stored before any window is built, so that every window starts from the same
  // address and server.
  signintest::SetSetting("server", "url", "https://velnor.example.org");
  signintest::SetSetting("server", "user_email", "ada@example.org");
  const Shot shots[] = {
      {"page-loading", [](ConnectionWidget*) {}},
      {"page-signin",
       [](ConnectionWidget* w) {
         w->InConnectionStatus("signin", J(R"({"is_saas":true,"mail_is_enabled":true,
                                              "account_creation_is_enabled":true})"));
       }},
      {"page-signin-local", [](ConnectionWidget* w) { w->InConnectionStatus("signin", J("{}")); }},
      {"page-sso", [](ConnectionWidget* w) { w->SignInWithSaasSSO(true, false); }},
      {"page-password-lost", [](ConnectionWidget* w) { w->PasswordLost(); }},
      {"page-validate-account",
       [](ConnectionWidget* w) {
         // Qt takes an "&" in some texts as a shortcut mark, so the picture shows whether the
         // address is drawn in full.
         w->InConnectionStatus("validate_account", J(R"({"email":"ada&co@example.org"})"));
       }},
      {"page-signup",
       [](ConnectionWidget* w) {
         w->InConnectionStatus("signin", J(R"({"is_saas":true})"));
         w->SignUp();
       }},
      {"page-request-email-code",
       [](ConnectionWidget* w) {
         // Enabled email codes make SignUp() open the request page; the entry above has none and
         // gets the sign-up form.
         w->InConnectionStatus("signin", J(R"({"email_code_is_enabled":true})"));
         w->SignUp();
       }},
      {"page-verify-email",
       [](ConnectionWidget* w) {
         w->InConnectionStatus("email_code_sent", J(R"({"email":"ada@example.org"})"));
       }},
      {"page-verify-email-refused",
       [](ConnectionWidget* w) {
         w->InConnectionStatus("email_code_sent", J(R"({"email":"ada@example.org"})"));
         // The refusal has to follow "email_code_sent", which opens the page that shows the
         // message.
         w->InConnectionStatus("email_code_refused",
                               J(R"({"message":"This code is not valid. Please check it and enter it again."})"));
       }},
      {"page-signup-with-code",
       [](ConnectionWidget* w) {
         // Comes first because the page that follows offers the opt-in on a SaaS server.
         w->InConnectionStatus("signin", J(R"({"is_saas":true})"));
         w->InConnectionStatus("email_code_sent", J(R"({"email":"ada@example.org"})"));
         w->InConnectionStatus("email_code_verified", J(R"({"ticket":"t"})"));
       }},
      {"page-account-exists",
       [](ConnectionWidget* w) {
         w->InConnectionStatus("email_code_sent", J(R"({"email":"ada@example.org"})"));
         // Accounts were found and no purpose was given, so the window offers ways to sign in
         // instead of a new account.
         w->InConnectionStatus("email_code_verified",
                               J(R"({"ticket":"t","account_types":["google","github","sso"]})"));
       }},
      {"page-set-password",
       [](ConnectionWidget* w) {
         w->SetPassword(J(R"({"email":"ada@example.org","ticket":"t","has_password":false})"));
       }},
      {"page-no-account",
       [](ConnectionWidget* w) {
         // The purpose decides here: without "password_reset", a verified address with no account
         // would lead to the sign-up page.
         w->InConnectionStatus("email_code_sent",
                               J(R"({"email":"ada@example.org","purpose":"password_reset"})"));
         w->InConnectionStatus("email_code_verified", J(R"({"ticket":"t"})"));
       }},
      {"page-server-outdated",
       [](ConnectionWidget* w) { w->InConnectionStatus("server_outdated", J("{}")); }},
      {"page-signin-intermediary",
       [](ConnectionWidget* w) {
         w->InConnectionStatus("join", J(R"({"cookie":"c","created_first_account":true})"));
       }},
  };
  for (const auto& size : signintest::kSizes) {
    for (const auto& scheme : signintest::kSchemes) {
      signintest::SetScheme(scheme.scheme);
      for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        // A new window for each picture, so flags, addresses and purposes from one entry cannot
        // affect the next.
        ConnectionWidget window;
        window.resize(size.width, size.height);
        shot.reach(&window);
        ASSERT_TRUE(signintest::WaitExposed(&window));
        const std::string file =
            "signin-" + std::string(shot.name) + "-" + size.name + "-" + scheme.name;
        signintest::SaveScreenshot(signintest::Render(&window), file);
      }
    }
  }
  SetSignInTimings({});
}

}  // namespace
