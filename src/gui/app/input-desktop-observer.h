#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Desktop names as the core knows them.
inline constexpr const char kDefaultDesktopName[] = "Default";
inline constexpr const char kScreenSaverDesktopName[] = "Screen-saver";
inline constexpr const char kLockedDesktopName[] = "Winlogon";

// The current input desktop, empty until the first change. The main window's application object
// sets it; its windows show only while it is "Default". Main thread only.
extern QString InputDesktopName;

// Where the observer learns desktop names. The platform's provider comes from
// CreateInputDesktopProvider; tests feed their own.
class InputDesktopProvider {
 public:
  virtual ~InputDesktopProvider() = default;
  // The desktop this process draws on.
  virtual bool ReadThreadDesktopName(std::string* name) = 0;
  // The desktop that receives the user's input now; false when it cannot be told. Called on the
  // polling thread only.
  virtual bool ReadInputDesktopName(std::string* name) = 0;

  // Whether WaitForChange returns by itself when the input desktop may have changed; without
  // that the observer reads it every poll interval. Polling thread only.
  virtual bool Notifies() { return false; }
  // Blocks until the input desktop may have changed (a provider that notifies), Wake is called
  // or timeoutMs has passed (negative: no limit). Polling thread only.
  virtual void WaitForChange(int timeoutMs);
  // Ends the current or next WaitForChange early; any thread.
  virtual void Wake();

 private:
  std::mutex waitMutex_;
  std::condition_variable waitChanged_;
  bool woken_ = false;
};

std::unique_ptr<InputDesktopProvider> CreateInputDesktopProvider();

// Watches the input desktop on a thread of its own: every poll interval while a switch is being
// confirmed or the provider cannot tell changes, otherwise only when the provider notifies. When it settles on another desktop than
// ours, the core is told with "current_input_desktop_switched" so that it can restart the
// interface there. One process-wide instance.
class DesktopChangeObserver : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPollIntervalMs = 100;
  // Consecutive readable polls on the same foreign desktop before the switch is reported.
  static constexpr int kSettledPolls = 8;

  static DesktopChangeObserver* Instance();
  // Deletes the process-wide instance (stopping it) and forgets it.
  static void DeleteInstance();

  ~DesktopChangeObserver() override;

  // Before Init; without one Init takes the platform's provider.
  void SetProvider(std::unique_ptr<InputDesktopProvider> provider);

  // Reads and announces the own desktop name; false when it cannot be read.
  bool Init();
  bool Start();  // false when already running
  bool Stop();   // false when already stopped
  bool Release() { return true; }
  std::string CurrentDesktopName() const;

 signals:
  void ChangeDesktopNameSignal(QString desktop_name);

 private:
  DesktopChangeObserver();
  void Run();
  void ReportDesktopSwitch(const std::string& name);

  mutable std::mutex mutex_;
  std::string ownDesktopName_;
  std::unique_ptr<InputDesktopProvider> provider_;
  std::thread thread_;
  std::atomic<bool> stopped_{true};
};
