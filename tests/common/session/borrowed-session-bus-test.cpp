/*
 * Checks the two kinds of session bus against a fake server: BorrowedSessionBus, which shares the
 * core's open VertxBus, and OwnedSessionBus, which makes its own connection. Callbacks are
 * recorded in BusEvents, the server counts the frames and connections it sees, and LogCapture
 * counts log lines. Much of this happens on other threads, so the tests wait for an event or a
 * frame before they check what depends on it.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include "bus-test-util.h"
#include "common/session/session-bus.h"
#include "fake-bus-server.h"
#include "support/log-capture.h"

using testsupport::LogCapture;

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

// The start of the log line; the tests append the reason: absent, not open or not registered.
const char kNothing[] = "BorrowedSessionBus: nothing to borrow yet, the core's bus is ";

// Pings a minute apart stay out of these short tests, where a stray frame could upset a count such
// as Frames().size() == 1.
VertxBusOptions Quiet() {
  VertxBusOptions options;
  options.pingIntervalMs = 60000;
  options.websocketPingIntervalMs = 60000;
  return options;
}

// Linux limits a thread name to 15 characters and a final zero, so 32 bytes are enough.
std::string ThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

class BorrowedSessionBusTest : public ::testing::Test {
 protected:
  void OpenCoreBus(VertxBusOptions options = Quiet()) {
    ASSERT_TRUE(
        core.Connect(server.Url(), coreEvents.OnOpen(), coreEvents.OnClose(), nullptr, options));
    ASSERT_TRUE(coreEvents.WaitFor("open"));
    // The client and the server notice the opening at different moments; later checks of Opens()
    // need the server's side too.
    ASSERT_TRUE(WaitFor([&] { return server.Opens() == 1; }));
  }
  bool Borrow(BorrowedSessionBus& borrowed) {
    // The address has no effect, since a borrowed bus uses the socket the core has already opened.
    return borrowed.Open("ignored", events.OnOpen(), events.OnClose(), nullptr, Quiet());
  }

  // Members are destroyed in reverse order, so core goes first, while the events, server and log
  // that its callbacks may reach still exist.
  LogCapture log;
  FakeBusServer server;
  BusEvents coreEvents;
  BusEvents events;
  VertxBus core;
};

TEST_F(BorrowedSessionBusTest, NothingToBorrowIsLoggedOncePerRun) {
  BorrowedSessionBus absent(nullptr, nullptr);
  EXPECT_FALSE(Borrow(absent));
  EXPECT_FALSE(Borrow(absent));
  EXPECT_FALSE(absent.IsOpen());
  EXPECT_FALSE(absent.Send("a", Json::Value(), nullptr, nullptr));
  EXPECT_FALSE(absent.Register("a", events.Handler("a"), nullptr));
  EXPECT_EQ(log.Count(std::string(kNothing) + "absent"), 1);
  EXPECT_TRUE(absent.Release());  // skips the bus

  BorrowedSessionBus notOpen(&core, nullptr);
  EXPECT_FALSE(Borrow(notOpen));
  EXPECT_EQ(log.Count(std::string(kNothing) + "not open"), 1);

  OpenCoreBus();
  bool registered = false;
  // The condition is captured by reference and asked at each Open, so changing registered changes
  // the next answer. A null condition, as in other tests, sets no such demand.
  BorrowedSessionBus borrowed(&core, [&] { return registered; });
  EXPECT_FALSE(Borrow(borrowed));
  EXPECT_FALSE(Borrow(borrowed));
  EXPECT_EQ(log.Count(std::string(kNothing) + "not registered"), 1);
  registered = true;
  EXPECT_TRUE(Borrow(borrowed));
  registered = false;
  EXPECT_FALSE(Borrow(borrowed));  // a new run of failures logs again
  // Three failed calls, two lines: the first two form one run, and the success between them and
  // the third ends it.
  EXPECT_EQ(log.Count(std::string(kNothing) + "not registered"), 2);
}

// The websocket is up and the server has received the first frame, but no session answer comes. A
// connected socket alone is therefore not enough to borrow.
TEST_F(BorrowedSessionBusTest, NotOpenWhileTheCoreSessionIsPending) {
  server.SetSessionAnswer(FakeBusServer::SessionAnswer::kNone);
  VertxBusOptions options = Quiet();
  options.useSession = true;
  options.serverVerificationKey = server.VerificationKey();
  ASSERT_TRUE(core.Connect(server.Url(), nullptr, nullptr, nullptr, options));
  ASSERT_TRUE(WaitFor([&] { return server.Frames().size() == 1; }));
  BorrowedSessionBus borrowed(&core, nullptr);
  EXPECT_FALSE(Borrow(borrowed));
  EXPECT_EQ(log.Count(std::string(kNothing) + "not open"), 1);
}

TEST_F(BorrowedSessionBusTest, BorrowsRegistersAndGivesBack) {
  OpenCoreBus();
  BorrowedSessionBus borrowed(&core, [] { return true; });
  std::string openThread;
  ASSERT_TRUE(borrowed.Open(
      "",
      [&] {
        // The name is stored before the event is added, so it is complete once the test has seen
        // "open".
        openThread = ThreadName();
        events.Add("open");
      },
      events.OnClose(), nullptr, Quiet()));
  EXPECT_EQ(
      log.Count("BorrowedSessionBus: borrowing the core's socket, no second connection opened"), 1);
  ASSERT_TRUE(events.WaitFor("open"));
  // The callback runs on a thread of its own, whose name is cut to its first 15 characters,
  // "BorrowedSession".
  EXPECT_EQ(openThread, std::string("BorrowedSessionBusOpenTimer").substr(0, 15));
  EXPECT_TRUE(borrowed.IsOpen());
  EXPECT_EQ(server.Opens(), 1);  // no second websocket

  ASSERT_TRUE(borrowed.Register("a", events.Handler("a"), nullptr));
  // A second handler for the same address is accepted but sends no frame, hence three "register"
  // frames for four calls. The first handler stays in place, as the push to "a" shows.
  ASSERT_TRUE(borrowed.Register("a", events.Handler("a twice"), nullptr));
  ASSERT_TRUE(borrowed.Register("b", events.Handler("b"), nullptr));
  ASSERT_TRUE(borrowed.Register("c", events.Handler("c"), nullptr));
  ASSERT_TRUE(WaitFor([&] { return server.CountType("register") == 3; }));
  EXPECT_FALSE(borrowed.Unregister("never registered"));

  ASSERT_TRUE(borrowed.Send("echo", Json::Value("x"), events.Handler("reply"), nullptr));
  ASSERT_TRUE(events.WaitFor("reply"));
  ASSERT_TRUE(server.Push("a", Json::Value()));
  ASSERT_TRUE(events.WaitFor("a"));
  EXPECT_EQ(events.Count("a twice"), 0);

  EXPECT_TRUE(borrowed.Release());
  ASSERT_TRUE(events.WaitFor("close"));
  EXPECT_EQ(events.ValueOf("close"), "");  // success
  // One frame for each distinct address, a, b and c. The core's connection must outlive the
  // release, which the last two checks confirm.
  ASSERT_TRUE(WaitFor([&] { return server.CountType("unregister") == 3; }));
  EXPECT_EQ(log.Count("BorrowedSessionBus: released 3 addresses, socket left open"), 1);
  EXPECT_TRUE(core.IsOpen());
  EXPECT_EQ(server.Closes(), 0);
}

TEST_F(BorrowedSessionBusTest, UnregisterGivesBackOneAddress) {
  OpenCoreBus();
  BorrowedSessionBus borrowed(&core, nullptr);
  ASSERT_TRUE(Borrow(borrowed));
  ASSERT_TRUE(borrowed.Register("a", events.Handler("a"), nullptr));
  ASSERT_TRUE(borrowed.Register("b", events.Handler("b"), nullptr));
  EXPECT_TRUE(borrowed.Unregister("a"));
  EXPECT_FALSE(borrowed.Unregister("a"));
  EXPECT_TRUE(borrowed.Release());
  // Two frames in total: "a" from Unregister and "b" from Release, which therefore logs 1 address.
  ASSERT_TRUE(WaitFor([&] { return server.CountType("unregister") == 2; }));
  EXPECT_EQ(log.Count("BorrowedSessionBus: released 1 addresses, socket left open"), 1);
}

TEST_F(BorrowedSessionBusTest, TheCoreBusGoingDownForgetsEverything) {
  OpenCoreBus();
  BorrowedSessionBus borrowed(&core, nullptr);
  ASSERT_TRUE(Borrow(borrowed));
  ASSERT_TRUE(borrowed.Register("a", events.Handler("a"), nullptr));
  // Called by hand while the core's real socket stays open. An "unregister" frame could still
  // reach the server, so its absence below shows that the addresses were forgotten.
  borrowed.OnCoreBusDown(std::make_error_code(std::errc::connection_reset));
  EXPECT_EQ(log.Count("BorrowedSessionBus: the core's socket went down"), 1);
  ASSERT_TRUE(events.WaitFor("close"));
  EXPECT_NE(events.ValueOf("close"), "");
  borrowed.OnCoreBusDown(std::error_code());  // no close callback left: no second line
  EXPECT_EQ(log.Count("BorrowedSessionBus: the core's socket went down"), 1);

  EXPECT_TRUE(borrowed.Release());
  // Release must not report a second close after the one sent when the core went down.
  EXPECT_EQ(events.Count("close"), 1);
  EXPECT_EQ(log.Count("BorrowedSessionBus: released 0 addresses, socket left open"), 1);
  // There is no event to wait for when nothing should happen, so a late frame gets 100 ms to show
  // up.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.CountType("unregister"), 0);
}

TEST_F(BorrowedSessionBusTest, AnOwnedBusForwardsToItsOwnConnection) {
  OwnedSessionBus owned;
  // The core bus is never opened in this test, so the events can come only from the owned
  // connection.
  ASSERT_TRUE(owned.Open(server.Url(), events.OnOpen(), events.OnClose(), nullptr, Quiet()));
  ASSERT_TRUE(events.WaitFor("open"));
  EXPECT_TRUE(owned.IsOpen());
  ASSERT_TRUE(owned.Register("a", events.Handler("a"), nullptr));
  ASSERT_TRUE(owned.Send("echo", Json::Value(1), events.Handler("reply"), nullptr));
  ASSERT_TRUE(events.WaitFor("reply"));
  EXPECT_TRUE(owned.Unregister("a"));
  EXPECT_TRUE(owned.Close());
  ASSERT_TRUE(events.WaitFor("close"));
  // The state is read after the close event and Join, when the connection has finished its
  // shutdown.
  owned.Join();
  EXPECT_EQ(owned.Bus().State(), BusConnectionState::kClosed);
}

}  // namespace
