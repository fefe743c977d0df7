/*
 * Checks the store that MakeSecretStore returns against a real Secret Service, and then against a
 * locked one and an unreachable one. The fixture tests write through the store and read back both
 * through it and through secret-tool, so a mistake made alike in writing and reading still shows.
 * The locked and unreachable cases run in child processes, because each needs a session bus or
 * keyring of its own. Those children print results and log lines to standard output, and the
 * parent test searches that text. A test that stores a secret in the shared keyring also removes
 * it.
 */
#include "gui/app/secret-store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/foundation/log-message.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/test-env.h"

namespace {

// Tests share the session's keyring and run in parallel: every key is this process's own.
std::string UniqueKey(const std::string& name) {
  // The counter separates keys within one process and the pid separates processes. In process 4711
  // the first call with "value" gives test-4711-0/value and the second test-4711-1/value.
  static std::atomic<int> counter{0};
  return "test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "/" + name;
}

// The secret as the command-line client of the Secret Service sees it under our attribute.
std::string LookUpWithSecretTool(const std::string& target) {
  // The target stands between single quotes in a shell command, so it must not contain a single
  // quote itself. Error output is dropped and the exit status is not looked at: a missing secret
  // and an empty one both come back as an empty string.
  const std::string command = "secret-tool lookup target '" + target + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Fixture for the tests that need a working Secret Service. Tests that bring their own keyring or
// a broken bus address use plain TEST instead, so the skip in SetUp does not apply to them.
class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the test body, so no test runs with store_ still null.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "needs a session bus with a Secret Service (scripts/test starts one)";
    }
    store_ = MakeSecretStore();
  }

  // Declared before store_, so the store is destroyed first, while the capture still exists.
  testsupport::LogCapture log_;
  std::unique_ptr<SecretStore> store_;
};

TEST_F(SecretStoreTest, ValuesComeBackByteForByte) {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
  // The explicit length 6 keeps the NUL bytes; without it the string would end after "a". The
  // sizes run 17, 0, 6, 256 and 65536 bytes, which covers empty, binary and large values.
  const std::vector<std::string> values = {"cookie-value-1234", std::string(),
                                           std::string("a\0b\0\0c", 6), allBytes,
                                           std::string(64 * 1024, 'x')};
  for (const auto& value : values) {
    SCOPED_TRACE("value of " + std::to_string(value.size()) + " bytes");
    const std::string key = UniqueKey("value");
    ASSERT_TRUE(store_->Put(key, value));
    // Filled beforehand so that the empty value is a real check: a Get that returned true without
    // assigning would leave this text behind.
    std::string read = "previous content";
    ASSERT_TRUE(store_->Get(key, read));
    EXPECT_EQ(read, value);
    store_->Remove(key);
    std::string afterRemove = "untouched";
    EXPECT_FALSE(store_->Get(key, afterRemove));
    EXPECT_EQ(afterRemove, "untouched");
  }
  // Covers the failed Get after each Remove too: a secret that is merely absent must not produce a
  // log line.
  EXPECT_TRUE(log_.Texts().empty());
}

TEST_F(SecretStoreTest, KeptUnderTheTargetAttributeOfTheService) {
  const std::string key = UniqueKey("user-session");
  ASSERT_TRUE(store_->Put(key, "session-cookie"));
  EXPECT_EQ(LookUpWithSecretTool("Velnor/" + key), "session-cookie");
  // The bare key finds nothing, which shows that the prefix is part of the stored attribute.
  EXPECT_EQ(LookUpWithSecretTool(key), "");
  store_->Remove(key);
  EXPECT_EQ(LookUpWithSecretTool("Velnor/" + key), "");
}

TEST_F(SecretStoreTest, MissingSecretLeavesTheValueAlone) {
  std::string value = "unchanged";
  EXPECT_FALSE(store_->Get(UniqueKey("never-stored"), value));
  // Get reports only false; Lookup tells a missing secret from one that cannot be reached. Both
  // must leave the output argument as it was.
  EXPECT_EQ(store_->Lookup(UniqueKey("never-stored"), value), SecretLookup::kMissing);
  EXPECT_EQ(value, "unchanged");
  // Removing what is not there is silent.
  store_->Remove(UniqueKey("never-stored"));
  EXPECT_TRUE(log_.Texts().empty());
}

TEST_F(SecretStoreTest, SecondWriteReplacesTheFirst) {
  const std::string key = UniqueKey("chat-history-key/42");
  ASSERT_TRUE(store_->Put(key, "first"));
  ASSERT_TRUE(store_->Put(key, "second"));
  std::string value;
  ASSERT_TRUE(store_->Get(key, value));
  EXPECT_EQ(value, "second");
  store_->Remove(key);
  // One Remove must leave nothing. Had the second Put added an item beside the first, a leftover
  // could still be found here.
  EXPECT_EQ(LookUpWithSecretTool("Velnor/" + key), "");
}

TEST_F(SecretStoreTest, StoresAreIndependentInstancesOfOneKeyring) {
  const std::string key = UniqueKey("shared");
  // The temporary store is gone at the end of this statement, so the secret read below must have
  // come from the keyring and not from memory of the instance.
  ASSERT_TRUE(MakeSecretStore()->Put(key, "kept"));
  std::string value;
  EXPECT_TRUE(store_->Get(key, value));
  EXPECT_EQ(value, "kept");
  store_->Remove(key);
}

TEST_F(SecretStoreTest, AnyUtf8KeyIsKeptUnderItsOwnTarget) {
  // The first literal is split because a hex escape takes every hex digit that follows: "\x99"
  // directly before "brien" would swallow the b.
  const std::vector<std::string> names = {
      "chat-history-key/o\xE2\x80\x99"
      "brien@example.org",
      "chat-history-key/\xC3\xA9lise@caf\xC3\xA9.example",
      "chat-history-key/\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.\xE5\x85\xAC\xE5\x8F\xB8",
      "emoji-\xF0\x9F\x98\x84",
      "quote'\"and space",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string key = UniqueKey(name);
    const std::string secret = "secret of " + name;
    ASSERT_TRUE(store_->Put(key, secret));
    std::string value;
    ASSERT_EQ(store_->Lookup(key, value), SecretLookup::kFound);
    EXPECT_EQ(value, secret);
    // A single quote in the name would end the quoting of the shell command in
    // LookUpWithSecretTool, so that name is checked through the store alone.
    if (name.find('\'') == std::string::npos) {
      EXPECT_EQ(LookUpWithSecretTool("Velnor/" + key), secret);
    }
    store_->Remove(key);
    EXPECT_EQ(store_->Lookup(key, value), SecretLookup::kMissing);
  }
  EXPECT_TRUE(log_.Texts().empty());
}

TEST_F(SecretStoreTest, KeyThatIsNotValidUtf8IsRefusedAndLogged) {
  // In order: a sequence cut off after its lead byte, a byte that never occurs in UTF-8, an
  // embedded NUL, an overlong form and an encoded surrogate. UniqueKey puts the name last, so the
  // cut-off sequence stays at the end of the key.
  const std::vector<std::string> names = {
      "caf\xC3", "\xFF", std::string("a\0b", 3), "\xC0\xAF", "\xED\xA0\x80",
  };
  for (const auto& name : names) {
    const std::string key = UniqueKey(name);
    EXPECT_FALSE(store_->Put(key, "hidden-value-1"));
    std::string value = "unchanged";
    EXPECT_FALSE(store_->Get(key, value));
    EXPECT_EQ(store_->Lookup(key, value), SecretLookup::kUnavailable);
    EXPECT_EQ(value, "unchanged");
    store_->Remove(key);
  }
  const auto log = log_.Texts();
  // Put, Get, Lookup and Remove each log one refusal, so five names give 20 lines. The exact text
  // below also shows that neither key nor value is logged.
  ASSERT_EQ(log.size(), 4 * names.size());
  for (const auto& line : log) {
    EXPECT_EQ(line, "SecretStore: refused a key that is not valid UTF-8");
  }
}

// Runs inside a keyring of its own (tests/support/private-keyring.sh): stores a secret, locks
// the collection, looks the secret up, then restarts the keyring unlocked and looks again.
VELNOR_CHILD(secret_store_locked) {
  SetLogSink([](int, const std::string& text) {
    std::printf("log: %s\n", text.c_str());
    std::fflush(stdout);
  });
  const std::string script = testsupport::SourcePath("tests/support/private-keyring.sh");
  auto store = MakeSecretStore();
  std::printf("put: %d\n", store->Put("locked-key", args.at(0)) ? 1 : 0);
  // Codes 3 and 4 tell the parent which script step failed, locking or restarting.
  if (std::system((script + " lock").c_str()) != 0) return 3;
  std::string value = "unchanged";
  // The result travels as the number of the enumerator. The parent expects 2 while locked and 0
  // once the secret is read, so reordering SecretLookup breaks these tests.
  std::printf("locked lookup: %d %s\n", static_cast<int>(store->Lookup("locked-key", value)),
              value.c_str());
  std::printf("locked get: %d\n", store->Get("locked-key", value) ? 1 : 0);
  // Must fail without touching the stored secret; the lookup after the restart shows whether the
  // first value survived.
  std::printf("locked put: %d\n", store->Put("locked-key", "replacement") ? 1 : 0);
  // Standard output is a file here and therefore buffered, so the results are written out before
  // the script runs.
  std::fflush(stdout);
  if (std::system((script + " restart").c_str()) != 0) return 4;
  // The same process: the store reconnects to the restarted service.
  value = "unchanged";
  std::printf("unlocked lookup: %d %s\n", static_cast<int>(store->Lookup("locked-key", value)),
              value.c_str());
  std::fflush(stdout);
  return 0;
}

TEST(SecretStoreLockedTest, LockedSecretIsUnavailableNotMissing) {
  const std::string secret = "kept-" + std::to_string(getpid());
  const std::string out = testsupport::Dirs().root + "/child-out.txt";
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.stdoutPath = out;
  // The script gets the command "run", a keyring directory and this same test binary, which it
  // starts in child mode with the secret as argument.
  ASSERT_TRUE(child.Start(testsupport::SourcePath("tests/support/private-keyring.sh"),
                          {"run", testsupport::Dirs().root + "/keyring",
                           std::filesystem::read_symlink("/proc/self/exe").string(),
                           "--velnor-child", "secret_store_locked", secret},
                          options));
  ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0) << testsupport::ReadFile(out);
  const std::string text = testsupport::ReadFile(out);
  EXPECT_NE(text.find("put: 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("locked lookup: 2 unchanged\n"), std::string::npos) << text;
  EXPECT_NE(text.find("locked get: 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("locked put: 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("log: SecretStore: can't read Velnor/locked-key: the collection is locked\n"),
            std::string::npos)
      << text;
  // Expects the secret from the first Put, not "replacement".
  EXPECT_NE(text.find("unlocked lookup: 0 " + secret + "\n"), std::string::npos) << text;
}

// Runs the store where no Secret Service can be reached and prints the results and every log
// line on standard output.
void PrintLog(int, const std::string& text) {
  std::printf("log: %s\n", text.c_str());
  std::fflush(stdout);
}

// Returns 0 even though the store operations fail, so the exit status shows only that the child
// neither crashed nor hung. The outcomes are in the printed lines.
VELNOR_CHILD(secret_store_unreachable) {
  SetLogSink(PrintLog);
  auto store = MakeSecretStore();
  const std::string secret = args.at(0);
  std::printf("put: %d\n", store->Put("user-session", secret) ? 1 : 0);
  std::string value = "unchanged";
  const bool got = store->Get("user-session", value);
  std::printf("get: %d %s\n", got ? 1 : 0, value.c_str());
  std::printf("lookup: %d %s\n", static_cast<int>(store->Lookup("user-session", value)),
              value.c_str());
  store->Remove("user-session");
  std::fflush(stdout);
  return 0;
}

TEST(SecretStoreUnreachableTest, OperationsFailAndLogWithoutTheSecret) {
  const std::string secret = "s3cret-session-value-" + std::to_string(getpid());
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  };
  // The first address is well formed but names a socket that does not exist; the second cannot be
  // used as an address at all. Both must end in the same results.
  const std::vector<Case> cases = {
      {"bus socket missing",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + testsupport::Dirs().root + "/no-bus"}}},
      {"bus address unusable", {{"DBUS_SESSION_BUS_ADDRESS", "nonsense:"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = testsupport::Dirs().root + "/child-out.txt";
    testsupport::ChildProcess child;
    testsupport::SpawnOptions options;
    options.env = c.env;
    options.stdoutPath = out;
    ASSERT_TRUE(child.StartChild("secret_store_unreachable", {secret}, options));
    ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0);
    const std::string text = testsupport::ReadFile(out);
    EXPECT_NE(text.find("put: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("get: 0 unchanged\n"), std::string::npos) << text;
    EXPECT_NE(text.find("lookup: 2 unchanged\n"), std::string::npos) << text;
    EXPECT_NE(text.find("log: SecretStore: can't store Velnor/user-session: "), std::string::npos)
        << text;
    EXPECT_NE(text.find("log: SecretStore: can't read Velnor/user-session: "), std::string::npos)
        << text;
    // The child gets no result from Remove, so this log line is the only sign that it failed.
    EXPECT_NE(text.find("log: SecretStore: can't remove Velnor/user-session: "), std::string::npos)
        << text;
    // The output holds results and log lines together, so one search covers both. The failed Put
    // had the secret in hand and must not quote it.
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

}  // namespace
