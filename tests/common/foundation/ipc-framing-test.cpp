// The frame format on the wire, read and written through real sockets.

#include <gtest/gtest.h>

#include <climits>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>

#include "common/foundation/ipc-client.h"
#include "common/foundation/runtime-places.h"
#include "ipc-test-helpers.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/wait-for.h"

namespace {

using ipctest::EchoServer;
using ipctest::LengthField;
using testsupport::LogCapture;
using testsupport::WaitFor;

// Owns two connected sockets: frames go in at fds[0] and come out at fds[1]. Tests close the
// writing end early, so that a reader meets the end of the stream once the bytes already sent are
// used up.
struct SocketPair {
  explicit SocketPair(int type = SOCK_STREAM) { EXPECT_EQ(socketpair(AF_UNIX, type, 0, fds), 0); }
  ~SocketPair() {
    CloseWriter();
    if (fds[1] >= 0) close(fds[1]);
  }
  void CloseWriter() {
    if (fds[0] >= 0) close(fds[0]);
    // Marks the end as closed, so the destructor does not close the number again after the system
    // may have given it to another descriptor.
    fds[0] = -1;
  }
  int writer() const { return fds[0]; }
  int reader() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

// Byte i is the low byte of i * 31 + 7, so the text starts 7, 38, 69. As 31 is odd the sequence
// repeats only after 256 bytes, and lost or swapped pieces change the content.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  return bytes;
}

class IpcFramingTest : public ::testing::Test {
 protected:
  LogCapture log_;
};

// {"type":"quit"}: length 16 (15 text bytes and the NUL), the text, then 0x00.
const std::string kQuitOnWire = std::string("\x10\0\0\0", 4) + "{\"type\":\"quit\"}" + '\0';

TEST_F(IpcFramingTest, QuitMessageTravelsAsTwentyBytesFromTheClient) {
  const int listener = ipctest::ListenRaw(PipePath("Velnor_Raw_CP"));
  ASSERT_GE(listener, 0);
  Json::Value quit;
  quit["type"] = "quit";
  // The request returns as soon as it is written, so accepting afterwards in the same thread
  // works: the connection and its 20 bytes wait in the kernel.
  ASSERT_EQ(SendPipeRequest("Velnor_Raw_CP", quit, nullptr), PipeRequestStatus::kOk);
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(ipctest::ReceiveToEnd(peer), kQuitOnWire);
  EXPECT_EQ(kQuitOnWire.size(), 20u);
  close(peer);
  close(listener);
}

TEST_F(IpcFramingTest, QuitMessageTravelsAsTwentyBytesFromTheServer) {
  EchoServer server;
  SocketPair pair;
  Json::Value quit;
  quit["type"] = "quit";
  // The server has not been started; its write takes a descriptor, so one end of the pair is
  // enough.
  ASSERT_TRUE(server.WriteJsonMessage(pair.writer(), quit));
  // ReceiveToEnd reads until the stream ends, so the writing end has to be closed first.
  pair.CloseWriter();
  EXPECT_EQ(ipctest::ReceiveToEnd(pair.reader()), kQuitOnWire);
}

// A seqpacket pair keeps each send as one record, so the calls of a write can be counted: a
// frame leaves whole in one call, at and around the multiples of 64 KiB too.
TEST_F(IpcFramingTest, AFrameLeavesInOneCall) {
  // The four length bytes count towards the frame: a body of 65532 fills exactly 65536 bytes and
  // 65533 goes one over. The same pair is tried at three times that size, with a small body and
  // one in between.
  const std::vector<int32_t> counts = {10, 65532, 65533, 3 * 65536 - 4, 3 * 65536 - 3, 100000};
  EchoServer server;
  for (const int32_t count : counts) {
    SocketPair pair(SOCK_SEQPACKET);
    const std::string body = Pattern(static_cast<std::size_t>(count));
    bool written = false;
    // A write may block until the other side reads, so it runs beside the receiving loop. The flag
    // is looked at only after the join.
    std::thread writer([&] {
      written = server.WriteMessage(pair.writer(), body.data(), count);
      pair.CloseWriter();
    });
    std::vector<std::size_t> pieces;
    std::string received;
    // On a seqpacket socket, bytes that do not fit the receiving buffer are dropped, so it has to
    // hold the largest frame, 196609 bytes.
    std::vector<char> record(4 * kPipeWritePiece);
    ssize_t got;
    while ((got = recv(pair.reader(), record.data(), record.size(), 0)) > 0) {
      pieces.push_back(static_cast<std::size_t>(got));
      received.append(record.data(), static_cast<std::size_t>(got));
    }
    writer.join();
    EXPECT_TRUE(written) << count;
    EXPECT_EQ(pieces, std::vector<std::size_t>{static_cast<std::size_t>(count) + 4}) << count;
    EXPECT_EQ(received, LengthField(count) + body) << count;
  }
}

// Bytes `fd` has sent that its peer has not read yet.
int Unread(int fd) {
  int queued = -1;
  // A failed ioctl gives -1, which is not the 0 that callers wait for, so it ends in a time-out
  // instead of passing as read.
  return ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// Uses the same compact writer as the server's replies are compared against, so an echoed message
// can be checked byte for byte.
std::string JsonFrame(const Json::Value& message) {
  const std::string text = WriteCompactJson(message) + '\0';
  return LengthField(static_cast<int32_t>(text.size())) + text;
}

Json::Value Echo(const std::string& text) {
  Json::Value message;
  message["type"] = "echo";
  message["text"] = text;
  return message;
}

// Two frames sent in two parts cut at every byte, each part read by the server before the next
// is sent: every frame is read whole, whether its bytes came apart or together with the next.
TEST_F(IpcFramingTest, ServerReadsFramesCutAnywhereOrSentTogether) {
  EchoServer server;
  server.Start("Velnor_Cut_CP", {.verbose = true});
  const int client = ipctest::ConnectRaw(PipePath("Velnor_Cut_CP"));
  ASSERT_GE(client, 0);
  const std::string first = JsonFrame(Echo("first"));
  const std::string second = JsonFrame(Echo(std::string(300, 's')));
  const std::string both = first + second;
  for (std::size_t cut = 1; cut < both.size(); ++cut) {
    ASSERT_TRUE(ipctest::SendAll(client, both.substr(0, cut))) << cut;
    // Without this wait the kernel could hand both parts to the server in one read, and the cut
    // would not be tested.
    ASSERT_TRUE(WaitFor([&] { return Unread(client) == 0; })) << cut;
    ASSERT_TRUE(ipctest::SendAll(client, both.substr(cut))) << cut;
    std::string answers;
    char chunk[4096];
    while (answers.size() < both.size()) {
      const ssize_t got = recv(client, chunk, sizeof(chunk), 0);
      // A closed connection or an error leaves the loop with too few bytes, so the comparison
      // fails instead of the test hanging.
      if (got <= 0) break;
      answers.append(chunk, static_cast<std::size_t>(got));
    }
    ASSERT_EQ(answers, both) << cut;
  }
  // Many frames in one write, answered in order.
  std::string many;
  for (int i = 0; i < 50; ++i) many += JsonFrame(Echo(std::to_string(i)));
  ASSERT_TRUE(ipctest::SendAll(client, many));
  std::string answers;
  char chunk[4096];
  while (answers.size() < many.size()) {
    const ssize_t got = recv(client, chunk, sizeof(chunk), 0);
    if (got <= 0) break;
    answers.append(chunk, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(answers, many);
  // The cuts run from 1 to size - 1 with two frames in each round. The frames take 35 and 330
  // bytes, 365 together, so 2 * 364 + 50 = 778 messages are expected.
  EXPECT_EQ(server.handled, static_cast<int>(2 * (both.size() - 1) + 50));
  close(client);
  server.Stop();
}

// The client end: replies cut at every byte, and replies that came together, are read whole,
// by the owning read and the read into the connection's buffer alike.
TEST_F(IpcFramingTest, ClientReadsFramesCutAnywhereOrSentTogether) {
  const int listener = ipctest::ListenRaw(PipePath("Velnor_CutC_CP"));
  ASSERT_GE(listener, 0);
  const std::string first = LengthField(3) + "abc";
  const std::string second = LengthField(200) + Pattern(200);
  const std::string both = first + second;
  IPCClient client(true);
  ASSERT_TRUE(client.Connect("Velnor_CutC_CP", false));
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::thread sender([&] {
    // Cut 0 sends nothing first and then both frames at once, which covers the replies that come
    // together. The thread and the reading loop must run through the same number of rounds.
    for (std::size_t cut = 0; cut < both.size(); ++cut) {
      ipctest::SendAll(peer, both.substr(0, cut));
      WaitFor([&] { return Unread(peer) == 0; });
      ipctest::SendAll(peer, both.substr(cut));
    }
  });
  for (std::size_t cut = 0; cut < both.size(); ++cut) {
    // Even cuts use the read that hands over a body, to be released with delete[]; odd cuts use
    // the view.
    const bool owning = cut % 2 == 0;
    std::string got[2];
    for (std::string& text : got) {
      int32_t length = 0;
      if (owning) {
        uint8_t* body = nullptr;
        ASSERT_TRUE(client.ReadMessage(&body, &length)) << cut;
        text.assign(reinterpret_cast<char*>(body), static_cast<std::size_t>(length));
        delete[] body;
      } else {
        const uint8_t* body = nullptr;
        ASSERT_TRUE(client.ReadMessageView(&body, &length)) << cut;
        // The view points into the connection's own buffer, so the bytes are copied out before the
        // next read can reuse it.
        text.assign(reinterpret_cast<const char*>(body), static_cast<std::size_t>(length));
      }
    }
    EXPECT_EQ(got[0], "abc") << cut;
    EXPECT_EQ(got[1], Pattern(200)) << cut;
  }
  sender.join();
  // With all frames taken, no byte may be left over in the client's buffer.
  EXPECT_FALSE(client.HasReadAhead());
  client.Disconnect();
  close(peer);
  close(listener);
}

// A connection that stays silent for longer than the partial-frame time-out is only idle: it
// is kept, and its next message is answered. A frame that has begun is still timed out.
TEST_F(IpcFramingTest, IdleConnectionOutlivesThePartialFrameTimeout) {
  EchoServer server;
  server.Start("Velnor_Idle_CP", {.verbose = true,
                                  .partialFrameTimeout = std::chrono::milliseconds(100)});
  const int idle = ipctest::ConnectRaw(PipePath("Velnor_Idle_CP"));
  const int partial = ipctest::ConnectRaw(PipePath("Velnor_Idle_CP"));
  ASSERT_GE(idle, 0);
  ASSERT_GE(partial, 0);
  // Six bytes are the whole length field and two bytes of the body, so the server knows a frame
  // has begun and its time-out applies.
  ASSERT_TRUE(ipctest::SendAll(partial, JsonFrame(Echo("x")).substr(0, 6)));
  // The begun frame runs out of time while the idle connection waits on.
  char byte;
  // A result of 0 means that the server closed this connection.
  EXPECT_EQ(recv(partial, &byte, 1, 0), 0);
  close(partial);
  EXPECT_TRUE(WaitFor([&] { return server.disconnected == 1; }));
  // Three times the time-out, so an idle connection that was wrongly timed would be gone by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.disconnected, 1);
  const std::string frame = JsonFrame(Echo("late"));
  ASSERT_TRUE(ipctest::SendAll(idle, frame));
  std::string answer(frame.size(), '\0');
  std::size_t done = 0;
  while (done < answer.size()) {
    const ssize_t got = recv(idle, answer.data() + done, answer.size() - done, 0);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  EXPECT_EQ(answer, frame);
  close(idle);
  server.Stop();
}

TEST_F(IpcFramingTest, ClientSendsALengthOfZeroForAnEmptyMessage) {
  const int listener = ipctest::ListenRaw(PipePath("Velnor_Raw_CP"));
  ASSERT_GE(listener, 0);
  IPCClient client(true);
  ASSERT_TRUE(client.Connect("Velnor_Raw_CP", false));
  // The pointer is not null, so only the length of 0 is being tested. Writing such a frame is
  // allowed although the server's reader refuses a length of 0.
  EXPECT_TRUE(client.WriteMessage("x", 0));
  client.Disconnect();
  const int peer = accept(listener, nullptr, nullptr);
  EXPECT_EQ(ipctest::ReceiveToEnd(peer), LengthField(0));
  close(peer);
  close(listener);
}

// Refused lengths fail the read before any body byte is taken from the connection.
TEST_F(IpcFramingTest, ReaderRefusesLengthsOutsideItsRange) {
  struct Case {
    std::string name;
    int32_t length;
    int32_t maximum;
  };
  const std::vector<Case> cases = {
      {"zero", 0, 0},
      {"minus one", -1, 0},
      {"most negative", INT32_MIN, 0},
      {"one above the maximum", EchoServer::kJsonLimit + 1, EchoServer::kJsonLimit},
      {"largest length above the maximum", INT32_MAX, EchoServer::kJsonLimit},
  };
  for (const Case& c : cases) {
    EchoServer server;
    // The first three lengths are refused with a maximum of 0 as well, so that check does not
    // depend on a limit being set.
    server.Limit(c.maximum);
    server.Start("Velnor_Frame_CP", {.verbose = true});
    SocketPair pair;
    ASSERT_TRUE(ipctest::SendAll(pair.writer(), LengthField(c.length) + "rest"));
    pair.CloseWriter();
    // The outputs start with values that are plainly wrong, so the test sees that a refused read
    // resets both. The pointer is compared but not followed.
    uint8_t* buffer = reinterpret_cast<uint8_t*>(&pair);
    int32_t length = 99;
    EXPECT_FALSE(server.ReadMessage(pair.reader(), &buffer, &length)) << c.name;
    EXPECT_EQ(buffer, nullptr) << c.name;
    EXPECT_EQ(length, 0) << c.name;
    // The four bytes after the length field must still be in the socket, which shows that the
    // reader stopped right after the length.
    EXPECT_EQ(ipctest::ReceiveToEnd(pair.reader()), "rest") << c.name;
    const std::string refusal =
        "Velnor_Frame_CP IPCServer read message refused, " + std::to_string(c.length) +
        " bytes announced";
    // The warning is expected only where a maximum is set; the other refusals leave this line out.
    EXPECT_EQ(log_.Has(refusal, kLogWarning), c.maximum > 0) << c.name;
    server.Stop();
  }
}

TEST_F(IpcFramingTest, ReaderTakesABodyOfExactlyTheMaximum) {
  EchoServer server;
  server.Limit(EchoServer::kJsonLimit);
  SocketPair pair;
  const std::string body = Pattern(static_cast<std::size_t>(EchoServer::kJsonLimit));
  // The body may be larger than the socket buffers, and sending it from this thread could then
  // block before the read begins.
  std::thread writer([&] { ipctest::SendAll(pair.writer(), LengthField(EchoServer::kJsonLimit) + body); });
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  EXPECT_TRUE(server.ReadMessage(pair.reader(), &buffer, &length));
  // Joined before the ASSERT, because leaving the function with a joinable thread would end the
  // whole process.
  writer.join();
  ASSERT_EQ(length, EchoServer::kJsonLimit);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length)), body);
  delete[] buffer;
}

TEST_F(IpcFramingTest, PeerClosingMidMessageHandsOutNothing) {
  // The stream ends at each stage of a frame: before it, inside the length field, right after it,
  // and inside the body up to one byte short. A partial body must not be handed out even then.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nothing", ""},
      {"half a length field", std::string("\x10\0", 2)},
      {"length without body", LengthField(100)},
      {"half a body", LengthField(100) + Pattern(50)},
      {"all but one byte", LengthField(100) + Pattern(99)},
  };
  EchoServer server;
  for (const auto& [name, bytes] : cases) {
    SocketPair pair;
    ASSERT_TRUE(ipctest::SendAll(pair.writer(), bytes));
    pair.CloseWriter();
    uint8_t* buffer = reinterpret_cast<uint8_t*>(&pair);
    int32_t length = 99;
    EXPECT_FALSE(server.ReadMessage(pair.reader(), &buffer, &length)) << name;
    EXPECT_EQ(buffer, nullptr) << name;
    EXPECT_EQ(length, 0) << name;
  }
}

TEST_F(IpcFramingTest, JsonBodyIsReadUpToItsFirstNul) {
  struct Case {
    std::string name;
    std::string body;
    bool parses;
    std::string compact;  // the value written back compactly
  };
  // Bodies with a NUL inside are built with an explicit size, as the plain constructor would stop
  // at the first NUL: "{}", the NUL and "garbage" make 10 bytes. The 100000 open brackets must end
  // as a parse failure and not exhaust the stack.
  const std::vector<Case> cases = {
      {"no NUL at all", "{\"a\":1}", true, "{\"a\":1}"},
      {"NUL then garbage", std::string("{}\0garbage", 10), true, "{}"},
      {"array", std::string("[1,2]\0", 6), true, "[1,2]"},
      {"plain string", std::string("\"text\"\0", 7), true, "\"text\""},
      {"cut short", std::string("{\"a\":\0", 6), false, ""},
      {"empty text", std::string("\0", 1), false, ""},
      {"garbage before NUL", std::string("garbage\0{}", 10), false, ""},
      {"nesting beyond any stack", std::string(100000, '['), false, ""},
  };
  EchoServer server;
  for (const Case& c : cases) {
    SocketPair pair;
    ASSERT_TRUE(ipctest::SendAll(pair.writer(), LengthField(static_cast<int32_t>(c.body.size())) + c.body));
    Json::Value value;
    EXPECT_EQ(server.ReadJsonMessage(pair.reader(), &value), c.parses) << c.name;
    if (c.parses) {
      EXPECT_EQ(WriteCompactJson(value), c.compact) << c.name;
    }
  }
}

TEST_F(IpcFramingTest, CompactTextHasNoWhitespace) {
  Json::Value value;
  value["type"] = "update_config_file";
  value["data"]["misc"]["launch_as_service"] = true;
  value["list"].append(1);
  value["list"].append("two");
  // Members come out sorted by name, so "type" is last although it was set first. Tests that
  // compare frames byte for byte rely on this fixed order.
  EXPECT_EQ(WriteCompactJson(value),
            "{\"data\":{\"misc\":{\"launch_as_service\":true}},\"list\":[1,\"two\"],"
            "\"type\":\"update_config_file\"}");
}

// A length that cannot be allocated fails the read like any other; the process goes on.
VELNOR_CHILD(read_unallocatable) {
  // With 256 MiB of address space, a body of 2147483647 bytes cannot be allocated. The limit
  // applies to the whole process, which is why this runs in a child and not among the other tests.
  const rlimit limit{256u << 20, 256u << 20};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  LogCapture log;
  EchoServer server;
  server.Start("Velnor_Huge_CP", {.verbose = true});
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 3;
  if (!ipctest::SendAll(fds[0], LengthField(INT32_MAX) + "rest")) return 4;
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  // Each failure has its own exit code: 5 if the read claims success, 6 if an output is left set,
  // 7 if the log line is missing.
  if (server.ReadMessage(fds[1], &buffer, &length)) return 5;
  if (buffer || length) return 6;
  server.Stop();
  const bool logged = log.Has(
      "Velnor_Huge_CP IPCServer read message refused, 2147483647 bytes cannot be allocated");
  return logged ? 0 : 7;
}

TEST_F(IpcFramingTest, UnallocatableLengthFailsTheRead) {
  testsupport::ChildProcess child;
  ASSERT_TRUE(child.StartChild("read_unallocatable"));
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);
}

TEST_F(IpcFramingTest, LargeMessagesRoundTripThroughBothEnds) {
  EchoServer server;
  server.Start("Velnor_Echo_CP", {.verbose = true});
  Json::Value message;
  message["type"] = "echo";
  // The 17 extra bytes keep the payload off a multiple of the piece size. The echo sends it back,
  // so client and server each write and read a large frame.
  message["payload"] = std::string(3 * kPipeWritePiece + 17, 'p');
  Json::Value reply;
  ASSERT_EQ(SendPipeRequest("Velnor_Echo_CP", message, &reply), PipeRequestStatus::kOk);
  EXPECT_EQ(reply, message);
  server.Stop();
}

}  // namespace
