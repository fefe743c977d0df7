// The server end: life cycle, connections, peer checks and concurrency, with real processes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "ipc-test-helpers.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::EntryExists;

using ipctest::EchoServer;
using ipctest::LengthField;
using ipctest::ThreadsNamed;
using testsupport::LogCapture;
using testsupport::WaitFor;

class IpcServerTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a capture holds the lines of one test. Tests
  // that loop over cases call Clear in between, so that a line from an earlier case cannot satisfy
  // a later check.
  LogCapture log_;
};

// An empty text leaves the "text" key out altogether, so Message("echo") has "type" as its sole
// member. The tests compare whole Json values with the reply, so an echo that added an empty
// "text" would count as different.
Json::Value Message(const std::string& type, const std::string& text = "") {
  Json::Value message;
  message["type"] = type;
  if (!text.empty()) message["text"] = text;
  return message;
}

// The length field counts the terminating zero as well as the text: a compact text of 15 bytes
// gives a field of 16 followed by 16 bytes.
std::string Frame(const Json::Value& message) {
  const std::string text = WriteCompactJson(message) + '\0';
  return LengthField(static_cast<int32_t>(text.size())) + text;
}

// The values are fixed because raw_echo_probe returns them as its exit code, and the peer test
// compares that code with these names.
enum EchoOutcome { kRefused = 0, kAnswered = 1, kNotConnected = 2 };

// Sends one echo request on a plain socket and tells whether an answer came before the close.
EchoOutcome RawEcho(const std::string& path) {
  const int fd = ipctest::ConnectRaw(path);
  if (fd < 0) return kNotConnected;
  // The result of the send is ignored, since a server that refuses the peer may close the socket
  // before the request is written. Only the bytes that come back decide the outcome.
  ipctest::SendAll(fd, Frame(Message("echo")));
  // Ending the sending side tells the server that no second request follows, so it can close the
  // connection after the answer and the read to the end below can finish.
  shutdown(fd, SHUT_WR);
  const bool answered = !ipctest::ReceiveToEnd(fd).empty();
  close(fd);
  return answered ? kAnswered : kRefused;
}

TEST_F(IpcServerTest, StopWithoutStartOrTwiceDoesNothing) {
  EchoServer server;
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  server.Start("Velnor_Twice_CP", {.verbose = true});
  server.Stop();
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  // The thread count is polled rather than read once, here and after the other stops.
  EXPECT_TRUE(WaitFor([] { return ThreadsNamed("Velnor_Twice_CP") == 0; }));
}

TEST_F(IpcServerTest, StartTwiceRunsOneListenerAndCanStartAgainAfterStop) {
  EchoServer server;
  server.Start("Velnor_Twice_CP", {.verbose = true});
  // The second Start on a running server must change nothing: the thread count below stays at 1.
  server.Start("Velnor_Twice_CP", {.verbose = true});
  EXPECT_TRUE(server.IsRunning());
  EXPECT_EQ(ThreadsNamed("Velnor_Twice_CP"), 1);
  const int idle = ipctest::ConnectRaw(PipePath("Velnor_Twice_CP"));
  ASSERT_GE(idle, 0);
  // A client that sends nothing still gets a thread of its own, so the count is the listener plus
  // one connection, 2.
  EXPECT_TRUE(WaitFor([] { return ThreadsNamed("Velnor_Twice_CP") == 2; }));
  server.Stop();
  EXPECT_TRUE(WaitFor([] { return ThreadsNamed("Velnor_Twice_CP") == 0; }));
  EXPECT_FALSE(EntryExists(PipePath("Velnor_Twice_CP")));
  close(idle);

  server.Start("Velnor_Twice_CP", {.verbose = true});
  Json::Value reply;
  // With retry off the request gets a single chance, so the server has to be reachable as soon as
  // Start has returned.
  EXPECT_EQ(SendPipeRequest("Velnor_Twice_CP", Message("echo"), &reply, {.retry = false}),
            PipeRequestStatus::kOk);
  EXPECT_EQ(reply, Message("echo"));
  server.Stop();
}

TEST_F(IpcServerTest, ThreadsAreNamedAfterThePipeCutToFifteenBytes) {
  EchoServer server;
  server.Start(kApplicationPipe, {.verbose = true});
  // Linux keeps at most 16 bytes of a thread name, the terminating zero included.
  // "Velnor_Applicat" is the 15 that remain.
  EXPECT_EQ(ThreadsNamed("Velnor_Applicat"), 1);
  server.Stop();
  EXPECT_TRUE(WaitFor([] { return ThreadsNamed("Velnor_Applicat") == 0; }));
}

// Idle clients, a client stopped mid-message and a handler blocked on a client that does not
// read its answer: Stop ends them all and joins every thread.
TEST_F(IpcServerTest, StopEndsIdleAndBusyConnections) {
  for (bool unlocked : {false, true}) {
    EchoServer server;
    server.Start("Velnor_Busy_CP", {.unlocked = unlocked, .verbose = true});
    const std::string path = PipePath("Velnor_Busy_CP");
    const int idle = ipctest::ConnectRaw(path);
    const int midMessage = ipctest::ConnectRaw(path);
    const int notReading = ipctest::ConnectRaw(path);
    ASSERT_GE(idle, 0);
    ASSERT_GE(midMessage, 0);
    ASSERT_GE(notReading, 0);
    // The frame announces 1000 bytes and delivers 8, so the server is left waiting for the other
    // 992.
    ASSERT_TRUE(ipctest::SendAll(midMessage, LengthField(1000) + "{\"type\":"));
    // More than the socket buffers hold: the sender waits until the server reads it.
    std::thread sender([&] { ipctest::SendAll(notReading, Frame(Message("echo", std::string(8 << 20, 'x')))); });
    // One listener and three connections make 4 threads. Waiting for them makes sure that Stop
    // meets all three clients as live connections and not as ones still queued for accept.
    ASSERT_TRUE(WaitFor([] { return ThreadsNamed("Velnor_Busy_CP") == 4; })) << unlocked;
    if (unlocked) {
      ASSERT_TRUE(WaitFor([&] { return server.handled == 1; }));
    }
    server.Stop();
    EXPECT_TRUE(WaitFor([] { return ThreadsNamed("Velnor_Busy_CP") == 0; })) << unlocked;
    // Checked without waiting: by the time Stop returns, each of the three connections must
    // already have been counted as ended.
    EXPECT_EQ(server.disconnected, 3) << unlocked;
    // The sender can be blocked until the server closes its connection, so it is joined after
    // Stop. It must also be joined before notReading is closed, because it uses that descriptor.
    sender.join();
    // Each client sees its connection closed (reset when the server left bytes unread).
    for (int fd : {idle, midMessage}) {
      char byte;
      EXPECT_LE(recv(fd, &byte, 1, 0), 0) << unlocked;
      close(fd);
    }
    close(notReading);
  }
}

// Answers each message only once Stop has begun, as a handler that was still working when
// its owner stopped the server.
class LateAnswerServer : public IPCServer {
 public:
  // Stop has to run here and not just in the base destructor: by then the override and `read`
  // would be gone while a connection thread could still be using them.
  ~LateAnswerServer() override { Stop(); }
  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    ++read;
    // This relies on IsRunning turning false at the beginning of Stop, before it waits for the
    // connection threads. If it changed only after the joins, Stop and this handler would wait for
    // each other until WaitFor gave up.
    if (!WaitFor([this] { return !IsRunning(); })) return false;
    return WriteJsonMessage(client, message);
  }
  // Counted on the connection's thread and polled by the test's thread, hence atomic.
  std::atomic<int> read{0};
};

// Stop lets a handler that has read its message write the answer; the client then sees its
// connection closed.
TEST_F(IpcServerTest, StopLetsAHandlerFinishWritingItsReply) {
  for (bool unlocked : {false, true}) {
    LateAnswerServer server;
    server.Start("Velnor_Late_CP", {.unlocked = unlocked, .verbose = true});
    const int client = ipctest::ConnectRaw(PipePath("Velnor_Late_CP"));
    ASSERT_GE(client, 0);
    ASSERT_TRUE(ipctest::SendAll(client, Frame(Message("echo", "late"))));
    // Stop may begin only once the message has been read; otherwise the test could stop a
    // connection that had no answer to finish.
    ASSERT_TRUE(WaitFor([&] { return server.read == 1; })) << unlocked;
    server.Stop();
    // The comparison is byte for byte, so the server's own framing must match Frame: length field,
    // compact text and the closing zero, with nothing after it.
    EXPECT_EQ(ipctest::ReceiveToEnd(client), Frame(Message("echo", "late"))) << unlocked;
    close(client);
  }
}

// The whole frame is read before the handler's lock is taken: many silent connections and one
// that stopped halfway through a frame hold back no other client, the half-sent one is closed
// after the partial-frame deadline, and the silent ones end only their own connections.
TEST_F(IpcServerTest, SilentAndHalfSentClientsHoldNobodyBack) {
  constexpr int kSilent = 200;
  for (bool unlocked : {false, true}) {
    EchoServer server;
    // The short deadline of 500 ms applies to a frame that has begun. The silent clients have sent
    // no byte and must outlive it.
    server.Start("Velnor_Wait_CP", {.unlocked = unlocked,
                                    .verbose = true,
                                    .partialFrameTimeout = std::chrono::milliseconds(500)});
    std::vector<int> silent;
    for (int i = 0; i < kSilent; ++i) {
      silent.push_back(ipctest::ConnectRaw(PipePath("Velnor_Wait_CP")));
      ASSERT_GE(silent.back(), 0) << unlocked;
    }
    const int halfSent = ipctest::ConnectRaw(PipePath("Velnor_Wait_CP"));
    // Only the first two bytes of the length field are sent, so the deadline must already run
    // while the length itself is incomplete.
    ASSERT_TRUE(ipctest::SendAll(halfSent, LengthField(64).substr(0, 2))) << unlocked;
    // The 201st client is served while all of them wait.
    Json::Value reply;
    EXPECT_EQ(SendPipeRequest("Velnor_Wait_CP", Message("echo", "second"), &reply),
              PipeRequestStatus::kOk)
        << unlocked;
    EXPECT_EQ(reply, Message("echo", "second")) << unlocked;
    // The half-sent frame runs out of time: the server closes that connection.
    timeval wait{20, 0};
    setsockopt(halfSent, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char byte;
    EXPECT_EQ(recv(halfSent, &byte, 1, 0), 0) << unlocked << ": closed by the server";
    close(halfSent);
    // The two ended connections are the answered request and the half-sent frame. Had the deadline
    // hit silent clients too, the count would run past 2.
    EXPECT_TRUE(WaitFor([&] { return server.disconnected == 2; })) << unlocked;
    for (int fd : silent) close(fd);
    // Closing the 200 silent clients brings the count to 202, one for each connection made so far
    // in this round.
    EXPECT_TRUE(WaitFor([&] { return server.disconnected == 2 + kSilent; })) << unlocked;
    EXPECT_EQ(SendPipeRequest("Velnor_Wait_CP", Message("echo"), &reply), PipeRequestStatus::kOk);
    EXPECT_TRUE(server.IsRunning());
    server.Stop();
  }
}

TEST_F(IpcServerTest, OversizedMessageEndsItsConnectionOnly) {
  EchoServer server;
  server.Limit(EchoServer::kJsonLimit);
  server.Start("Velnor_Limit_CP", {.verbose = true});
  const int greedy = ipctest::ConnectRaw(PipePath("Velnor_Limit_CP"));
  // Only the length field is sent, one byte above the limit, and no body follows. The server must
  // therefore refuse on the announced size alone, without waiting for the content.
  ASSERT_TRUE(ipctest::SendAll(greedy, LengthField(EchoServer::kJsonLimit + 1)));
  EXPECT_EQ(ipctest::ReceiveToEnd(greedy), "");
  close(greedy);
  // The line can be looked up at once because the connection has already been seen to close, so
  // the warning has to be logged before the server closes it.
  EXPECT_TRUE(log_.Has("Velnor_Limit_CP IPCServer read message refused, 16777217 bytes announced",
                       kLogWarning));
  Json::Value reply;
  EXPECT_EQ(SendPipeRequest("Velnor_Limit_CP", Message("echo"), &reply), PipeRequestStatus::kOk);
  server.Stop();
}

// Serves `name` at the given level until a "quit" message arrives; log lines go to stdout.
VELNOR_CHILD(serve_until_quit) {
  SetLogSink([](int, const std::string& text) {
    std::printf("%s\n", text.c_str());
    // Output to a file is buffered in full, and some tests end this child with SIGKILL, which
    // would lose lines that were not flushed.
    std::fflush(stdout);
  });
  EchoServer server;
  server.Start(args.at(0), {.systemLevel = args.at(1) == "system",
                            .verbose = true,
                            .singleServer = args.size() > 2 && args.at(2) == "single"});
  if (!server.IsRunning()) return 2;
  const bool quit = WaitFor([&] { return server.quit.load(); }, std::chrono::seconds(60));
  server.Stop();
  return quit ? 0 : 3;
}

// The probe runs as a process of its own so that it can connect under another user id while the
// test stays root.
VELNOR_CHILD(raw_echo_probe) { return RawEcho(args.at(0)); }

// A pipe admits its own user and root at user level, root only at system level.
TEST_F(IpcServerTest, PeersAreCheckedPerConnection) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const uid_t nobody = testsupport::NobodyUid();
  struct Case {
    bool serverIsNobody;
    std::string level;
    bool nobodyAdmitted;
  };
  // The other user is admitted in one case only, its own server at user level. At system level
  // even a server run by that user refuses it.
  const std::vector<Case> cases = {
      {false, "user", false},
      {false, "system", false},
      {true, "user", true},
      {true, "system", false},
  };
  const std::string root = testsupport::Dirs().root;
  // Mode 0711 lets other users pass through the folder to a path they know without letting them
  // list it.
  ASSERT_EQ(chmod(root.c_str(), 0711), 0);
  int index = 0;
  for (const Case& c : cases) {
    const std::string label = (c.serverIsNobody ? "nobody " : "root ") + c.level;
    // Each server gets a runtime folder of its own user, which the other user may traverse.
    const std::string run = root + "/run-" + std::to_string(index);
    // The index is raised here, after both names are built, so run-0 goes with server-0.log.
    const std::string out = root + "/server-" + std::to_string(index++) + ".log";
    ASSERT_EQ(mkdir(run.c_str(), 0711), 0);
    if (c.serverIsNobody) {
      ASSERT_EQ(chown(run.c_str(), nobody, nobody), 0);
    }
    const std::string path = run + "/Velnor_Peer_CP";

    testsupport::SpawnOptions serverOptions;
    serverOptions.env["VELNOR_RUNTIME_DIR"] = run;
    serverOptions.stdoutPath = out;
    if (c.serverIsNobody) serverOptions.uid = nobody;
    testsupport::ChildProcess server;
    ASSERT_TRUE(server.StartChild("serve_until_quit", {"Velnor_Peer_CP", c.level}, serverOptions));
    // Once root is answered the server has set its socket's mode; open that mode to anyone, so
    // that the server's own check is what refuses.
    ASSERT_TRUE(WaitFor([&] { return RawEcho(path) == kAnswered; })) << label;
    // Connecting to a Unix socket needs write permission on its file, so without this the other
    // user would be turned away by the file system.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // The server made its runtime folder private again; let the other user traverse it.
    ASSERT_EQ(chmod(run.c_str(), 0711), 0);

    testsupport::SpawnOptions probeOptions;
    probeOptions.uid = nobody;
    testsupport::ChildProcess probe;
    ASSERT_TRUE(probe.StartChild("raw_echo_probe", {path}, probeOptions));
    // A refused probe must report kRefused and not kNotConnected: it reached the socket and was
    // closed without an answer, which shows that the server made the decision.
    EXPECT_EQ(probe.Wait(), c.nobodyAdmitted ? kAnswered : kRefused) << label;
    EXPECT_EQ(RawEcho(path), kAnswered) << label << ": root is always admitted";

    const int quit = ipctest::ConnectRaw(path);
    ipctest::SendAll(quit, Frame(Message("quit")));
    close(quit);
    EXPECT_EQ(server.Wait(std::chrono::seconds(30)), 0) << label;
    const std::string refusal = "Velnor_Peer_CP IPCServer refused a client of another user (uid " +
                                std::to_string(nobody);
    // Checked in both directions: the refusal line must be there when the other user was turned
    // away and missing when it was admitted. The log is read after the child has exited, so it is
    // complete.
    EXPECT_EQ(testsupport::ReadFile(out).find(refusal) != std::string::npos, !c.nobodyAdmitted)
        << label << "\n" << testsupport::ReadFile(out);
  }
}

TEST_F(IpcServerTest, ServerThatCannotListenStopsByItself) {
  struct Case {
    std::string name;
    // breakIt creates the condition that prevents listening and repair removes it, so that the
    // same server object can be started again under the same name.
    std::function<void()> breakIt;
    std::function<void()> repair;
    std::string pipe;
  };
  const std::string root = testsupport::Dirs().root;
  const std::string run = testsupport::Dirs().runtime;
  // Declared outside the cases because one lambda starts this child and another waits for its
  // exit.
  testsupport::ChildProcess holder;
  const std::vector<Case> cases = {
      {"runtime folder is a file",
       [&] {
         testsupport::WriteFile(root + "/not-a-folder", "x");
         setenv("VELNOR_RUNTIME_DIR", (root + "/not-a-folder").c_str(), 1);
       },
       [&] { setenv("VELNOR_RUNTIME_DIR", run.c_str(), 1); }, "Velnor_Broken_CP"},
      {"name served by another process",
       [&] {
         testsupport::SpawnOptions options;
         options.stdoutPath = root + "/holder.log";
         // A failed ASSERT leaves just this lambda; the loop over the cases goes on.
         ASSERT_TRUE(holder.StartChild("serve_until_quit", {"Velnor_Broken_CP", "user"}, options));
         ASSERT_TRUE(WaitFor([&] { return EntryExists(PipePath("Velnor_Broken_CP")); }));
       },
       [&] {
         EXPECT_EQ(SendPipeRequest("Velnor_Broken_CP", Message("quit"), nullptr),
                   PipeRequestStatus::kOk);
         EXPECT_EQ(holder.Wait(), 0);
       },
       "Velnor_Broken_CP"},
      {"path too long for a socket", [] {}, [] {}, std::string(120, 'n')},
  };
  for (const Case& c : cases) {
    log_.Clear();
    c.breakIt();
    EchoServer server;
    server.Start(c.pipe, {.verbose = true});
    // Start may return before the listener has found out that it cannot listen, so the end of
    // running is awaited.
    EXPECT_TRUE(WaitFor([&] { return !server.IsRunning(); })) << c.name;
    EXPECT_TRUE(log_.Has(c.pipe + " create named pipe INVALID_HANDLE_VALUE", kLogError)) << c.name;
    server.Stop();
    EXPECT_TRUE(WaitFor([&] { return ThreadsNamed(c.pipe.substr(0, 15)) == 0; })) << c.name;
    c.repair();
    // The name of 120 characters cannot be repaired, so only the two shorter cases go on to the
    // restart.
    if (c.pipe.size() > 100) continue;
    // Start after a listener that gave up joins it and starts afresh.
    server.Start(c.pipe, {.verbose = true});
    EXPECT_TRUE(server.IsRunning()) << c.name;
    Json::Value reply;
    EXPECT_EQ(SendPipeRequest(c.pipe, Message("echo"), &reply, {.retry = false}),
              PipeRequestStatus::kOk)
        << c.name;
    server.Stop();
  }
}

// Two servers of one name starting together: one serves, the other gives up. A socket bound
// but not yet listening must not pass for a stale one and be replaced. Pairs of their own names
// race side by side, so that a loaded machine's slow wake-ups do not stretch the rounds.
TEST_F(IpcServerTest, OfTwoServersStartingTogetherExactlyOneServes) {
  constexpr int kPairs = 8;
  constexpr int kRounds = 250;
  // Guards `faults`, which the racing threads share. A pair stops at its first fault, so it adds
  // at most one entry.
  std::mutex mutex;
  std::vector<std::string> faults;
  const auto race = [&](int pair) {
    const std::string name = "Velnor_Race" + std::to_string(pair) + "_CP";
    for (int round = 0; round < kRounds; ++round) {
      EchoServer first;
      EchoServer second;
      std::thread other([&] { second.Start(name, {.verbose = true}); });
      first.Start(name, {.verbose = true});
      other.join();
      std::string fault;
      Json::Value reply;
      // Exactly one server running is the state to wait for, as the loser may give up only after
      // its Start has returned. On a timeout both are alike, so looking at the first one tells
      // "both serve" from "both gave up".
      if (!WaitFor([&] { return first.IsRunning() != second.IsRunning(); })) {
        fault = first.IsRunning() ? "both serve" : "both gave up";
      } else if (SendPipeRequest(name, Message("echo"), &reply, {.retry = false}) !=
                 PipeRequestStatus::kOk) {
        fault = "no answer";
      }
      if (!fault.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        faults.push_back(name + " round " + std::to_string(round) + ": " + fault);
        return;
      }
    }
  };
  std::vector<std::thread> racers;
  for (int pair = 0; pair < kPairs; ++pair) racers.emplace_back(race, pair);
  for (std::thread& racer : racers) racer.join();
  // The message after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST_F(IpcServerTest, LiveServerKeepsItsSocketWhenAnotherFailsToStart) {
  EchoServer first;
  first.Start("Velnor_Owned_CP", {.verbose = true});
  EchoServer second;
  second.Start("Velnor_Owned_CP", {.verbose = true});
  EXPECT_TRUE(WaitFor([&] { return !second.IsRunning(); }));
  // Stopping the server that lost must not remove the socket file, which belongs to the first one;
  // the request below would fail if it did.
  second.Stop();
  Json::Value reply;
  EXPECT_EQ(SendPipeRequest("Velnor_Owned_CP", Message("echo"), &reply, {.retry = false}),
            PipeRequestStatus::kOk);
  // A count of 1 shows that the answer came from the first server and that the second one's
  // attempt to start did not register there as a message.
  EXPECT_EQ(first.handled, 1);
  first.Stop();
}

// A single server holds its name's lock for as long as it serves: a second one is told so and
// leaves the first one's socket alone; a killed holder's lock goes with it.
TEST_F(IpcServerTest, ASingleServerOfANameRefusesASecondOneUntilItGoes) {
  testsupport::ChildProcess holder;
  testsupport::SpawnOptions options;
  options.stdoutPath = testsupport::Dirs().root + "/holder.log";
  ASSERT_TRUE(holder.StartChild("serve_until_quit", {"Velnor_Single_CP", "user", "single"},
                                options));
  const std::string path = PipePath("Velnor_Single_CP");
  ASSERT_TRUE(WaitFor([&] { return EntryExists(path); }));
  struct stat before {};
  ASSERT_EQ(lstat(path.c_str(), &before), 0);

  EchoServer second;
  second.Start("Velnor_Single_CP", {.verbose = true, .singleServer = true});
  // No waiting here, unlike in the tests without singleServer: the refusal must be known when
  // Start returns.
  EXPECT_FALSE(second.IsRunning());
  EXPECT_TRUE(second.AnotherServerHolds());
  second.Stop();
  struct stat after {};
  ASSERT_EQ(lstat(path.c_str(), &after), 0);
  // A socket file that had been removed and bound again would normally have another inode, so
  // equal numbers show that the holder's file was left in place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  Json::Value reply;
  EXPECT_EQ(SendPipeRequest("Velnor_Single_CP", Message("echo"), &reply, {.retry = false}),
            PipeRequestStatus::kOk);

  holder.Kill(SIGKILL);
  ASSERT_TRUE(holder.Wait().has_value());
  EchoServer next;
  next.Start("Velnor_Single_CP", {.verbose = true, .singleServer = true});
  EXPECT_TRUE(next.IsRunning());
  EXPECT_FALSE(next.AnotherServerHolds());
  EXPECT_EQ(SendPipeRequest("Velnor_Single_CP", Message("echo"), &reply, {.retry = false}),
            PipeRequestStatus::kOk);
  next.Stop();
  // The last server of the name removes the socket file on Stop, although the path was first
  // created by the killed holder.
  EXPECT_FALSE(EntryExists(path));
}

TEST_F(IpcServerTest, SocketLeftByAKilledServerIsReplaced) {
  testsupport::ChildProcess dead;
  testsupport::SpawnOptions options;
  options.stdoutPath = testsupport::Dirs().root + "/dead.log";
  ASSERT_TRUE(dead.StartChild("serve_until_quit", {"Velnor_Stale_CP", "user"}, options));
  const std::string path = PipePath("Velnor_Stale_CP");
  ASSERT_TRUE(WaitFor([&] { return EntryExists(path); }));
  dead.Kill(SIGKILL);
  ASSERT_TRUE(dead.Wait().has_value());
  // SIGKILL gives the server no chance to clean up. This check makes sure that a stale socket
  // really is in the way before the new server starts.
  ASSERT_TRUE(EntryExists(path));
  EchoServer server;
  server.Start("Velnor_Stale_CP", {.verbose = true});
  EXPECT_TRUE(server.IsRunning());
  Json::Value reply;
  EXPECT_EQ(SendPipeRequest("Velnor_Stale_CP", Message("echo"), &reply, {.retry = false}),
            PipeRequestStatus::kOk);
  server.Stop();
}

// Each child makes its own requests, each on a connection of its own, and checks the answers.
VELNOR_CHILD(echo_client) {
  const int requests = std::stoi(args.at(1));
  for (int i = 0; i < requests; ++i) {
    Json::Value message = Message("echo", "child " + args.at(2) + " request " + std::to_string(i));
    Json::Value reply;
    if (SendPipeRequest(args.at(0), message, &reply) != PipeRequestStatus::kOk ||
        reply != message) {
      return 1;
    }
  }
  return 0;
}

// Each binary message is read into the connection's buffer and answered with its length.
class CountingServer : public IPCServer {
 public:
  ~CountingServer() override { Stop(); }
  bool HandleConnectionMessage(PipeHandle client) override {
    const uint8_t* body = nullptr;
    int32_t length = 0;
    if (!ReadMessageView(client, &body, &length)) return false;
    // The answer is the raw four bytes of the length in the machine's own byte order, which the
    // test copies back into an int32_t.
    return WriteMessage(client, &length, sizeof(length));
  }
};

// The kernel writes this line as a label, blanks, a number and "kB". The label is 6 characters
// long; stol skips the blanks and stops at the unit, so "VmRSS:  51200 kB" gives 51200. Without
// such a line the result is 0.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

TEST_F(IpcServerTest, TheBufferOfALargeMessageStaysWhileMessagesComeAndGoesWhenQuiet) {
  // 48 MiB is 49152 KiB, large enough to stand out from the other changes in the memory of the
  // process. Client and server share this process, so its resident size shows the server's buffer.
  constexpr int32_t kSize = 48 << 20;
  constexpr long kSizeKiB = kSize / 1024;
  CountingServer server;
  server.Start("Velnor_Counting_CP", {});
  IPCClient client(false);
  ASSERT_TRUE(client.Connect("Velnor_Counting_CP", true));
  const std::vector<uint8_t> message(kSize, 0x5a);
  // Measured after the message has been filled, so that the client's own 48 MiB are part of the
  // starting value and do not count as growth.
  const long before = ResidentKiB();
  for (int round = 0; round < 2; ++round) {
    const uint8_t* answer = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(client.WriteMessage(message.data(), kSize));
    ASSERT_TRUE(client.ReadMessageView(&answer, &length));
    ASSERT_EQ(length, 4);
    int32_t received = 0;
    // Copied instead of read through a cast pointer, since the view is a byte pointer with no
    // promise of alignment.
    std::memcpy(&received, answer, sizeof(received));
    EXPECT_EQ(received, kSize);
    // The body's pages are still the server's after it answered.
    EXPECT_GT(ResidentKiB() - before, kSizeKiB * 3 / 4) << round;
  }
  // The connection is still open here, so the memory has to be given back because of the silence
  // and not because of a disconnect. The growth must fall below 12288 KiB.
  EXPECT_TRUE(WaitFor([&] { return ResidentKiB() - before < kSizeKiB / 4; }));
  client.Disconnect();
  server.Stop();
}

TEST_F(IpcServerTest, ManyClientProcessesAtOnce) {
  constexpr int kClients = 6;
  constexpr int kRequests = 40;
  for (bool unlocked : {false, true}) {
    EchoServer server;
    server.Start("Velnor_Many_CP", {.unlocked = unlocked, .verbose = true});
    std::vector<std::unique_ptr<testsupport::ChildProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<testsupport::ChildProcess>());
      ASSERT_TRUE(clients.back()->StartChild(
          "echo_client", {"Velnor_Many_CP", std::to_string(kRequests), std::to_string(i)}));
    }
    for (auto& client : clients) EXPECT_EQ(client->Wait(std::chrono::seconds(60)), 0) << unlocked;
    // 6 clients with 40 requests each make 240. All the clients have their answers by now, so the
    // number handled is final, while the server may notice the last closed connections a little
    // later.
    EXPECT_EQ(server.handled, kClients * kRequests) << unlocked;
    EXPECT_TRUE(WaitFor([&] { return server.disconnected == kClients * kRequests; })) << unlocked;
    server.Stop();
  }
}

TEST_F(IpcServerTest, OperationsWithBadArgumentsFailWithTheirTexts) {
  EchoServer server;
  server.Start("Velnor_Texts_CP", {.verbose = true});
  int fds[2];
  // The pair supplies an open descriptor that is no client of the server, so in the cases that use
  // it the other argument is the one at fault.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  Json::Value value;
  const std::vector<std::pair<std::function<bool()>, std::string>> cases = {
      {[&] { return server.ReadMessage(kInvalidPipeHandle, &buffer, &length); },
       " IPCServer read message failed, invalid handle value"},
      {[&] { return server.ReadMessage(fds[0], nullptr, &length); },
       " IPCServer read message failed, message is null"},
      {[&] { return server.ReadMessage(fds[0], &buffer, nullptr); },
       " IPCServer read message failed, message size is null"},
      {[&] { return server.ReadJsonMessage(kInvalidPipeHandle, &value); },
       " IPCServer read json message failed, invalid handle value"},
      {[&] { return server.ReadJsonMessage(fds[0], nullptr); },
       " IPCServer read json message failed, message is null"},
      {[&] { return server.WriteMessage(kInvalidPipeHandle, "x", 1); },
       " IPCServer write message failed, invalid handle value"},
      {[&] { return server.WriteMessage(fds[0], nullptr, 1); },
       " IPCServer write message failed, message is null"},
      {[&] { return server.WriteMessage(fds[0], "x", 0); },
       " IPCServer write message failed, message size is null"},
      {[&] { return server.WriteJsonMessage(kInvalidPipeHandle, value); },
       " IPCServer write json message failed, invalid handle value"},
  };
  for (const auto& [call, text] : cases) {
    log_.Clear();
    EXPECT_FALSE(call()) << text;
    EXPECT_TRUE(log_.Has("Velnor_Texts_CP" + text, kLogError)) << text;
  }
  // Nothing was written by the refused writes.
  close(fds[0]);
  EXPECT_EQ(ipctest::ReceiveToEnd(fds[1]), "");
  close(fds[1]);
  server.Stop();
}

TEST_F(IpcServerTest, UpdaterBuildLogsEachJsonMessageRead) {
  EchoServer server;
  server.Start(kUpdaterPipe, {.verbose = true});
  for (bool updater : {false, true}) {
    // The switch is static and so applies to the whole process. It is turned off again after the
    // loop so that later tests do not log these lines.
    IPCServer::EnableUpdaterLogging(updater);
    log_.Clear();
    Json::Value reply;
    EXPECT_EQ(SendPipeRequest(kUpdaterPipe, Message("echo"), &reply), PipeRequestStatus::kOk);
    // The expected result is the switch itself: no such line while it is off, and one once it is
    // on. The check follows the reply directly, so the line must be logged before the answer is
    // sent.
    EXPECT_EQ(log_.Has(std::string(kUpdaterPipe) + " read json message", kLogSensitive), updater);
  }
  IPCServer::EnableUpdaterLogging(false);
  server.Stop();
}

}  // namespace
