#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include "capture-test-support.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/sharing-types.h"

namespace capturetest {

// Stands in for the tray application: the slots and signals the main grabber connects to.
class FakeOwner : public QObject {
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
  std::atomic<int> fallbacks{0};

 signals:
  void ShowMiceOnGrabberModeChangedSignal(bool cond);
  void VideoSourceNotAvailableSignal(bool not_available);

 public slots:
  void ShowFallbackToShareNothingModeNotification() { ++fallbacks; }
  void ShowScreenCaptureLostNotification(int, int) {}
  void UpdateInputHandlerMetrics(DesktopGeometry, SharableResourceDescription resource) {
    std::lock_guard<std::mutex> lock(mutex_);
    metrics_.push_back(resource);
  }
  void RecordUnavailable(bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    unavailable_.push_back(value);
  }

 public:
  FakeOwner() {
    connect(this, &FakeOwner::VideoSourceNotAvailableSignal, this, &FakeOwner::RecordUnavailable);
  }

 private:
  std::mutex mutex_;
  std::vector<bool> unavailable_;
  std::vector<SharableResourceDescription> metrics_;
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
    return display_.Start(width, height, windowManager);
  }

  // Creates the segment, initialises the manager and starts its pipe; the core connects.
  bool StartManager(GrabMode mode, int64_t index, QObject* owner = nullptr) {
    if (!core_.CreateSegment()) return false;
    manager_ = std::make_unique<GrabManager>();
    if (!manager_->Init(owner, mode, index, "velnor_grab_sm")) return false;
    manager_->Start("Velnor_Grabber_CP", {.unlocked = true, .verbose = true});
    return core_.Connect();
  }

  PrivateDisplay display_;
  CoreStandIn core_;
  std::unique_ptr<GrabManager> manager_;
};

}  // namespace capturetest
