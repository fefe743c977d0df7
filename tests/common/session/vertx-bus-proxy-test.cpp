/*
 * Checks how the bus reaches its server through an HTTP proxy that opens a tunnel on a CONNECT
 * request. Each test sets up a fake server and connects with options that name a proxy, then reads
 * three witnesses: the events the bus reported, the requests the proxy saw and what arrived at the
 * server. Connect returns before the outcome is known, so tests wait for an open or fail event
 * before they look at anything else. Shared helpers check a working connection by an echo and a
 * failed one by its single report.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "bus-test-util.h"
#include "common/session/vertx-bus.h"
#include "fake-bus-server.h"
#include "support/connect-proxy.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using testsupport::LogCapture;

namespace {

using testsupport::WaitFor;

// The ping intervals of 60000 ms keep pings out of the short exchanges tested here. The port
// parameter has 16 bits, so a test that needs an impossible port must set it in the returned
// options.
VertxBusOptions ThroughProxy(uint16_t port, const std::string& user = "",
                             const std::string& password = "",
                             const std::string& host = "127.0.0.1") {
  VertxBusOptions options;
  options.pingIntervalMs = 60000;
  options.websocketPingIntervalMs = 60000;
  options.useProxy = true;
  options.proxyHost = host;
  options.proxyPort = port;
  options.proxyUser = user;
  options.proxyPassword = password;
  return options;
}

// A loopback port with nothing listening behind it.
uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // The port in the zeroed address is 0, which asks the system to choose a free one. The call
  // after this reads back the choice, and closing the socket leaves nobody listening there.
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// Sends one message to the server's echo address and waits for the answer.
void ExpectEcho(VertxBus& bus, BusEvents& events) {
  Json::Value body(Json::objectValue);
  body["through"] = "proxy";
  // An ASSERT macro returns from the function it stands in, so a failure here ends this helper and
  // not the test that called it.
  ASSERT_TRUE(bus.Send("echo", body, events.Handler("reply"), events.Failure("failure")));
  ASSERT_TRUE(events.WaitFor("reply"));
  EXPECT_EQ(events.ValueOf("reply")["body"]["echo"], body);
  EXPECT_EQ(events.Count("failure"), 0);
}

// The bus reported a failed attempt and never opened.
void ExpectFailed(const VertxBus& bus, const BusEvents& events) {
  // The checks below make sense only once the attempt has ended, so the wait comes first.
  ASSERT_TRUE(events.WaitFor("fail"));
  const Json::Value fail = events.ValueOf("fail");
  // A failed attempt is reported with an error other than zero and without a frame.
  EXPECT_NE(fail["error"].asInt(), 0);
  EXPECT_TRUE(fail["frame"].isNull());
  // Read right after the event, so the bus must already count as closed by the time it reports the
  // failure.
  EXPECT_EQ(bus.State(), BusConnectionState::kClosed);
  EXPECT_EQ(events.Count("open"), 0);
  EXPECT_EQ(events.Count("close"), 0);
}

TEST(VertxBusProxyTest, TunnelsToTheServerWithBasicCredentials) {
  struct Case {
    std::string user;
    std::string password;
    std::string authorization;  // worked out apart from the code under test
  };
  // A colon is allowed in the password; the first one in the pair ends the user.
  const Case cases[] = {
      {"alice", "s3cret", "Basic YWxpY2U6czNjcmV0"},
      {"bob", "pa:ss word", "Basic Ym9iOnBhOnNzIHdvcmQ="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    LogCapture log;
    FakeBusServer server;
    ConnectProxy proxy(c.authorization);
    BusEvents events;
    // Declared last and so destroyed first, while the recorder its handlers write to and both fake
    // peers still exist.
    VertxBus bus;
    // The URL is lowered whole before the proxy is asked for its host.
    const std::string port = std::to_string(server.Socket().Port());
    ASSERT_TRUE(bus.Connect("ws://LocalHost:" + port, events.OnOpen(), events.OnClose(),
                            events.OnFail(), ThroughProxy(proxy.Port(), c.user, c.password)));
    ASSERT_TRUE(events.WaitFor("open"));
    ExpectEcho(bus, events);

    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The URL was given with "LocalHost", and the proxy must see it in lower case, with the port,
    // both here and in the Host header.
    EXPECT_EQ(requests[0].line, "CONNECT localhost:" + port + " HTTP/1.1");
    EXPECT_EQ(requests[0].Header("Host"), std::vector<std::string>{"localhost:" + port});
    EXPECT_EQ(requests[0].Header("Proxy-Authorization"), std::vector<std::string>{c.authorization});
    EXPECT_EQ(requests[0].status, 200);

    // The credentials are for the proxy only: the websocket request inside the tunnel
    // carries none, and the log shows neither them nor their encoding.
    ASSERT_TRUE(WaitFor([&] { return server.Opens() == 1; }));
    EXPECT_EQ(server.Socket().Resource(1), "/websocket");
    EXPECT_EQ(server.Socket().RequestHeader(1, "Proxy-Authorization"), "");
    EXPECT_FALSE(log.HasContaining(c.password));
    // Skips the six characters of "Basic ", the word and its space, so the encoded pair is found
    // even if it was logged without them.
    EXPECT_FALSE(log.HasContaining(c.authorization.substr(6)));

    ASSERT_TRUE(bus.Close());
    ASSERT_TRUE(events.WaitFor("close"));
    // The server learns of the close in its own time, so the code is polled for. In the WebSocket
    // protocol 1000 means a normal closure.
    ASSERT_TRUE(WaitFor([&] { return server.LastCloseCode() == 1000; }));
  }
}

TEST(VertxBusProxyTest, WithoutBothUserAndPasswordNoCredentialsAreSent) {
  // A user without a password, or a password without a user, is treated like neither: the header
  // is left out and not sent with an empty half.
  const std::pair<std::string, std::string> cases[] = {{"", ""}, {"alice", ""}, {"", "s3cret"}};
  for (const auto& [user, password] : cases) {
    SCOPED_TRACE(user + "/" + password);
    LogCapture log;
    FakeBusServer server;
    // Built without an expected header, this proxy opens the tunnel for requests that carry no
    // credentials.
    ConnectProxy proxy;
    BusEvents events;
    VertxBus bus;
    ASSERT_TRUE(bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(),
                            ThroughProxy(proxy.Port(), user, password)));
    ASSERT_TRUE(events.WaitFor("open"));
    ExpectEcho(bus, events);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line,
              "CONNECT 127.0.0.1:" + std::to_string(server.Socket().Port()) + " HTTP/1.1");
    EXPECT_TRUE(requests[0].Header("Proxy-Authorization").empty());
  }
}

TEST(VertxBusProxyTest, AProxyThatDoesNotOpenTheTunnelFailsTheAttempt) {
  struct Case {
    const char* name;
    ConnectProxy::Mode mode;
    std::string user;
    std::string password;
    // False points the bus at a closed port, so the proxy accepts the credentials but cannot reach
    // the target and answers 502.
    bool serverReachable;
    // Zero stands for no answer at all, as in the silent case.
    int status;                 // the proxy's answer
    std::string authorization;  // what the bus sent; empty: no header
  };
  const Case cases[] = {
      {"wrong password", ConnectProxy::Mode::kTunnel, "alice", "wrong", true, 407,
       "Basic YWxpY2U6d3Jvbmc="},
      {"no password", ConnectProxy::Mode::kTunnel, "alice", "", true, 407, ""},
      {"server unreachable", ConnectProxy::Mode::kTunnel, "alice", "s3cret", false, 502,
       "Basic YWxpY2U6czNjcmV0"},
      // Ends with the library's proxy time-out.
      {"no answer", ConnectProxy::Mode::kSilent, "alice", "s3cret", true, 0,
       "Basic YWxpY2U6czNjcmV0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeBusServer server;
    // The proxy expects the same header in each case. What varies is what the bus sends, whether
    // the target can be reached and whether the proxy answers.
    ConnectProxy proxy("Basic YWxpY2U6czNjcmV0", c.mode);
    BusEvents events;
    VertxBus bus;
    const std::string url =
        c.serverReachable ? server.Url() : "ws://127.0.0.1:" + std::to_string(ClosedPort());
    ASSERT_TRUE(bus.Connect(url, events.OnOpen(), events.OnClose(), events.OnFail(),
                            ThroughProxy(proxy.Port(), c.user, c.password)));
    // A refusal, an unreachable server and silence all look alike to the user of the bus: one fail
    // event and a closed state.
    ExpectFailed(bus, events);
    EXPECT_FALSE(bus.IsOpen());
    // Sending on a bus that is not open is refused at once by the return value.
    EXPECT_FALSE(bus.Send("echo", Json::Value(), events.Handler("reply")));
    EXPECT_EQ(server.Opens(), 0);

    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, c.status);
    EXPECT_EQ(requests[0].Header("Proxy-Authorization"),
              c.authorization.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{c.authorization});
    // Both encoded pairs in the table begin with these eight characters, so one search covers
    // either of them.
    EXPECT_FALSE(log.HasContaining("YWxpY2U6"));
  }
}

TEST(VertxBusProxyTest, AfterARefusalTheRightCredentialsConnect) {
  LogCapture log;
  FakeBusServer server;
  ConnectProxy proxy("Basic YWxpY2U6czNjcmV0");
  BusEvents events;
  VertxBus bus;
  ASSERT_TRUE(bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(),
                          ThroughProxy(proxy.Port(), "alice", "wrong")));
  ExpectFailed(bus, events);

  // The same bus is used again: a failed attempt must leave it able to start another, with new
  // options.
  ASSERT_TRUE(bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(),
                          ThroughProxy(proxy.Port(), "alice", "s3cret")));
  ASSERT_TRUE(events.WaitFor("open"));
  ExpectEcho(bus, events);
  const auto requests = proxy.Requests();
  // Each attempt makes its own request to the proxy, so the second answer does not depend on the
  // first.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].status, 407);
  EXPECT_EQ(requests[1].status, 200);
  // Events add up over both attempts, so the count of one shows that the second reported no
  // failure.
  EXPECT_EQ(events.Count("fail"), 1);
}

TEST(VertxBusProxyTest, AnUnreachableProxyFailsTheAttempt) {
  LogCapture log;
  FakeBusServer server;
  BusEvents events;
  VertxBus bus;
  // The address is well formed, so the attempt starts and Connect returns true. The failure
  // arrives later as an event.
  ASSERT_TRUE(bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(),
                          ThroughProxy(ClosedPort())));
  ExpectFailed(bus, events);
  EXPECT_EQ(server.Opens(), 0);
}

TEST(VertxBusProxyTest, AProxyAddressThatCannotBeUsedIsRefusedAtOnce) {
  struct Case {
    std::string host;
    // Wider than a port, so that values outside 0 to 65535 can be tried.
    int32_t port;
  };
  const Case cases[] = {{"127.0.0.1", 0}, {"127.0.0.1", -1}, {"127.0.0.1", 70000}, {"[::1", 8080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + std::to_string(c.port));
    LogCapture log;
    FakeBusServer server;
    BusEvents events;
    VertxBus bus;
    VertxBusOptions options = ThroughProxy(0, "", "", c.host);
    // Set here and not through the helper, whose 16-bit parameter would turn 70000 into 70000 -
    // 65536 = 4464, a valid port.
    options.proxyPort = c.port;
    // Unlike a proxy that cannot be reached, an unusable address is reported by the return value
    // alone, and no event follows.
    EXPECT_FALSE(
        bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(), options));
    EXPECT_EQ(bus.State(), BusConnectionState::kClosed);
    ASSERT_TRUE(log.WaitForContaining("Connection Error: Invalid proxy URI"));
    EXPECT_TRUE(events.Events().empty());
    // Nothing is left running: the bus connects again, and directly this time.
    VertxBusOptions direct = options;
    // The bad address stays in the options, which shows that it is not looked at when the proxy is
    // switched off.
    direct.useProxy = false;
    ASSERT_TRUE(
        bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(), direct));
    ASSERT_TRUE(events.WaitFor("open"));
    ExpectEcho(bus, events);
  }
}

TEST(VertxBusProxyTest, TlsGoesThroughTheTunnelAndStillChecksTheServer) {
  // The certificate names 127.0.0.1 only, and the proxy is reached as "localhost": the name
  // checked is the server's, not the proxy's.
  const Certificate right = MakeCertificate("right", "IP:127.0.0.1");
  const Certificate wrong = MakeCertificate("wrong", "DNS:elsewhere.example");
  for (const Certificate* served : {&right, &wrong}) {
    // Compares addresses, which works because the loop runs over pointers to the two objects
    // above.
    const bool trusted = served == &right;
    SCOPED_TRACE(trusted ? "certificate for the server" : "certificate for another host");
    LogCapture log;
    // Set up for the served certificate in both rounds, so the second one fails over its name and
    // not for lack of trust.
    TrustOnly trust(served->certificate);
    FakeBusServer server(served->certificate, served->key);
    ConnectProxy proxy("Basic YWxpY2U6czNjcmV0");
    BusEvents events;
    VertxBus bus;
    ASSERT_TRUE(bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(),
                            ThroughProxy(proxy.Port(), "alice", "s3cret", "localhost")));
    if (trusted) {
      ASSERT_TRUE(events.WaitFor("open"));
      ExpectEcho(bus, events);
    } else {
      ExpectFailed(bus, events);
      EXPECT_EQ(server.Opens(), 0);
    }
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line,
              "CONNECT 127.0.0.1:" + std::to_string(server.Socket().Port()) + " HTTP/1.1");
    // The proxy opens the tunnel in both rounds, so the failure with the wrong certificate arises
    // inside it, between the bus and the server.
    EXPECT_EQ(requests[0].status, 200);
  }
}

}  // namespace
