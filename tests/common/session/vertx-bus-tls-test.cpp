/*
 * Runs VertxBus over TLS against a FakeBusServer that is given a freshly made certificate. One
 * test sends sealed traffic through an encrypted connection; the other two each break one
 * condition of the certificate check and expect the fail event instead of an open one.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "bus-test-util.h"
#include "common/session/vertx-bus.h"
#include "fake-bus-server.h"
#include "support/log-capture.h"
#include "support/test-env.h"

using testsupport::LogCapture;

namespace {

using testsupport::WaitFor;

// Long ping intervals keep ping frames out of the server's record; TLS needs no option here.
VertxBusOptions QuietTlsOptions() {
  VertxBusOptions options;
  options.pingIntervalMs = 60000;
  options.websocketPingIntervalMs = 60000;
  return options;
}

TEST(VertxBusTlsTest, SealedSessionOverTls) {
  LogCapture log;
  const Certificate certificate = MakeCertificate("server", "IP:127.0.0.1");
  // Set up before Connect, since the certificate is checked while the connection opens.
  TrustOnly trust(certificate.certificate);
  FakeBusServer server(certificate.certificate, certificate.key);
  BusEvents events;
  VertxBus bus;
  VertxBusOptions options = QuietTlsOptions();
  options.useSession = true;
  // This key belongs to the session and is separate from the certificate: both checks must pass
  // before "open" is reported.
  options.serverVerificationKey = server.VerificationKey();
  ASSERT_TRUE(
      bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(), options));
  ASSERT_TRUE(events.WaitFor("open"));
  Json::Value body(Json::objectValue);
  body["secret"] = "over tls";
  ASSERT_TRUE(bus.Send("echo", body, events.Handler("reply")));
  ASSERT_TRUE(events.WaitFor("reply"));
  EXPECT_EQ(events.ValueOf("reply")["body"]["echo"], body);
  // The frame is sealed inside the TLS stream as well, so the address is found in its opened inner
  // part.
  EXPECT_EQ(server.Frames().back().inner["address"], "echo");
}

TEST(VertxBusTlsTest, AnUntrustedCertificateFails) {
  LogCapture log;
  const Certificate served = MakeCertificate("served", "IP:127.0.0.1");
  // Both certificates name the right host, so the failure can only come from TrustOnly holding the
  // other one.
  const Certificate other = MakeCertificate("other", "IP:127.0.0.1");
  TrustOnly trust(other.certificate);
  FakeBusServer server(served.certificate, served.key);
  BusEvents events;
  VertxBus bus;
  ASSERT_TRUE(bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(),
                          QuietTlsOptions()));
  ASSERT_TRUE(events.WaitFor("fail"));
  EXPECT_EQ(events.Count("open"), 0);
  EXPECT_EQ(bus.State(), BusConnectionState::kClosed);
}

TEST(VertxBusTlsTest, ACertificateForAnotherHostFails) {
  LogCapture log;
  // The reverse case: TrustOnly holds the very certificate that is served, but it names a host
  // other than the one in the URL.
  const Certificate certificate = MakeCertificate("elsewhere", "DNS:elsewhere.example");
  TrustOnly trust(certificate.certificate);
  FakeBusServer server(certificate.certificate, certificate.key);
  BusEvents events;
  VertxBus bus;
  ASSERT_TRUE(bus.Connect(server.Url(), events.OnOpen(), events.OnClose(), events.OnFail(),
                          QuietTlsOptions()));
  ASSERT_TRUE(events.WaitFor("fail"));
  EXPECT_EQ(events.Count("open"), 0);
}

}  // namespace
