#pragma once

#include <string>

// What a crash report says besides the crash itself.
struct CrashReportOptions {
  std::string folder;       // where reports are written; created (0700) when missing
  std::string release;      // "velnor-app@3.7.2"
  std::string environment;  // "production" or "development"
};

// Writes a crash report when the process dies of SIGSEGV, SIGABRT, SIGBUS, SIGFPE or SIGILL,
// then lets the signal take its default action. Everything the handler needs is prepared by
// Install; the handler itself only makes async-signal-safe calls into fixed buffers.
//
// A report is the text file "<event id>.crash" in the folder (written as ".crash.tmp" and
// renamed once complete): "velnor-crash-report 1", then "name=value" lines, then "frames=" and
// one line per stack frame, innermost first, as backtrace_symbols_fd writes them.
class CrashHandlerLinux {
 public:
  // False (nothing installed) when the folder cannot be made or opened, or when installed.
  static bool Install(const CrashReportOptions& options);
  // Puts back the handlers that were there before Install.
  static void Uninstall();
  static bool IsInstalled();
};

// The file name ending of complete reports.
inline constexpr const char kCrashReportSuffix[] = ".crash";
