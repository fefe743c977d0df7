/*
 * Checks how the process-wide session event handler is installed, replaced and kept alive. Callers
 * take it as a shared pointer and dispatch through their own copy, so a replaced handler lives
 * until the last dispatch lets go of it. With none installed, a handler that ignores events stands
 * in, and callers still get a usable pointer. The handler is global state, so the fixture resets
 * it after each test.
 */
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "common/session/session-event.h"

namespace {

class CountingHandler : public SessionEventHandler {
 public:
  void RendererClear() override { ++clears; }
  // Atomic because the last test dispatches from a second thread.
  std::atomic<int> clears{0};
};

class SessionEventRegistry : public ::testing::Test {
 protected:
  // Without this, a handler left by one test would greet the next, and the first test expects
  // none.
  void TearDown() override { SessionEventHandler::Install(nullptr); }
};

Json::Value Clear() { return WriteSessionEvent(SessionEventCode::kRendererClear, "", {}); }

TEST_F(SessionEventRegistry, BeforeInstallationEventsReachTheDoNothingHandler) {
  const auto handler = SessionEventHandler::Instance();
  ASSERT_NE(handler, nullptr);
  EXPECT_NE(dynamic_cast<NullSessionEventHandler*>(handler.get()), nullptr);
  EXPECT_EQ(CurrentSessionEventHandler(), handler);
  // Accepted and ignored.
  EXPECT_TRUE(DispatchSessionEvent(Clear(), handler.get()));
}

TEST_F(SessionEventRegistry, TheInstalledHandlerReceivesUntilReplaced) {
  auto first = std::make_shared<CountingHandler>();
  SessionEventHandler::Install(first);
  EXPECT_TRUE(DispatchSessionEvent(Clear(), SessionEventHandler::Instance().get()));
  EXPECT_EQ(first->clears, 1);

  auto second = std::make_shared<CountingHandler>();
  SessionEventHandler::Install(second);
  EXPECT_TRUE(DispatchSessionEvent(Clear(), SessionEventHandler::Instance().get()));
  EXPECT_EQ(first->clears, 1);
  EXPECT_EQ(second->clears, 1);

  // Installing none brings back the do-nothing handler.
  SessionEventHandler::Install(nullptr);
  EXPECT_NE(dynamic_cast<NullSessionEventHandler*>(SessionEventHandler::Instance().get()),
            nullptr);
}

TEST_F(SessionEventRegistry, AReplacedHandlerLivesWhileADispatchHoldsIt) {
  // Watches the handler without keeping it alive.
  std::weak_ptr<SessionEventHandler> gone;
  {
    auto owned = std::make_shared<CountingHandler>();
    gone = owned;
    SessionEventHandler::Install(std::move(owned));
  }
  // The pipe thread took the handler for a dispatch ...
  std::shared_ptr<SessionEventHandler> held = SessionEventHandler::Instance();
  // ... when the main thread installs another.
  SessionEventHandler::Install(std::make_shared<CountingHandler>());
  ASSERT_FALSE(gone.expired());
  EXPECT_TRUE(DispatchSessionEvent(Clear(), held.get()));
  // This was the last owner, so the handler is destroyed here and not at some later time.
  held.reset();
  EXPECT_TRUE(gone.expired());
}

TEST_F(SessionEventRegistry, InstallingWhileAnotherThreadDispatches) {
  std::atomic<bool> stop{false};
  std::atomic<int> dispatched{0};
  std::thread pipe([&] {
    while (!stop) {
      // Held by value until the dispatch ends, whatever is installed meanwhile.
      const auto handler = SessionEventHandler::Instance();
      if (DispatchSessionEvent(Clear(), handler.get())) ++dispatched;
    }
  });
  int installs = 0;
  // Every dispatch lands on a live handler, whichever is installed at that moment.
  while (installs < 2000 || dispatched < 2000) {
    SessionEventHandler::Install(std::make_shared<CountingHandler>());
    ++installs;
  }
  // Must come before the join, which would otherwise wait forever.
  stop = true;
  pipe.join();
  EXPECT_GE(dispatched, 2000);
}

}  // namespace
