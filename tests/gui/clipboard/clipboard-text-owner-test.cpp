// Our own owner of large texts on a display of the test's own: read by xclip and by bare XCB
// readers in pieces, several at once, readers that leave in the middle, and the hand-overs to
// and from Qt and other programs.
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "clipboard-test-support.h"
#include "gui/clipboard/clipboard-formats.h"
#include "gui/clipboard/clipboard-manager-linux.h"
#include "support/bare-clipboard-reader.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/test-env.h"

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::BareClipboardReader;
using Leave = BareClipboardReader::Leave;
using Read = BareClipboardReader::Read;

class ClipboardTextOwnerTest : public cliptest::X11ClipboardTest {
 protected:
  void SetUp() override {
    cliptest::X11ClipboardTest::SetUp();
    // About 3 MB of UTF-8 with characters of two, three and four bytes.
    while (large_.size() < 3000000) large_ += "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 line\n";
  }

  // Writes `utf8` as a participant's CF_UNICODETEXT.
  bool Write(const std::string& utf8) {
    const QByteArray unicode = clipboardformats::UnicodeTextFromString(QString::fromStdString(utf8));
    Json::Value d(Json::objectValue);
    d["data_type"] = "CF_UNICODETEXT";
    d["data_size"] = static_cast<Json::UInt64>(unicode.size());
    return manager_.SetClipboardData(d, reinterpret_cast<const uint8_t*>(unicode.constData()));
  }

  bool OursOwns() {
    const uint32_t window = manager_.TextOwner().OwnerWindow();
    return window != XCB_NONE && BareOwner() == window;
  }

  static uint32_t BareOwner() { return BareClipboardReader().Owner(); }

  std::string large_;
};

// Every text target Qt offers, read by xclip and by a bare reader in pieces of at most 1 MB.
TEST_F(ClipboardTextOwnerTest, ALargeTextIsServedInPiecesForEveryTextTarget) {
  ASSERT_TRUE(Write(large_));
  ASSERT_TRUE(OursOwns());
  EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
  const std::string latin1 = QString::fromStdString(large_).toLatin1().toStdString();
  struct Case {
    std::string target;
    const std::string* expected;
  };
  const std::vector<Case> cases = {
      {"UTF8_STRING", &large_}, {"text/plain", &large_}, {"STRING", &latin1}, {"TEXT", &latin1}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Xclip({"-o", "-t", c.target}) == *c.expected) << c.target;
    const Read read = BareClipboardReader().Convert(c.target);
    EXPECT_TRUE(read.incr) << c.target;
    EXPECT_EQ(read.type, c.target);
    EXPECT_GT(read.pieces, 1u) << c.target;
    EXPECT_LE(read.largestPiece, ClipboardTextOwnerLinux::kPieceBytes) << c.target;
    EXPECT_TRUE(read.bytes == *c.expected) << c.target << " " << read.bytes.size();
  }
  // The same targets as Qt's own owner offers for a text.
  EXPECT_EQ(Xclip({"-o", "-t", "TARGETS"}),
            "text/plain\nUTF8_STRING\nSTRING\nTEXT\nTARGETS\nMULTIPLE\nTIMESTAMP\nSAVE_TARGETS\n");
  EXPECT_FALSE(BareClipboardReader().Convert("image/png").answered);
  EXPECT_EQ(manager_.TextOwner().Transfers(), 0u);
}

// MULTIPLE: each pair served on its own, the ones we cannot serve named None; a list that is
// no list of pairs is refused.
TEST_F(ClipboardTextOwnerTest, MultipleServesEachPairOrNamesItNone) {
  ASSERT_TRUE(Write(large_));
  BareClipboardReader reader;
  ASSERT_TRUE(reader.Multiple({{"TIMESTAMP", "P_TIME"},
                               {"TARGETS", "P_TARGETS"},
                               {"image/png", "P_PNG"},
                               {"MULTIPLE", "P_NESTED"}},
                              "ATOM_PAIR"));
  const BareClipboardReader::Property list = reader.Get("BARE_LIST");
  EXPECT_EQ(list.type, "ATOM_PAIR");
  const std::vector<uint32_t> expected = {reader.Atom("TIMESTAMP"), reader.Atom("P_TIME"),
                                          reader.Atom("TARGETS"), reader.Atom("P_TARGETS"),
                                          reader.Atom("image/png"), XCB_NONE,
                                          reader.Atom("MULTIPLE"), XCB_NONE};
  EXPECT_EQ(list.items, expected);
  EXPECT_EQ(reader.Get("P_TIME").type, "INTEGER");
  EXPECT_EQ(reader.Get("P_TIME").items.size(), 1u);
  EXPECT_EQ(reader.Get("P_TARGETS").items.size(), 8u);
  EXPECT_EQ(reader.Get("P_PNG").type, "None");
  struct Case {
    const char* listType;
    bool answered;
  };
  const std::vector<Case> cases = {{"ATOM_PAIR", true}, {"ATOM", true}, {"STRING", false},
                                   {"INTEGER", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(reader.Multiple({{"TIMESTAMP", "P_TIME"}}, c.listType), c.answered) << c.listType;
  }
  // Still serving.
  EXPECT_TRUE(BareClipboardReader().Convert("UTF8_STRING").bytes == large_);
}

// Two readers in the middle of their transfers at once: neither waits for the other to end.
TEST_F(ClipboardTextOwnerTest, TwoReadersAreServedAtOnce) {
  ASSERT_TRUE(Write(large_));
  std::atomic<int> started{0};
  const auto meet = [&] {
    ++started;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (started < 2 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  Read first, second;
  std::thread one([&] { first = BareClipboardReader().Convert("UTF8_STRING", meet); });
  std::thread two([&] { second = BareClipboardReader().Convert("UTF8_STRING", meet); });
  one.join();
  two.join();
  EXPECT_EQ(started.load(), 2);
  EXPECT_TRUE(first.bytes == large_) << first.bytes.size();
  EXPECT_TRUE(second.bytes == large_) << second.bytes.size();
}

// A reader that leaves in the middle costs the owner nothing: its transfer goes, the next
// reader gets the whole text.
TEST_F(ClipboardTextOwnerTest, AReaderThatLeavesMidTransferIsDropped) {
  ASSERT_TRUE(Write(large_));
  struct Case {
    Leave leave;
    const char* line;
  };
  const std::vector<Case> cases = {
      {Leave::kDestroysWindow, "ClipboardTextOwnerLinux: a reader's transfer dropped, its window is gone"},
      {Leave::kDisconnects, "ClipboardTextOwnerLinux: a reader's transfer dropped, its window is gone"},
      {Leave::kStopsTaking, "ClipboardTextOwnerLinux: a reader stopped taking pieces, its transfer dropped"},
  };
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    {
      BareClipboardReader leaving;
      const Read partial = leaving.Convert("UTF8_STRING", {}, c.leave, 1);
      EXPECT_EQ(partial.pieces, 1u);
      // Read by another while the first is still under way, or after it went.
      EXPECT_TRUE(BareClipboardReader().Convert("UTF8_STRING").bytes == large_);
      ASSERT_TRUE(testsupport::ProcessEventsUntil(
          [&] { return manager_.TextOwner().Transfers() == 0; },
          2 * ClipboardTextOwnerLinux::kTimeout));
    }
    EXPECT_TRUE(log.Has(c.line)) << c.line;
    EXPECT_TRUE(BareClipboardReader().Convert("UTF8_STRING").bytes == large_);
    EXPECT_TRUE(OursOwns());
  }
}

// Another program's copy after ours is a change the manager reads, as before; our own large
// write, its hand-over to Qt and the clear are not.
TEST_F(ClipboardTextOwnerTest, AnotherProgramTakingOverIsAChange) {
  cliptest::EnterCall(&manager_, &presence_, "in_call_state_native_client", 1);
  struct Case {
    const char* name;
    std::function<void()> ours;
  };
  const std::vector<Case> cases = {
      {"large write", [&] { ASSERT_TRUE(Write(large_)); ASSERT_TRUE(OursOwns()); }},
      {"small after large", [&] {
         ASSERT_TRUE(Write(large_));
         ASSERT_TRUE(Write("small"));
         EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
         EXPECT_EQ(manager_.TextOwner().OwnerWindow(), 0u);
         EXPECT_EQ(Xclip({"-o"}), "small");
       }},
      {"clear after large", [&] {
         ASSERT_TRUE(Write(large_));
         manager_.ClearClipboard();
         EXPECT_EQ(BareOwner(), 0u);
       }},
  };
  // As the host, once it has a copy's announcement: the next copy is announced in turn.
  const auto end = [&] {
    Json::Value message(Json::objectValue);
    message["type"] = "clipboard";
    message["data"]["type"] = "end";
    manager_.InMessage(message);
  };
  for (const Case& c : cases) {
    c.ours();
    sent_.clear();
    XclipOwns("x\ny");
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !sent_.empty(); })) << c.name;
    end();
    // A second program after it: notices are handled in order, so once its change is sent,
    // every notice of the first take-over has been handled too.
    XclipOwns("z");
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return sent_.back()["data_size"].asUInt64() == 4u; })) << c.name << Sent();
    end();
    // One change for each take-over, and the first is the first program's.
    ASSERT_EQ(sent_.size(), 2u) << c.name << Sent();
    EXPECT_EQ(sent_[0]["data_type"], "CF_UNICODETEXT") << c.name;
    EXPECT_EQ(sent_[0]["data_size"].asUInt64(), 10u) << c.name;
    // Ours has let go.
    EXPECT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return manager_.TextOwner().OwnerWindow() == 0; })) << c.name;
  }
}

// The local user's large text is saved while ours holds it and comes back through Qt.
TEST_F(ClipboardTextOwnerTest, OurLargeTextIsSavedAndRestored) {
  ASSERT_TRUE(Write(large_));
  manager_.SaveLocalClipboard();
  ASSERT_EQ(manager_.SavedFormats().size(), 1u);
  EXPECT_EQ(manager_.SavedFormats()[0].name, "text/plain");
  EXPECT_TRUE(manager_.SavedFormats()[0].bytes.toStdString() == large_);
  ASSERT_TRUE(Write("a participant's"));
  manager_.RestoreLocalClipboard();
  EXPECT_TRUE(Xclip({"-o"}) == large_);
}

}  // namespace
