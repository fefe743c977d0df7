/*
 * Runs the observer's thread: Start launches Run on it, Stop sets stopped_, calls Quit to wake it
 * and joins, and the fake-event notices keep replayInProgress_ true for as long as a replay lasts.
 */
#include "gui/input/local-user-input-observer.h"

#include "common/foundation/log-message.h"
#include "gui/input/input-message-ipc-server.h"

LocalUserInputObserver::LocalUserInputObserver() {
  VLOG(kLogVerbose) << "LocalUserInputObserver: create";
}

LocalUserInputObserver::~LocalUserInputObserver() {
  VLOG(kLogVerbose) << "LocalUserInputObserver: destroy";
  JoinEndedThread();
}

void LocalUserInputObserver::JoinEndedThread() {
  // The id check keeps the observer's own thread from joining itself.
  if (stopped_ && thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
}

bool LocalUserInputObserver::Start() {
  VLOG(kLogVerbose) << "Init LocalUserInputObserver...";
  if (!stopped_) return false;
  JoinEndedThread();
  stopped_ = false;
  replayInProgress_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool LocalUserInputObserver::Stop() {
  if (stopped_) {
    JoinEndedThread();
    return false;
  }
  stopped_ = true;
  Quit();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return true;
}

void LocalUserInputObserver::OnBeginFakeEvent() {
  replayInProgress_ = true;
  if (server_) server_->FakeEventStarted();
}

void LocalUserInputObserver::OnEndFakeEvent() {
  // The server hears of the end before the flag drops, the reverse of the start.
  if (server_) server_->FakeEventEnded();
  replayInProgress_ = false;
}
