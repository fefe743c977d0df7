#include "gui/app/core-watcher.h"

#include "common/foundation/log-message.h"
#include "common/foundation/single-instance-helper.h"

namespace {
constexpr const char kCoreLock[] = "core";
}  // namespace

CoreProcess::CoreProcess(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  VLOG(kLogVerbose) << "CoreProcess: create";
  timer_->setSingleShot(false);
  timer_->setInterval(kWatchIntervalMs);
  connect(timer_, &QTimer::timeout, this, &CoreProcess::WatchProcess);
}

CoreProcess::~CoreProcess() {
  VLOG(kLogVerbose) << "CoreProcess: destroy";
  Stop();
}

bool CoreProcess::Init() {
  VLOG(kLogInfo) << "CoreProcess: initialization of core process";
  if (!running_) {
    running_ = true;
    timer_->start();
  }
  return true;
}

void CoreProcess::Stop() {
  running_ = false;
  timer_->stop();
}

void CoreProcess::WatchProcess() {
  // A fresh helper each time, released at once: the watcher must never keep the core's lock.
  // A lock that cannot be tested leaves the flag false, so it counts as a core that is gone.
  SingleInstanceHelper lock;
  lock.Acquire(kCoreLock);
  const bool coreHolds = lock.AnotherInstanceHolds();
  lock.Release();
  if (coreHolds) return;
  // Said once: the signal repeats on every tick until the interface has gone.
  if (!endReported_) {
    endReported_ = true;
    VLOG(kLogError) << "CoreProcess: velnor-core has ended (its lock \"" << kCoreLock
                    << "\" is free), the interface quits";
  }
  emit QuitSignal();
}
