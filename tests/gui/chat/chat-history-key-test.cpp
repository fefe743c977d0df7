// The chat history's key in the secret store, and its lines checked against an independent
// ChaCha20-Poly1305 (python3-cryptography) with the key that secret-tool reads.
#include "gui/chat/chat-history-store.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/base64.h"
#include "common/foundation/crypto.h"
#include "gui/app/secret-store.h"
#include "gui/chat/chat-history-test-support.h"
#include "support/child-process.h"
#include "support/json.h"
#include "support/test-env.h"

namespace {

using historytest::Binding;
using historytest::Compact;
using historytest::Message;

std::string Base64(const std::string& bytes) {
  std::string text;
  StandardBase64Encoder().Base64Encode(bytes, &text);
  return text;
}

// Answers from its fields and keeps nothing: Put only records the attempt and leaves stored alone,
// so what a later Lookup returns depends on the test's setup and not on what was written.
class ScriptedStore : public SecretStore {
 public:
  SecretLookup answer = SecretLookup::kMissing;
  std::string stored;
  bool putSucceeds = true;
  std::vector<std::string> puts;

  bool Put(const std::string& key, const std::string& value) override {
    // Recorded before the result is decided, so a refused write shows up too; the "store refuses"
    // case relies on this to see one Put although no key comes back.
    puts.push_back(key + "=" + value);
    return putSucceeds;
  }
  bool Get(const std::string& key, std::string& value) override {
    // Folds kMissing and kUnavailable into the same false. Code that must tell "no key yet" from
    // "can't look now" has to call Lookup.
    return Lookup(key, value) == SecretLookup::kFound;
  }
  SecretLookup Lookup(const std::string&, std::string& value) override {
    if (answer == SecretLookup::kFound) value = stored;
    return answer;
  }
  void Remove(const std::string&) override {}
};

// Gives the same byte every time, so a newly made key is known in advance: 32 bytes asked for come
// back as 32 times 0x5a.
class ScriptedRandom : public RandomSource {
 public:
  bool succeeds = true;
  bool RandomBytes(std::size_t count, std::string* output) const override {
    if (!succeeds) {
      output->clear();
      return false;
    }
    *output = std::string(count, '\x5a');
    return true;
  }
};

TEST(ChatHistoryKey, CreatedOnlyWhenTheStoreSaysThereIsNone) {
  const std::string good(32, '\x11');
  // Must match the byte ScriptedRandom produces, or the rows that expect a new key fail.
  const std::string fresh(32, '\x5a');
  struct Case {
    const char* name;
    SecretLookup answer;
    std::string stored;
    bool putSucceeds;
    bool randomSucceeds;
    std::string key;  // expected
    bool written;     // a Put of the fresh key
  };
  // A new key is made when the store has none or holds something that does not decode to exactly
  // 32 bytes. The kUnavailable row must lead to no Put at all: a key may exist behind the lock,
  // and writing a new one over it would make the old lines unreadable. Space around a good key is
  // tolerated and causes no rewrite.
  const std::vector<Case> cases = {
      {"missing", SecretLookup::kMissing, "", true, true, fresh, true},
      {"found", SecretLookup::kFound, Base64(good), true, true, good, false},
      {"found with spaces", SecretLookup::kFound, " " + Base64(good) + "\n", true, true, good,
       false},
      {"31 bytes", SecretLookup::kFound, Base64(std::string(31, 'a')), true, true, fresh, true},
      {"33 bytes", SecretLookup::kFound, Base64(std::string(33, 'a')), true, true, fresh, true},
      {"not base64", SecretLookup::kFound, "!!!!", true, true, fresh, true},
      {"empty", SecretLookup::kFound, "", true, true, fresh, true},
      {"locked or unreachable", SecretLookup::kUnavailable, "", true, true, "", false},
      {"store refuses", SecretLookup::kMissing, "", false, true, "", true},
      {"no random bytes", SecretLookup::kMissing, "", true, false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStore store;
    store.answer = c.answer;
    store.stored = c.stored;
    store.putSucceeds = c.putSucceeds;
    ScriptedRandom random;
    random.succeeds = c.randomSucceeds;
    EXPECT_EQ(ChatHistoryStore::LoadOrCreateKey(store, random, "ada@example.org"), c.key);
    // The whole list is compared, so a second Put, a wrong entry name or a value that is not
    // Base64 fails as well as a missing write.
    const std::vector<std::string> puts =
        c.written ? std::vector<std::string>{"chat-history-key/ada@example.org=" + Base64(fresh)}
                  : std::vector<std::string>{};
    EXPECT_EQ(store.puts, puts);
  }
}

TEST(ChatHistoryKey, KeptUnderTheAccountsAddressEvenNotAscii) {
  // The literal is split because a hex escape takes every hex digit that follows: without the
  // break, the "b" of "brien" would be read as part of \x99.
  const std::string account = historytest::UniqueAccount(
      "\xC3\xA9lise.o\xE2\x80\x99"
      "brien");
  const std::string key = ChatHistoryStore::GetKey(account);
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(historytest::KeyWithSecretTool(account), Base64(key));
  // 32 bytes are ten groups of three and two bytes over, so eleven groups of four characters, 44
  // with the padding.
  EXPECT_EQ(Base64(key).size(), 44u);
  // The first call made the key; an equal result here shows that the second call found it in the
  // store and did not make another.
  EXPECT_EQ(ChatHistoryStore::GetKey(account), key);
  MakeSecretStore()->Remove("chat-history-key/" + account);
}

TEST(ChatHistoryKey, MalformedStoredKeyIsReplacedAndOldLinesAreSkipped) {
  // One byte short of the 32 a key needs and one byte over, so both sides of the length check are
  // tried.
  for (std::size_t size : {31u, 33u}) {
    SCOPED_TRACE(size);
    const std::string account = historytest::UniqueAccount("ada");
    const std::string folder = testsupport::Dirs().root + "/" + account;
    const std::string oldKey(32, '\x22');
    {
      ChatHistoryStore store(folder, Binding(account, "bob"), oldKey);
      ASSERT_TRUE(store.AppendToDay("01_01_24", Message("1", "old")));
    }
    // The bad value repeats the byte of oldKey on purpose. If GetKey cut 33 bytes down to 32, it
    // would return oldKey itself, and the EXPECT_NE below would catch it.
    ASSERT_TRUE(
        MakeSecretStore()->Put("chat-history-key/" + account, Base64(std::string(size, '\x22'))));
    const std::string key = ChatHistoryStore::GetKey(account);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_NE(key, oldKey);
    EXPECT_EQ(historytest::KeyWithSecretTool(account), Base64(key));
    ChatHistoryStore store(folder, Binding(account, "bob"), key);
    // The line sealed with oldKey is still in the file but does not open with the new key, so the
    // day reads as empty and not as an error.
    EXPECT_TRUE(store.ReadDay("01_01_24").empty());
    ASSERT_TRUE(store.AppendToDay("01_01_24", Message("2", "new")));
    // The append went into the same day file as the unreadable line; only the new record is
    // counted.
    ASSERT_EQ(store.ReadDay("01_01_24").size(), 1u);
    MakeSecretStore()->Remove("chat-history-key/" + account);
  }
}

// python3-cryptography's ChaCha20Poly1305 over the lines, with the key as secret-tool reads it.
std::string Python(const std::string& command, const std::string& keyText, const std::string& ad,
                   const std::string& input) {
  const std::string in = testsupport::Dirs().root + "/python-in";
  // The input goes through a file and a shell redirect, so the message text never has to be quoted
  // on the command line. The associated data is passed as hex for a similar reason: it contains a
  // newline and may hold bytes outside ASCII.
  testsupport::WriteFile(in, input);
  const std::string script = std::string(VELNOR_CHAT_TEST_DIR) + "/chat-lines.py";
  // The system's python, which python3-cryptography serves.
  return historytest::Run("/usr/bin/python3 '" + script + "' " + command + " '" + keyText + "' " +
                          historytest::Hex(ad) + " < '" + in + "'");
}

TEST(ChatHistoryKey, LinesOpenWithAnIndependentCipherAndBack) {
  const std::string account = historytest::UniqueAccount("ada");
  const std::string contact = "\xC3\xA9mile@example.org";
  const std::string key = ChatHistoryStore::GetKey(account);
  ASSERT_EQ(key.size(), 32u);
  // Taken from secret-tool and not from key, so the Python side works with what is really stored,
  // in the form another program reads it.
  const std::string keyText = historytest::KeyWithSecretTool(account);
  ASSERT_EQ(keyText.size(), 44u);
  const std::string folder = ChatHistoryStore::ConversationFolder(account, contact);
  ChatHistoryStore store(folder, Binding(account, contact), key);

  const std::vector<Json::Value> history = {
      Message("1", "hello"), Message("2", "caf\xC3\xA9 \xF0\x9F\x98\x84 \"quoted\"", false)};
  for (const auto& record : history) ASSERT_TRUE(store.AppendToDay("05_03_24", record));
  ASSERT_TRUE(store.RewritePending({Message("3", "queued")}));
  store.MarkReceived("r-1");

  struct Case {
    std::string file;
    std::string kind;
    std::vector<std::string> plaintexts;
  };
  // Each file has its own kind, which goes into the associated data. A received id is sealed as a
  // JSON string, so its plaintext includes the quotes.
  const std::vector<Case> cases = {
      {"05_03_24.chat", "history", {Compact(history[0]), Compact(history[1])}},
      {"pending.queue", "pending", {Compact(Message("3", "queued"))}},
      {"received.ids", "received", {"\"r-1\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Has to match byte for byte what the store authenticates with each line: the conversation's
    // binding, a newline, then the kind. A difference in any of them makes every line fail to
    // open.
    const std::string ad = Binding(account, contact) + "\n" + c.kind;
    const auto opened = historytest::SplitLines(
        Python("open", keyText, ad, testsupport::ReadFile(folder + "/" + c.file)));
    ASSERT_EQ(opened.size(), c.plaintexts.size());
    for (std::size_t i = 0; i < opened.size(); ++i) {
      // Compared as parsed JSON, so the order of members and the spacing do not matter.
      EXPECT_EQ(testsupport::Parse(opened[i]), testsupport::Parse(c.plaintexts[i]));
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string ad = Binding(account, contact) + "\n" + c.kind;
    // The other way: lines sealed by python open in the store, in their own kind only.
    const std::string sealed =
        Python("seal", keyText, ad, Compact(Message("p", "from python")) + "\n");
    ASSERT_FALSE(sealed.empty());
    // The same sealed line is placed in both files. With kind "history" the day gives 1 record and
    // the queue 0, with "pending" the reverse, and with "received" both give 0.
    testsupport::WriteFile(folder + "/06_03_24.chat", sealed);
    EXPECT_EQ(store.ReadDay("06_03_24").size(), c.kind == "history" ? 1u : 0u);
    testsupport::WriteFile(folder + "/pending.queue", sealed);
    EXPECT_EQ(store.ReadPending().size(), c.kind == "pending" ? 1u : 0u);
  }
  MakeSecretStore()->Remove("chat-history-key/" + account);
}

// Prints the account's key as the history store gets it ("none" when it gets none) and what a
// store with it does.
VELNOR_CHILD(history_key) {
  const std::string key = ChatHistoryStore::GetKey(args.at(0));
  ChatHistoryStore store(args.at(1), Binding(args.at(0), "bob"), key);
  std::printf("key: %s\n", key.empty() ? "none" : Base64(key).c_str());
  const bool appended = store.AppendToDay("01_01_24", Message("c", "child"));
  std::printf("append: %d read: %zu\n", appended ? 1 : 0, store.ReadDay("01_01_24").size());
  // Stdout is a file when a test starts this, so output is held in a buffer; the flush gets both
  // lines out before the body returns.
  std::fflush(stdout);
  return 0;
}

// A child that does not start or exits with an error yields a short word in place of its output,
// so the caller's comparison fails and shows which it was.
std::string RunHistoryKeyChild(const std::string& account, const std::string& folder,
                               const std::map<std::string, std::string>& env) {
  const std::string out = testsupport::Dirs().root + "/child-out.txt";
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.env = env;
  options.stdoutPath = out;
  if (!child.StartChild("history_key", {account, folder}, options)) return "not started";
  if (child.Wait(std::chrono::seconds(60)) != 0) return "failed";
  return testsupport::ReadFile(out);
}

TEST(ChatHistoryKey, NoBusMeansNoHistoryAndTheKeyStays) {
  const std::string account = historytest::UniqueAccount("ada");
  const std::string folder = testsupport::Dirs().root + "/conversation";
  // Made here, while the bus still works, so that there is a key the child could wrongly replace.
  const std::string key = ChatHistoryStore::GetKey(account);
  ASSERT_EQ(key.size(), 32u);
  // The address names a socket that does not exist, so the child cannot reach the secret service
  // while this process still can.
  const std::string text = RunHistoryKeyChild(
      account, folder,
      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + testsupport::Dirs().root + "/no-bus"}});
  EXPECT_EQ(text, "key: none\nappend: 0 read: 0\n");
  EXPECT_EQ(historytest::KeyWithSecretTool(account), Base64(key));
  EXPECT_FALSE(std::filesystem::exists(folder + "/01_01_24.chat"));
  MakeSecretStore()->Remove("chat-history-key/" + account);
}

// Inside a keyring of its own: a key is made, the collection locked, a new process finds no key
// and writes none, and after the keyring comes back unlocked the first key is still there.
VELNOR_CHILD(history_key_locked) {
  const std::string script = testsupport::SourcePath("tests/support/private-keyring.sh");
  const std::string self = historytest::ThisExecutable();
  const std::string run =
      self + " --velnor-child history_key '" + args.at(0) + "' '" + args.at(1) + "'";
  // Each step has its own exit code, 3 to 7, which tells where the sequence broke. Every run is a
  // new process, so a key held in memory by an earlier one cannot hide a failed lookup.
  if (std::system(run.c_str()) != 0) return 3;
  if (std::system((script + " lock").c_str()) != 0) return 4;
  // Exits with 0 although the collection is locked, because history_key reports a missing key in
  // its output and not in its exit code.
  if (std::system(run.c_str()) != 0) return 5;
  if (std::system((script + " restart").c_str()) != 0) return 6;
  return std::system(run.c_str()) == 0 ? 0 : 7;
}

TEST(ChatHistoryKey, LockedCollectionMeansNoHistoryAndTheKeyStays) {
  const std::string folder = testsupport::Dirs().root + "/conversation";
  const std::string out = testsupport::Dirs().root + "/child-out.txt";
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.stdoutPath = out;
  ASSERT_TRUE(
      child.Start(testsupport::SourcePath("tests/support/private-keyring.sh"),
                  {"run", testsupport::Dirs().root + "/keyring", historytest::ThisExecutable(),
                   "--velnor-child", "history_key_locked", "ada@example.org", folder},
                  options));
  ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0) << testsupport::ReadFile(out);
  const auto lines = historytest::SplitLines(testsupport::ReadFile(out));
  // Three runs of history_key print two lines each: before the lock, while locked, and after the
  // restart.
  ASSERT_EQ(lines.size(), 6u) << testsupport::ReadFile(out);
  ASSERT_EQ(lines[0].size(), std::string("key: ").size() + 44) << lines[0];
  EXPECT_EQ(lines[1], "append: 1 read: 1");
  EXPECT_EQ(lines[2], "key: none");
  EXPECT_EQ(lines[3], "append: 0 read: 0");
  // The same key as in the first run, so the locked run did not overwrite it.
  EXPECT_EQ(lines[4], lines[0]);
  // Two records: one from the first run and one from this run. The locked run in between added
  // none.
  EXPECT_EQ(lines[5], "append: 1 read: 2");
}

}  // namespace
