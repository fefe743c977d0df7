/*
 * Exercises VertxBus without a session, mostly against a FakeBusServer and partly against a bare
 * loopback socket. The fixture's Open connects and waits until both ends agree that the connection
 * is up; the tests then send, register or inject raw frames and watch the named events, the
 * server's frame record and the log. They pin down the order of callbacks and state changes, the
 * routing of replies, failures and unclaimed messages, and the time-outs. The last tests use a bus
 * that is never connected, for header merging and for calls made while closed.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "bus-test-util.h"
#include "common/session/vertx-bus.h"
#include "fake-bus-server.h"
#include "support/log-capture.h"
#include "support/wait-for.h"

using testsupport::LogCapture;

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

// Options with a minute between pings of either kind. JSON pings are recorded by the server like
// other frames, so shorter intervals would disturb the tests that count or index frames.
VertxBusOptions Plain() {
  VertxBusOptions options;
  options.pingIntervalMs = 60000;
  options.websocketPingIntervalMs = 60000;
  return options;
}

class VertxBusTest : public ::testing::Test {
 protected:
  // May be called again in the same test after the bus has closed. Both counts are read before
  // Connect and must then rise, so an earlier opening cannot satisfy the waits and a quick new one
  // is not missed.
  void Open(VertxBusOptions options = Plain(), const std::string& url = "") {
    const int opened = events.Count("open");
    const int accepted = server.Opens();
    ASSERT_TRUE(bus.Connect(url.empty() ? server.Url() : url, events.OnOpen(), events.OnClose(),
                            events.OnFail(), options));
    ASSERT_TRUE(WaitFor([&] { return events.Count("open") > opened; }, 20s));
    // The server's side of the opening may lag behind ours.
    ASSERT_TRUE(WaitFor([&] { return server.Opens() > accepted; }, 20s));
    ASSERT_TRUE(bus.IsOpen());
  }

  LogCapture log;
  FakeBusServer server;
  BusEvents events;
  VertxBus bus;  // destroyed before the server
};

TEST_F(VertxBusTest, OpensAtTheWebsocketPathAndGetsAwaitedReplies) {
  VertxBusOptions options = Plain();
  options.cookie = "session=abc";
  // Upper case is lowered whole, and the path gains "/websocket".
  std::string url = server.Url();
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : url) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Open(options, url);
  EXPECT_EQ(server.Socket().Resource(1), "/websocket");
  EXPECT_EQ(server.Socket().RequestHeader(1, "Cookie"), "session=abc");

  Json::Value body(Json::objectValue);
  body["n"] = 1;
  ASSERT_TRUE(bus.Send("echo", body, events.Handler("reply"), events.Failure("failure")));
  ASSERT_TRUE(events.WaitFor("reply"));
  EXPECT_EQ(events.ValueOf("reply")["body"]["echo"], body);
  EXPECT_EQ(events.Count("failure"), 0);

  const auto frames = server.Frames();
  ASSERT_EQ(frames.size(), 1u);
  const Json::Value& frame = frames[0].frame;
  EXPECT_EQ(frame["type"], "send");
  EXPECT_EQ(frame["address"], "echo");
  // The member is written even without any headers; it is then null rather than left out.
  EXPECT_TRUE(frame.isMember("headers"));
  EXPECT_TRUE(frame["headers"].isNull());
  EXPECT_EQ(frame["replyAddress"].asString().size(), 36u);
  // Frames are written as compact JSON on a single line.
  EXPECT_EQ(frames[0].text.find('\n'), std::string::npos);

  // Without a reply handler no reply address is asked for.
  ASSERT_TRUE(bus.Send("silent", body));
  ASSERT_TRUE(WaitFor([&] { return server.Frames().size() == 2; }));
  EXPECT_FALSE(server.Frames()[1].frame.isMember("replyAddress"));
}

TEST_F(VertxBusTest, AnUnusableUrlStartsNothing) {
  // The URL is rejected within the call: no callback is to be expected, the state stays closed,
  // and Close has nothing to do.
  EXPECT_FALSE(
      bus.Connect("no scheme at all", events.OnOpen(), events.OnClose(), events.OnFail(), Plain()));
  EXPECT_EQ(bus.State(), BusConnectionState::kClosed);
  EXPECT_FALSE(bus.Close());
}

// A loopback port with a listener that never accepts, or (closed) with nothing behind it.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname reads
    // the choice back for the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // With a backlog the kernel completes TCP connections by itself, although accept is never
    // called.
    listen(fd_, 4);
    socklen_t size = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    // The URL is stored, so it can still be used after Close has given up the port.
    url_ = "ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Resetting the descriptor makes a second call harmless, such as the destructor's after an
    // explicit Close. Otherwise the same number, perhaps reused by then, would be closed again.
    fd_ = -1;
  }
  const std::string& Url() const { return url_; }

 private:
  int fd_ = -1;
  std::string url_;
};

TEST_F(VertxBusTest, ARefusedConnectionReportsFailure) {
  Listener nobody;
  // Closing the listener leaves a port that was just free and has nothing behind it, so the
  // connection is refused at once.
  nobody.Close();
  ASSERT_TRUE(
      bus.Connect(nobody.Url(), events.OnOpen(), events.OnClose(), events.OnFail(), Plain()));
  ASSERT_TRUE(events.WaitFor("fail"));
  // The fail callback serves connection errors and failure frames alike; a null frame marks the
  // first kind.
  EXPECT_TRUE(events.ValueOf("fail")["frame"].isNull());
  EXPECT_EQ(bus.State(), BusConnectionState::kClosed);
  EXPECT_EQ(events.Count("open"), 0);
  // A failed bus connects again.
  Open();
}

TEST_F(VertxBusTest, ConnectWhileOpenIsRefused) {
  Open();
  // The call is refused before the bus would need its callbacks, so null ones do here.
  EXPECT_FALSE(bus.Connect(server.Url(), nullptr, nullptr, nullptr, Plain()));
  ASSERT_TRUE(log.WaitForContaining("Connection Error: not in CLOSE state"));
}

TEST_F(VertxBusTest, CloseFromEachState) {
  Open();
  Json::Value body;
  ASSERT_TRUE(bus.Send("silent", body, events.Handler("reply"), events.Failure("pending")));
  // The send must have reached the server, both to leave a reply pending and to read its reply
  // address for the message checked below.
  ASSERT_TRUE(WaitFor([&] { return server.Frames().size() == 1; }));
  const std::string replyAddress = server.Frames()[0].frame["replyAddress"].asString();

  // Close returns true while there is a connection to shut, also when it is already being shut,
  // and false once the state is closed.
  ASSERT_TRUE(bus.Close());
  EXPECT_TRUE(bus.Close());  // already closing
  ASSERT_TRUE(events.WaitFor("close"));
  ASSERT_TRUE(WaitFor([&] { return bus.State() == BusConnectionState::kClosed; }));
  EXPECT_FALSE(bus.Close());

  // The pending reply failed before the close callback ran.
  const auto order = events.Events();
  ASSERT_EQ(order, (std::vector<std::string>{"open", "pending", "close"}));
  const Json::Value failure = events.ValueOf("pending");
  // Exactly three members: code, type and message, with nothing else added.
  EXPECT_EQ(failure.size(), 3u);
  EXPECT_EQ(failure["failureCode"], -1);
  EXPECT_EQ(failure["failureType"], "CONNECTION_CLOSED");
  EXPECT_EQ(failure["message"],
            "Connection closed before a reply was received on address " + replyAddress);
  // 1000 is the normal closure code of the websocket protocol.
  ASSERT_TRUE(WaitFor([&] { return server.LastCloseCode() == 1000; }));
}

TEST_F(VertxBusTest, TheStateReadsClosedOnlyAfterTheCloseCallback) {
  // Written inside the close callback and read by the test, hence atomic. The store comes before
  // the "close" event, so a test that has seen the event also sees the value.
  std::atomic<int> stateDuringCallback{-1};
  ASSERT_TRUE(bus.Connect(
      server.Url(), events.OnOpen(),
      [&](std::error_code) {
        stateDuringCallback = static_cast<int>(bus.State());
        events.Add("close");
      },
      nullptr, Plain()));
  ASSERT_TRUE(events.WaitFor("open"));
  // The server can only close a connection it has finished opening, which may be later than the
  // client's open event.
  ASSERT_TRUE(WaitFor([&] { return server.Opens() == 1; }));
  ASSERT_TRUE(server.Socket().Close(1, 1000, "bye"));
  ASSERT_TRUE(events.WaitFor("close"));
  EXPECT_EQ(stateDuringCallback.load(), static_cast<int>(BusConnectionState::kClosing));
  ASSERT_TRUE(WaitFor([&] { return bus.State() == BusConnectionState::kClosed; }));
}

TEST_F(VertxBusTest, CloseWhileConnectingGivesUp) {
  // The TCP handshake completes in the kernel; the websocket one never does.
  Listener silent;
  const std::string url = silent.Url();
  ASSERT_TRUE(bus.Connect(url, events.OnOpen(), events.OnClose(), events.OnFail(), Plain()));
  EXPECT_EQ(bus.State(), BusConnectionState::kConnecting);
  EXPECT_FALSE(bus.Send("echo", Json::Value(), events.Handler("reply")));
  // False although the attempt is dropped: no websocket was open, so there is no closing phase and
  // no close event to wait for. The state reads closed as soon as the call returns.
  EXPECT_FALSE(bus.Close());
  EXPECT_EQ(bus.State(), BusConnectionState::kClosed);
  silent.Close();

  // The abandoned attempt reports nothing later, and the bus connects again.
  Open();
  EXPECT_EQ(events.Count("fail"), 0);
  EXPECT_EQ(events.Count("open"), 1);
}

TEST_F(VertxBusTest, RegistrationsShareOneServerRegistration) {
  Open();
  ASSERT_TRUE(bus.Register("news", events.Handler("first")));
  // A further handler for the same address is added on the client only; the server is not asked
  // again.
  ASSERT_TRUE(bus.Register("news", events.Handler("second")));
  ASSERT_TRUE(WaitFor([&] { return server.CountType("register") == 1; }));

  Json::Value body(Json::objectValue);
  body["headline"] = "x";
  ASSERT_TRUE(server.Push("news", body));
  // Handlers run in the order they were registered, so once "second" has been seen "first" has run
  // too.
  ASSERT_TRUE(events.WaitFor("second"));
  EXPECT_EQ(events.Events(), (std::vector<std::string>{"open", "first", "second"}));
  EXPECT_EQ(events.ValueOf("first")["body"], body);

  // One call removes both handlers of the address, which is why the next one finds nothing left.
  ASSERT_TRUE(bus.Unregister("news"));
  EXPECT_TRUE(bus.Unregister("news"));  // nothing left: writes nothing
  ASSERT_TRUE(server.Push("news", body));
  // Messages on a connection arrive in order, so the reply to this send cannot overtake the push
  // above. Once "marker" is there, the late message has been dealt with and its absence can be
  // checked without a sleep.
  ASSERT_TRUE(bus.Send("echo", Json::Value(), events.Handler("marker")));
  ASSERT_TRUE(events.WaitFor("marker"));
  EXPECT_EQ(server.CountType("unregister"), 1);
  EXPECT_EQ(events.Count("first"), 1);  // the late message was dropped
  EXPECT_FALSE(log.HasContaining("No handler found for message: "));

  ASSERT_TRUE(bus.Register("news", events.Handler("again")));
  ASSERT_TRUE(server.Push("news", body));
  ASSERT_TRUE(events.WaitFor("again"));
  // Two in all: one shared by "first" and "second", one for "again" after the address had been
  // given up.
  EXPECT_EQ(server.CountType("register"), 2);
}

TEST_F(VertxBusTest, FramesForNobodyAndFailureFrames) {
  Open();
  // A frame whose type is not the string "err" is a message.
  ASSERT_TRUE(server.SendText(R"({"type":42,"address":"nobody"})"));
  ASSERT_TRUE(server.SendText(R"({"type":"ERR","address":"nobody"})"));
  ASSERT_TRUE(server.SendText(R"({"type":"pong"})"));
  ASSERT_TRUE(WaitFor([&] {
    // JsonCpp keeps object members sorted by name, so the logged text has "address" before "type"
    // whatever order was sent.
    return log.HasContaining(R"(No handler found for message: {"address":"nobody","type":42})") &&
           log.HasContaining(
               R"(No handler found for message: {"address":"nobody","type":"ERR"})") &&
           log.HasContaining(R"(No handler found for message: {"type":"pong"})");
  }));

  // A failure answering a send reaches only its failure handler.
  ASSERT_TRUE(bus.Send("fail", Json::Value(), events.Handler("reply"), events.Failure("failed")));
  ASSERT_TRUE(events.WaitFor("failed"));
  const Json::Value failure = events.ValueOf("failed");
  EXPECT_EQ(failure["failureCode"], 7);
  EXPECT_EQ(failure["failureType"], "UNKNOWN");
  EXPECT_EQ(failure["message"], "refused by the test server");
  EXPECT_EQ(events.Count("reply"), 0);

  // A failure for nobody goes to the fail callback.
  ASSERT_TRUE(server.SendText(R"({"type":"err","address":"nobody","failureCode":[1]})"));
  ASSERT_TRUE(events.WaitFor("fail"));
  const Json::Value fail = events.ValueOf("fail");
  // A failure frame that nobody claims is reported with the same error value as a refused
  // connection; the frame itself tells them apart.
  EXPECT_EQ(fail["error"], static_cast<int>(std::errc::connection_refused));
  ASSERT_TRUE(fail["frame"]["failureCode"].isArray());  // copied unchanged, whatever its type
  EXPECT_EQ(fail["frame"]["failureCode"][0], 1);
}

TEST_F(VertxBusTest, MalformedFramesAreRefused) {
  Open();
  ASSERT_TRUE(bus.Register("news", events.Handler("news")));
  // The first three are broken JSON, an array and a string, none of them an object. The last two
  // are objects with an address or reply address that is not a string; both are logged under the
  // same line, which gives the counts 3 and 2.
  for (const char* text : {"{not json", "[1,2]", "\"text\"", R"({"address":7})",
                           R"({"address":"news","replyAddress":{}})"}) {
    ASSERT_TRUE(server.SendText(text));
  }
  // A binary frame is read like a text frame. Being sent last, it also shows by its arrival that
  // the five before it have been handled.
  ASSERT_TRUE(server.Socket().SendBinary(1, R"({"address":"news","body":1})"));
  ASSERT_TRUE(events.WaitFor("news"));
  EXPECT_EQ(events.Count("news"), 1);  // only the binary frame
  EXPECT_EQ(log.Count("VertxBus: dropping a message that is not a JSON object"), 3);
  EXPECT_EQ(log.Count("VertxBus: dropping a message whose address is not a string"), 2);
}

TEST_F(VertxBusTest, RepliesTimeOut) {
  VertxBusOptions options = Plain();
  options.replyTimeoutMs = 1200;
  Open(options);
  ASSERT_TRUE(bus.Send("silent", Json::Value(), events.Handler("reply"), events.Failure("late")));
  ASSERT_TRUE(bus.Send("silent", Json::Value(), events.Handler("quiet")));  // no failure handler
  ASSERT_TRUE(events.WaitFor("late"));
  // Frame 0 is the first of the two sends, the one whose failure handler is "late".
  const std::string replyAddress = server.Frames()[0].frame["replyAddress"].asString();
  const Json::Value failure = events.ValueOf("late");
  EXPECT_EQ(failure["failureCode"], -1);
  EXPECT_EQ(failure["failureType"], "REPLY_TIMEOUT");
  EXPECT_EQ(failure["message"], "No reply received for send on address " + replyAddress);

  // A reply after the time-out finds nobody.
  ASSERT_TRUE(server.SendText(R"({"type":"rec","address":")" + replyAddress + "\"}"));
  ASSERT_TRUE(log.WaitForContaining("No handler found for message: "));
  EXPECT_EQ(events.Count("reply"), 0);
  EXPECT_EQ(events.Count("quiet"), 0);
}

TEST_F(VertxBusTest, HandlersMayReplyThroughTheReplier) {
  Open();
  ASSERT_TRUE(bus.Register("ask", [&](const Json::Value& frame, const BusReplier& replier) {
    events.Add("asked", frame);
    Json::Value answer(Json::objectValue);
    answer["answer"] = 42;
    // The event is added after Reply has returned and its name depends on the result, so waiting
    // for "replied" also checks that the reply was written.
    events.Add(replier.Reply(answer) ? "replied" : "not replied");
  }));
  ASSERT_TRUE(server.SendText(R"({"type":"rec","address":"ask","replyAddress":"echo"})"));
  ASSERT_TRUE(events.WaitFor("replied"));
  // Frame 0 is the registration of "ask", frame 1 the reply.
  ASSERT_TRUE(WaitFor([&] { return server.Frames().size() == 2; }));
  EXPECT_EQ(server.Frames()[1].frame["address"], "echo");
  EXPECT_EQ(server.Frames()[1].frame["body"]["answer"], 42);
  // Without a reply address the replier writes nothing.
  EXPECT_FALSE(BusReplier(&bus, "").Reply(Json::Value()));
}

TEST_F(VertxBusTest, PingsOfBothKinds) {
  VertxBusOptions options = Plain();
  options.pingIntervalMs = 50;
  options.websocketPingIntervalMs = 50;
  Open(options);
  // Websocket pings are control frames counted by the socket, while the bus's own pings are text
  // frames and appear in the server's list.
  ASSERT_TRUE(
      WaitFor([&] { return server.Socket().PingsReceived() >= 2 && server.Frames().size() >= 2; }));
  // The whole text is compared, including the space after the colon.
  for (const auto& received : server.Frames()) EXPECT_EQ(received.text, R"({"type": "ping"})");
}

TEST_F(VertxBusTest, ANonAnsweringServerIsClosedAfterThePongTimeout) {
  server.Socket().SetAnswerPings(false);
  VertxBusOptions options = Plain();
  // Each ping restarts the library's pong timer: the time-out must be the shorter.
  options.websocketPingIntervalMs = 300;
  // A ping at 300 ms lets the timer run out at 500, before the next ping at 600. With a time-out
  // of 400 it would be due at 700, but the ping at 600 would push it to 1000, and so on without
  // end.
  options.pongTimeoutMs = 200;
  Open(options);
  ASSERT_TRUE(events.WaitFor("close"));
  ASSERT_TRUE(WaitFor([&] { return server.Closes() == 1; }));
  // 1001 is the protocol's "going away" code, here sent by the bus itself.
  EXPECT_EQ(server.LastCloseCode(), 1001);
  EXPECT_EQ(server.LastCloseReason(), "pong timeout");
}

TEST_F(VertxBusTest, AServerDyingMidFrameClosesTheBus) {
  Open();
  ASSERT_TRUE(bus.Register("news", events.Handler("news")));
  ASSERT_TRUE(bus.Send("silent", Json::Value(), events.Handler("reply"), events.Failure("lost")));
  ASSERT_TRUE(WaitFor([&] { return server.CountType("send") == 1; }));
  // The message never becomes complete, so no part of it may reach the "news" handler. The lost
  // connection still fails the pending reply.
  ASSERT_TRUE(server.Socket().SendHalfFrameAndDrop(1));
  ASSERT_TRUE(events.WaitFor("close"));
  EXPECT_EQ(events.ValueOf("lost")["failureType"], "CONNECTION_CLOSED");
  EXPECT_EQ(events.Count("news"), 0);
  ASSERT_TRUE(WaitFor([&] { return bus.State() == BusConnectionState::kClosed; }));

  // A new connection starts without the old registrations.
  Open();
  ASSERT_TRUE(server.Push("news", Json::Value()));
  // A message after Unregister is dropped without this line. Here the address is simply unknown to
  // the new connection, so the line appears.
  ASSERT_TRUE(log.WaitForContaining("No handler found for message: "));
  EXPECT_EQ(events.Count("news"), 0);
}

TEST(VertxBusHeadersTest, DefaultHeadersMerge) {
  VertxBus bus;
  Json::Value caller(Json::objectValue);
  caller["X-XSRF-TOKEN"] = "mine";
  caller["extra"] = 1;
  // With neither defaults nor caller headers the result stays null, not an empty object.
  EXPECT_TRUE(bus.MergeHeaders(Json::Value()).isNull());
  EXPECT_EQ(bus.MergeHeaders(caller), caller);

  Json::Value defaults(Json::objectValue);
  defaults["X-XSRF-TOKEN"] = "theirs";
  defaults["Other"] = "o";
  bus.SetDefaultHeaders(defaults);
  EXPECT_EQ(bus.MergeHeaders(Json::Value()), defaults);
  // Anything but an object counts as no headers from the caller.
  EXPECT_EQ(bus.MergeHeaders("not an object"), defaults);
  // The caller wins where both have a name, and defaults fill the rest: the token stays "mine",
  // "extra" stays 1 and "Other" is added.
  Json::Value merged = caller;
  merged["Other"] = "o";
  EXPECT_EQ(bus.MergeHeaders(caller), merged);
  // Random version-4 UUIDs in lower-case text.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(VertxBus::NewReplyAddress(), uuid));
  EXPECT_NE(VertxBus::NewReplyAddress(), VertxBus::NewReplyAddress());
}

TEST(VertxBusHeadersTest, NothingIsSentWhileClosed) {
  VertxBus bus;
  BusEvents events;
  // Each call reports the refusal through its return value; nothing is queued for a later
  // connection.
  EXPECT_FALSE(bus.Send("a", Json::Value(), events.Handler("reply")));
  EXPECT_FALSE(bus.Register("a", events.Handler("h")));
  EXPECT_FALSE(bus.Unregister("a"));
  EXPECT_FALSE(bus.SendPing());
  EXPECT_FALSE(bus.IsOpen());
}

}  // namespace
