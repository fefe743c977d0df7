// The client end: connecting with and without retry, one-shot requests, failure texts.

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "ipc-test-helpers.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/wait-for.h"

namespace {

using Clock = std::chrono::steady_clock;
using ipctest::EchoServer;
using testsupport::LogCapture;

// gtest builds a new fixture object for every TEST_F, so each test starts with its own log_.
class IpcClientTest : public ::testing::Test {
 protected:
  LogCapture log_;
};

// The text holds a character outside ASCII, so comparing an echoed reply with the request also
// checks that such text survives both ways.
Json::Value Request(const std::string& type) {
  Json::Value message;
  message["type"] = type;
  message["text"] = "héllo";
  return message;
}

// A server that appears a second after its process starts, and serves until told to quit.
VELNOR_CHILD(late_server) {
  // The parent's first attempts must find no pipe at all, so the wait comes before the server is
  // created.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EchoServer server;
  server.Start(args.at(0), {.verbose = true});
  if (!server.IsRunning()) return 2;
  // The limit ends the child even when the parent stops at a failed ASSERT and sends no quit. The
  // exit code tells the causes apart: 2 for a server that did not start, 3 for a quit that did not
  // come.
  const bool quit = testsupport::WaitFor([&] { return server.quit.load(); }, std::chrono::seconds(60));
  server.Stop();
  return quit ? 0 : 3;
}

TEST_F(IpcClientTest, RetryReachesAPipeCreatedOneSecondLater) {
  testsupport::ChildProcess child;
  ASSERT_TRUE(child.StartChild("late_server", {"Velnor_Late_CP"}));
  Json::Value reply;
  // No options are passed and the pipe does not exist yet, so this passes only if retrying is the
  // default of SendPipeRequest.
  ASSERT_EQ(SendPipeRequest("Velnor_Late_CP", Request("echo"), &reply), PipeRequestStatus::kOk);
  EXPECT_EQ(reply, Request("echo"));
  EXPECT_EQ(SendPipeRequest("Velnor_Late_CP", Request("quit"), nullptr), PipeRequestStatus::kOk);
  // The quit request sets the flag the child waits for, so an exit code of 0 shows that the
  // request without a reply was also handled.
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);
}

TEST_F(IpcClientTest, RetryGivesUpAfterAboutFiveSeconds) {
  IPCClient client(true);
  const auto start = Clock::now();
  EXPECT_FALSE(client.Connect("Velnor_Absent_CP", true));
  const auto elapsed = Clock::now() - start;
  // The lower bound leaves half a second of slack below the nominal five seconds; the upper one is
  // wide so that a loaded machine does not fail the test.
  EXPECT_GE(elapsed, std::chrono::milliseconds(4500));
  EXPECT_LT(elapsed, std::chrono::seconds(15));
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(IpcClientTest, WithoutRetryAnAbsentPipeFailsAtOnce) {
  IPCClient client(true);
  const auto start = Clock::now();
  EXPECT_FALSE(client.Connect("Velnor_Absent_CP", false));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  // With no socket file there is nothing to wait for; the busy wait belongs to a file that exists
  // but refuses connections.
  EXPECT_FALSE(log_.HasContaining("pipe is busy"));
}

// A socket file nobody listens on counts as a busy pipe: one short wait, then give up.
TEST_F(IpcClientTest, BusyPipeIsWaitedForOnceWithoutRetry) {
  const std::string path = PipePath("Velnor_Stale_CP");
  // The socket is bound but listen is not called, so its file exists while each connect to it is
  // refused.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = ipctest::Address(path);
  ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // Both rounds must fail alike; only the log differs. A count of exactly 1 shows that the client
  // waited a single time before giving up.
  for (bool verbose : {true, false}) {
    log_.Clear();
    IPCClient client(verbose);
    EXPECT_FALSE(client.Connect("Velnor_Stale_CP", false));
    EXPECT_EQ(log_.Count("Velnor_Stale_CP IPCClient waiting, pipe is busy", kLogVerbose),
              verbose ? 1 : 0);
    EXPECT_EQ(
        log_.Count("Velnor_Stale_CP IPCClient waiting is over, retrying to connect", kLogVerbose),
        verbose ? 1 : 0);
  }
  close(stale);
}

// The attempt that must not stall its thread: a refusing pipe fails without the busy wait, a
// served one is connected as with Connect.
TEST_F(IpcClientTest, ConnectNowNeverWaitsForABusyPipe) {
  const std::string path = PipePath("Velnor_Stale_CP");
  // Closing a Unix socket leaves its file behind, and bind fails on a path that exists, so a file
  // left under this name has to go first.
  unlink(path.c_str());
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = ipctest::Address(path);
  ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  IPCClient client(true);
  EXPECT_FALSE(client.ConnectNow("Velnor_Stale_CP"));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(log_.Count("Velnor_Stale_CP IPCClient connect failed, pipe is busy", kLogVerbose), 1);
  // The failure line differs from the one Connect writes before it waits, so the log tells which
  // path was taken.
  EXPECT_FALSE(log_.HasContaining("IPCClient waiting"));
  close(stale);
  unlink(path.c_str());
  EXPECT_FALSE(client.ConnectNow("Velnor_Absent_CP"));
  EchoServer server;
  server.Start("Velnor_Now_CP", {.verbose = true});
  ASSERT_TRUE(server.IsRunning());
  // The same client object has failed twice by now; a failed attempt must not keep it from
  // connecting later.
  ASSERT_TRUE(client.ConnectNow("Velnor_Now_CP"));
  ASSERT_TRUE(client.WriteJsonMessage(Request("echo")));
  Json::Value reply;
  ASSERT_TRUE(client.ReadJsonMessage(&reply));
  EXPECT_EQ(reply, Request("echo"));
  client.Disconnect();
  server.Stop();
}

TEST_F(IpcClientTest, OperationsWithoutAConnectionFailWithTheirTexts) {
  // One operation together with the text it must log when there is no connection. The lambdas
  // capture the locals above by reference, so those have to outlive the list.
  struct Case {
    std::function<bool(IPCClient&)> call;
    std::string text;
  };
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  Json::Value value;
  const std::vector<Case> cases = {
      {[&](IPCClient& c) { return c.ReadMessage(&buffer, &length); },
       " IPCClient read message failed, invalid handle value"},
      {[&](IPCClient& c) { return c.ReadJsonMessage(&value); },
       " IPCClient read json message failed, invalid handle value"},
      {[&](IPCClient& c) { return c.WriteMessage("x", 1); },
       " IPCClient write message failed, invalid handle value"},
      {[&](IPCClient& c) { return c.WriteJsonMessage(value); },
       " IPCClient write json message failed, invalid handle value"},
  };
  for (const Case& c : cases) {
    log_.Clear();
    IPCClient client(true);
    EXPECT_FALSE(c.call(client)) << c.text;
    // With no pipe name known yet, the words "not connected" stand at the start of the line where
    // the name would be.
    EXPECT_TRUE(log_.Has("not connected" + c.text, kLogError)) << c.text;
    // A client that is not verbose fails in the same way but writes none of these lines.
    IPCClient quiet(false);
    log_.Clear();
    EXPECT_FALSE(c.call(quiet)) << c.text;
    EXPECT_FALSE(log_.HasContaining("IPCClient")) << c.text;
  }
}

TEST_F(IpcClientTest, MissingArgumentsFailWithTheirTexts) {
  const int listener = ipctest::ListenRaw(PipePath("Velnor_Raw_CP"));
  IPCClient client(true);
  // Connecting succeeds although nobody calls accept, because the kernel queues the connection on
  // the listening socket.
  ASSERT_TRUE(client.Connect("Velnor_Raw_CP", false));
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  // The peer sends nothing, so these reads can fail promptly only when the arguments are checked
  // before the socket is touched.
  EXPECT_FALSE(client.ReadMessage(nullptr, &length));
  EXPECT_FALSE(client.ReadMessage(&buffer, nullptr));
  EXPECT_FALSE(client.ReadJsonMessage(nullptr));
  EXPECT_FALSE(client.WriteMessage(nullptr, 4));
  EXPECT_TRUE(log_.Has("Velnor_Raw_CP IPCClient read message failed, message is null"));
  EXPECT_TRUE(log_.Has("Velnor_Raw_CP IPCClient read message failed, message size is null"));
  EXPECT_TRUE(log_.Has("Velnor_Raw_CP IPCClient read json message failed, message is null"));
  EXPECT_TRUE(log_.Has("Velnor_Raw_CP IPCClient write message failed, message is null"));
  // A wrong argument is the caller's mistake and says nothing about the connection, which has to
  // stay open.
  EXPECT_TRUE(client.IsConnected());
  close(listener);
}

// A parse error is not logged and leaves the connection usable; a failed read is logged.
TEST_F(IpcClientTest, ParseErrorKeepsTheConnection) {
  const int listener = ipctest::ListenRaw(PipePath("Velnor_Raw_CP"));
  IPCClient client(true);
  ASSERT_TRUE(client.Connect("Velnor_Raw_CP", false));
  const int peer = accept(listener, nullptr, nullptr);
  const std::string good = std::string("{\"type\":\"ok\"}") + '\0';
  // Both frames are sent before the first read. The second can be read properly only if the five
  // bytes of the bad body were taken in full, leaving the stream at a frame boundary.
  ASSERT_TRUE(ipctest::SendAll(peer, ipctest::LengthField(5) + "nope!" +
                                         ipctest::LengthField(static_cast<int32_t>(good.size())) + good));
  Json::Value value;
  EXPECT_FALSE(client.ReadJsonMessage(&value));
  EXPECT_FALSE(log_.HasContaining("IPCClient read json message: failed."));
  EXPECT_TRUE(client.IsConnected());
  ASSERT_TRUE(client.ReadJsonMessage(&value));
  EXPECT_EQ(value["type"].asString(), "ok");
  // From here the read meets the end of the stream instead of bad JSON, and that kind of failure
  // is logged.
  close(peer);
  EXPECT_FALSE(client.ReadJsonMessage(&value));
  EXPECT_TRUE(log_.Has("Velnor_Raw_CP IPCClient read json message: failed.", kLogError));
  close(listener);
}

TEST_F(IpcClientTest, RequestWithReplyFailsWhenTheServerClosesWithoutAnswer) {
  EchoServer server;
  server.Start("Velnor_Echo_CP", {.verbose = true});
  Json::Value reply;
  // The server takes the request and closes, so the write succeeds and the missing answer alone
  // decides the status.
  EXPECT_EQ(SendPipeRequest("Velnor_Echo_CP", Request("close"), &reply),
            PipeRequestStatus::kNoReply);
  EXPECT_TRUE(log_.Has("Velnor_Echo_CP IPCClient write ln message or read json message: failed.",
                       kLogError));
  server.Stop();
}

// A peer that accepts and then never answers must not hold the reader forever.
TEST_F(IpcClientTest, ReadGivesUpAfterItsTimeout) {
  const int listener = ipctest::ListenRaw(PipePath("Velnor_Raw_CP"));
  IPCClient client(true);
  ASSERT_TRUE(client.Connect("Velnor_Raw_CP", false));
  const int peer = accept(listener, nullptr, nullptr);
  // The peer keeps its end open until after the read, so the failure can come only from this limit
  // and not from a closed connection.
  ASSERT_TRUE(client.SetReadTimeout(std::chrono::milliseconds(200)));
  Json::Value value;
  EXPECT_FALSE(client.ReadJsonMessage(&value));
  EXPECT_TRUE(log_.Has("Velnor_Raw_CP IPCClient read json message: failed.", kLogError));
  close(peer);
  close(listener);
}

// Without a reply the request is done once the bytes are written, read or not.
TEST_F(IpcClientTest, RequestWithoutReplySucceedsOnceWritten) {
  const int listener = ipctest::ListenRaw(PipePath("Velnor_Raw_CP"));
  // Nobody accepts here; the small request fits the socket buffer of the queued connection, and
  // that is enough for kOk.
  EXPECT_EQ(SendPipeRequest("Velnor_Raw_CP", Request("notice"), nullptr), PipeRequestStatus::kOk);
  close(listener);
}

TEST_F(IpcClientTest, RequestToAnAbsentPipeFailsWithItsText) {
  for (bool verbose : {true, false}) {
    log_.Clear();
    EXPECT_EQ(SendPipeRequest("Velnor_Absent_CP", Request("echo"), nullptr,
                              {.verbose = verbose, .retry = false}),
              PipeRequestStatus::kUnreachable);
    // The status is the same in both rounds, while the line must appear exactly when verbose is
    // set.
    EXPECT_EQ(log_.Has("Velnor_Absent_CP IPCClient send message: failed.", kLogError), verbose);
  }
}

// Each way a request can end, produced by a real peer on a real socket. The peer accepts one
// connection, reads the request or not, writes `answer` as raw bytes, and closes.
struct StatusCase {
  const char* name;
  bool serve;                // false: nobody listens
  bool readsRequest;         // the peer reads the whole request before anything else
  std::string answer;        // bytes written after that; empty: none
  std::size_t requestBytes;  // size of the request's text member
  PipeRequestStatus expected;
  std::vector<std::string> errorLines;  // after the pipe name
  const char* word;                     // the verbose line's status word; nullptr: no line
  const char* reply;                    // JSON text left in the reply; nullptr: null
};

// The announced length counts the closing NUL: {"status":"ok"} has 15 characters and is sent with
// length 16.
std::string JsonFrame(const std::string& text) {
  return ipctest::LengthField(static_cast<int32_t>(text.size() + 1)) + text + '\0';
}

TEST_F(IpcClientTest, EveryRequestStatusComesFromARealPeer) {
  const std::string kWriteLn = " IPCClient write ln message or read json message: failed.";
  // Far more than a socket buffers: the write cannot finish once the peer has gone.
  constexpr std::size_t kUnbufferable = 8u << 20;
  // The cases separate two kinds of bad ending. If no whole frame arrives, as when 40 bytes are
  // announced and 7 follow, the status is kNoReply. If a whole frame arrives that is not a JSON
  // object, it is kBadReply; the array does parse, so it is left in the reply and no error line is
  // written.
  const std::vector<StatusCase> cases = {
      {"nobody listens",
       false,
       false,
       "",
       8,
       PipeRequestStatus::kUnreachable,
       {" IPCClient send message: failed."},
       "unreachable",
       nullptr},
      {"closed before reading",
       true,
       false,
       "",
       kUnbufferable,
       PipeRequestStatus::kWriteFailed,
       {kWriteLn},
       "write failed",
       nullptr},
      {"closed after reading",
       true,
       true,
       "",
       8,
       PipeRequestStatus::kNoReply,
       {" IPCClient read json message: failed.", kWriteLn},
       "no reply",
       nullptr},
      {"answer cut short",
       true,
       true,
       ipctest::LengthField(40) + "{\"type\"",
       8,
       PipeRequestStatus::kNoReply,
       {" IPCClient read json message: failed.", kWriteLn},
       "no reply",
       nullptr},
      {"garbage answer",
       true,
       true,
       ipctest::LengthField(5) + "nope!",
       8,
       PipeRequestStatus::kBadReply,
       {kWriteLn},
       "bad reply",
       nullptr},
      {"answer not an object",
       true,
       true,
       JsonFrame("[1,2]"),
       8,
       PipeRequestStatus::kBadReply,
       {},
       "bad reply",
       "[1,2]"},
      {"proper answer",
       true,
       true,
       JsonFrame(R"({"status":"ok"})"),
       8,
       PipeRequestStatus::kOk,
       {},
       nullptr,
       R"({"status":"ok"})"},
  };
  const std::string pipe = "Velnor_Status_CP";
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    // The listener must exist before the request is sent, since that request does not retry. The
    // thread may still reach accept later, as the connection waits in the queue.
    const int listener = c.serve ? ipctest::ListenRaw(PipePath(pipe)) : -1;
    ASSERT_EQ(listener >= 0, c.serve);
    std::thread peer;
    if (c.serve) {
      // The thread uses the loop's locals by reference, so it has to be joined before the listener
      // is closed and the round ends.
      peer = std::thread([&] {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        if (c.readsRequest) {
          uint8_t* body = nullptr;
          int32_t length = 0;
          // Taking the whole request before closing gives the client a plain end of stream; on
          // Linux, closing a Unix socket with unread bytes makes the other side see a connection
          // reset. On kOk the body belongs to the caller.
          if (ReadPipeFrame(fd, 0, &body, &length) == PipeReadResult::kOk) delete[] body;
        }
        if (!c.answer.empty()) ipctest::SendAll(fd, c.answer);
        close(fd);
      });
    }
    Json::Value request = Request("echo");
    request["text"] = std::string(c.requestBytes, 'x');
    Json::Value reply;
    EXPECT_EQ(SendPipeRequest(pipe, request, &reply, {.retry = false}), c.expected);
    if (peer.joinable()) peer.join();
    if (listener >= 0) {
      close(listener);
      unlink(PipePath(pipe).c_str());
    }

    std::vector<std::string> expectedLines;
    for (const std::string& line : c.errorLines) expectedLines.push_back(pipe + line);
    // The whole list is compared, so an additional error line or a different order fails as well.
    EXPECT_EQ(log_.At(kLogError), expectedLines);
    if (c.word) {
      EXPECT_TRUE(log_.Has(pipe + " IPCClient request: " + c.word, kLogVerbose));
    } else {
      EXPECT_FALSE(log_.HasContaining(" IPCClient request: "));
    }
    // A default Json::Value is null, which is what the reply must be whenever the case names no
    // reply text.
    Json::Value expectedReply;
    if (c.reply) {
      ASSERT_TRUE(ParseJsonBody(reinterpret_cast<const uint8_t*>(c.reply), std::strlen(c.reply),
                                &expectedReply));
    }
    EXPECT_EQ(reply, expectedReply);
  }
}

TEST_F(IpcClientTest, ConnectingAgainClosesTheConnectionHeld) {
  EchoServer server;
  server.Start("Velnor_Echo_CP", {.unlocked = true, .verbose = true});
  IPCClient client(true);
  ASSERT_TRUE(client.Connect("Velnor_Echo_CP", false));
  ASSERT_TRUE(client.Connect("Velnor_Echo_CP", false));
  // The server notices the closed connection in its own time, so the count is waited for rather
  // than read once.
  EXPECT_TRUE(testsupport::WaitFor([&] { return server.disconnected == 1; }));
  Json::Value reply;
  // Shows that the connection closed was the earlier one and that the new one is in use.
  ASSERT_TRUE(client.WriteJsonMessage(Request("echo")));
  ASSERT_TRUE(client.ReadJsonMessage(&reply));
  EXPECT_EQ(reply, Request("echo"));
  client.Disconnect();
  EXPECT_TRUE(testsupport::WaitFor([&] { return server.disconnected == 2; }));
  server.Stop();
}

TEST_F(IpcClientTest, NamesThatLeaveTheRuntimeFolderAreNeverConnected) {
  IPCClient client(true);
  // The leading "../" would turn the pipe name into a path one folder up. The connection must be
  // refused because of the name, even with retrying allowed.
  EXPECT_FALSE(client.Connect(std::string("../") + kServicePipe, true));
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace
