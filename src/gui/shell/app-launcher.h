#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/foundation/named-event.h"
#include "common/foundation/single-instance-helper.h"

class TrayApplication;

// Every start of velnor-gui goes through the launcher: it reads the words of the command line
// and runs exactly one launch mode (start or reach the core, build the interface, wait and
// restart, stop the core's service, write the first configuration). The platform steps are
// the virtual operations, supplied by the platform subclass.
class AppLauncher {
 public:
  AppLauncher();
  virtual ~AppLauncher();
  AppLauncher(const AppLauncher&) = delete;
  AppLauncher& operator=(const AppLauncher&) = delete;

  // Interprets the words; *runInterface becomes true only when the interface was built.
  bool Launch(const std::vector<std::string>& words, bool* runInterface);

  bool InitGui();
  // The event loop's exit code, or -1 when there is no interface.
  int Exec();
  void Stop();

  // Started at log-on: "--login-start" or VELNOR_LOGIN_START.
  static bool IsLoginStart();

  // After a failed Launch: what failed and what the user can do, for one line on standard
  // error; empty when the failure was already told there.
  const std::string& FailureText() const { return failureText_; }
  bool FailureTold() const { return failureNoted_ && failureText_.empty(); }

 protected:
  virtual bool CanLaunch() = 0;
  virtual const char* ExecutableName() const = 0;
  virtual bool IsOverlayEnabled() = 0;
  // True when the updater answered; *updateNeeded then holds its answer.
  virtual bool PendingUpdateAvailable(bool* updateNeeded) = 0;
  virtual bool StartUpdateInstall() = 0;
  virtual bool LaunchOrForward(const std::string& payload, const std::string& commandArgument) = 0;
  // 0 when the stop request was delivered, 1 otherwise.
  virtual int StopService();
  virtual bool PrepareInit() { return true; }
  virtual bool PrepareRestart() { return true; }
  virtual void WaitAndRestart();
  virtual bool ReadConfigFile();
  virtual void SetHighDpiPolicy() {}
  virtual void ApplyColorScheme() {}
  virtual void FollowColorScheme() {}
  virtual bool CanDestroyGui() { return true; }

  // The first reason given wins: it is the cause, later ones are its consequences.
  void NoteFailure(const std::string& text);
  // Standard error already told the user why.
  void NoteFailureTold() { NoteFailure(std::string()); }

  const std::vector<std::string>& Arguments() const { return arguments_; }
  bool HasWord(const std::string& word) const;
  // The word that follows `word`; null when `word` is absent or the last word.
  const std::string* WordAfter(const std::string& word) const;

 private:
  // Asks the core whether it serves the hosted service; that decides crash reporting.
  void ApplyUseStatus();
  void DeleteSingletons();

  std::vector<std::string> arguments_;
  std::string failureText_;
  bool failureNoted_ = false;
  NamedEvent readyEvent_;
  std::unique_ptr<TrayApplication> trayApplication_;
  bool initialised_ = false;
  // The application object refers to these for its whole life.
  int argc_ = 1;
  std::string argv0_;
  char* argv_[2] = {nullptr, nullptr};
  // Held for the whole life of the interface, so that a second interface cannot start.
  SingleInstanceHelper guiLock_;
};
