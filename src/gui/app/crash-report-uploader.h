#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QThread>

// Where the crash-report service takes envelopes, from a DSN
// "https://<public key>@<host>[:port][/path]/<project id>".
struct CrashReportDsn {
  std::string publicKey;
  std::string projectId;
  std::string envelopeUrl;  // "https://<host>[:port][/path]/api/<project id>/envelope/"
};
// Nothing for a DSN of any other form (plain HTTP included: reports travel over HTTPS only).
std::optional<CrashReportDsn> ParseCrashReportDsn(const std::string& dsn);

struct CrashFrame {
  uint64_t address = 0;
  std::string package;  // the binary or library
  std::string symbol;   // as the binary names it (mangled), may be empty
};

// One report as the crash handler wrote it.
struct CrashReport {
  std::string eventId;
  int64_t timestamp = 0;
  std::string release;
  std::string environment;
  std::string osName;
  std::string osVersion;
  std::string osBuild;
  std::string machine;
  int64_t pid = 0;
  int64_t thread = 0;
  int signal = 0;
  std::string signalName;
  std::optional<int> signalCode;
  std::string faultAddress;
  std::vector<CrashFrame> frames;  // innermost first
};

// Reports larger than this are not ours.
inline constexpr size_t kMaxCrashReportSize = 1024 * 1024;

// Nothing for a text that is not a complete report of the crash handler.
std::optional<CrashReport> ParseCrashReport(const std::string& text);

// The Sentry envelope of one report: envelope header, item header, event, each on its line.
std::string BuildCrashEnvelope(const CrashReport& report, const std::string& dsn,
                               const std::string& sentAt);

// The value of the X-Sentry-Auth header for the project's public key.
std::string CrashReportAuthHeader(const std::string& publicKey);

struct CrashUploadSettings {
  std::string dsn;
  std::string folder;         // where the crash handler leaves its reports
};

class CrashUploadWorker;

// Sends the reports that earlier crashes left in the folder to the crash-report service, on a
// thread of its own; a report is removed once the service answered HTTP 200 and kept for a
// later start otherwise. The service is trusted as every HTTPS peer is (TlsTrust). Needs the
// application object (QCoreApplication).
class CrashReportUploader {
 public:
  explicit CrashReportUploader(CrashUploadSettings settings);
  // Gives uploads in flight up to two seconds, then stops; what was not accepted stays.
  ~CrashReportUploader();
  CrashReportUploader(const CrashReportUploader&) = delete;
  CrashReportUploader& operator=(const CrashReportUploader&) = delete;

  // Starts sending every complete report of the folder; returns at once.
  void SendPending();

 private:
  CrashUploadSettings settings_;
  QThread thread_;
  CrashUploadWorker* worker_ = nullptr;  // lives on thread_
};
