// The viewer's side of the exchange with the host over the data channel; the host is played
// here.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard-test-support.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "common/foundation/pipe-names.h"

using cliptest::EnterCall;
using cliptest::RecordingManager;

namespace {

constexpr uint64_t kMaximum = 10000000;
// 2 + 72 = 74 characters, the length of the key in front of each binary frame; the tests below cut
// the viewer's own frames at 74 too.
const std::string kHostKey = "cb" + std::string(72, 'k');

// The envelope of each data channel message: Kind makes the inner part with its type, the test
// adds fields to it, and Peer wraps it last.
Json::Value Peer(const Json::Value& data) {
  Json::Value message(Json::objectValue);
  message["type"] = "clipboard";
  message["data"] = data;
  return message;
}

Json::Value Kind(const char* kind) {
  Json::Value data(Json::objectValue);
  data["type"] = kind;
  return data;
}

// Plays the host against a manager that is already in a call. What the manager emits is recorded
// in order, messages in sent_ and binary frames in chunks_, and what the host says goes in through
// InMessage and InBinaryMessage.
class ClipboardPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cliptest::App();
    QObject::connect(&manager_, &ClipboardManager::OutMessageSignal, [this](const Json::Value& m) {
      sent_.push_back(m);
      // What the system clipboard held when each message left.
      writesAtSend_.push_back(manager_.Changes().size());
    });
    QObject::connect(&manager_, &ClipboardManager::OutMessageBinarySignal,
                     [this](const QByteArray& frame) { chunks_.push_back(frame); });
    EnterCall(&manager_, &presence_, "in_call_state_native_client", 1);
    // Drops whatever entering the call sent, so each test counts its messages from zero.
    sent_.clear();
  }

  // Returns only the inner "data" of the matching messages, in the order they were sent.
  std::vector<Json::Value> SentOfKind(const std::string& kind) const {
    std::vector<Json::Value> found;
    for (const Json::Value& m : sent_) {
      if (m["data"]["type"] == kind) found.push_back(m["data"]);
    }
    return found;
  }

  void HostInit(const std::string& type, uint64_t size, const std::string& version,
                const Json::Value& meta = Json::Value()) {
    Json::Value init = Kind("init");
    // The host's init carries its fields in a second "data" inside the first, whereas request_data
    // and the viewer's own init have theirs directly beside the type.
    init["data"]["data_type"] = type;
    init["data"]["data_size"] = static_cast<Json::UInt64>(size);
    init["data"]["meta_data"] = meta;
    init["data"]["from"] = "host";
    init["data"]["os"] = "macos";
    init["data"]["vn_version"] = version;
    manager_.InMessage(Peer(init));
  }

  void HostChunk(const std::string& content, uint64_t offset, uint64_t length) {
    // The offset only picks the slice and is not sent: a frame is the key and the bytes, so their
    // place follows from the order of arrival. At the end of the content substr gives a shorter
    // slice.
    manager_.InBinaryMessage(QByteArray::fromStdString(kHostKey + content.substr(offset, length)));
  }

  RecordingManager manager_;
  PresenceState presence_;
  std::vector<Json::Value> sent_;
  std::vector<size_t> writesAtSend_;
  std::vector<QByteArray> chunks_;
};

TEST_F(ClipboardPeerTest, TenMillionBytesFromTheHostInBothPacingModes) {
  std::string content(kMaximum, '\0');
  // 4096 is not a multiple of 26, so each chunk starts at another letter than the one before and a
  // chunk in the wrong place shows up.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  // The version in the host's init selects the pacing: without one the viewer asks for each chunk,
  // with one it asks once and the host sends the rest by itself.
  for (const std::string hostVersion : {"", "3.7.1"}) {
    SCOPED_TRACE(hostVersion.empty() ? "paced by requests" : "self-paced host");
    sent_.clear();
    writesAtSend_.clear();
    manager_.ClearRecord();
    HostInit("NSPasteboardTypeString", content.size(), hostVersion);
    if (hostVersion.empty()) {
      // Each chunk answers the viewer's latest request.
      while (!sent_.empty() && sent_.back()["data"]["type"] == "request_data") {
        // A copy, because HostChunk makes the manager append to sent_, which may move its
        // elements.
        const Json::Value request = sent_.back()["data"];
        const size_t before = sent_.size();
        HostChunk(content, request["offset"].asUInt64(), request["chunk_size"].asUInt64());
        // Without a new message the last one would stay the same request and the loop would never
        // end.
        ASSERT_GT(sent_.size(), before);
      }
      // 10,000,000 / 4096 is 2441 full chunks and a last one of 1,664 bytes.
      EXPECT_EQ(SentOfKind("request_data").size(), 2442u);
    } else {
      for (uint64_t offset = 0; offset < content.size(); offset += 4096) {
        HostChunk(content, offset, 4096);
      }
      EXPECT_EQ(SentOfKind("request_data").size(), 1u);
    }
    const Json::Value first = SentOfKind("request_data")[0];
    EXPECT_EQ(first["offset"].asUInt64(), 0u);
    EXPECT_EQ(first["chunk_size"].asUInt64(), 4096u);
    EXPECT_EQ(first["vn_version"], "3.7.2");
    ASSERT_EQ(sent_.back()["data"]["type"], "end");
    // "end" left before the system clipboard was written.
    EXPECT_EQ(writesAtSend_.back(), 0u);
    const auto changes = manager_.Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].description["data_type"], "NSPasteboardTypeString");
    EXPECT_EQ(changes[0].bytes.toStdString(), content);
  }
}

TEST_F(ClipboardPeerTest, FramesNeedMoreThanTheKey) {
  testsupport::LogCapture log;
  HostInit("CF_TEXT", 1, "");
  manager_.InBinaryMessage(QByteArray::fromStdString(kHostKey));
  EXPECT_TRUE(log.Has("ClipboardManager: native client from host, transfert process error: key "
                      "unknown"));
  EXPECT_TRUE(manager_.Changes().empty());
  // The refused frame did not end the transfer: its single byte is still awaited, and this frame
  // completes it.
  manager_.InBinaryMessage(QByteArray::fromStdString(kHostKey + "z"));
  ASSERT_EQ(manager_.Changes().size(), 1u);
  EXPECT_EQ(manager_.Changes()[0].bytes, QByteArray("z"));
}

TEST_F(ClipboardPeerTest, TheHostsAnnouncementsThatAreRefusedOrOnlyLogged) {
  testsupport::LogCapture log;
  // Above the maximum: nothing is allocated or asked for.
  HostInit("CF_TEXT", kMaximum + 1, "");
  EXPECT_TRUE(sent_.empty());
  // The largest 64-bit value would slip through a check that adds to the size or narrows it first.
  HostInit("CF_TEXT", UINT64_MAX, "");
  EXPECT_TRUE(sent_.empty());
  // An empty type and a size of 0 are logged but still asked for.
  HostInit("", 0, "");
  EXPECT_TRUE(log.Has("ClipboardManager: native client from host, initialization error: data "
                      "type is empty"));
  EXPECT_TRUE(log.Has("ClipboardManager: native client from host, initialization error: size is "
                      "null"));
  ASSERT_EQ(SentOfKind("request_data").size(), 1u);
  // A running transfer ignores a new one.
  sent_.clear();
  // The transfer of size 0 above is the one still running; nothing has ended it.
  HostInit("CF_TEXT", 5, "");
  EXPECT_TRUE(log.Has("ClipboardManager: clipboard is locked"));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ClipboardPeerTest, AnOverrunCancelsAndTheHostsCancelDropsLaterChunks) {
  testsupport::LogCapture log;
  HostInit("CF_TEXT", 10, "3.7.1");
  sent_.clear();
  // 11 bytes for an announced 10. The transfer is dropped without a message to the host, and the
  // next chunk finds none running.
  HostChunk(std::string(11, 'x'), 0, 11);
  EXPECT_TRUE(log.Has("ClipboardManager: native client from host, transfert process overflow "
                      "with offset 0, chunk 11 and size 10"));
  EXPECT_TRUE(sent_.empty());
  HostChunk(std::string(5, 'x'), 0, 5);
  EXPECT_TRUE(log.Has("ClipboardManager: binary message not locked"));

  // Can start at once, which shows that the overrun released the lock.
  HostInit("CF_TEXT", 10, "3.7.1");
  manager_.InMessage(Peer(Kind("cancel_host_to_native_client")));
  ASSERT_FALSE(sent_.empty());
  EXPECT_EQ(sent_.back()["data"]["type"], "end_cancel_host_to_native_client");
  HostChunk(std::string(10, 'x'), 0, 10);
  EXPECT_TRUE(log.Has("ClipboardManager: binary message not locked"));
  EXPECT_TRUE(manager_.Changes().empty());
}

TEST_F(ClipboardPeerTest, ALocalCopyGoesToTheHostByRequestOrSelfPaced) {
  std::string content(10000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i);
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  manager_.SendClipboard("CF_UNICODETEXT", Json::Value(), content.size(), bytes);
  ASSERT_EQ(sent_.size(), 1u);
  const Json::Value init = sent_[0]["data"];
  EXPECT_EQ(init["type"], "init");
  EXPECT_EQ(init["data_type"], "CF_UNICODETEXT");
  EXPECT_EQ(init["data_size"].asUInt64(), content.size());
  EXPECT_EQ(init["from"], "native_client");
  EXPECT_EQ(init["os"], "windows");
  EXPECT_EQ(init["vn_version"], "3.7.2");

  // An empty version leaves the member out altogether, and that makes the request one for a single
  // chunk.
  auto request = [&](uint64_t offset, uint64_t chunk, const char* version) {
    Json::Value r = Kind("request_data");
    r["offset"] = static_cast<Json::UInt64>(offset);
    r["chunk_size"] = static_cast<Json::UInt64>(chunk);
    if (*version) r["vn_version"] = version;
    manager_.InMessage(Peer(r));
  };
  // By request: one chunk per request, the key in front.
  request(0, 4096, "");
  ASSERT_EQ(chunks_.size(), 1u);
  EXPECT_EQ(chunks_[0].size(), 74 + 4096);
  EXPECT_EQ(chunks_[0].left(74).toStdString(), manager_.TransferKey());
  EXPECT_EQ(chunks_[0].mid(74).toStdString(), content.substr(0, 4096));
  // Nothing for a request at or past the end, or for chunks of nothing.
  request(content.size(), 4096, "");
  request(4096, 0, "3.7.1");
  // A chain started by mistake would send its next chunk from the event loop, so the loop runs
  // before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(chunks_.size(), 1u);
  // Self-paced: the rest follows without further requests.
  request(4096, 4096, "3.7.1");
  // 10,000 bytes are 4096, 4096 and 1808: the first went out by request, this one request brings
  // the other two.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return chunks_.size() == 3; }));
  std::string received;
  for (const QByteArray& chunk : chunks_) received += chunk.mid(74).toStdString();
  EXPECT_EQ(received, content);
  // The host's "end" frees it: a later request is refused.
  testsupport::LogCapture log;
  manager_.InMessage(Peer(Kind("end")));
  request(0, 4096, "");
  EXPECT_TRUE(log.Has("ClipboardManager: request data is not locked"));
  EXPECT_EQ(chunks_.size(), 3u);
}

// A host that repeats its requests, self-paced or not, gets each byte of a copy once.
TEST_F(ClipboardPeerTest, ARepeatingHostGetsEachByteOncePerTransfer) {
  std::string content(10000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  manager_.SendClipboard("CF_TEXT", Json::Value(), content.size(),
                         reinterpret_cast<const uint8_t*>(content.data()));
  testsupport::LogCapture log;
  auto request = [&](uint64_t offset, uint64_t chunk, const char* version) {
    Json::Value r = Kind("request_data");
    r["offset"] = static_cast<Json::UInt64>(offset);
    r["chunk_size"] = static_cast<Json::UInt64>(chunk);
    if (*version) r["vn_version"] = version;
    manager_.InMessage(Peer(r));
  };
  auto received = [&] {
    std::string bytes;
    for (const QByteArray& chunk : chunks_) bytes += chunk.mid(74).toStdString();
    return bytes;
  };
  // Chunks of a few bytes would multiply the keys in front of them.
  request(0, 1, "");
  request(0, 4095, "3.7.1");
  EXPECT_TRUE(chunks_.empty());
  // 1 and 4095 are both refused, with or without a version, and neither starts the transfer.
  EXPECT_EQ(log.Count("ClipboardManager: request data refused: chunk size under 4096 bytes"), 2);
  // Of these five requests the first starts the chain and four are refused. Three are logged as
  // having a chain already; the fourth is counted further down under "offset already sent",
  // together with the two requests made after the end.
  for (int i = 0; i < 3; ++i) request(0, 4096, "3.7.1");
  request(0, 4096, "");
  request(4096, 4096, "3.7.1");
  EXPECT_EQ(log.Count("ClipboardManager: request data refused: the transfer has its chain"), 3);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return received().size() >= content.size(); }));
  EXPECT_EQ(received().size(), content.size());
  EXPECT_TRUE(received() == content);
  // Once sent, a byte is not sent again for the same transfer.
  request(0, 4096, "");
  request(8192, 4096, "");
  QCoreApplication::processEvents();
  EXPECT_EQ(received().size(), content.size());
  EXPECT_TRUE(received() == content);
  EXPECT_EQ(log.Count("ClipboardManager: request data refused: offset already sent"), 3);
  // A new copy is a new transfer.
  manager_.InMessage(Peer(Kind("end")));
  chunks_.clear();
  manager_.SendClipboard("CF_TEXT", Json::Value(), content.size(),
                         reinterpret_cast<const uint8_t*>(content.data()));
  request(0, 4096, "3.7.1");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return received().size() >= content.size(); }));
  EXPECT_EQ(received().size(), content.size());
  EXPECT_TRUE(received() == content);
}

// A copy during a self-paced send stops that chain: only the host's request for the new
// content sends it, once.
TEST_F(ClipboardPeerTest, ACopyDuringAChainEndsThatChain) {
  // Different letters, so a single chunk left over from the first copy would show in the
  // comparison.
  const std::string first(10000, 'a');
  const std::string second(10000, 'b');
  manager_.SendClipboard("CF_TEXT", Json::Value(), first.size(),
                         reinterpret_cast<const uint8_t*>(first.data()));
  Json::Value r = Kind("request_data");
  r["offset"] = 0;
  r["chunk_size"] = 4096;
  r["vn_version"] = "3.7.1";
  manager_.InMessage(Peer(r));
  // The first chunk leaves within InMessage itself, the following ones need the event loop. As no
  // events are processed before the new copy, the chain is caught with its next step pending.
  ASSERT_EQ(chunks_.size(), 1u);
  // Before the chain's next step: the new copy, the host's end of cancel and its request.
  manager_.SendClipboard("CF_TEXT", Json::Value(), second.size(),
                         reinterpret_cast<const uint8_t*>(second.data()));
  manager_.InMessage(Peer(Kind("end_cancel_native_client_to_host")));
  // Takes away the chunk of the first copy; from here on an 'a' could only come from the old
  // chain.
  chunks_.clear();
  manager_.InMessage(Peer(r));
  std::string received;
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
    // The condition is evaluated repeatedly, so the bytes are gathered anew each time.
    received.clear();
    for (const QByteArray& chunk : chunks_) received += chunk.mid(74).toStdString();
    return received.size() >= second.size();
  }));
  EXPECT_EQ(received.size(), second.size());
  EXPECT_TRUE(received == second);
}

TEST_F(ClipboardPeerTest, ACopyDuringASendWaitsForTheHostsEndOfCancel) {
  // The sizes count the terminator: 4 for "one" and "two", 6 for "three".
  manager_.SendClipboard("CF_TEXT", Json::Value(), 4, reinterpret_cast<const uint8_t*>("one"));
  manager_.SendClipboard("CF_TEXT", Json::Value(), 4, reinterpret_cast<const uint8_t*>("two"));
  manager_.SendClipboard("CF_TEXT", Json::Value(), 6, reinterpret_cast<const uint8_t*>("three"));
  // One init and a cancel for each later copy. Only the last content is kept: "two" is never
  // announced, and the init after the host's answer has the size of "three".
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[1]["data"]["type"], "cancel_native_client_to_host");
  EXPECT_EQ(sent_[2]["data"]["type"], "cancel_native_client_to_host");
  testsupport::LogCapture log;
  Json::Value r = Kind("request_data");
  r["offset"] = 0;
  r["chunk_size"] = 4096;
  manager_.InMessage(Peer(r));
  EXPECT_TRUE(log.Has("ClipboardManager: request data is cancel"));
  manager_.InMessage(Peer(Kind("end_cancel_native_client_to_host")));
  ASSERT_EQ(sent_.size(), 4u);
  EXPECT_EQ(sent_[3]["data"]["type"], "init");
  EXPECT_EQ(sent_[3]["data"]["data_size"].asUInt64(), 6u);
  manager_.InMessage(Peer(r));
  ASSERT_EQ(chunks_.size(), 1u);
  EXPECT_EQ(chunks_[0].mid(74), QByteArray("three\0", 6));
}

TEST_F(ClipboardPeerTest, UnknownKindsAndLimitsAndLeaving) {
  testsupport::LogCapture log;
  // From the host even "clipboard_disabled" is an unknown kind, logged like a missing type and not
  // acted on.
  manager_.InMessage(Peer(Kind("clipboard_disabled")));
  manager_.InMessage(Peer(Json::Value()));
  manager_.InMessage(Json::Value("not an object"));
  EXPECT_EQ(log.Count("ClipboardManager: in message from data channel with type is empty"), 3);
  EXPECT_TRUE(sent_.empty());
  // A local content above the maximum starts nothing.
  std::string big(kMaximum + 1, 'b');
  manager_.SendClipboard("CF_TEXT", Json::Value(), big.size(),
                         reinterpret_cast<const uint8_t*>(big.data()));
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(log.HasContaining("size 10000001 is greater then 10000000"));
  // Disabling during the call tells the host and the core; leaving it, the host only.
  testsupport::RecordingPipe core(kClipboardCorePipe);
  // The core's pipe has to be served before the clipboard is disabled, as the message to it is
  // sent at that moment.
  core.Serve();
  manager_.ClipboardEnabled(false);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0]["data"]["type"], "clipboard_disabled");
  ASSERT_TRUE(core.WaitForCount(1));
  Json::Value disabled(Json::objectValue);
  disabled["type"] = "clipboard_disabled";
  EXPECT_EQ(core.Received()[0], disabled);
  manager_.ClipboardEnabled(true);
  Json::Value none(Json::objectValue);
  none["in_call_state"] = "not_in_call";
  manager_.InCallStatusChanged(none);
  // The second message is the one for leaving the call, so enabling the clipboard again sent
  // nothing.
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1]["data"]["type"], "clipboard_disabled");
  EXPECT_EQ(core.Received().size(), 1u);
  // Outside a call nothing starts.
  manager_.SendClipboard("CF_TEXT", Json::Value(), 2, reinterpret_cast<const uint8_t*>("x"));
  HostInit("CF_TEXT", 2, "");
  EXPECT_EQ(sent_.size(), 2u);
}

}  // namespace
