#pragma once

#include <QObject>
#include <QString>

#include <atomic>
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
};

std::unique_ptr<InputDesktopProvider> CreateInputDesktopProvider();

// Watches the input desktop on a thread of its own. When it settles on another desktop than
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
