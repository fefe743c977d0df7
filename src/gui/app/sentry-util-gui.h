#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <QObject>

class CrashReportUploader;

// Decides when crash reporting runs: only against the product's hosted service (SaaS mode) and
// while the user leaves "sentry"/"enabled" on. Running means that fatal signals write crash
// reports into "sentry/gui" under the program's data folder, and that reports left by earlier
// crashes are sent to the crash-report service (DSN) and removed once accepted.
//
// Calls come from the main thread, the account worker and the Application pipe's client
// thread: the flags and every start and stop are serialised by one lock.
class SentryUtilGui : public QObject {
  Q_OBJECT

 public:
  // The process-wide instance, created without parent on first use (once, whichever thread
  // asks first).
  static SentryUtilGui* Instance();
  // Deletes the process-wide instance (the launcher's stop, on the main thread).
  static void DeleteInstance();

  ~SentryUtilGui() override;

  // The SaaS flag as the core's use status or the server's status reply gives it.
  void ApplyPreference(bool saas, bool notify);
  // Starts reporting when allowed (SaaS mode, a DSN, "sentry"/"enabled").
  void Initialize();
  // Stops reporting.
  void Close();
  // The core moved its log file: reporting restarts when it runs.
  void LogFilePathUpdated();
  // Tells the settings dialog whether reporting can be enabled.
  void SignalCanBeEnabled();

  bool IsStarted() const;
  bool IsSaasMode() const;

  // The crash-report service's project as the build fixed it (empty: reporting never starts).
  static std::string BuiltInDsn();
  // The DSN in use, the built-in one at first; takes effect at the next start.
  void SetDsn(const std::string& dsn);
  // A PEM file of CA certificates trusted besides the system's (a private crash-report
  // service); kept by the process-wide trust (TlsTrust), it takes effect at the next start.
  void SetTrustedCaFile(const std::string& path);

  // "velnor-app@" followed by the program version.
  static std::string Release();
  // "development" when the version report holds "SNAPSHOT" (searched only when it has at least
  // 8 characters), else "production".
  static std::string EnvironmentFor(const std::string& versionReport);
  // The program's data folder followed by "sentry/gui".
  static std::string DatabasePath();

 signals:
  void SentryCanBeEnabledSignal(bool can_enable);

 private:
  SentryUtilGui();

  // "sentry"/"enabled" of the configuration mirror, true when absent.
  static bool EnabledInPreferences();

  mutable std::recursive_mutex mutex_;  // the flags, the settings and every start and stop
  bool saasMode_ = false;
  bool started_ = false;
  std::string dsn_;
  std::unique_ptr<CrashReportUploader> uploader_;
};
