// Our own owner of large texts on a display of the test's own: read by xclip and by bare XCB
// readers in pieces, several at once, readers that leave in the middle, and the hand-overs to
// and from Qt and other programs.
#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/test-env.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a bare reader got.
struct Read {
  bool answered = false;  // a SelectionNotify with a property came
  std::string type;
  bool incr = false;
  size_t pieces = 0;
  size_t largestPiece = 0;
  std::string bytes;
};

// How a reader leaves a transfer in the middle.
enum class Leave { kNever, kStopsTaking, kDestroysWindow, kDisconnects };

// A CLIPBOARD reader on a connection of its own, as `xclip -o` reads: one ConvertSelection, the
// INCR pieces read and deleted one by one.
class BareReader {
 public:
  BareReader() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_flush(c_);
  }
  ~BareReader() {
    if (c_) xcb_disconnect(c_);
  }

  // `afterFirstPiece` runs once the first piece of an INCR transfer is in; `leave` after
  // `leaveAfter` pieces.
  Read Convert(const std::string& target, const std::function<void()>& afterFirstPiece = {},
               Leave leave = Leave::kNever, size_t leaveAfter = 0) {
    Read read;
    const xcb_atom_t property = Atom("BARE_READ");
    xcb_convert_selection(c_, window_, Atom("CLIPBOARD"), Atom(target), property,
                          XCB_CURRENT_TIME);
    xcb_flush(c_);
    xcb_atom_t notified = XCB_NONE;
    while (notified == XCB_NONE) {
      xcb_generic_event_t* e = Next();
      if (!e) return read;
      const bool notify = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
      if (notify) {
        notified = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property;
        free(e);
        if (notified == XCB_NONE) return read;
        break;
      }
      free(e);
    }
    read.answered = true;
    size_t length = 0;
    if (!Take(property, &read, &length)) return read;
    if (!read.incr) return read;
    for (;;) {
      xcb_generic_event_t* e = Next();
      if (!e) return read;
      const bool fresh = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                         reinterpret_cast<xcb_property_notify_event_t*>(e)->state ==
                             XCB_PROPERTY_NEW_VALUE;
      free(e);
      if (!fresh) continue;
      if (leave != Leave::kNever && read.pieces == leaveAfter) {
        Abandon(leave);
        return read;
      }
      if (!Take(property, &read, &length) || length == 0) return read;
      if (read.pieces == 1 && afterFirstPiece) afterFirstPiece();
    }
  }

  // A property of our window as it is: its type's name (None when absent) and its 32-bit items.
  struct Property {
    std::string type;
    std::vector<uint32_t> items;
  };
  Property Get(const std::string& name) {
    Property p;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window_, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    if (!r) return p;
    p.type = Name(r->type);
    if (r->format == 32) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
      p.items.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return p;
  }

  // MULTIPLE with `pairs` (target, property names) put on `list` as `listType`: true when
  // answered with the list's property.
  bool Multiple(const std::vector<std::pair<std::string, std::string>>& pairs,
                const std::string& listType, const std::string& list = "BARE_LIST") {
    std::vector<uint32_t> atoms;
    for (const auto& [target, property] : pairs) {
      atoms.push_back(Atom(target));
      atoms.push_back(Atom(property));
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom(list), Atom(listType), 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_convert_selection(c_, window_, Atom("CLIPBOARD"), Atom("MULTIPLE"), Atom(list),
                          XCB_CURRENT_TIME);
    xcb_flush(c_);
    for (;;) {
      xcb_generic_event_t* e = Next();
      if (!e) return false;
      if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
        const bool answered = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property != XCB_NONE;
        free(e);
        return answered;
      }
      free(e);
    }
  }

  uint32_t AtomOf(const std::string& name) { return Atom(name); }

 private:
  xcb_atom_t Atom(const std::string& name) { return testsupport::Intern(c_, name.c_str()); }

  std::string Name(xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* r =
        xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
    std::string name = r ? std::string(xcb_get_atom_name_name(r),
                                       static_cast<size_t>(xcb_get_atom_name_name_length(r)))
                         : "None";
    free(r);
    return name;
  }

  xcb_generic_event_t* Next() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (xcb_generic_event_t* e = xcb_poll_for_event(c_)) return e;
      if (xcb_connection_has_error(c_)) return nullptr;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left));
    }
  }

  bool Take(xcb_atom_t property, Read* read, size_t* length) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x3fffffff),
        nullptr);
    if (!r) return false;
    *length = static_cast<size_t>(xcb_get_property_value_length(r));
    const std::string type = Name(r->type);
    if (type == "INCR") {
      read->incr = true;
    } else {
      read->type = type;
      read->bytes.append(static_cast<const char*>(xcb_get_property_value(r)), *length);
      if (read->incr && *length > 0) {
        ++read->pieces;
        read->largestPiece = std::max(read->largestPiece, *length);
      }
    }
    free(r);
    return true;
  }

  void Abandon(Leave how) {
    if (how == Leave::kDestroysWindow) {
      xcb_destroy_window(c_, window_);
      free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    } else if (how == Leave::kDisconnects) {
      xcb_disconnect(c_);
      c_ = nullptr;
    }
  }

  xcb_connection_t* c_;
  xcb_window_t window_;
};

class ClipboardTextOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.windowManager = false, .exportDisplay = true}));
    cliptest::App(/*x11=*/true);
    QObject::connect(&manager_, &ClipboardManager::OutMessageSignal,
                     [this](const Json::Value& m) { sent_.push_back(m["data"]); });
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

  static uint32_t BareOwner() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, testsupport::Intern(c, "CLIPBOARD")), nullptr);
    const uint32_t window = owner ? owner->owner : XCB_NONE;
    free(owner);
    xcb_disconnect(c);
    return window;
  }

  std::string Xclip(const std::vector<std::string>& args) { return cliptest::Xclip(display_, args); }

  // The messages sent, for a failure's message.
  std::string Sent() const {
    std::string all;
    for (const Json::Value& message : sent_) all += "\n" + message.toStyledString();
    return all;
  }

  // An xclip owner of `content` until the test ends, once Qt sees it.
  void XclipOwns(const std::string& content) {
    const std::string path = testsupport::Dirs().root + "/in-" + std::to_string(++runs_);
    testsupport::WriteFile(path, content);
    owners_.emplace_back(std::make_unique<testsupport::ChildProcess>());
    ASSERT_TRUE(owners_.back()->Start(
        "/usr/bin/xclip", {"-selection", "clipboard", "-quiet", "-i", path},
        display_.ChildOptions()));
  }

  testsupport::PrivateDisplay display_;
  ClipboardManagerLinux manager_;
  PresenceState presence_;
  std::vector<Json::Value> sent_;
  std::vector<std::unique_ptr<testsupport::ChildProcess>> owners_;
  std::string large_;
  int runs_ = 0;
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
    const Read read = BareReader().Convert(c.target);
    EXPECT_TRUE(read.incr) << c.target;
    EXPECT_EQ(read.type, c.target);
    EXPECT_GT(read.pieces, 1u) << c.target;
    EXPECT_LE(read.largestPiece, ClipboardTextOwnerLinux::kPieceBytes) << c.target;
    EXPECT_TRUE(read.bytes == *c.expected) << c.target << " " << read.bytes.size();
  }
  // The same targets as Qt's own owner offers for a text.
  EXPECT_EQ(Xclip({"-o", "-t", "TARGETS"}),
            "text/plain\nUTF8_STRING\nSTRING\nTEXT\nTARGETS\nMULTIPLE\nTIMESTAMP\nSAVE_TARGETS\n");
  EXPECT_FALSE(BareReader().Convert("image/png").answered);
  EXPECT_EQ(manager_.TextOwner().Transfers(), 0u);
}

// MULTIPLE: each pair served on its own, the ones we cannot serve named None; a list that is
// no list of pairs is refused.
TEST_F(ClipboardTextOwnerTest, MultipleServesEachPairOrNamesItNone) {
  ASSERT_TRUE(Write(large_));
  BareReader reader;
  ASSERT_TRUE(reader.Multiple({{"TIMESTAMP", "P_TIME"},
                               {"TARGETS", "P_TARGETS"},
                               {"image/png", "P_PNG"},
                               {"MULTIPLE", "P_NESTED"}},
                              "ATOM_PAIR"));
  const BareReader::Property list = reader.Get("BARE_LIST");
  EXPECT_EQ(list.type, "ATOM_PAIR");
  const std::vector<uint32_t> expected = {reader.AtomOf("TIMESTAMP"), reader.AtomOf("P_TIME"),
                                          reader.AtomOf("TARGETS"), reader.AtomOf("P_TARGETS"),
                                          reader.AtomOf("image/png"), XCB_NONE,
                                          reader.AtomOf("MULTIPLE"), XCB_NONE};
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
  EXPECT_TRUE(BareReader().Convert("UTF8_STRING").bytes == large_);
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
  std::thread one([&] { first = BareReader().Convert("UTF8_STRING", meet); });
  std::thread two([&] { second = BareReader().Convert("UTF8_STRING", meet); });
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
      BareReader leaving;
      const Read partial = leaving.Convert("UTF8_STRING", {}, c.leave, 1);
      EXPECT_EQ(partial.pieces, 1u);
      // Read by another while the first is still under way, or after it went.
      EXPECT_TRUE(BareReader().Convert("UTF8_STRING").bytes == large_);
      ASSERT_TRUE(testsupport::ProcessEventsUntil(
          [&] { return manager_.TextOwner().Transfers() == 0; },
          2 * ClipboardTextOwnerLinux::kTimeout));
    }
    EXPECT_TRUE(log.Has(c.line)) << c.line;
    EXPECT_TRUE(BareReader().Convert("UTF8_STRING").bytes == large_);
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
