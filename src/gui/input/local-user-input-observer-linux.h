#pragma once

#include <condition_variable>
#include <mutex>

#include <json/value.h>

#include "gui/input/global-input-hook-linux.h"
#include "gui/input/local-user-input-observer.h"

// The local user's observer on X11: the first client (rank 0) of the global hooks. Each key and
// mouse event that is not ours becomes an event object, offered to the global shortcuts and
// judged by the input pipe server. X11 hooks observe: a verdict to swallow is honoured only for
// a grabbed shortcut key; any other event has already reached the desktop.
class LocalUserInputObserverLinux : public LocalUserInputObserver, public GlobalInputHookClient {
 public:
  static LocalUserInputObserverLinux* Instance();
  // Stops and deletes the process-wide instance (the tray application, at shutdown).
  static void DeleteInstance();
  ~LocalUserInputObserverLinux() override;

  void Quit() override;
  void Run() override;

  bool OnKeyboardHookEvent(const HookKeyRecord& record) override;
  bool OnMouseHookEvent(const HookMouseRecord& record) override;
  void OnHookThreadMessage(uint32_t message) override;

 private:
  LocalUserInputObserverLinux();
  void UpdateModifierState(int key, bool down);
  bool FilterAltGr(const Json::Value& event, bool press, bool alt_down, int key);
  std::string Judge(const Json::Value& event, const char* question);

  std::mutex quitMutex_;
  std::condition_variable quit_;
  int32_t lastX_ = 0;
  int32_t lastY_ = 0;
  bool positionKnown_ = false;
  Json::Value altGr_;
  Json::Value modifiers_;
};
