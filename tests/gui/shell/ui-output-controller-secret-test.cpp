// The account's session cookie in the secret store: the cookie's rules, and sign-in and sign-out
// through the controller against a keyring of the test's own.

#include "gui/app/user-session-secret.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gui/app/config-manager.h"
#include "gui/app/secret-store.h"
#include "gui/shell/ui-output-controller.h"
#include "output-commands-test-support.h"
#include "support/child-process.h"
#include "support/test-env.h"

namespace {

using namespace std::chrono_literals;
using namespace outputtest;

// A store in memory, for the rules of the cookie's text.
class MemoryStore : public SecretStore {
 public:
  // Put accepts any text, so a false from StoreUserSessionCookie in the test below comes from the
  // cookie's own rules and not from the store.
  bool Put(const std::string& key, const std::string& value) override {
    values[key] = value;
    return true;
  }
  bool Get(const std::string& key, std::string& value) override {
    return Lookup(key, value) == SecretLookup::kFound;
  }
  // On a miss value keeps what the caller had in it; Get goes through here too, so both agree on
  // what counts as present.
  SecretLookup Lookup(const std::string& key, std::string& value) override {
    auto it = values.find(key);
    if (it == values.end()) return SecretLookup::kMissing;
    value = it->second;
    return SecretLookup::kFound;
  }
  void Remove(const std::string& key) override { values.erase(key); }
  std::map<std::string, std::string> values;
};

TEST(UserSessionSecretTest, OnlyAUserSessionCookieWithAValueIsKept) {
  MemoryStore store;
  EXPECT_EQ(ReadUserSessionCookie(store), "");
  // The text is split at the first equals sign: "user-session=a=b;c" is held under the key
  // "user-session" as "a=b;c", and reading puts the name and the sign back in front.
  EXPECT_TRUE(StoreUserSessionCookie(store, "user-session=a=b;c"));
  EXPECT_EQ(store.values["user-session"], "a=b;c");
  EXPECT_EQ(ReadUserSessionCookie(store), "user-session=a=b;c");
  // These are an empty value, a name without the sign, another name, an empty text and a leading
  // space before the right name.
  for (const char* refused :
       {"user-session=", "user-session", "session=abc", "", " user-session=x"}) {
    EXPECT_FALSE(StoreUserSessionCookie(store, refused)) << refused;
  }
  EXPECT_EQ(store.values["user-session"], "a=b;c") << "the previous secret stays";
  // An entry that exists but is empty reads as no cookie at all, not as "user-session=" with
  // nothing after it.
  store.values["user-session"] = "";
  EXPECT_EQ(ReadUserSessionCookie(store), "");
  RemoveUserSessionSecret(store);
  EXPECT_TRUE(store.values.empty());
}

// Runs inside a private session bus with a keyring of its own (parallel tests share the
// session's keyring, and this key is fixed). args: report file. Signs in and out through the
// controller against a core of its own and notes what the keyring holds after each step.
VELNOR_CHILD(output_user_session_flow) {
  corelinktest::ScopedApplication app;
  SerialCore core;
  // The exit code tells the parent what failed: 4 for the core, 2 for the configuration mirror, 3
  // for one of the steps; 0 means that all were noted.
  if (!core.Serve()) return 4;
  if (!ConfigManager::Instance()->Init()) return 2;
  UiOutputController controller;
  std::string report;
  // Waits for the session tasks before looking, so that the line shows the keyring after the step;
  // if the wait fails, no line is added and ok turns false.
  const auto note = [&](const std::string& step) {
    if (!WaitForUserSessionTasks(60000)) return false;
    // The word stays when Get finds no entry, which keeps a missing secret apart from an empty one
    // in the report.
    std::string value = "absent";
    std::unique_ptr<SecretStore> store = MakeSecretStore();
    std::string held;
    if (store->Get("user-session", held)) value = held;
    report += step + "=" + value + ";cookie=" + ReadUserSessionCookie(*store) + "\n";
    return true;
  };
  const auto automatic = [](bool on) {
    Json::Value change(Json::objectValue);
    change["server"]["automatically_sign_in"] = on;
    return ConfigManager::Instance()->SendChanges(change, false);
  };
  const Json::Value join = Parse(R"({"cookie":"user-session=s3cr3t","email":"a@velnor.test"})");
  // Once ok is false the later notes are skipped, so the report ends at the last step that worked,
  // though the sign-in calls still run.
  bool ok = automatic(true);
  controller.ConnectionStatus("join", join);
  ok = ok && note("automatic");
  // The core reports automatic sign-in switched off: the remembered session goes at once.
  ConfigManager::Instance()->ApplySetting(Parse(
      R"({"configuration_type":"server","configuration_key":"automatically_sign_in","configuration_value":false})"));
  ok = ok && note("switched_off");
  ok = ok && automatic(false);
  controller.ConnectionStatus("join", join);
  ok = ok && note("manual");
  // The same cookie that was left out while the setting was off must be kept now.
  ok = ok && automatic(true);
  controller.ConnectionStatus("join", join);
  ok = ok && note("again");
  // Automatic sign-in is still on here, so the secret's removal is due to the sign-out alone.
  controller.ConnectionStatus("signout", Json::Value());
  ok = ok && note("signout");
  // Written even after a failed step, because the parent prints it when the exit code is not 0.
  testsupport::WriteFile(args.at(0), report);
  core.Stop();
  return ok ? 0 : 3;
}

TEST(UserSessionSecretTest, SignInKeepsTheSessionOnlyWithAutomaticSignIn) {
  const std::string keyring = "/usr/bin/gnome-keyring-daemon";
  const std::string bus = "/usr/bin/dbus-run-session";
  if (access(keyring.c_str(), X_OK) != 0 || access(bus.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "needs dbus-run-session and gnome-keyring";
  }
  const std::string root = testsupport::Dirs().root;
  for (const char* dir : {"/keyring-run", "/keyring-data", "/child-run"}) {
    std::filesystem::create_directories(root + dir);
    // Sets the mode exactly, whatever the umask left: a runtime directory must be open to its
    // owner alone.
    chmod((root + dir).c_str(), 0700);
  }
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink gives -1 on failure and adds no closing null, so the path is later built from self
  // and this length.
  ASSERT_GT(length, 0);
  const std::string report = root + "/report";
  testsupport::SpawnOptions options;
  options.env = {{"XDG_RUNTIME_DIR", root + "/keyring-run"},
                 {"XDG_DATA_HOME", root + "/keyring-data"},
                 {"VELNOR_RUNTIME_DIR", root + "/child-run"}};
  // The keyring must be unlocked before the test program starts, and exec then puts that program
  // in the shell's place, so its exit code is what Wait sees. The extra "sh" argument below
  // becomes $0, which makes "$@" begin with the test program's path.
  const std::string script =
      "printf '%s' test-keyring | gnome-keyring-daemon --unlock --components=secrets "
      ">/dev/null 2>&1 || exit 90; exec \"$@\"";
  testsupport::ChildProcess child;
  ASSERT_TRUE(child.Start(bus,
                          {"--", "/bin/sh", "-c", script, "sh", std::string(self, length),
                           "--velnor-child", "output_user_session_flow", report},
                          options));
  ASSERT_EQ(child.Wait(120s), 0) << testsupport::ReadFile(report);
  EXPECT_EQ(testsupport::ReadFile(report),
            "automatic=s3cr3t;cookie=user-session=s3cr3t\n"
            "switched_off=absent;cookie=\n"
            "manual=absent;cookie=\n"
            "again=s3cr3t;cookie=user-session=s3cr3t\n"
            "signout=absent;cookie=\n");
}

}  // namespace
