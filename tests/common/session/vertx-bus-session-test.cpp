/*
 * Runs a real VertxBus with sessions turned on against a FakeBusServer. The bus connects, asks for
 * a session in the clear, checks the server's signature with the configured key and only then
 * reports itself open; from there its traffic travels sealed and numbered. Callbacks write named
 * events into BusEvents, and the tests wait on those events, on the server's record of frames and
 * on log lines, since both ends progress independently of the test. The refusal tests spoil one
 * part of the handshake and expect a close and no open event.
 */
#include <gtest/gtest.h>

#include "bus-test-util.h"
#include "common/foundation/ipc-client.h"
#include "common/session/bus-session-names.h"
#include "common/session/vertx-bus.h"
#include "fake-bus-server.h"
#include "support/log-capture.h"
#include "support/wait-for.h"

using testsupport::LogCapture;

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

class VertxBusSessionTest : public ::testing::Test {
 protected:
  VertxBusOptions Options() {
    VertxBusOptions options;
    // A minute between pings keeps ping frames out of the server's frame list, whose sizes and
    // indexes the tests check.
    options.pingIntervalMs = 60000;
    options.websocketPingIntervalMs = 60000;
    options.useSession = true;
    options.serverVerificationKey = server.VerificationKey();
    return options;
  }
  // Returns void because the ASSERT macros need it; a failed one leaves this helper only.
  void Connect(const VertxBusOptions& options) {
    ASSERT_TRUE(
        bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(), options));
  }
  // Brings the bus to the point where both ends are ready. The open event is the client's view,
  // and the inbox registration may still be on its way, so the server's side is awaited as well.
  void Establish() {
    Connect(Options());
    ASSERT_TRUE(events.WaitFor("open"));
    ASSERT_TRUE(bus.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return !server.Inbox().empty(); }));
  }
  // Refusals close the websocket with 1008 and never report the bus open.
  void ExpectRefused(const std::string& line) {
    ASSERT_TRUE(events.WaitFor("close"));
    // The server may notice the close later than the client reports it, so the code and reason are
    // read only after the server has counted it.
    ASSERT_TRUE(WaitFor([&] { return server.Closes() == 1; }));
    EXPECT_EQ(server.LastCloseCode(), 1008);
    EXPECT_EQ(server.LastCloseReason(), "session refused");
    EXPECT_EQ(log.Count(line), 1);
    EXPECT_EQ(events.Count("open"), 0);
  }

  // Members are destroyed in reverse order, so the bus goes first, while the events its callbacks
  // write to, the server and the log capture still exist.
  LogCapture log;
  FakeBusServer server;
  BusEvents events;
  VertxBus bus;
};

TEST_F(VertxBusSessionTest, HandshakeThenSealedTrafficBothWays) {
  Json::Value defaults(Json::objectValue);
  defaults["X-XSRF-TOKEN"] = "xsrf";
  defaults["private"] = "kept inside";
  bus.SetDefaultHeaders(defaults);
  Connect(Options());
  ASSERT_TRUE(events.WaitFor("open"));
  EXPECT_TRUE(bus.IsOpen());

  // The request went in the clear with our 32-byte public value; the inbox was registered.
  ASSERT_TRUE(WaitFor([&] { return !server.Inbox().empty(); }));
  auto frames = server.Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].frame["address"], kSessionRequestAddress);
  // Base64 turns 32 bytes into 11 groups of 4 characters, the last one padded, which makes 44.
  EXPECT_EQ(frames[0].frame["body"]["key"].asString().size(), 44u);
  EXPECT_EQ(frames[1].frame["type"], "register");
  // 36 characters is the length of a UUID in text: 32 hex digits and 4 hyphens.
  EXPECT_EQ(frames[1].frame["address"].asString().size(), 36u);

  Json::Value body(Json::objectValue);
  body["text"] = "hello";
  ASSERT_TRUE(bus.Send("echo", body, events.Handler("first"), events.Failure("failure")));
  ASSERT_TRUE(events.WaitFor("first"));
  ASSERT_TRUE(bus.Send("echo", body, events.Handler("second")));
  ASSERT_TRUE(events.WaitFor("second"));
  EXPECT_EQ(events.ValueOf("first")["body"]["echo"], body);

  frames = server.Frames();
  // The session request, the inbox registration and two sends make four; the default headers must
  // not cause further frames.
  ASSERT_EQ(frames.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    // The sealed sends sit at indexes 2 and 3, after the two handshake frames, and carry the
    // numbers 0 and 1. The handshake frames therefore use up no numbers.
    const Json::Value& sealed = frames[2 + i].frame;
    EXPECT_EQ(sealed["address"], kSealedFrameAddress);
    EXPECT_EQ(sealed["body"]["n"], i);  // numbered from 0
    // Only the XSRF token stays outside; the rest travels sealed.
    Json::Value outer(Json::objectValue);
    outer["X-XSRF-TOKEN"] = "xsrf";
    EXPECT_EQ(sealed["headers"], outer);
    EXPECT_EQ(frames[2 + i].inner["address"], "echo");
    EXPECT_EQ(frames[2 + i].inner["headers"]["private"], "kept inside");
    // The reply address stays on the outer frame, in the clear, as a UUID of its own.
    EXPECT_EQ(sealed["replyAddress"].asString().size(), 36u);
  }
  EXPECT_EQ(server.RefusedSealed(), 0);
}

TEST_F(VertxBusSessionTest, RegistrationsGoThroughTheSession) {
  Establish();
  ASSERT_TRUE(bus.Register("news", events.Handler("news")));
  // The server records subscriptions as text in arrival order, "+" for a registration and "-" for
  // its removal, so the list grows to two when the address is unregistered.
  ASSERT_TRUE(WaitFor([&] { return server.Subscriptions().size() == 1; }));
  EXPECT_EQ(server.Subscriptions()[0], "+news");

  Json::Value body(Json::objectValue);
  body["headline"] = "sealed";
  ASSERT_TRUE(server.Push("news", body));
  ASSERT_TRUE(events.WaitFor("news"));
  const Json::Value frame = events.ValueOf("news");
  EXPECT_EQ(frame["address"], "news");
  EXPECT_EQ(frame["body"], body);
  // A handler must get an ordinary "news" frame, with kAddressHeader no longer among its headers.
  EXPECT_FALSE(frame["headers"].isMember(kAddressHeader));

  ASSERT_TRUE(bus.Unregister("news"));
  ASSERT_TRUE(WaitFor([&] { return server.Subscriptions().size() == 2; }));
  EXPECT_EQ(server.Subscriptions()[1], "-news");
}

TEST_F(VertxBusSessionTest, ReplayedTamperedAndPlainFramesAreRefused) {
  Establish();
  ASSERT_TRUE(bus.Register("news", events.Handler("news")));
  const uint64_t n = server.NextSendNumber();
  Json::Value body(Json::objectValue);
  body["k"] = 1;
  const std::string first = server.SealedFrameText("news", body, n);
  ASSERT_TRUE(server.SendText(first));
  ASSERT_TRUE(events.WaitFor("news"));

  const char kCouldNotOpen[] = "VertxBus: dropping a message the session could not open";
  std::string tampered = server.SealedFrameText("news", body, n + 1);
  // The search text is 5 characters long, so adding 6 lands on the second character of the sealed
  // data. Flipping its lowest bit may give another base64 character ("B" becomes "C") or one
  // outside the alphabet ("A" becomes "@"); both end in the same log line.
  tampered[tampered.find("\"d\":\"") + 6] ^= 0x01;
  Json::Value asString;
  const std::string next = server.SealedFrameText("news", body, n + 1);
  ASSERT_TRUE(ParseJsonBody(reinterpret_cast<const uint8_t*>(next.data()), next.size(), &asString));
  // The number keeps the value that is due next and changes only its JSON type, so a refusal can
  // come only from the type.
  asString["body"][kSealedMember]["n"] = std::to_string(n + 1);
  const std::string numberAsString = WriteCompactJson(asString);
  const std::string sent[] = {
      first,                                              // replay
      server.SealedFrameText("news", body, n),            // the same number again
      server.SealedFrameText("news", body, n + 2),        // skipping one
      server.SealedFrameText("news", body, n + 1, true),  // the keys swapped
      tampered,                                           // a flipped byte
      numberAsString,                                     // "n" as a string
      R"({"type":"rec","address":"news","body":{"sealed":{"n":-1,"d":""}}})",
      R"({"type":"rec","address":"news","body":{"sealed":{"n":1.5,"d":""}}})",
      R"({"type":"rec","address":"news","body":{"sealed":{"n":1,"d":"*not base64*"}}})",
  };
  for (const std::string& text : sent) ASSERT_TRUE(server.SendText(text));
  // These two have no sealed member at all and are counted under a different log line, a failure
  // frame just like a message.
  ASSERT_TRUE(server.SendText(R"({"type":"rec","address":"news","body":{"plain":true}})"));
  ASSERT_TRUE(server.SendText(R"({"type":"err","address":"news","failureCode":1})"));

  // Nine entries of the array and two plain frames give the counts 9 and 2. Waiting for all eleven
  // refusals ensures that the good frame below meets a bus that has already handled them; none of
  // them may advance the expected number.
  ASSERT_TRUE(WaitFor([&] {
    return log.Count(kCouldNotOpen) == 9 &&
           log.Count("VertxBus: dropping a message that is not sealed") == 2;
  }));
  // The next number in sequence still opens.
  ASSERT_TRUE(server.SendText(server.SealedFrameText("news", body, n + 1)));
  ASSERT_TRUE(WaitFor([&] { return events.Count("news") == 2; }));
  // The plain "err" frame must not reach the fail callback either.
  EXPECT_EQ(events.Count("fail"), 0);
}

TEST_F(VertxBusSessionTest, SealedFailuresReachTheirSender) {
  Establish();
  // The failure comes back through the session and must reach the failure handler, not the reply
  // handler.
  ASSERT_TRUE(bus.Send("fail", Json::Value(), events.Handler("reply"), events.Failure("failed")));
  ASSERT_TRUE(events.WaitFor("failed"));
  const Json::Value failure = events.ValueOf("failed");
  EXPECT_EQ(failure["failureCode"], 7);
  EXPECT_EQ(failure["failureType"], "UNKNOWN");
  EXPECT_EQ(failure["message"], "refused by the test server");
  EXPECT_EQ(events.Count("reply"), 0);
}

TEST_F(VertxBusSessionTest, AWrongSignatureIsRefused) {
  for (auto answer :
       {FakeBusServer::SessionAnswer::kTamperedSignature,
        FakeBusServer::SessionAnswer::kOtherSigner, FakeBusServer::SessionAnswer::kShortKey}) {
    SCOPED_TRACE(static_cast<int>(answer));
    // These locals hide the fixture's members, so every answer gets its own server, bus and
    // counters. ExpectRefused reads the fixture's members and cannot be used here.
    LogCapture log;
    FakeBusServer server;
    BusEvents events;
    VertxBus bus;
    server.SetSessionAnswer(answer);
    VertxBusOptions options = Options();
    // Options() took the key of the fixture's server. Without this line the check would be made
    // with a key from a different server, and the test would not show that the spoiled answer is
    // what gets refused.
    options.serverVerificationKey = server.VerificationKey();
    ASSERT_TRUE(
        bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(), options));
    ASSERT_TRUE(events.WaitFor("close"));
    ASSERT_TRUE(WaitFor([&] { return server.Closes() == 1; }));
    EXPECT_EQ(server.LastCloseCode(), 1008);
    EXPECT_EQ(server.LastCloseReason(), "session refused");
    EXPECT_EQ(log.Count("VertxBus: the server did not sign the session, closing"), 1);
    EXPECT_EQ(events.Count("open"), 0);
    EXPECT_FALSE(bus.IsOpen());
  }
}

TEST_F(VertxBusSessionTest, TheBuiltInKeyDoesNotTrustAnotherServer) {
  VertxBusOptions options = Options();
  // The server answers correctly here; only the key it is checked against differs.
  options.serverVerificationKey = kDefaultServerVerificationKey;
  Connect(options);
  ExpectRefused("VertxBus: the server did not sign the session, closing");
}

TEST_F(VertxBusSessionTest, AKeyNotInItsTextFormVerifiesNothing) {
  VertxBusOptions options = Options();
  // An unreadable key must not switch the check off: with 43 characters the bus closes as for a
  // wrong signature, and BusSession logs one line more about the key.
  options.serverVerificationKey.pop_back();  // no longer 44 characters of base64
  Connect(options);
  ExpectRefused("VertxBus: the server did not sign the session, closing");
  EXPECT_EQ(log.CountPrefix("BusSession: the server's verification key is not"), 1);
}

TEST_F(VertxBusSessionTest, ARefusedRequestCloses) {
  server.SetSessionAnswer(FakeBusServer::SessionAnswer::kFailure);
  Connect(Options());
  ExpectRefused("VertxBus: could not open a session, closing");
}

TEST_F(VertxBusSessionTest, AnUnansweredRequestTimesOut) {
  server.SetSessionAnswer(FakeBusServer::SessionAnswer::kNone);
  VertxBusOptions options = Options();
  // The reply time-out also limits the session request, which leaves about a second for the checks
  // made before the session exists.
  options.replyTimeoutMs = 1000;
  Connect(options);
  ASSERT_TRUE(WaitFor([&] { return server.Frames().size() == 1; }));
  EXPECT_EQ(bus.State(), BusConnectionState::kOpen);
  EXPECT_FALSE(bus.IsOpen());  // open, but not ready before the session
  EXPECT_FALSE(bus.Send("echo", Json::Value()));
  EXPECT_FALSE(bus.Register("news", events.Handler("news")));
  ExpectRefused("VertxBus: could not open a session, closing");
}

TEST_F(VertxBusSessionTest, ASecondConnectionStartsAFreshSession) {
  Establish();
  ASSERT_TRUE(bus.Send("echo", Json::Value(), events.Handler("one")));
  ASSERT_TRUE(events.WaitFor("one"));
  ASSERT_TRUE(bus.Close());
  ASSERT_TRUE(events.WaitFor("close"));
  // The close event comes before the state reads closed, and a bus that is not closed refuses
  // Connect.
  ASSERT_TRUE(WaitFor([&] { return bus.State() == BusConnectionState::kClosed; }));

  Connect(Options());
  // Events add up over both connections, so waiting for "open" by name would be satisfied by the
  // first one.
  ASSERT_TRUE(WaitFor([&] { return events.Count("open") == 2; }));
  ASSERT_TRUE(bus.Send("echo", Json::Value(), events.Handler("two")));
  ASSERT_TRUE(events.WaitFor("two"));
  const auto frames = server.Frames();
  // The first connection already used number 0 for its own send; numbering carried over would give
  // 1 here.
  EXPECT_EQ(frames.back().frame["body"]["n"], 0);  // numbering starts again
  EXPECT_EQ(frames.back().inner["address"], "echo");
}

}  // namespace
