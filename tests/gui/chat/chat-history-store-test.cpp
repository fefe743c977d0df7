// The chat history's files with a fixed key: day files, the pending queue, the received ids,
// the older plain files, and what a line moved elsewhere does.
#include "gui/chat/chat-history-store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/base64.h"
#include "common/foundation/crypto.h"
#include "gui/chat/chat-history-test-support.h"
#include "support/log-capture.h"
#include "support/test-env.h"

namespace {

using historytest::Binding;
using historytest::Compact;
using historytest::FileLines;
using historytest::Message;
using historytest::Mode;

const std::string kOwn = "ada@example.org";
const std::string kContact = "bob@example.org";

// Counts upward from first, so FixedKey() holds the bytes 0 to 31 and FixedKey(1) holds 1 to 32:
// two different keys that are the same in every run.
std::string FixedKey(char first = 0) {
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(first + i));
  return key;
}

// Three levels below the test's root (ChatHistory, the account, the contact), which the tests on
// folder modes and links check one by one.
std::string Folder(const std::string& contact = kContact) {
  return testsupport::Dirs().root + "/ChatHistory/" + kOwn + "/" + contact;
}

// A line sealed by hand, for plaintexts the store would never write.
std::string SealByHand(const std::string& key, const std::string& ad, const std::string& text) {
  // A fixed nonce makes the line the same each time. The reader needs no advance knowledge of it,
  // since a line is the Base64 of the 12 nonce bytes followed by the sealed text and its tag.
  const std::string nonce(12, '\x07');
  std::string sealed;
  ChaCha20Poly1305Cipher().Seal(key, nonce, ad, text, &sealed);
  std::string line;
  StandardBase64Encoder().Base64Encode(nonce + sealed, &line);
  return line;
}

// Turns records into compact text, so that whole lists can be compared in order and a mismatch
// prints readably.
std::vector<std::string> Texts(const std::vector<Json::Value>& records) {
  std::vector<std::string> texts;
  for (const auto& record : records) texts.push_back(Compact(record));
  return texts;
}

TEST(ChatHistoryStore, RecordsComeBackInOrderAndFilesArePrivate) {
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  ASSERT_TRUE(store.HasKey());
  const std::vector<Json::Value> records = {Message("1", "hello"),
                                            Message("2", "caf\xC3\xA9 \xF0\x9F\x98\x84", false),
                                            Message("3", std::string(1024, 'x'))};
  for (const auto& record : records) ASSERT_TRUE(store.AppendToDay("05_03_24", record));
  EXPECT_EQ(Texts(store.ReadDay("05_03_24")), Texts(records));
  // A day without a file is simply empty.
  EXPECT_TRUE(store.ReadDay("06_03_24").empty());

  const std::string chatHistory = testsupport::Dirs().root + "/ChatHistory";
  // Every level the store creates is checked, not just the innermost: an open parent would let
  // others list the accounts or contacts.
  for (const std::string& folder : {chatHistory, chatHistory + "/" + kOwn, Folder()}) {
    EXPECT_EQ(Mode(folder), 0700u) << folder;
  }
  EXPECT_EQ(Mode(Folder() + "/05_03_24.chat"), 0600u);
  // No text of a message lies in the file.
  const std::string bytes = testsupport::ReadFile(Folder() + "/05_03_24.chat");
  EXPECT_EQ(bytes.find("hello"), std::string::npos);
  // One line for each record, the 1024-character one included: the Base64 text is not wrapped,
  // which a reader working line by line depends on.
  EXPECT_EQ(FileLines(Folder() + "/05_03_24.chat").size(), 3u);
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
}

TEST(ChatHistoryStore, LinesThatDoNotOpenAreSkipped) {
  const std::string key = FixedKey();
  const std::string ad = Binding(kOwn, kContact) + "\nhistory";
  std::string twelve;
  // Twelve bytes are a nonce with nothing after it, and thirteen leave one byte where the cipher's
  // tag alone takes 16. Both must be turned away by length before any part is cut out.
  StandardBase64Encoder().Base64Encode(std::string(12, 'n'), &twelve);
  std::string thirteen;
  StandardBase64Encoder().Base64Encode(std::string(13, 'n'), &thirteen);
  std::string altered = SealByHand(key, ad, Compact(Message("x", "altered")));
  // Character 20 starts the sixth group of four, so it carries the upper bits of byte 15, which
  // lies past the 12 nonce bytes in the sealed text. Swapping between A and B always changes it
  // and keeps the Base64 valid, so only the cipher's check can reject the line.
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string line;
  };
  // The lines with another kind, another contact or swapped ids carry "{}", which is valid JSON,
  // under the right key. Only the associated data can make them fail. The last row is the
  // opposite: it opens, but its text does not parse.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"twelve bytes", twelve},
      {"thirteen bytes", thirteen},
      {"not base64", "!!!!"},
      {"altered byte", altered},
      {"another key", SealByHand(FixedKey(1), ad, Compact(Message("x", "k")))},
      {"another kind", SealByHand(key, Binding(kOwn, kContact) + "\npending", "{}")},
      {"another contact", SealByHand(key, Binding(kOwn, "eve@example.org") + "\nhistory", "{}")},
      {"ids swapped", SealByHand(key, Binding(kContact, kOwn) + "\nhistory", "{}")},
      {"not JSON", SealByHand(key, ad, "not json")},
  };
  const std::string good1 = SealByHand(key, ad, Compact(Message("g1", "first")));
  const std::string good2 = SealByHand(key, ad, Compact(Message("g2", "second")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatHistoryStore store(Folder(), Binding(kOwn, kContact), key);
    // The bad line stands between two good ones, so a reader that stopped at the first failure
    // would lose g2.
    testsupport::WriteFile(Folder() + "/01_01_24.chat",
                           good1 + "\n" + c.line + "\n" + good2 + "\n");
    const auto read = store.ReadDay("01_01_24");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]["id"], "g1");
    EXPECT_EQ(read[1]["id"], "g2");
  }
}

TEST(ChatHistoryStore, LineMovedToAnotherFileOrConversationDoesNotOpen) {
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  ASSERT_TRUE(store.AppendToDay("01_01_24", Message("1", "secret words")));
  const std::string line = FileLines(Folder() + "/01_01_24.chat").at(0);

  // Same key and same conversation, but the queue's lines are authenticated as "pending" and this
  // one as "history".
  testsupport::WriteFile(Folder() + "/pending.queue", line + "\n");
  EXPECT_TRUE(store.ReadPending().empty());
  // HasPendingFile goes by the file and not by what opens, so it is true here although ReadPending
  // gives nothing.
  EXPECT_TRUE(ChatHistoryStore::HasPendingFile(Folder()));

  const std::string other = Folder("eve@example.org");
  ChatHistoryStore otherStore(other, Binding(kOwn, "eve@example.org"), FixedKey());
  // The same key again; this time the contact in the binding differs.
  testsupport::WriteFile(other + "/01_01_24.chat", line + "\n");
  EXPECT_TRUE(otherStore.ReadDay("01_01_24").empty());
  // In its own place it still opens.
  EXPECT_EQ(store.ReadDay("01_01_24").size(), 1u);
}

TEST(ChatHistoryStore, DayFilesAreListedNewestFirst) {
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  // Only names of the form dd_mm_yy.chat with two digits in each place count, so one-digit days,
  // four-digit years, letters and other endings are left out. The check is on digits and not on
  // the calendar: 00_01_00 passes.
  for (const char* name : {"5_3_24.chat", "05_03_2024.chat", "05_03_24.txt", "24_12_23.chat",
                           "01_01_23.chat", "01_01_24.chat", "aa_bb_cc.chat", "01_01_24.chat.tmp",
                           "pending.queue", "07_07_99.json", "00_01_00.chat"}) {
    testsupport::WriteFile(Folder() + "/" + name, "");
  }
  // The order is by year, then month, then day. Sorting the names as text would put 24_12_23 ahead
  // of 01_01_24.
  EXPECT_EQ(ChatHistoryStore::ListDays(Folder()),
            (std::vector<std::string>{"01_01_24", "24_12_23", "01_01_23", "00_01_00"}));
  EXPECT_TRUE(ChatHistoryStore::ListDays(Folder() + "/missing").empty());
}

TEST(ChatHistoryStore, HistoryFilesAreChatOrJsonFiles) {
  struct Case {
    std::vector<std::string> files;
    bool history;
  };
  // The ending alone decides: "anything.chat" counts here, although it names no day and ListDays
  // asks for a date. The queue and the received ids do not count as history.
  const std::vector<Case> cases = {
      {{}, false},
      {{"pending.queue", "received.ids", "notes.txt"}, false},
      {{"05_03_24.json"}, true},
      {{"anything.chat"}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string folder = Folder("case" + std::to_string(i));
    std::filesystem::create_directories(folder);
    for (const auto& file : cases[i].files) testsupport::WriteFile(folder + "/" + file, "x");
    EXPECT_EQ(ChatHistoryStore::HasHistoryFiles(folder), cases[i].history) << i;
  }
  EXPECT_FALSE(ChatHistoryStore::HasHistoryFiles(Folder("missing")));
}

TEST(ChatHistoryStore, PendingQueueIsReplacedWhole) {
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  EXPECT_FALSE(ChatHistoryStore::HasPendingFile(Folder()));
  // Built by hand with a type of its own, to show that the queue gives back a record's members as
  // they were put in.
  Json::Value queued(Json::objectValue);
  queued["type"] = "chat_contact_message";
  queued["id"] = "m-1";
  queued["message"] = "later";
  const std::vector<Json::Value> two = {queued, Message("m-2", "second")};
  ASSERT_TRUE(store.RewritePending(two));
  EXPECT_EQ(Texts(store.ReadPending()), Texts(two));
  EXPECT_TRUE(ChatHistoryStore::HasPendingFile(Folder()));
  EXPECT_EQ(Mode(Folder() + "/pending.queue"), 0600u);
  // The queue's copy under its temporary name must not outlive a successful rewrite.
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/pending.queue.tmp"));

  // Emptying the queue leaves a file of zero bytes and does not delete it. HasPendingFile must
  // therefore look at the size as well as at whether the file exists.
  ASSERT_TRUE(store.RewritePending({}));
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/pending.queue"));
  EXPECT_EQ(std::filesystem::file_size(Folder() + "/pending.queue"), 0u);
  EXPECT_FALSE(ChatHistoryStore::HasPendingFile(Folder()));
  EXPECT_TRUE(store.ReadPending().empty());
}

TEST(ChatHistoryStore, ReceivedIdsKeepTheNewest5000After10000) {
  {
    ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
    // Exactly 10000 ids are still all kept; trimming starts with the next one.
    for (int i = 0; i < 10000; ++i) store.MarkReceived("id-" + std::to_string(i));
  }
  const std::string path = Folder() + "/received.ids";
  ASSERT_EQ(FileLines(path).size(), 10000u);
  {
    // A new store, so the answers come from the ids read back from the file and not from the
    // memory of the store that wrote them.
    ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
    EXPECT_TRUE(store.IsReceived("id-0"));
    store.MarkReceived("id-9999");  // a repeat changes nothing
    EXPECT_EQ(FileLines(path).size(), 10000u);
    // The 10001st id cuts the list to the newest 5000, which are id-5001 to id-10000. Hence
    // id-5000 is the last one forgotten, both in this store's memory and in the file.
    store.MarkReceived("id-10000");
    EXPECT_FALSE(store.IsReceived("id-5000"));
    EXPECT_TRUE(store.IsReceived("id-5001"));
  }
  ASSERT_EQ(FileLines(path).size(), 5000u);
  // Read once more from the trimmed file, to show that it holds the right 5000 ids and not just
  // the right number.
  ChatHistoryStore reread(Folder(), Binding(kOwn, kContact), FixedKey());
  struct Case {
    int id;
    bool received;
  };
  for (const Case& c : {Case{0, false}, Case{5000, false}, Case{5001, true}, Case{9999, true},
                        Case{10000, true}, Case{10001, false}}) {
    EXPECT_EQ(reread.IsReceived("id-" + std::to_string(c.id)), c.received) << c.id;
  }
}

TEST(ChatHistoryStore, LegacyFilesAreSealedIntoTheirDayOnce) {
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  ASSERT_TRUE(store.AppendToDay("05_03_24", Message("0", "already there")));
  // Between two good records stand a broken line, a blank one, an array and a string. Valid JSON
  // is not enough: only objects are taken over, and the rest is dropped without stopping the
  // conversion.
  const std::string legacy = Compact(Message("1", "one")) + "\n{not json\n\n[1,2]\n\"text\"\n" +
                             Compact(Message("2", "two")) + "\n";
  testsupport::WriteFile(Folder() + "/05_03_24.json", legacy);
  // A legacy file with nothing in it is deleted, and no empty day file is made in its place.
  testsupport::WriteFile(Folder() + "/06_03_24.json", "");
  store.ConvertLegacyFiles();
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/05_03_24.json"));
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/06_03_24.json"));
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/06_03_24.chat"));
  // Legacy records go after what the day already holds.
  const std::vector<std::string> expected = {Compact(Message("0", "already there")),
                                             Compact(Message("1", "one")),
                                             Compact(Message("2", "two"))};
  EXPECT_EQ(Texts(store.ReadDay("05_03_24")), expected);
  EXPECT_EQ(Mode(Folder() + "/05_03_24.chat"), 0600u);
  EXPECT_EQ(testsupport::ReadFile(Folder() + "/05_03_24.chat").find("one"), std::string::npos);

  // A run cut off after the move and before the deletion: the next run adds nothing twice.
  testsupport::WriteFile(Folder() + "/05_03_24.json", legacy);
  // Both legacy records are in the day file by now, so they must be recognised as present.
  // Appending blindly would give five records in place of three.
  store.ConvertLegacyFiles();
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/05_03_24.json"));
  EXPECT_EQ(Texts(store.ReadDay("05_03_24")), expected);
}

TEST(ChatHistoryStore, LegacyFileStaysWhenItsDayCannotBeWritten) {
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  const std::string outside = testsupport::Dirs().root + "/outside";
  testsupport::WriteFile(outside, "untouched\n");
  const std::string legacy = Compact(Message("1", "one")) + "\n";
  struct Case {
    const char* name;
    // Puts something at the day file's path that the store must refuse to write to.
    std::function<void()> block;
  };
  const std::vector<Case> cases = {
      {"the day file is a link",
       [&] { symlink(outside.c_str(), (Folder() + "/07_03_24.chat").c_str()); }},
      {"the day file is a folder", [&] { mkdir((Folder() + "/07_03_24.chat").c_str(), 0700); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. For a symbolic link, remove_all deletes the link and not
    // its target, so the outside file survives for the check below.
    std::filesystem::remove_all(Folder() + "/07_03_24.chat");
    c.block();
    testsupport::WriteFile(Folder() + "/07_03_24.json", legacy);
    store.ConvertLegacyFiles();
    // The plain file is the only copy of these messages, so it may go only once its lines are in
    // the day file.
    EXPECT_EQ(testsupport::ReadFile(Folder() + "/07_03_24.json"), legacy);
    EXPECT_EQ(testsupport::ReadFile(outside), "untouched\n");
  }
}

TEST(ChatHistoryStore, LinksAndPipesAreNotFollowed) {
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  const std::string outside = testsupport::Dirs().root + "/outside";
  testsupport::WriteFile(outside, "untouched\n");
  ASSERT_EQ(symlink(outside.c_str(), (Folder() + "/01_01_24.chat").c_str()), 0);
  // The target is an ordinary writable file, so following the link would have succeeded; the
  // refusal has to come from the link itself.
  EXPECT_FALSE(store.AppendToDay("01_01_24", Message("1", "x")));
  EXPECT_TRUE(store.ReadDay("01_01_24").empty());
  ASSERT_EQ(symlink(outside.c_str(), (Folder() + "/pending.queue").c_str()), 0);
  EXPECT_TRUE(store.ReadPending().empty());
  // The target has content, so a size taken through the link would report a queue.
  EXPECT_FALSE(ChatHistoryStore::HasPendingFile(Folder()));
  EXPECT_EQ(testsupport::ReadFile(outside), "untouched\n");
  // A pipe in place of a day file reads as nothing, at once.
  ASSERT_EQ(mkfifo((Folder() + "/02_01_24.chat").c_str(), 0600), 0);
  // Opening a pipe for reading normally waits until some process opens it for writing. Nobody does
  // here, so a plain open would hang the test.
  EXPECT_TRUE(store.ReadDay("02_01_24").empty());
  // Opening for writing would wait for a reader in the same way.
  EXPECT_FALSE(store.AppendToDay("02_01_24", Message("1", "x")));
}

TEST(ChatHistoryStore, WithoutAKeyNothingIsReadOrWritten) {
  {
    ChatHistoryStore keyed(Folder(), Binding(kOwn, kContact), FixedKey());
    ASSERT_TRUE(keyed.AppendToDay("01_01_24", Message("1", "x")));
    ASSERT_TRUE(keyed.RewritePending({Message("2", "y")}));
    keyed.MarkReceived("r-1");
  }
  // Written by hand, since the store itself produces only sealed files.
  testsupport::WriteFile(Folder() + "/02_01_24.json", Compact(Message("3", "z")) + "\n");
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), "");
  EXPECT_FALSE(store.HasKey());
  EXPECT_TRUE(store.ReadDay("01_01_24").empty());
  EXPECT_TRUE(store.ReadPending().empty());
  EXPECT_FALSE(store.AppendToDay("01_01_24", Message("4", "w")));
  // An empty rewrite needs nothing sealed, yet it must be refused too: otherwise a session without
  // a key would wipe the messages still queued.
  EXPECT_FALSE(store.RewritePending({}));
  // The id is in the file, but its line cannot be opened without the key.
  EXPECT_FALSE(store.IsReceived("r-1"));
  store.MarkReceived("r-2");  // kept for the session only
  EXPECT_TRUE(store.IsReceived("r-2"));
  // Nothing can be sealed now, so the plain file has to stay for a later session that has the key.
  store.ConvertLegacyFiles();
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/02_01_24.json"));
  // The counts are those the keyed store left behind: no line was added, and r-2 did not reach the
  // file.
  EXPECT_EQ(FileLines(Folder() + "/01_01_24.chat").size(), 1u);
  EXPECT_EQ(FileLines(Folder() + "/pending.queue").size(), 1u);
  EXPECT_EQ(FileLines(Folder() + "/received.ids").size(), 1u);
}

TEST(ChatHistoryStore, ConversationFolderRefusesIdsThatAreNotOneName) {
  struct Case {
    std::string own;
    std::string contact;
    bool usable;
  };
  // Each id must work as a single folder name. Separators of either kind, the two dot names, an
  // empty id and an embedded NUL are refused, while letters and punctuation outside ASCII are
  // accepted. The NUL case passes its length, 3, because the string would otherwise end after "a".
  const std::vector<Case> cases = {
      {"ada@example.org", "bob@example.org", true},
      {"o\xE2\x80\x99"
       "brien@example.org",
       "\xC3\xA9lise@example.org", true},
      {"ada@example.org", "../bob", false},
      {"ada@example.org", "a\\b", false},
      {".", "bob@example.org", false},
      {"ada@example.org", "..", false},
      {"", "bob@example.org", false},
      {"ada@example.org", std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    const std::string folder = ChatHistoryStore::ConversationFolder(c.own, c.contact);
    EXPECT_EQ(!folder.empty(), c.usable) << c.own << " " << c.contact;
    if (c.usable) {
      // A usable id goes into the path byte for byte, so bytes outside ASCII are neither escaped
      // nor changed.
      EXPECT_EQ(folder,
                testsupport::Dirs().data + "/Velnor/ChatHistory/" + c.own + "/" + c.contact);
    }
  }
}

TEST(ChatHistoryStore, OverSizeFileIsRefusedUnreadAndKept) {
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  // A real record at the start of the file, which would open if the size check let the file
  // through.
  ASSERT_TRUE(store.AppendToDay("03_01_24", Message("1", "x")));
  const std::string day = Folder() + "/03_01_24.chat";
  // Past the limit by one byte (a sparse tail): nothing of it is read.
  ASSERT_EQ(truncate(day.c_str(), ChatHistoryStore::kMaxReadBytes + 1), 0);
  // Has to exist before the read, to catch the message about the refused file.
  testsupport::LogCapture log;
  EXPECT_TRUE(store.ReadDay("03_01_24").empty());
  EXPECT_EQ(log.CountContaining("ChatHistoryStore: 03_01_24.chat holds "), 1);
  struct stat st {};
  ASSERT_EQ(stat(day.c_str(), &st), 0);
  // Refusing must not shorten or remove the file: its size is still the limit plus one.
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), ChatHistoryStore::kMaxReadBytes + 1);
  // At the limit it is still read.
  ASSERT_EQ(truncate(day.c_str(), ChatHistoryStore::kMaxReadBytes), 0);
  // The file is now the sealed line and then zero bytes up to the limit. The zeros are no record,
  // so the count is 1.
  EXPECT_EQ(store.ReadDay("03_01_24").size(), 1u);
}

TEST(ChatHistoryStore, ExistingFoldersAreMadePrivate) {
  const std::string history = testsupport::Dirs().root + "/ChatHistory";
  std::filesystem::create_directories(Folder());
  for (const std::string& level : {history, history + "/" + kOwn, Folder()}) {
    // Set explicitly, because the modes create_directories gives depend on the process's umask.
    ASSERT_EQ(chmod(level.c_str(), 0777), 0);
  }
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  // Checked before anything is appended, so it is the constructor that tightens folders which
  // already exist.
  for (const std::string& level : {history, history + "/" + kOwn, Folder()}) {
    EXPECT_EQ(Mode(level), 0700u) << level;
  }
  EXPECT_TRUE(store.AppendToDay("01_01_24", Message("1", "x")));
}

TEST(ChatHistoryStore, LinkAboveTheFileIsNotFollowed) {
  // The account's level is a link to a folder elsewhere holding the contact's folder.
  const std::string elsewhere = testsupport::Dirs().root + "/elsewhere";
  // The contact's folder really exists behind the link, so a store that checked only the last part
  // of the path would find an ordinary folder and write there.
  std::filesystem::create_directories(elsewhere + "/" + kContact);
  std::filesystem::create_directories(testsupport::Dirs().root + "/ChatHistory");
  ASSERT_EQ(symlink(elsewhere.c_str(),
                    (testsupport::Dirs().root + "/ChatHistory/" + kOwn).c_str()), 0);
  testsupport::WriteFile(elsewhere + "/" + kContact + "/pending.queue", "untouched\n");
  // Must come before the store is made, since the refusal is logged in the constructor.
  testsupport::LogCapture log;
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  EXPECT_EQ(log.CountContaining("ChatHistoryStore: refusing the history folder " + kOwn), 1);
  // The key is present, so this failure comes from the refused folder alone; the refusal holds for
  // later writes and is not just a warning.
  EXPECT_FALSE(store.AppendToDay("01_01_24", Message("1", "x")));
  EXPECT_FALSE(store.RewritePending({Message("2", "y")}));
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/" + kContact + "/01_01_24.chat"));
  EXPECT_EQ(testsupport::ReadFile(elsewhere + "/" + kContact + "/pending.queue"), "untouched\n");
}

TEST(ChatHistoryStore, RewriteNeverWritesThroughAPlantedTemporaryName) {
  ChatHistoryStore store(Folder(), Binding(kOwn, kContact), FixedKey());
  const std::string outside = testsupport::Dirs().root + "/outside";
  testsupport::WriteFile(outside, "untouched\n");
  // A hard link and a symbolic link where a rewrite of the queue and of a day put their copy.
  ASSERT_EQ(link(outside.c_str(), (Folder() + "/pending.queue.tmp").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (Folder() + "/07_03_24.chat.tmp").c_str()), 0);
  // Succeeds although the name is taken, so a planted file can neither redirect the rewrite nor
  // block it.
  EXPECT_TRUE(store.RewritePending({Message("1", "one")}));
  EXPECT_EQ(store.ReadPending().size(), 1u);
  const std::string legacy = Compact(Message("2", "two")) + "\n";
  testsupport::WriteFile(Folder() + "/07_03_24.json", legacy);
  // The day's rewrite meets the symbolic link in the same way, and the legacy record still
  // arrives.
  store.ConvertLegacyFiles();
  EXPECT_EQ(Texts(store.ReadDay("07_03_24")), std::vector<std::string>{Compact(Message("2", "two"))});
  EXPECT_EQ(testsupport::ReadFile(outside), "untouched\n");
  // Only the planted names are left beside the files: no copy of the store's own stays.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"07_03_24.chat", "07_03_24.chat.tmp", "pending.queue",
                                             "pending.queue.tmp"}));
}

}  // namespace
