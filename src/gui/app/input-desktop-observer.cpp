/*
 * Watches which desktop takes the user's input and asks core for a restart once it has settled on
 * one other than this instance's own. Init records the own name, Start runs the thread that
 * compares each reading with it, and Stop ends that thread. The provider supplies the names and
 * the waiting; its base version waits on a condition variable.
 */
#include "gui/app/input-desktop-observer.h"

#include <chrono>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/singleton.h"
#include "common/foundation/system-utils.h"

namespace {

constinit LockedInstance<DesktopChangeObserver> g_instance;

}  // namespace

QString InputDesktopName;

void InputDesktopProvider::WaitForChange(int timeoutMs) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  if (timeoutMs < 0) {
    waitChanged_.wait(lock, [this] { return woken_; });
  } else {
    waitChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken_; });
  }
  // Uses up the wake-up. One that came before the wait is still seen through the flag, and several
  // in a row count as one.
  woken_ = false;
}

void InputDesktopProvider::Wake() {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    woken_ = true;
  }
  waitChanged_.notify_all();
}

DesktopChangeObserver* DesktopChangeObserver::Instance() {
  return g_instance.Get([] { return new DesktopChangeObserver(); });
}

void DesktopChangeObserver::DeleteInstance() {
  g_instance.Delete();
}

DesktopChangeObserver::DesktopChangeObserver() {
  VLOG(kLogVerbose) << "DesktopChangeObserver: create";
}

DesktopChangeObserver::~DesktopChangeObserver() {
  VLOG(kLogVerbose) << "DesktopChangeObserver: destroy";
  Stop();
}

void DesktopChangeObserver::SetProvider(std::unique_ptr<InputDesktopProvider> provider) {
  if (!stopped_.load()) return;  // the polling thread uses the provider
  provider_ = std::move(provider);
}

bool DesktopChangeObserver::Init() {
  VLOG(kLogInfo) << "DesktopChangeObserver: initialization of desktop change observer";
  if (!provider_) provider_ = CreateInputDesktopProvider();
  std::string name;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string read;
    ok = provider_->ReadThreadDesktopName(&read);
    if (ok) ownDesktopName_ = read;
    name = ownDesktopName_;
  }
  // Emitted after the lock is released, so a directly connected slot can call CurrentDesktopName
  // without a deadlock.
  emit ChangeDesktopNameSignal(QString::fromStdString(name));
  return ok;
}

bool DesktopChangeObserver::Start() {
  if (!stopped_.load()) return false;
  if (!provider_) provider_ = CreateInputDesktopProvider();
  stopped_.store(false);
  thread_ = std::thread(&DesktopChangeObserver::Run, this);
  SetThreadName(thread_.native_handle(), "DesktopChangeObserver");
  return true;
}

bool DesktopChangeObserver::Stop() {
  if (stopped_.exchange(true)) return false;
  // The flag is set before the wake-up, so the thread finds it when it returns; without the
  // wake-up, join could hang on a wait with no timeout.
  provider_->Wake();
  if (thread_.joinable()) thread_.join();
  return true;
}

std::string DesktopChangeObserver::CurrentDesktopName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ownDesktopName_;
}

void DesktopChangeObserver::Run() {
  // Read once per run, so Init has to come before Start for the comparison to use the recorded
  // name.
  const std::string own = CurrentDesktopName();
  std::string candidate;
  int count = 0;
  bool reported = false;
  while (!stopped_.load()) {
    std::string name;
    // A desktop that cannot be read changes nothing: the streak goes on where it was.
    const bool read = provider_->ReadInputDesktopName(&name);
    if (read) {
      if (name == own) {
        candidate.clear();
        count = 0;
        reported = false;
      } else if (name == candidate) {
        ++count;
        // The readings must follow each other: A, A, B, A leaves the count for A at 1. The
        // reported flag limits a streak to one request.
        if (count >= kSettledPolls && !reported) {
          ReportDesktopSwitch(name);
          reported = true;
        }
      } else {
        candidate = name;
        count = 1;
        reported = false;
      }
    }
    if (stopped_.load()) break;
    // Nothing to confirm (home, or the switch already reported): wait for the next change.
    const bool settled = read && (candidate.empty() || reported);
    // An unfinished streak or a failed read needs the timed wait, since no further change may come
    // to trigger the next reading.
    provider_->WaitForChange(settled && provider_->Notifies() ? -1 : kPollIntervalMs);
  }
}

// Call without mutex_ held, because CurrentDesktopName takes it.
void DesktopChangeObserver::ReportDesktopSwitch(const std::string& name) {
  VLOG(kLogInfo) << "DesktopChangeObserver: the input desktop settled on " << name
                 << " while this instance draws on " << CurrentDesktopName()
                 << ", asking core for a restart";
  Json::Value message(Json::objectValue);
  message["type"] = "current_input_desktop_switched";
  message["desktop_name"] = name;
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "DesktopChangeObserver: connection to " << kServicePipe << " pipe failed";
  }
}
