/*
 * Holds the platform-independent part of the client input observer: the worker's life cycle, the
 * list of input sources and the capture settings. Start launches the subclass's Run on a thread,
 * and Stop sets the flag, calls RequestStop to wake it and joins. Changes to sources or modifier
 * keys are stored first and then announced through OnCaptureConditionsChanged, which does nothing
 * unless overridden.
 */
#include "gui/viewer/native-client-input-observer.h"

#include <algorithm>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"

NativeClientInputObserver::NativeClientInputObserver(QWidget* main_window)
    : mainWindow_(main_window) {
  RegisterJsonMetaType();
  VLOG(kLogVerbose) << "NativeClientInputObserver: create";
}

NativeClientInputObserver::~NativeClientInputObserver() {
  VLOG(kLogVerbose) << "NativeClientInputObserver: destroy";
  // Virtual calls no longer reach a subclass here, so one that needs its RequestStop must call
  // Stop in its own destructor; this call then returns false at once.
  Stop();
}

bool NativeClientInputObserver::Start() {
  VLOG(kLogVerbose) << "Init NativeClientInputObserver...";
  if (!stopped_.load()) return false;
  VLOG(kLogInfo) << "NativeClientInputObserver: start";
  mainWindowHandle_ = NativeWindowOf(mainWindow_);
  // Cleared before the thread exists, or Run could see the stop flag and end immediately.
  stopped_ = false;
  worker_ = std::thread([this] { Run(); });
  SetThreadName(worker_.native_handle(), "NativeClientInputObserver");
  return true;
}

bool NativeClientInputObserver::Stop() {
  // The exchange lets only one caller go on to the join, and the flag is already set when
  // RequestStop wakes the worker.
  if (stopped_.exchange(true)) return false;
  RequestStop();
  if (worker_.joinable()) worker_.join();
  VLOG(kLogInfo) << "NativeClientInputObserver: stopped";
  return true;
}

void NativeClientInputObserver::AddInputSource(QWidget* widget) {
  const uint64_t window = NativeWindowOf(widget);
  {
    std::lock_guard<std::mutex> lock(sourcesMutex_);
    inputSources_.push_back({widget, window, false});
  }
  OnInputSourceAdded(widget);
  OnCaptureConditionsChanged();
}

void NativeClientInputObserver::RemoveInputSource(QWidget* widget) {
  OnInputSourceRemoved(widget);
  std::unique_lock<std::mutex> lock(sourcesMutex_);
  auto it = std::find_if(inputSources_.begin(), inputSources_.end(),
                         [widget](const InputSource& s) { return s.widget == widget; });
  if (it != inputSources_.end()) inputSources_.erase(it);
  // Unlocked before the notification, because an override that asks IsInputSourceWindow would lock
  // the same mutex again.
  lock.unlock();
  OnCaptureConditionsChanged();
}

void NativeClientInputObserver::SetInputSourceActive(QWidget* widget, bool active) {
  std::lock_guard<std::mutex> lock(sourcesMutex_);
  for (InputSource& source : inputSources_) {
    if (source.widget == widget) source.active = active;
  }
}

bool NativeClientInputObserver::IsInputSourceWindow(uint64_t window) const {
  // A source added with a null widget has handle 0 and must not match "no window".
  if (window == 0) return false;
  std::lock_guard<std::mutex> lock(sourcesMutex_);
  return std::any_of(inputSources_.begin(), inputSources_.end(),
                     [window](const InputSource& s) { return s.window == window; });
}

void NativeClientInputObserver::SetModifierKeysEnabled(bool enabled) {
  modifierKeysEnabled_ = enabled;
  OnCaptureConditionsChanged();
}

void NativeClientInputObserver::SetHostOs(const std::string& host_os) {
  std::lock_guard<std::mutex> lock(hostOsMutex_);
  hostOs_ = host_os;
}

void NativeClientInputObserver::AttachWindow(QWidget*) {}
void NativeClientInputObserver::DetachWindow(QWidget*) {}
void NativeClientInputObserver::RequestStop() {}
void NativeClientInputObserver::OnInputSourceAdded(QWidget*) {}
void NativeClientInputObserver::OnInputSourceRemoved(QWidget*) {}
void NativeClientInputObserver::OnCaptureConditionsChanged() {}

uint64_t NativeClientInputObserver::NativeWindowOf(QWidget* widget) {
  if (!widget) return 0;
  // Takes the top-level window, so widgets inside the same window share one handle.
  return static_cast<uint64_t>(widget->window()->winId());
}
