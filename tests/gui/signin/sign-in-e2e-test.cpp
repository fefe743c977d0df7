// velnor-gui against the core stand-in and the server stand-in: keys typed into the connection
// window reach the server, and the session reaches the core.
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>

#include "support/child-process.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

using testsupport::AddSessionCookies;

Json::Value Rule(const std::string& method, const std::string& target, int status,
                 const char* json = nullptr) {
  return testsupport::ServerRule(method, target, status, json);
}

using SignInEndToEnd = testsupport::GuiProgramsTest;

TEST_F(SignInEndToEnd, ATypedSignInReachesTheServerAndTheSessionTheCore) {
  Json::Value status =
      Rule("GET", "/app/status", 200, R"({"app_protocol":2,"authed":false,"local_enabled":true})");
  AddSessionCookies(status);
  Json::Value refused = Rule("POST", "/app/signin", 200, R"({"authed":false})");
  refused["count"] = 1;
  Json::Value signIn = Rule("POST", "/app/signin", 200, R"({"authed":true})");
  AddSessionCookies(signIn);
  Json::Value rules(Json::arrayValue);
  rules.append(status);
  rules.append(refused);
  rules.append(signIn);
  rules.append(Rule("GET", "/app/profile/get-user-data", 200,
                    R"({"status":"user_data","user_data":{"email":"ada@example.org",
                        "username":"Ada","language":"en"}})"));
  Start(rules);
  ASSERT_TRUE(WaitForLog("SignInWidget: initialization of signin widget"));
  ASSERT_TRUE(ActivateMainWindow());

  // A wrong password first: the server refuses, the page says so.
  ASSERT_TRUE(FillTwoFieldsAndSend("Ada@Example.org", "wrong-pass"));
  ASSERT_TRUE(CloseTheRefusal()) << "no \"Authentication failed\" box, or it stayed";

  // Then the right one: the session goes to the core, which restarts signalling.
  ASSERT_TRUE(ActivateMainWindow());
  // The page kept the address of the refused attempt; the password field has the focus.
  ASSERT_TRUE(Type("right-pass"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return !Commands("signaling_server").empty(); }, 30s, 50ms));
  std::vector<Json::Value> signIns;
  for (const Json::Value& request : server_.Requests()) {
    if (request["target"].asString() == "/app/signin") signIns.push_back(request);
  }
  ASSERT_EQ(signIns.size(), 2u);
  for (const Json::Value& request : signIns) {
    EXPECT_NE(request.toStyledString().find("ada%40example.org"), std::string::npos)
        << request.toStyledString();
  }
  const std::vector<Json::Value> updates = Commands("update_config_file");
  bool sessionSaved = false;
  for (const Json::Value& update : updates) {
    sessionSaved |= update["config_file"]["server"]["user_session"].asString().find(
                        "sessE2E0123456789") != std::string::npos;
  }
  EXPECT_TRUE(sessionSaved);
  const std::vector<Json::Value> signalling = Commands("signaling_server");
  ASSERT_FALSE(signalling.empty());
  EXPECT_EQ(signalling.back()["command"], "restart");
  EXPECT_TRUE(Commands("close_session").empty());
}

// The connection window names the page it brings to the front in the log.
TEST_F(SignInEndToEnd, AServerOfAnOlderProtocolShowsTheOutdatedPage) {
  Json::Value rules(Json::arrayValue);
  rules.append(
      Rule("GET", "/app/status", 200, R"({"app_protocol":1,"authed":false,"local_enabled":true})"));
  Start(rules);
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page server_outdated"));
  EXPECT_FALSE(HasLog("ConnectionWidget: page signin"));
  EXPECT_FALSE(HasLog("SignInWidget: initialization of signin widget"));
  // No sign-in was tried against it.
  for (const Json::Value& request : server_.Requests()) {
    EXPECT_EQ(request["target"].asString(), "/app/status");
  }
}

TEST_F(SignInEndToEnd, AServerDownShowsTheWaitingPageUntilItAnswers) {
  Json::Value down(Json::arrayValue);
  down.append(Rule("GET", "/app/status", 500));
  Start(down);
  // "Waiting for server response..." is the loading page's text for this state.
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page loading (server_not_available)"));
  EXPECT_FALSE(HasLog("ConnectionWidget: page signin"));

  // Once the server answers, the sign-in page replaces it.
  Json::Value up(Json::arrayValue);
  up.append(
      Rule("GET", "/app/status", 200, R"({"app_protocol":2,"authed":false,"local_enabled":true})"));
  ASSERT_TRUE(server_.Reload(up));
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page signin"));
}

TEST_F(SignInEndToEnd, AnUnverifiedAccountIsAskedToValidateAndToldWhenItIsNotYet) {
  Json::Value status = Rule("GET", "/app/status", 200,
                            R"({"app_protocol":2,"authed":true,"email_verification_needed":true,
                                "local_enabled":true})");
  AddSessionCookies(status);
  Json::Value rules(Json::arrayValue);
  rules.append(status);
  Start(rules);
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page validate_account"));
  ASSERT_TRUE(ActivateMainWindow());
  const size_t before = server_.Requests().size();
  // "I've already validated" has the keyboard however the window and the page came up in
  // turn; the server still says no.
  ASSERT_TRUE(Xdo("key space"));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return display_.Run("xdotool search --name 'Account verification'") != ""; }, 30s,
      100ms))
      << "no \"Account verification\" box";
  // The box answers the manual check, not a resent e-mail.
  EXPECT_TRUE(HasLog("ProfileManagerRequest: in connection status manual_validate_account"));
  EXPECT_FALSE(HasLog("ProfileManagerRequest: in connection status send_account_validation_email"));
  const std::vector<Json::Value> requests = server_.Requests();
  ASSERT_GT(requests.size(), before);
  EXPECT_EQ(requests.back()["target"].asString(), "/app/status");
  // Still unverified: nothing was joined.
  EXPECT_TRUE(Commands("signaling_server").empty());
}

// A server that confirms addresses by e-mail codes: the status that offers it, the code sent, a
// wrong code refused once, then the right one.
Json::Value EmailCodeRules(const char* verified) {
  Json::Value status = Rule("GET", "/app/status", 200,
                            R"({"app_protocol":2,"authed":false,"local_enabled":true,
                                "account_creation_is_enabled":true,"mail_is_enabled":true,
                                "email_code_is_enabled":true})");
  AddSessionCookies(status);
  Json::Value wrong = Rule("POST", "/app/email-code/verify", 200,
                           R"({"status":"ok","result":"invalid"})");
  wrong["count"] = 1;
  Json::Value rules(Json::arrayValue);
  rules.append(status);
  rules.append(Rule("POST", "/app/email-code/request", 200, R"({"status":"ok","result":"sent"})"));
  rules.append(wrong);
  rules.append(Rule("POST", "/app/email-code/verify", 200, verified));
  rules.append(Rule("GET", "/app/profile/get-user-data", 200,
                    R"({"status":"user_data","user_data":{"email":"grace@example.org",
                        "username":"Grace","language":"en"}})"));
  return rules;
}

TEST_F(SignInEndToEnd, ASignUpWithAnEmailCodeCreatesTheAccountAndJoins) {
  Json::Value rules = EmailCodeRules(
      R"({"status":"ok","result":"valid","ticket":"ticket-signup-1","account_types":[]})");
  rules.append(Rule("POST", "/app/signup/complete", 200,
                    R"({"status":"ok","email":"grace@example.org"})"));
  Start(rules);
  ASSERT_TRUE(WaitForLog("SignInWidget: initialization of signin widget"));
  ASSERT_TRUE(ActivateMainWindow());
  // From the e-mail field: password, "Forgot your password?", "Sign in", "Create an account".
  ASSERT_TRUE(Xdo("key --delay 50 Tab Tab Tab Tab space"));
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page request_email_code"));
  ASSERT_TRUE(Type("Grace@Example.org"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page verify_email"));
  // A wrong code is refused on the page; the fields take the next one.
  ASSERT_TRUE(Type("111111"));
  ASSERT_TRUE(WaitForLog("VerifyEmailWidget: the code was refused"));
  ASSERT_TRUE(Type("123456"));
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page signup_with_code"));
  ASSERT_TRUE(WaitForAStatusPing());
  // The name has the focus, the password follows it.
  ASSERT_TRUE(FillTwoFieldsAndSend("Grace", "Str0ng-passw0rd!"));
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return !Commands("signaling_server").empty(); }, 30s, 50ms));

  const std::vector<Json::Value> requested = BodiesTo("/app/email-code/request");
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0]["email"], "grace@example.org");
  EXPECT_EQ(requested[0]["purpose"], "signup");
  const std::vector<Json::Value> verified = BodiesTo("/app/email-code/verify");
  ASSERT_EQ(verified.size(), 2u);
  EXPECT_EQ(verified[0]["code"], "111111");
  EXPECT_EQ(verified[1]["code"], "123456");
  const std::vector<Json::Value> completed = BodiesTo("/app/signup/complete");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0]["ticket"], "ticket-signup-1");
  EXPECT_EQ(completed[0]["username"], "Grace");
  EXPECT_EQ(completed[0]["password"], "Str0ng-passw0rd!");
  EXPECT_EQ(Commands("signaling_server").back()["command"], "restart");
}

TEST_F(SignInEndToEnd, APasswordResetWithAnEmailCodeSetsTheNewPasswordAndJoins) {
  Json::Value rules = EmailCodeRules(
      R"({"status":"ok","result":"valid","ticket":"ticket-reset-1","account_types":["local"]})");
  rules.append(Rule("POST", "/app/password-reset/complete", 200,
                    R"({"status":"ok","email":"grace@example.org"})"));
  Start(rules);
  ASSERT_TRUE(WaitForLog("SignInWidget: initialization of signin widget"));
  ASSERT_TRUE(ActivateMainWindow());
  // From the e-mail field: password, then "Forgot your password?".
  ASSERT_TRUE(Xdo("key --delay 50 Tab Tab Return"));
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page request_email_code"));
  ASSERT_TRUE(Type("grace@example.org"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page verify_email"));
  ASSERT_TRUE(Type("111111"));
  ASSERT_TRUE(WaitForLog("VerifyEmailWidget: the code was refused"));
  ASSERT_TRUE(Type("654321"));
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page set_password"));
  ASSERT_TRUE(WaitForAStatusPing());
  // The new password has the focus, its confirmation follows it.
  ASSERT_TRUE(FillTwoFieldsAndSend("N3w-passw0rd!", "N3w-passw0rd!"));
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return !Commands("signaling_server").empty(); }, 30s, 50ms));

  const std::vector<Json::Value> requested = BodiesTo("/app/email-code/request");
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0]["purpose"], "password_reset");
  const std::vector<Json::Value> verified = BodiesTo("/app/email-code/verify");
  ASSERT_EQ(verified.size(), 2u);
  EXPECT_EQ(verified[1]["code"], "654321");
  const std::vector<Json::Value> completed = BodiesTo("/app/password-reset/complete");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0]["ticket"], "ticket-reset-1");
  EXPECT_EQ(completed[0]["password"], "N3w-passw0rd!");
  EXPECT_TRUE(BodiesTo("/app/signup/complete").empty());
}

// scripts/run's demo: the server stand-in's and the core stand-in's demo scripts as the run uses
// them. The sign-in page ends the loading, a wrong password is refused, the demo account's
// data arrives after sign-in, and the password reaches no log line.
TEST_F(SignInEndToEnd, TheRunScriptsDemoAccountSignsIn) {
  const std::string tools = testsupport::SourcePath("tools");
  coreArgs_ = {"--script", tools + "/core-standin/demo-script.jsonl"};
  Start(testsupport::Parse(
      testsupport::ReadFile(tools + "/server-standin/demo-script.json"))["rules"]);
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page signin"));
  ASSERT_TRUE(WaitForLog("SignInWidget: initialization of signin widget"));
  ASSERT_TRUE(ActivateMainWindow());

  ASSERT_TRUE(FillTwoFieldsAndSend("demo@velnor.example", "not-the-demo-password"));
  ASSERT_TRUE(CloseTheRefusal()) << "no \"Authentication failed\" box, or it stayed";

  // Only the password is typed again: the address stayed.
  ASSERT_TRUE(ActivateMainWindow());
  ASSERT_TRUE(Type("demo-password"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(WaitForLog(
      "StatusProfileWidget: user data receive, email is demo@velnor.example username is Demo"));
  // The signed-in window: the what's-new card at the top (text on its own background), the
  // still empty contacts page in one colour in the middle of the window.
  std::string shot;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        shot = ShootMainWindow();
        return Colours(shot, "north", 25) > 2 && Colours(shot, "center", 25) == 1;
      },
      30s, 200ms))
      << "no card above an empty tab page: " << shot;
  EXPECT_EQ(BodiesTo("/app/profile/get-user-data").size(), 1u);
  const std::string log = testsupport::ReadFile(testsupport::Dirs().runtime + "/velnor-core.log");
  EXPECT_EQ(log.find("demo-password"), std::string::npos);
  EXPECT_TRUE(Commands("close_session").empty());
}

// With a tray along the top, so that the icon's menu can be used as a user would, and a session
// bus of its own whose Secret Service no other test touches.
class SignInEndToEndWithTray : public SignInEndToEnd {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.tray = true}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
    const std::string socket = testsupport::Dirs().root + "/bus";
    bus_ = "unix:path=" + socket;
    ASSERT_TRUE(busDaemon_.Start("/usr/bin/dbus-daemon",
                                 {"--session", "--nofork", "--nopidfile", "--address=" + bus_}));
    ASSERT_TRUE(testsupport::WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 30s));
    testsupport::SpawnOptions options;
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_;
    options.env["XDG_DATA_HOME"] = testsupport::Dirs().root + "/data";
    ASSERT_TRUE(keyring_.Start("/bin/sh",
                               {"-c", "printf %s test-keyring | exec gnome-keyring-daemon "
                                      "--foreground --unlock --components=secrets"},
                               options));
    guiEnv_["DBUS_SESSION_BUS_ADDRESS"] = bus_;
    // A remembered session is only kept with automatic sign-in on.
    coreArgs_ = {"--config-set", "server/automatically_sign_in=true"};
  }
  void TearDown() override {
    SignInEndToEnd::TearDown();
    for (testsupport::ChildProcess* child : {&keyring_, &busDaemon_}) {
      if (child->Running()) {
        child->Kill(SIGTERM);
        child->Wait(30s);
      }
    }
  }

  // The secret-tool command line on this test's bus.
  std::string SecretTool(const std::string& arguments) const {
    return "DBUS_SESSION_BUS_ADDRESS='" + bus_ + "' secret-tool " + arguments;
  }
  // The session cookie as the command-line client of the Secret Service sees it.
  std::string StoredSession() const {
    return display_.Run(SecretTool("lookup target Velnor/user-session"));
  }

  // The interface's visible window of at most 64 pixels a side (the docked icon), or a wider
  // one of at most 200 pixels high (the icon's menu).
  std::string Window(const std::string& which) const {
    const std::string test = which == "icon" ? "[ \"$WIDTH\" -le 64 ] && [ \"$HEIGHT\" -le 64 ]"
                                             : "[ \"$WIDTH\" -gt 64 ] && [ \"$HEIGHT\" -le 200 ]";
    std::string shown;
    for (const std::string& id : display_.VisibleWindows(GuiPid(), ".*")) shown += id + " ";
    std::string id = display_.Run(
        "sh -c 'for w in " + shown + "; do eval $(xdotool getwindowgeometry --shell $w); if " + test +
        "; then echo $w; fi; done | head -1'");
    id.erase(id.find_last_not_of('\n') + 1);
    return id;
  }

  std::string bus_;
  testsupport::ChildProcess busDaemon_;
  testsupport::ChildProcess keyring_;
};

TEST_F(SignInEndToEndWithTray, QuitFromTheTrayOnABlankSignInPageForgetsTheSession) {
  // A session kept from an earlier run, under the interface's own schema.
  // The keyring answers once it owns the bus name.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        return display_.Status("printf %s sessOLD0123456789 | " +
                               SecretTool("store --label=Velnor xdg:schema "
                                          "org.freedesktop.Secret.Generic target "
                                          "Velnor/user-session") +
                               " 2>/dev/null") == 0;
      },
      30s, 100ms));
  ASSERT_EQ(StoredSession(), "sessOLD0123456789");

  Json::Value rules(Json::arrayValue);
  rules.append(Rule("GET", "/app/status", 200,
                    R"({"app_protocol":2,"authed":false,"local_enabled":true})"));
  Start(rules);
  ASSERT_TRUE(WaitForLog("ConnectionWidget: page signin"));
  // Showing the sign-in page alone forgets nothing.
  EXPECT_EQ(StoredSession(), "sessOLD0123456789");

  std::string icon;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(icon = Window("icon")).empty(); }, 60s, 100ms))
      << "the icon did not dock";
  // A right click on the icon opens its menu; a click the icon missed while it was docking is
  // made again.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        display_.Status("sh -c 'eval $(xdotool getwindowgeometry --shell " + icon +
                        "); xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3'"
                        " >/dev/null 2>&1");
        return testsupport::WaitFor([&] { return !Window("menu").empty(); }, 5s, 100ms);
      },
      30s, 100ms))
      << "the icon's menu did not open";
  // "Open Velnor", then "Quit".
  ASSERT_TRUE(Xdo("key Down Down Return"));

  const std::optional<int> code = WaitGuiExit(60s);
  ASSERT_TRUE(code.has_value()) << "the interface did not end";
  ASSERT_TRUE(HasLog("Application: closing velnor"));
  bool cleared = false;
  for (const Json::Value& update : Commands("update_config_file")) {
    const Json::Value& server = update["config_file"]["server"];
    cleared |= server.isMember("user_email") && server["user_email"] == "" &&
               server.isMember("user_session") && server["user_session"] == "";
  }
  EXPECT_TRUE(cleared) << testsupport::ReadFile(record_);
  EXPECT_EQ(StoredSession(), "");
}

VELNOR_CHILD(sign_in_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

// On a dark desktop, the demo with a wrong password: "Authentication failed" comes in the dark
// scheme's colours (Qt's own box is light), the address stays in its field, and the password
// alone, typed again, signs in.
TEST_F(SignInEndToEnd, ARefusedPasswordIsToldInTheSchemeAndKeepsTheAddress) {
  ASSERT_TRUE(PreferScheme("sign_in_e2e_portal", true));
  const std::string tools = testsupport::SourcePath("tools");
  coreArgs_ = {"--script", tools + "/core-standin/demo-script.jsonl"};
  Start(testsupport::Parse(
      testsupport::ReadFile(tools + "/server-standin/demo-script.json"))["rules"]);
  ASSERT_TRUE(WaitForLog("SignInWidget: initialization of signin widget"));
  ASSERT_TRUE(ActivateMainWindow());
  ASSERT_TRUE(FillTwoFieldsAndSend("Demo@Velnor.example", "not-the-demo-password"));

  std::string box;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const std::vector<std::string> ids =
            display_.VisibleWindows(GuiPid(), ".*Authentication failed.*");
        if (!ids.empty()) box = ids.front();
        return !box.empty();
      },
      30s, 100ms))
      << "no \"Authentication failed\" box";
  // The box's own pixels, once drawn: its most common colour is its background.
  QImage picture;
  std::map<QRgb, int> counts;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        picture = Screen().copy(Geometry(box));
        counts.clear();
        for (int y = 0; y < picture.height(); ++y) {
          for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
        }
        return picture.width() > 100 && counts.size() > 8;
      },
      30s, 300ms));
  testsupport::SaveScreenshot(Screen(), "sign-in-refused-dark");
  const auto background = std::max_element(
      counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_LT(QColor(background->first).lightness(), 80)
      << "the box is not in the dark scheme: " << QColor(background->first).name().toStdString();

  ASSERT_TRUE(CloseTheRefusal());
  ASSERT_TRUE(ActivateMainWindow());
  testsupport::SaveScreenshot(Screen(), "sign-in-after-refusal-dark");
  ASSERT_TRUE(Type("demo-password"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(WaitForLog(
      "StatusProfileWidget: user data receive, email is demo@velnor.example username is Demo"));
}

}  // namespace
