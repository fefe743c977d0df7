// NegotiationPeer over a real peer connection: parse failures, serialisation, the hook; the
// port range of the allocators; the ICE state names.

#include <atomic>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/media/negotiation/ice-connection-state-name.h"
#include "p2p/base/basic_packet_socket_factory.h"
#include "peer-harness.h"
#include "rtc_base/physical_socket_server.h"
#include "support/log-capture.h"
#include "support/wait-for.h"

namespace {

using negotiationtest::Endpoint;
using negotiationtest::PeerFactory;

// Runs a peer operation on the signalling thread and waits for its completion.
std::optional<bool> Complete(PeerFactory& factory,
                             std::function<void(NegotiationPeerInterface::Completion)> start) {
  // Holds -1 until the completion runs, then 0 for failure or 1 for success, so one value carries
  // both "done" and "how". It is atomic because the signalling thread writes it while the test's
  // thread polls it.
  std::atomic<int> result{-1};
  factory.Signaling()->PostTask([&] { start([&](bool ok) { result = ok ? 1 : 0; }); });
  // A timeout gives nullopt rather than false, so a completion that never came is told apart from
  // a reported failure. A caller that compares the result with true fails on both.
  if (!testsupport::WaitFor([&] { return result.load() >= 0; })) return std::nullopt;
  return result.load() == 1;
}

struct ParseRow {
  const char* name;
  webrtc::SdpType type;
  const char* sdp;
};

// Each row must fail in the parser. The last one has its session lines in place, so only the media
// line, which stops after "x", is left to be refused.
const ParseRow kBadDescriptions[] = {
    {"not sdp at all", webrtc::SdpType::kOffer, "hello"},
    {"empty offer", webrtc::SdpType::kOffer, ""},
    {"answer without a session line", webrtc::SdpType::kAnswer, "v=0\r\nm=application\r\n"},
    {"broken media line", webrtc::SdpType::kOffer,
     "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=application x\r\n"},
};

// One endpoint serves all rows, so a refused description must leave nothing behind that would
// change the outcome of the next row.
TEST(NegotiationPeer, ADescriptionThatDoesNotParseFailsWithTheParserWords) {
  PeerFactory factory;
  Endpoint endpoint(factory, true, 1, 0);
  for (const ParseRow& row : kBadDescriptions) {
    SCOPED_TRACE(row.name);
    // A new capture for each row, so that the count of one error below covers this row alone.
    testsupport::LogCapture log;
    const std::optional<bool> ok = Complete(factory, [&](auto completion) {
      endpoint.Peer().SetRemoteDescription({row.type, row.sdp}, completion);
    });
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(*ok);
    const auto errors = log.At(kLogError);
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The text after the prefix comes from the parser and is not pinned.
    EXPECT_EQ(errors[0].rfind("NegotiationPeer, could not parse the remote description: ", 0), 0u)
        << errors[0];
    // The line must be longer than the prefix, which proves that the parser's own message was
    // appended.
    EXPECT_GT(errors[0].size(), std::string("NegotiationPeer, could not parse the remote description: ").size());
    EXPECT_FALSE(endpoint.Peer().HasRemoteDescription());
  }
}

// The same parse failure is reported at two levels: the peer logs the reason, then the controller
// logs that the step failed. The order of the two lines is checked as well.
TEST(NegotiationPeer, ThroughTheControllerAnUnparsableOfferIsLoggedTwice) {
  PeerFactory factory;
  Endpoint endpoint(factory, true, 1, 0);
  testsupport::LogCapture log;
  factory.Signaling()->BlockingCall(
      [&] { endpoint.Controller().OnRemoteDescription({webrtc::SdpType::kOffer, "garbage"}); });
  // Waits for the controller's line, the later of the two, before the errors are counted.
  ASSERT_TRUE(log.WaitForContaining("NegotiationController, could not set the remote description"));
  const auto errors = log.At(kLogError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("NegotiationPeer, could not parse the remote description: ", 0), 0u);
  EXPECT_EQ(errors[1], "NegotiationController, could not set the remote description");
}

TEST(NegotiationPeer, LocalDescriptionIsNoneBeforeOneIsSetAndLogsNothing) {
  PeerFactory factory;
  Endpoint endpoint(factory, true, 1, 0);
  testsupport::LogCapture log;
  EXPECT_FALSE(factory.Signaling()->BlockingCall([&] { return endpoint.Peer().LocalDescription(); }));
  EXPECT_TRUE(log.At(kLogError).empty());
  // 0 is kStable, the state of a connection on which no offer has been set.
  EXPECT_EQ(factory.Signaling()->BlockingCall([&] { return endpoint.Peer().SignalingState(); }), 0);
}

// An offer made by one real peer connection, serialised, parsed by the other and applied; then
// candidate lines against it.
TEST(NegotiationPeer, AnOfferTravelsAsTextAndCandidatesAreParsed) {
  PeerFactory factory;
  // The two endpoints are never joined by ConnectTo, so neither negotiates by itself and the test
  // carries the offer across by hand.
  Endpoint offerer(factory, false, 1, 0);
  Endpoint answerer(factory, true, 1, 0);
  // The data channel gives the offer its application section; with no channel and no media there
  // would be no "m=application" to find.
  factory.Signaling()->BlockingCall([&] { offerer.OpenChannel(); });
  ASSERT_EQ(Complete(factory, [&](auto completion) { offerer.Peer().SetLocalDescription(completion); }),
            true);
  const auto offer = factory.Signaling()->BlockingCall([&] { return offerer.Peer().LocalDescription(); });
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->type, webrtc::SdpType::kOffer);
  EXPECT_NE(offer->sdp.find("m=application"), std::string::npos);
  EXPECT_EQ(factory.Signaling()->BlockingCall([&] { return offerer.Peer().SignalingState(); }),
            int(webrtc::PeerConnectionInterface::kHaveLocalOffer));

  std::atomic<int> hooked{0};
  // A second NegotiationPeer over the answerer's connection, made only to pass in a hook. It is
  // declared after the endpoint and so destroyed before it.
  NegotiationPeer hookedPeer(
      rtc::scoped_refptr<webrtc::PeerConnectionInterface>(&answerer.Connection()),
      [&](const webrtc::SessionDescriptionInterface& parsed) {
        if (parsed.GetType() == webrtc::SdpType::kOffer) ++hooked;
      });
  testsupport::LogCapture log;
  ASSERT_EQ(Complete(factory, [&](auto completion) { hookedPeer.SetRemoteDescription(*offer, completion); }),
            true);
  // The hook saw the parsed offer exactly once for one SetRemoteDescription call.
  EXPECT_EQ(hooked.load(), 1);
  EXPECT_TRUE(hookedPeer.HasRemoteDescription());
  EXPECT_EQ(factory.Signaling()->BlockingCall([&] { return hookedPeer.SignalingState(); }),
            int(webrtc::PeerConnectionInterface::kHaveRemoteOffer));

  struct CandidateRow {
    const char* line;
    const char* mid;
    const char* error;  // the error line's beginning, or none
  };
  // The first two rows share one valid line. With mid "0" it fits the offer's section; with mid
  // "9" it still parses but the connection refuses it, which gives the "could not add" text. The
  // last three rows fail earlier, in the parser.
  const CandidateRow rows[] = {
      {"candidate:1 1 udp 2122260223 127.0.0.1 40000 typ host generation 0", "0", nullptr},
      {"candidate:1 1 udp 2122260223 127.0.0.1 40000 typ host generation 0", "9",
       "NegotiationPeer, could not add the remote ICE candidate"},
      {"candidate:1 1 udp", "0", "NegotiationPeer, could not parse the remote ICE candidate: "},
      {"not a candidate", "0", "NegotiationPeer, could not parse the remote ICE candidate: "},
      {"candidate:1 1 udp 2122260223 127.0.0.1 40000 typ bogus", "0",
       "NegotiationPeer, could not parse the remote ICE candidate: "},
  };
  for (const CandidateRow& row : rows) {
    SCOPED_TRACE(row.line);
    // Drops the previous row's lines, so each row is judged by its own errors.
    log.Clear();
    factory.Signaling()->BlockingCall([&] { hookedPeer.AddIceCandidate({row.mid, 0, row.line}); });
    const auto errors = log.At(kLogError);
    if (!row.error) {
      // The message operand is evaluated only when the expectation fails, and then there is at
      // least one line to index.
      EXPECT_TRUE(errors.empty()) << errors[0];
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].rfind(row.error, 0), 0u) << errors[0];
    }
  }
}

// The candidate line is the one that is accepted after an offer in the test above, so the parser
// is content with it and the refusal comes from the missing remote description.
TEST(NegotiationPeer, ACandidateBeforeAnyRemoteDescriptionIsRefusedByThePeerConnection) {
  PeerFactory factory;
  Endpoint endpoint(factory, true, 1, 0);
  testsupport::LogCapture log;
  factory.Signaling()->BlockingCall([&] {
    endpoint.Peer().AddIceCandidate(
        {"0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 40000 typ host generation 0"});
  });
  EXPECT_EQ(log.At(kLogError),
            std::vector<std::string>{"NegotiationPeer, could not add the remote ICE candidate"});
}

struct RangeRow {
  int min;
  int max;
  int expectedMin;
  int expectedMax;
};

TEST(PortAllocatorFactory, SetsTheRangeOnlyWhenItIsOrdered) {
  // The allocator's own range, seen on one made without the factory.
  rtc::PhysicalSocketServer sockets;
  rtc::BasicNetworkManager manager(&sockets);
  rtc::BasicPacketSocketFactory packetSockets(&sockets);
  // A yardstick made without the factory: its range and flags are read at run time, so the test
  // does not hard-code WebRTC's defaults.
  cricket::BasicPortAllocator plain(&manager, &packetSockets);
  // Equal ends count as ordered, and 0 to 0 is passed on as it is. In the last row 50000 is above
  // 40000, so the range is ignored and the allocator keeps its own.
  const RangeRow rows[] = {
      {40000, 40010, 40000, 40010},
      {45000, 45000, 45000, 45000},
      {0, 0, 0, 0},
      {50000, 40000, plain.min_port(), plain.max_port()},
  };
  for (const RangeRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.min) + "-" + std::to_string(row.max));
    PortAllocatorFactory factory(row.min, row.max);
    // Must come before CreatePortAllocator, which returns null on a factory that was not
    // initialised, as the next test shows.
    factory.Initialize(&sockets);
    auto allocator = factory.CreatePortAllocator();
    ASSERT_TRUE(allocator);
    EXPECT_EQ(allocator->min_port(), row.expectedMin);
    EXPECT_EQ(allocator->max_port(), row.expectedMax);
    EXPECT_EQ(allocator->flags(), plain.flags());
    // The allocator goes before the factory that made it is terminated; the endpoint's destructor
    // keeps the same order.
    allocator.reset();
    factory.Terminate();
  }
}

TEST(PortAllocatorFactory, LogsItsLifeAndRefusesAnAllocatorBeforeInitialization) {
  testsupport::LogCapture log;
  {
    PortAllocatorFactory factory(40000, 40010);
    // A null result and one log line are the whole response; nothing throws or aborts.
    EXPECT_EQ(factory.CreatePortAllocator(), nullptr);
  }
  // The inner scope has ended by now, so the destructor's line is part of the exact list.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "PortAllocatorFactory: create",
                             "PortAllocatorFactory, no port allocator before initialization",
                             "PortAllocatorFactory: destroy"}));
  EXPECT_TRUE(log.Has("PortAllocatorFactory: create", kLogVerbose));
}

TEST(IceConnectionStateName, NamesEachState) {
  // Values 0 to 7 follow the WebRTC enum, including its end marker kIceConnectionMax. Numbers
  // outside it on either side, here 8, 9 and -1, share the unknown name.
  const std::pair<int, const char*> rows[] = {
      {0, "kIceConnectionNew"},       {1, "kIceConnectionChecking"},
      {2, "kIceConnectionConnected"}, {3, "kIceConnectionCompleted"},
      {4, "kIceConnectionFailed"},    {5, "kIceConnectionDisconnected"},
      {6, "kIceConnectionClosed"},    {7, "kIceConnectionMax"},
      {8, "kIceConnectionUnknown"},   {9, "kIceConnectionUnknown"},
      {-1, "kIceConnectionUnknown"},
  };
  for (const auto& [state, name] : rows) EXPECT_EQ(IceConnectionStateName(state), name) << state;
  // The enum value itself can be passed too, and 3 and kIceConnectionCompleted must agree.
  EXPECT_EQ(IceConnectionStateName(webrtc::PeerConnectionInterface::kIceConnectionCompleted),
            "kIceConnectionCompleted");
}

}  // namespace
