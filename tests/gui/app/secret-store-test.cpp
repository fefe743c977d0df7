#include "gui/app/secret-store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/foundation/log-message.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/test-env.h"

namespace {

// Tests share the session's keyring and run in parallel: every key is this process's own.
std::string UniqueKey(const std::string& name) {
  static std::atomic<int> counter{0};
  return "test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "/" + name;
}

// The secret as the command-line client of the Secret Service sees it under our attribute.
std::string LookUpWithSecretTool(const std::string& target) {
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

class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "needs a session bus with a Secret Service (scripts/test starts one)";
    }
    store_ = MakeSecretStore();
  }

  testsupport::LogCapture log_;
  std::unique_ptr<SecretStore> store_;
};

TEST_F(SecretStoreTest, ValuesComeBackByteForByte) {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
  const std::vector<std::string> values = {
      "cookie-value-1234", std::string(), std::string("a\0b\0\0c", 6), allBytes,
      std::string(64 * 1024, 'x')};
  for (const auto& value : values) {
    SCOPED_TRACE("value of " + std::to_string(value.size()) + " bytes");
    const std::string key = UniqueKey("value");
    ASSERT_TRUE(store_->Put(key, value));
    std::string read = "previous content";
    ASSERT_TRUE(store_->Get(key, read));
    EXPECT_EQ(read, value);
    store_->Remove(key);
    std::string afterRemove = "untouched";
    EXPECT_FALSE(store_->Get(key, afterRemove));
    EXPECT_EQ(afterRemove, "untouched");
  }
  EXPECT_TRUE(log_.Texts().empty());
}

TEST_F(SecretStoreTest, KeptUnderTheTargetAttributeOfTheService) {
  const std::string key = UniqueKey("user-session");
  ASSERT_TRUE(store_->Put(key, "session-cookie"));
  EXPECT_EQ(LookUpWithSecretTool("Velnor/" + key), "session-cookie");
  EXPECT_EQ(LookUpWithSecretTool(key), "");
  store_->Remove(key);
  EXPECT_EQ(LookUpWithSecretTool("Velnor/" + key), "");
}

TEST_F(SecretStoreTest, MissingSecretLeavesTheValueAlone) {
  std::string value = "unchanged";
  EXPECT_FALSE(store_->Get(UniqueKey("never-stored"), value));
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
  EXPECT_EQ(LookUpWithSecretTool("Velnor/" + key), "");
}

TEST_F(SecretStoreTest, StoresAreIndependentInstancesOfOneKeyring) {
  const std::string key = UniqueKey("shared");
  ASSERT_TRUE(MakeSecretStore()->Put(key, "kept"));
  std::string value;
  EXPECT_TRUE(store_->Get(key, value));
  EXPECT_EQ(value, "kept");
  store_->Remove(key);
}

TEST_F(SecretStoreTest, KeyThatIsNotAsciiIsRefusedAndLogged) {
  const std::string key = UniqueKey("caf\xC3\xA9");
  EXPECT_FALSE(store_->Put(key, "hidden-value-1"));
  std::string value = "unchanged";
  EXPECT_FALSE(store_->Get(key, value));
  EXPECT_EQ(value, "unchanged");
  store_->Remove(key);
  const auto log = log_.Texts();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& line : log) {
    EXPECT_EQ(line, "SecretStore: refused a key that is not ASCII");
  }
}

// Runs the store where no Secret Service can be reached and prints the results and every log
// line on standard output.
void PrintLog(int, const std::string& text) {
  std::printf("log: %s\n", text.c_str());
  std::fflush(stdout);
}

VELNOR_CHILD(secret_store_unreachable) {
  SetLogSink(PrintLog);
  auto store = MakeSecretStore();
  const std::string secret = args.at(0);
  std::printf("put: %d\n", store->Put("user-session", secret) ? 1 : 0);
  std::string value = "unchanged";
  const bool got = store->Get("user-session", value);
  std::printf("get: %d %s\n", got ? 1 : 0, value.c_str());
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
    EXPECT_NE(text.find("log: SecretStore: can't store Velnor/user-session: "), std::string::npos)
        << text;
    EXPECT_NE(text.find("log: SecretStore: can't read Velnor/user-session: "), std::string::npos)
        << text;
    EXPECT_NE(text.find("log: SecretStore: can't remove Velnor/user-session: "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

}  // namespace
