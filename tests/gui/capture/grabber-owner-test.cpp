// What the main share's grabber tells its owner, on the owner's thread, and that telling the
// core the restart information never holds up a grab.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/foundation/ipc-server.h"
#include "common/foundation/pipe-names.h"
#include "support/grab-fixture.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace capturetest {
namespace {

// velnor-core's Service pipe that answers until it is told to hold: then it takes the next
// message and keeps the sender waiting for an answer until it is released.
class HoldingServicePipe : public testsupport::RecordingPipe {
 public:
  HoldingServicePipe() : RecordingPipe(kServicePipe) {
    SetReplier([this](const Json::Value&, std::size_t) { return Reply(); });
  }
  ~HoldingServicePipe() override {
    Release();
    Stop();
  }

  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  // True once a message arrived while holding (the sender now waits for its answer).
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 30s, [this] { return held_; });
  }
  bool Holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_ && hold_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

 private:
  testsupport::PipeReply Reply() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (hold_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !hold_; });
      return testsupport::PipeReply::Close();  // no answer: the sender's read fails
    }
    return testsupport::PipeReply::Json(testsupport::StatusReply("ok"));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool held_ = false;
};

class OwnerTest : public GrabFixture {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(StartDisplay(640, 480));
  }
  void ProcessEventsUntil(const std::function<bool()>& done) {
    ASSERT_TRUE(testsupport::ProcessEventsUntil(done, std::chrono::seconds(10)));
  }
  FakeOwner owner_;
};

TEST_F(OwnerTest, ModeAndGeometryNoticesReachTheOwnerOnItsThread) {
  ServicePipeStandIn service;
  service.Serve({.verbose = true});
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0, &owner_));
  // Init tells the restored mode and the primary screen.
  ProcessEventsUntil([&] { return !owner_.ShowMice().empty() && !owner_.Metrics().empty(); });
  EXPECT_EQ(owner_.ShowMice(), std::vector<bool>{true});
  EXPECT_EQ(owner_.Metrics().front().width, 640);

  // From the sharing model's worker and from the pipe threads: delivered on the owner's thread.
  std::thread worker([&] { manager_->ShareScreenArea(0, 20, 20, 219, 119); });
  worker.join();
  ASSERT_EQ(core_.Grab().ok, 1);
  std::thread([&] { manager_->SetGrabMode(GrabMode::kNone); }).join();
  ProcessEventsUntil([&] { return owner_.ShowMice().size() >= 3; });
  EXPECT_EQ(owner_.ShowMice(), (std::vector<bool>{true, true, false}));
  ProcessEventsUntil([&] { return owner_.Metrics().size() >= 2; });
  EXPECT_EQ(owner_.Metrics().back().kind, ResourceKind::kScreenArea);
  EXPECT_EQ(owner_.Metrics().back().width, 199);
  EXPECT_EQ(owner_.ForeignThreadNotices(), 0);
}

TEST_F(OwnerTest, AnExtraShareNotifiesNoOwnerAndTellsTheCoreNothing) {
  ServicePipeStandIn service;
  service.Serve({.verbose = true});
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->ShareScreenArea(0, 20, 20, 219, 119);
  ASSERT_EQ(core_.Grab().ok, 1);
  manager_->SetGrabMode(GrabMode::kNone);
  QCoreApplication::processEvents();
  EXPECT_TRUE(owner_.ShowMice().empty());
  EXPECT_TRUE(owner_.Metrics().empty());
  EXPECT_TRUE(service.Received().empty());
}

TEST_F(OwnerTest, AGrabIsAnsweredWhileTheRestartInformationWaitsForTheCore) {
  HoldingServicePipe service;
  service.Serve({.verbose = true});
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0, &owner_));
  service.Hold();
  // The share change on the sharing model's worker: its restart information stays unanswered.
  std::thread worker([&] { manager_->ShareScreenArea(0, 10, 10, 109, 89); });
  ASSERT_TRUE(service.WaitHeld());
  const GrabReply reply = core_.Grab();
  EXPECT_TRUE(reply.received);
  EXPECT_EQ(reply.ok, 1);
  // The new area's pixels, its right and bottom edges included.
  EXPECT_EQ(reply.width, 100);
  EXPECT_EQ(reply.height, 80);
  // Answered while the share change was still waiting for the core.
  EXPECT_TRUE(service.Holding());
  service.Release();
  worker.join();
}

}  // namespace
}  // namespace capturetest
