// The host's side: the core's clipboard pipes and the segment, both real.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include <QTimer>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "common/foundation/shared-memory.h"
#include "clipboard-test-support.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/segment-cutter.h"

using cliptest::EnterCall;
using cliptest::RecordingManager;
using testsupport::RecordingPipe;

namespace {

// Ten million bytes exactly, not ten binary megabytes. The same number is the largest copy that
// may pass.
constexpr uint32_t kSegmentSize = 10000000;

// Plays the core for a real manager: it owns the segment and serves the core's pipe, and the tests
// choose the replies. The segment has to exist before the manager's Init, which fails without it,
// and the pipe is serving by then too. Tests run on the GUI thread and have to process events for
// the manager's queued work to happen.
class ClipboardCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cliptest::App();
    ASSERT_TRUE(segment_.Init(kClipboardSegment, kSegmentSize, false, false));
    view_ = static_cast<uint8_t*>(segment_.Map());
    ASSERT_TRUE(view_);
    core_.SetDefaultReply(testsupport::PipeReply::Json(testsupport::StatusReply("ok")));
    core_.Serve();
    ASSERT_TRUE(manager_.Init());
  }
  void TearDown() override { manager_.Release(); }

  // A participant takes the input on a thread of its own, as the input pipe server does.
  void SwitchOnInputThread(const std::string& token) {
    // The flag is set on the input thread and polled on the GUI thread, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread input([&] {
      manager_.SetMasterSessionToken(token);
      done = true;
    });
    // Events are processed while the switch runs, because the manager does its clipboard work on
    // the GUI thread and a bare join would leave that work waiting. A timeout is only recorded
    // here, so that join is still reached; destroying a joinable thread ends the process.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return done.load(); }));
    input.join();
  }

  // The announced size is independent of the bytes written. "hello" with 6 counts a terminating
  // zero that isn't copied but is already in the fresh segment, and a larger number lets a test
  // announce more than the segment holds.
  void SetCurrentClipboard(const std::string& status, const std::string& from,
                           const std::string& bytes, uint64_t announced) {
    Json::Value reply = testsupport::StatusReply(status);
    reply["data"]["data_type"] = "CF_TEXT";
    reply["data"]["data_size"] = static_cast<Json::UInt64>(announced);
    reply["data"]["meta_data"] = Json::Value();
    reply["data"]["from"] = from;
    reply["data"]["os"] = "macos";
    std::memcpy(view_, bytes.data(), bytes.size());
    core_.SetReply("get_current_clipboard", reply);
  }

  // Members are destroyed in reverse order, so the manager goes before the pipe and the segment it
  // works with. view_ points into segment_ and is valid only as long as that mapping.
  SharedMemory segment_;
  uint8_t* view_ = nullptr;
  RecordingPipe core_{kClipboardCorePipe};
  RecordingManager manager_;
  PresenceState presence_;
};

TEST(ClipboardInitTest, NeedsTheCoresSegmentWholeAndOnlyOnce) {
  cliptest::App();
  testsupport::LogCapture log;
  {
    RecordingManager manager;
    EXPECT_FALSE(manager.Init());
    EXPECT_TRUE(log.Has("ClipboardManager, shared memory failed"));
    // Release after a failed Init is allowed and only logs.
    manager.Release();
    EXPECT_TRUE(log.Has("ClipboardManager: can't release, not initialized"));
  }
  {
    SharedMemory shortSegment;
    // A segment that exists but is smaller than expected is refused like a missing one.
    ASSERT_TRUE(shortSegment.Init(kClipboardSegment, 4096, false, false));
    RecordingManager manager;
    EXPECT_FALSE(manager.Init());
    // The log capture spans both blocks, so this is the failure above plus this one.
    EXPECT_EQ(log.Count("ClipboardManager, shared memory failed"), 2);
  }
  SharedMemory segment;
  ASSERT_TRUE(segment.Init(kClipboardSegment, kSegmentSize, false, false));
  RecordingManager manager;
  EXPECT_TRUE(manager.Init());
  // The second Init is refused, but the first stays in force and still needs its Release.
  EXPECT_FALSE(manager.Init());
  EXPECT_TRUE(log.Has("ClipboardManager: can't initialize, already initialized"));
  manager.Release();
}

TEST_F(ClipboardCoreTest, TheCoresRequestsAreAnsweredNullOrError) {
  struct Case {
    Json::Value message;
    Json::Value reply;
  };
  Json::Value error = testsupport::StatusReply("error");
  auto typed = [](const char* type) {
    Json::Value message(Json::objectValue);
    message["type"] = type;
    return message;
  };
  // The three notices are answered with null. "send_clipboard_data" is a request the manager sends
  // to the core, so arriving here it is an error, and so is a message without a type.
  const std::vector<Case> cases = {
      {typed("update_clipboard"), Json::Value()},
      {typed("cancel_host_to_native_client"), Json::Value()},
      {typed("end_cancel_host_to_native_client"), Json::Value()},
      {typed("send_clipboard_data"), error},
      {Json::Value(Json::objectValue), error},
  };
  for (const Case& c : cases) {
    // The reply starts as an object, so finding null afterwards shows that null was really
    // received.
    Json::Value reply(Json::objectValue);
    SendPipeRequest(kClipboardGuiPipe, c.message, &reply, {.retry = false});
    EXPECT_EQ(reply, c.reply) << c.message.toStyledString();
  }
  // Junk ends the connection without a reply; the server keeps serving.
  IPCClient junk(false);
  ASSERT_TRUE(junk.Connect(kClipboardGuiPipe, true));
  ASSERT_TRUE(junk.WriteMessage("{not json", 9));
  Json::Value none;
  EXPECT_FALSE(junk.ReadJsonMessage(&none));
  Json::Value reply(Json::objectValue);
  // A full request on a new connection, answered with the usual error, proves that the junk ended
  // only its own connection.
  EXPECT_EQ(SendPipeRequest(kClipboardGuiPipe, typed("x"), &reply, {.retry = false}),
            PipeRequestStatus::kOk);
  EXPECT_EQ(reply, error);
}

TEST_F(ClipboardCoreTest, ALocalCopyGoesThroughTheSegmentUpToTenMillionBytes) {
  EnterCall(&manager_, &presence_, "in_call_state_host", 1);
  std::string content(kSegmentSize, '\0');
  // The pattern repeats only every 256 bytes, so a copy that is shifted or has a lost piece shows
  // up in the comparison, which a constant fill would hide.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  manager_.SendClipboard("CF_TEXT", Json::Value(), content.size(),
                         reinterpret_cast<const uint8_t*>(content.data()));
  const auto sent = core_.WaitForType("send_clipboard_data");
  ASSERT_TRUE(sent);
  const Json::Value& data = (*sent)["data"];
  EXPECT_EQ(data["session_token"], "0");
  EXPECT_EQ(data["data_size"].asUInt64(), kSegmentSize);
  EXPECT_EQ(data["data_type"], "CF_TEXT");
  EXPECT_EQ(data["from"], "host");
  EXPECT_EQ(data["os"], "windows");
  EXPECT_EQ(data["vn_version"], "3.7.2");
  EXPECT_EQ(std::memcmp(view_, content.data(), content.size()), 0);

  core_.Clear();
  // One byte more, 10,000,001, must be refused with a message of its own and no data message. The
  // recorded messages were cleared first so the earlier copy isn't counted.
  content.push_back('x');
  manager_.SendClipboard("CF_TEXT", Json::Value(), content.size(),
                         reinterpret_cast<const uint8_t*>(content.data()));
  const auto refused = core_.WaitForType("send_clipboard_maximum_size");
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["data"]["session_token"], "0");
  EXPECT_TRUE(core_.OfType("send_clipboard_data").empty());
}

TEST_F(ClipboardCoreTest, ALockedCoreIsAskedToCancelAndGetsTheCopyAgainAtItsEnd) {
  EnterCall(&manager_, &presence_, "in_call_state_host", 1);
  core_.SetReply("send_clipboard_data", testsupport::StatusReply("is_locked"));
  const std::string text = "kept";
  // The size 5 includes the terminating zero, which lets the segment be compared as a string
  // below.
  manager_.SendClipboard("CF_TEXT", Json::Value(), 5, reinterpret_cast<const uint8_t*>("kept"));
  ASSERT_TRUE(core_.WaitForType("cancel_host_to_native_client"));
  // Wiping the segment proves that the second send writes the bytes again from the manager's own
  // copy. It waits for the cancel request, by which time the first write is over.
  std::memset(view_, 0, 8);
  core_.Clear();
  Json::Value end(Json::objectValue);
  end["type"] = "end_cancel_host_to_native_client";
  Json::Value reply(Json::objectValue);
  SendPipeRequest(kClipboardGuiPipe, end, &reply, {.retry = false});
  // Events are processed here and not merely waited for, because the end message is acted on
  // through the GUI thread's event loop.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return !core_.OfType("send_clipboard_data").empty(); }));
  EXPECT_EQ(core_.OfType("send_clipboard_data")[0]["data"]["data_size"].asUInt64(), 5u);
  EXPECT_STREQ(reinterpret_cast<const char*>(view_), "kept");

  // After the core's cancellation the record is empty: the re-send carries nothing.
  core_.Clear();
  Json::Value cancel(Json::objectValue);
  cancel["type"] = "cancel_host_to_native_client";
  SendPipeRequest(kClipboardGuiPipe, cancel, &reply, {.retry = false});
  SendPipeRequest(kClipboardGuiPipe, end, &reply, {.retry = false});
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return !core_.OfType("send_clipboard_data").empty(); }));
  const Json::Value data = core_.OfType("send_clipboard_data")[0]["data"];
  EXPECT_EQ(data["data_type"], "");
  EXPECT_EQ(data["data_size"].asUInt64(), 0u);
}

TEST_F(ClipboardCoreTest, TheNewOwnersClipboardByTheCoresReply) {
  EnterCall(&manager_, &presence_, "in_call_state_host", 2);
  struct Case {
    const char* token;
    const char* status;
    const char* from;
    uint64_t announced;
    const char* change;  // "" for none
  };
  // The rows build on each other: what a switch does depends on the owner before it and on what
  // was already written. A repeated "no_clipboard" clears nothing more, while "is_locked" for the
  // same owner clears again. Token "0" stands for the host itself and restores the local clipboard
  // once.
  const std::vector<Case> cases = {
      {"P1", "ok", "native_client", 6, "write"},
      {"P1", "ok", "native_client", 6, ""},  // same owner, nothing changed meanwhile
      {"P2", "ok", "host", 6, ""},
      {"P3", "no_clipboard", "", 0, "clear"},
      {"P3", "no_clipboard", "", 0, ""},
      {"P3", "is_locked", "", 0, "clear"},
      {"P4", "strange", "", 0, ""},
      {"P5", "ok", "native_client", kSegmentSize + 1, ""},  // past the segment: nothing
      {"0", "ok", "native_client", 6, "restore"},
      {"0", "ok", "native_client", 6, ""},
  };
  for (const Case& c : cases) {
    SetCurrentClipboard(c.status, c.from, "hello", c.announced);
    manager_.ClearRecord();
    core_.Clear();
    SwitchOnInputThread(c.token);
    const auto changes = manager_.Changes();
    if (std::string(c.change).empty()) {
      EXPECT_TRUE(changes.empty()) << c.token << " " << c.status;
      continue;
    }
    ASSERT_EQ(changes.size(), 1u) << c.token << " " << c.status;
    EXPECT_EQ(changes[0].name, c.change);
    // Every system-clipboard operation runs on the GUI thread.
    EXPECT_EQ(changes[0].thread, std::this_thread::get_id());
    if (std::string(c.change) == "write") {
      EXPECT_EQ(changes[0].bytes, QByteArray("hello\0", 6));
      EXPECT_EQ(changes[0].description["os"], "macos");
    }
    // For "0" the test doesn't check whether the core was asked. Any other owner must be asked
    // about exactly once, under its own token.
    if (std::string(c.token) != "0") {
      const auto asked = core_.OfType("get_current_clipboard");
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0]["data"]["session_token"], c.token);
    }
  }
  // An "update_clipboard" of the core makes the same owner's clipboard be written again.
  SwitchOnInputThread("P1");
  SetCurrentClipboard("ok", "native_client", "again", 6);
  Json::Value update(Json::objectValue);
  update["type"] = "update_clipboard";
  Json::Value reply;
  SendPipeRequest(kClipboardGuiPipe, update, &reply, {.retry = false});
  // The request's slot was queued before the reply left.
  QCoreApplication::processEvents();
  // Drops the write made when P1 became the owner, so the single change counted below is the one
  // the update caused.
  manager_.ClearRecord();
  SwitchOnInputThread("P1");
  ASSERT_EQ(manager_.Changes().size(), 1u);
  EXPECT_EQ(manager_.Changes()[0].bytes, QByteArray("again\0", 6));
}

TEST_F(ClipboardCoreTest, NoSwitchWithoutParticipantsCallOrClipboard) {
  testsupport::LogCapture log;
  // With no participants in the call, the switch has to stop before the core is asked and before
  // the system clipboard is touched.
  EnterCall(&manager_, &presence_, "in_call_state_host", 0);
  SwitchOnInputThread("P1");
  EXPECT_TRUE(log.Has("ClipboardManager: could not affect clipboard at session token P1 because "
                      "clipboard_enabled is true, status in call true user list count is empty"));
  EXPECT_TRUE(core_.Received().empty());
  EXPECT_TRUE(manager_.Changes().empty());
}

// Participants switching on the input thread while the GUI thread sends local copies: every
// switch ends, and the last owner's clipboard is what stays.
TEST_F(ClipboardCoreTest, ManySwitchesAgainstLocalCopies) {
  EnterCall(&manager_, &presence_, "in_call_state_host", 2);
  SetCurrentClipboard("ok", "native_client", "owner", 6);
  // The core puts the owner's bytes into the segment with every reply.
  core_.OnMessage([this](const Json::Value& message) {
    if (testsupport::TypeOf(message) == "get_current_clipboard") std::memcpy(view_, "owner", 6);
  });
  QTimer copies;
  int copied = 0;
  QObject::connect(&copies, &QTimer::timeout, [&] {
    ++copied;
    manager_.SendClipboard("CF_TEXT", Json::Value(), 6, reinterpret_cast<const uint8_t*>("local"));
  });
  // A zero interval fires whenever the event loop has nothing else to do, so local copies fall
  // between the steps of the switches.
  copies.start(0);
  std::atomic<bool> done{false};
  std::thread input([&] {
    // The last round is i = 299, which is odd, so the final owner is "A". That is why the last
    // change must be a write of the owner's bytes and not a restore.
    for (int i = 0; i < 300; ++i) manager_.SetMasterSessionToken(i % 2 ? "A" : "0");
    done = true;
  });
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return done.load(); },
                                              std::chrono::seconds(120)));
  input.join();
  copies.stop();
  EXPECT_GT(copied, 0);
  const auto changes = manager_.Changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().name, "write");
  EXPECT_EQ(changes.back().bytes, QByteArray("owner\0", 6));
  for (const auto& change : changes) EXPECT_EQ(change.thread, std::this_thread::get_id());
}

// The core cuts the segment short and gives it its size back, over and over, while copies of a
// megabyte are written into it and owners' copies of a megabyte read from it: the process
// lives, and once the segment stays whole a copy goes through it again.
TEST_F(ClipboardCoreTest, SegmentCutInALoopAgainstCopiesAndSwitches) {
  EnterCall(&manager_, &presence_, "in_call_state_host", 2);
  constexpr uint64_t kBytes = 1 << 20;
  // A whole megabyte is announced although only five bytes are written, so that each read covers
  // many pages and can meet the cut.
  SetCurrentClipboard("ok", "native_client", "owner", kBytes);
  const std::string content(kBytes, 'c');
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  testsupport::SegmentCutter cutter(SharedMemoryPath(kClipboardSegment), kSegmentSize);
  // Copies and switches both run on this thread, one after the other; the concurrency comes from
  // the cutter changing the segment's size meanwhile. No single result is checked, since each may
  // fail depending on the timing.
  for (int i = 0; i < 300; ++i) {
    manager_.SendClipboard("CF_TEXT", Json::Value(), kBytes, bytes);
    manager_.SetMasterSessionToken(i % 2 ? "A" : "0");
  }
  // The segment must stay whole from here on. The test reads view_ directly below, and touching
  // mapped pages beyond the end of a shortened segment would kill the process.
  ASSERT_TRUE(cutter.Stop());
  // Forgets the messages of the loop, so the wait below can only be met by the final copy.
  core_.Clear();
  manager_.SendClipboard("CF_TEXT", Json::Value(), kBytes, bytes);
  ASSERT_TRUE(core_.WaitForType("send_clipboard_data"));
  EXPECT_EQ(std::memcmp(view_, content.data(), kBytes), 0);
}

}  // namespace
