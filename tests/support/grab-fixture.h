#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include "support/capture-test-support.h"
#include "common/foundation/pipe-names.h"
#include "support/frame-check.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/grabber-owner.h"
#include "gui/capture/sharing-types.h"

namespace capturetest {

// Stands in for the tray application: the owner of the main share's grabber. Records what
// arrives and on which thread.
class FakeOwner : public QObject, public GrabberOwner {
  Q_OBJECT

 public:
  std::vector<bool> Unavailable() {
    std::lock_guard<std::mutex> lock(mutex_);
    return unavailable_;
  }
  std::vector<SharableResourceDescription> Metrics() {
    std::lock_guard<std::mutex> lock(mutex_);
    return metrics_;
  }
  std::vector<bool> ShowMice() {
    std::lock_guard<std::mutex> lock(mutex_);
    return showMice_;
  }
  // Notices that arrived on another thread than the owner's.
  int ForeignThreadNotices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return foreignThread_;
  }
  std::atomic<int> fallbacks{0};

  QObject* OwnerContext() override { return this; }
  void RelayShowMiceOnGrabberModeChanged(bool cond) override {
    std::lock_guard<std::mutex> lock(mutex_);
    NoteThread();
    showMice_.push_back(cond);
  }
  void RelayVideoSourceNotAvailable(bool value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    NoteThread();
    unavailable_.push_back(value);
  }
  void ShowFallbackToShareNothingModeNotification() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      NoteThread();
    }
    ++fallbacks;
  }
  void ShowScreenCaptureLostNotification(int, int) override {}
  void UpdateInputHandlerMetrics(DesktopGeometry, SharableResourceDescription resource) override {
    std::lock_guard<std::mutex> lock(mutex_);
    NoteThread();
    metrics_.push_back(resource);
  }

 private:
  void NoteThread() {
    if (QThread::currentThread() != thread()) ++foreignThread_;
  }

  std::mutex mutex_;
  std::vector<bool> unavailable_;
  std::vector<bool> showMice_;
  std::vector<SharableResourceDescription> metrics_;
  int foreignThread_ = 0;
};

// The application object that queued signals need; one per test process.
inline QCoreApplication* EnsureApplication() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "capture_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  return QCoreApplication::instance();
}

// The frame in `core`'s segment, as `reply` describes it.
inline FrameView FrameOf(const CoreStandIn& core, const GrabReply& reply) {
  return FrameView{core.Frame(), reply.width, reply.height};
}

// A private X server, the core's stand-in with its segment, and a grabber manager serving the
// pipe "Velnor_Grabber_CP".
class GrabFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (manager_) {
      manager_->Stop();
      manager_->ReleaseGrabber();
      manager_.reset();
    }
  }

  bool StartDisplay(int width = 640, int height = 480, bool windowManager = false) {
    return display_.Start({.monitors = {QRect(0, 0, width, height)},
                           .windowManager = windowManager,
                           .exportDisplay = true});
  }

  // Creates the segment, initialises the manager and starts its pipe; the core connects.
  bool StartManager(GrabMode mode, int64_t index, GrabberOwner* owner = nullptr) {
    if (!core_.CreateSegment()) return false;
    manager_ = std::make_unique<GrabManager>();
    if (!manager_->Init(owner, mode, index, kGrabSegment)) return false;
    manager_->Start(kGrabberPipe, {.unlocked = true, .verbose = true});
    return core_.Connect();
  }

  FrameView Frame(const GrabReply& reply) const { return FrameOf(core_, reply); }

  // Grabs until `check` finds a frame as it should be (a window manager may still be drawing),
  // at most for `deadline`; the verdict is on the last frame grabbed.
  ::testing::AssertionResult GrabUntilMatch(
      const std::function<FrameCheck(const FrameView&)>& check,
      std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    GrabReply checked;  // the last frame grabbed
    FrameCheck last;
    while (true) {
      const GrabReply reply = core_.Grab();
      if (reply.ok == 1) {
        checked = reply;
        last = check(Frame(reply));
        if (last.Matches()) break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (checked.ok != 1) return ::testing::AssertionFailure() << "no frame was grabbed";
    return FrameVerdict(last, Frame(checked));
  }

  PrivateDisplay display_;
  CoreStandIn core_;
  std::unique_ptr<GrabManager> manager_;
};

// The back-ends that frames are checked against, by grab type: the basic engine, the
// damage-driven and the push back-ends.
inline constexpr int32_t kFrameBackends[] = {GrabManager::kGrabTypeX11Shm,
                                             GrabManager::kGrabTypeDamagePull,
                                             GrabManager::kGrabTypePushCapture};

inline std::string BackendName(const ::testing::TestParamInfo<int32_t>& info) {
  switch (info.param) {
    case GrabManager::kGrabTypeX11Shm:
      return "Shm";
    case GrabManager::kGrabTypeDamagePull:
      return "DamagePull";
    case GrabManager::kGrabTypePushCapture:
      return "Push";
    default:
      return "Type" + std::to_string(info.param);
  }
}

// A GrabFixture whose managers (the fixture's and any a test makes) run only the back-end of
// the test's parameter.
class BackendGrabFixture : public GrabFixture, public ::testing::WithParamInterface<int32_t> {
 protected:
  BackendGrabFixture() { GrabManager::LimitToGrabType(GetParam()); }
  ~BackendGrabFixture() override { GrabManager::LimitToGrabType(GrabManager::kGrabTypeNone); }
};

}  // namespace capturetest

// Runs the TEST_P tests of `suite` once per back-end of kFrameBackends.
#define VELNOR_FOR_EACH_BACKEND(suite)                                                 \
  INSTANTIATE_TEST_SUITE_P(Backends, suite,                                           \
                           ::testing::ValuesIn(::capturetest::kFrameBackends),        \
                           ::capturetest::BackendName)
