/*
 * Sends stored crash reports to a service that takes Sentry envelopes, and deletes each report
 * once it is accepted. CrashReportUploader owns a thread and posts calls to it; CrashUploadWorker
 * does the work there, so its sets and its flag need no lock. Each finished report in the folder
 * goes through ReadReport, ParseCrashReport, BuildCrashEnvelope, an HTTPS post and then Finished.
 * A file that does not parse is removed, while one that fails to send stays for a later try. The
 * destructor waits for the thread, which gives running uploads a short grace time before aborting
 * them.
 */
#include "gui/app/crash-report-uploader.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <json/value.h>
#include <json/writer.h>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/app/crash-handler-linux.h"
#include "gui/app/tls-trust.h"

namespace {

constexpr const char kReportHeader[] = "velnor-crash-report 1";
// Bounds what is taken from one file; the handler itself writes at most 128 frames.
constexpr size_t kMaxFrames = 256;
constexpr int kShutdownGraceMs = 2000;
constexpr int kTransferTimeoutMs = 30000;

bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsLowerHex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool IsAlphanumeric(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    // The cast is needed because isalnum is undefined for the negative values that bytes above 127
    // have in a signed char.
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Takes an optional minus and 1 to 18 digits. Any 18-digit number fits in 64 bits, so strtoll
// cannot overflow; "", "-" and "+5" give nothing.
std::optional<int64_t> ParseInteger(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  if (!IsDigits(digits) || digits.size() > 18) return std::nullopt;
  const int64_t value = std::strtoll(digits.c_str(), nullptr, 10);
  return negative ? -value : value;
}

// "path(symbol+0x1f)[0x55d0...]", "path(+0x1f)[0x...]", "path()[0x...]" or "[0x...]", as
// backtrace_symbols_fd writes them (a space before "[" is taken too).
std::optional<CrashFrame> ParseFrame(const std::string& line) {
  // Searched from the end, since a path may contain brackets itself. "app(main+0x1f)[0x55d0]"
  // gives the address 0x55d0, the package "app" and the symbol "main".
  const size_t open = line.rfind('[');
  if (open == std::string::npos || line.size() < open + 4 || line.back() != ']') return std::nullopt;
  const std::string address = line.substr(open + 1, line.size() - open - 2);
  // "0x" and at most 16 digits make 18 characters, so the value fits in 64 bits.
  if (address.rfind("0x", 0) != 0 || address.size() > 18 || !IsLowerHex(address.substr(2))) {
    return std::nullopt;
  }
  CrashFrame frame;
  frame.address = std::strtoull(address.c_str() + 2, nullptr, 16);
  std::string location = line.substr(0, open);
  while (!location.empty() && location.back() == ' ') location.pop_back();
  const size_t paren = location.rfind('(');
  if (paren != std::string::npos && !location.empty() && location.back() == ')') {
    frame.package = location.substr(0, paren);
    const std::string inside = location.substr(paren + 1, location.size() - paren - 2);
    // "+0x1f" alone gives an empty symbol. Without a '+', find returns npos and the whole text is
    // kept.
    frame.symbol = inside.substr(0, inside.find('+'));
  } else {
    frame.package = location;
  }
  return frame;
}

// A name that is not a mangled C++ one, such as "main", makes the demangler report an error and is
// returned unchanged. The demangler allocates its result with malloc, hence std::free.
std::string Demangled(const std::string& symbol) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : symbol;
}

std::string SignalDescription(const std::string& name) {
  if (name == "SIGSEGV") return "Segmentation fault";
  if (name == "SIGABRT") return "Aborted";
  if (name == "SIGBUS") return "Bus error";
  if (name == "SIGFPE") return "Floating-point exception";
  if (name == "SIGILL") return "Illegal instruction";
  return "Fatal signal";
}

// The empty indentation keeps the JSON on one line, which BuildCrashEnvelope depends on because
// line breaks separate the parts of an envelope.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

std::string HexAddress(uint64_t address) {
  std::ostringstream out;
  out << "0x" << std::hex << address;
  return out.str();
}

// Builds the event from a report that ParseCrashReport accepted. Details that are missing are left
// out rather than sent empty; for pid and thread, 0 counts as missing.
Json::Value EventOf(const CrashReport& report) {
  Json::Value event(Json::objectValue);
  event["event_id"] = report.eventId;
  event["timestamp"] = static_cast<Json::Int64>(report.timestamp);
  event["platform"] = "native";
  event["level"] = "fatal";
  event["release"] = report.release;
  event["environment"] = report.environment;
  event["sdk"]["name"] = "velnor.crash-reporter";
  event["sdk"]["version"] = kClientVersion;
  if (!report.osName.empty()) {
    event["contexts"]["os"]["name"] = report.osName;
    event["contexts"]["os"]["kernel_version"] = report.osVersion;
    event["contexts"]["os"]["build"] = report.osBuild;
    event["contexts"]["device"]["arch"] = report.machine;
  }

  Json::Value exception(Json::objectValue);
  exception["type"] = report.signalName;
  std::string description = SignalDescription(report.signalName);
  if (!report.faultAddress.empty()) description += " at " + report.faultAddress;
  exception["value"] = description;
  Json::Value& mechanism = exception["mechanism"];
  mechanism["type"] = "signalhandler";
  mechanism["handled"] = false;
  mechanism["synthetic"] = true;
  mechanism["meta"]["signal"]["number"] = report.signal;
  mechanism["meta"]["signal"]["name"] = report.signalName;
  // Tested as an optional and not against zero, because 0 is a real signal code: on Linux it marks
  // a signal sent with kill.
  if (report.signalCode) mechanism["meta"]["signal"]["code"] = *report.signalCode;
  Json::Value frames(Json::arrayValue);
  // The service wants the outermost frame first.
  for (auto it = report.frames.rbegin(); it != report.frames.rend(); ++it) {
    Json::Value frame(Json::objectValue);
    frame["instruction_addr"] = HexAddress(it->address);
    if (!it->package.empty()) frame["package"] = it->package;
    if (!it->symbol.empty()) {
      frame["symbol"] = it->symbol;
      frame["function"] = Demangled(it->symbol);
    }
    frames.append(frame);
  }
  exception["stacktrace"]["frames"] = frames;
  event["exception"]["values"].append(exception);
  if (report.pid != 0) event["extra"]["pid"] = static_cast<Json::Int64>(report.pid);
  if (report.thread != 0) event["extra"]["thread"] = static_cast<Json::Int64>(report.thread);
  return event;
}

// Reads a file of at most kMaxCrashReportSize bytes; nothing when larger or unreadable.
std::optional<std::string> ReadReport(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is asked for, so a file of exactly the limit passes and a larger
  // one is noticed without reading it whole.
  std::string text(kMaxCrashReportSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer puts the stream in a failed state, which is normal here; gcount
  // tells how much was read.
  const auto length = static_cast<size_t>(in.gcount());
  if (length > kMaxCrashReportSize) return std::nullopt;
  text.resize(length);
  return text;
}

}  // namespace

// Splits the DSN into key, project and upload address. The path "/base/42" gives the project "42"
// and the endpoint path "/base/api/42/envelope/"; "/42" gives "/api/42/envelope/". Anything but
// https is refused.
std::optional<CrashReportDsn> ParseCrashReportDsn(const std::string& dsn) {
  const QUrl url(QString::fromStdString(dsn), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return std::nullopt;
  CrashReportDsn parts;
  parts.publicKey = url.userName().toStdString();
  // The key is later placed in a comma-separated request header, so separators and line breaks
  // must not get in. An empty key is refused too.
  if (!IsAlphanumeric(parts.publicKey)) return std::nullopt;
  if (url.hasQuery() || url.hasFragment()) return std::nullopt;
  const std::string path = url.path().toStdString();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  parts.projectId = path.substr(slash + 1);
  if (!IsDigits(parts.projectId)) return std::nullopt;
  // Built from scratch so that the user part of the DSN stays out of the address. A DSN without a
  // port yields -1, which setPort takes as "no port".
  QUrl endpoint;
  endpoint.setScheme("https");
  endpoint.setHost(url.host());
  endpoint.setPort(url.port());
  endpoint.setPath(QString::fromStdString(path.substr(0, slash) + "/api/" + parts.projectId +
                                          "/envelope/"));
  parts.envelopeUrl = endpoint.toString().toStdString();
  return parts;
}

// Reads the name=value lines up to "frames=", then the stack. Names it does not know are ignored,
// and a repeated name keeps its last value. A line without '=' or a malformed number refuses the
// whole report.
std::optional<CrashReport> ParseCrashReport(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kReportHeader) return std::nullopt;
  CrashReport report;
  bool haveTimestamp = false;
  bool haveFrames = false;
  while (std::getline(in, line)) {
    if (line == "frames=") {
      haveFrames = true;
      break;
    }
    // Split at the first '=', so a value may contain further ones: "os_build=a=b" gives "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const std::string name = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (name == "event_id") {
      report.eventId = value;
    } else if (name == "release") {
      report.release = value;
    } else if (name == "environment") {
      report.environment = value;
    } else if (name == "os_name") {
      report.osName = value;
    } else if (name == "os_version") {
      report.osVersion = value;
    } else if (name == "os_build") {
      report.osBuild = value;
    } else if (name == "machine") {
      report.machine = value;
    } else if (name == "signal_name") {
      report.signalName = value;
    } else if (name == "fault_address") {
      report.faultAddress = value;
    } else if (name == "timestamp" || name == "pid" || name == "thread" || name == "signal" ||
               name == "signal_code") {
      const auto number = ParseInteger(value);
      if (!number) return std::nullopt;
      if (name == "timestamp") {
        report.timestamp = *number;
        haveTimestamp = true;
      } else if (name == "pid") {
        report.pid = *number;
      } else if (name == "thread") {
        report.thread = *number;
      } else if (name == "signal") {
        report.signal = static_cast<int>(*number);
      } else {
        report.signalCode = static_cast<int>(*number);
      }
    }
  }
  // A file cut off before "frames=" fails here, as does one without a required field. Send removes
  // such files, so a stricter test here means more reports deleted unsent.
  if (!haveFrames || !haveTimestamp || report.eventId.size() != 32 || !IsLowerHex(report.eventId) ||
      report.release.empty() || report.environment.empty() || report.signal < 1 ||
      report.signal > 64 || report.signalName.empty()) {
    return std::nullopt;
  }
  // Frame lines are treated more leniently: one that does not parse is skipped, and a report
  // without any frame is still accepted.
  while (std::getline(in, line) && report.frames.size() < kMaxFrames) {
    if (auto frame = ParseFrame(line)) report.frames.push_back(std::move(*frame));
  }
  return report;
}

// An envelope is three lines: its header, the item's header and the event itself.
std::string BuildCrashEnvelope(const CrashReport& report, const std::string& dsn,
                               const std::string& sentAt) {
  Json::Value header(Json::objectValue);
  header["event_id"] = report.eventId;
  header["dsn"] = dsn;
  header["sent_at"] = sentAt;
  // Serialised before the item header, which needs its length. That length counts the UTF-8 bytes
  // of the payload and not the line break after it.
  const std::string payload = Compact(EventOf(report));
  Json::Value item(Json::objectValue);
  item["type"] = "event";
  item["content_type"] = "application/json";
  item["length"] = static_cast<Json::UInt64>(payload.size());
  return Compact(header) + "\n" + Compact(item) + "\n" + payload + "\n";
}

std::string CrashReportAuthHeader(const std::string& publicKey) {
  std::string header = "Sentry sentry_version=7, sentry_client=velnor.crash-reporter/";
  header.append(kClientVersion).append(", sentry_key=").append(publicKey);
  return header;
}

// Lives on the uploader's thread: the network access manager and its replies belong there.
class CrashUploadWorker : public QObject {
 public:
  explicit CrashUploadWorker(CrashUploadSettings settings) : settings_(std::move(settings)) {}

  // May run again while uploads are under way: inFlight_ holds the paths being sent, so no report
  // is posted twice at once.
  void SendPending() {
    if (shuttingDown_) return;
    // Checked before the folder is read, so a wrong DSN never costs a report: no file is opened or
    // removed.
    const auto dsn = ParseCrashReportDsn(settings_.dsn);
    if (!dsn) {
      VLOG(kLogError) << "CrashReportUploader: the DSN is not a crash-report service address, "
                         "pending crash reports are kept";
      return;
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(settings_.folder, error);
    if (error) return;  // no folder: nothing crashed yet
    for (const auto& entry : entries) {
      const std::filesystem::path path = entry.path();
      // extension() gives the last ending only, so "x.crash.tmp", which the handler is still
      // writing, yields ".tmp" and is skipped.
      if (path.extension() != kCrashReportSuffix || inFlight_.count(path.string()) != 0) continue;
      // symlink_status does not follow links, so a link is skipped even if it leads to a regular
      // file. A named pipe is skipped as well; opening one could block this thread.
      if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) continue;
      Send(*dsn, path);
    }
  }

  // With nothing under way the thread's loop ends at once. Otherwise Finished ends it after the
  // last reply, and uploads still running after the grace time are aborted.
  void Shutdown() {
    shuttingDown_ = true;
    if (replies_.empty()) {
      QThread::currentThread()->quit();
      return;
    }
    QTimer::singleShot(kShutdownGraceMs, this, [this] {
      // A copy is needed because abort() emits finished at once, and Finished then erases the
      // reply from replies_ during the loop.
      const auto replies = replies_;
      for (QNetworkReply* reply : replies) reply->abort();
    });
  }

 private:
  void Send(const CrashReportDsn& dsn, const std::filesystem::path& path) {
    const std::string file = path.filename().string();
    const auto text = ReadReport(path);
    const auto report = text ? ParseCrashReport(*text) : std::nullopt;
    if (!report) {
      // Never one of ours, or cut short: it can never be sent.
      VLOG(kLogWarning) << "CrashReportUploader: refused the file " << file
                        << ", not a crash report; removed";
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return;
    }
    const std::string sentAt =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    const std::string envelope = BuildCrashEnvelope(*report, settings_.dsn, sentAt);

    QNetworkRequest request(QUrl(QString::fromStdString(dsn.envelopeUrl)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-sentry-envelope");
    request.setRawHeader("X-Sentry-Auth", QByteArray::fromStdString(CrashReportAuthHeader(dsn.publicKey)));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString("velnor.crash-reporter/") + kClientVersion);
    // A redirect is not an acceptance: the report stays for a later start.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A stalled transfer ends with an error and goes through Finished like any other failure, so
    // the report is kept.
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setSslConfiguration(tls_);

    VLOG(kLogInfo) << "CrashReportUploader: sending crash report " << report->eventId;
    QNetworkReply* reply = Manager()->post(request, QByteArray::fromStdString(envelope));
    inFlight_.insert(path.string());
    replies_.insert(reply);
    // The lambda runs after this call has returned, so it holds its own copies of the id and the
    // path.
    const std::string eventId = report->eventId;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, path, eventId] { Finished(reply, path, eventId); });
  }

  // Runs for each reply, whether it succeeded, failed or was aborted. Only status 200 without an
  // error deletes the report; a redirect or an HTTP 429 leaves it in the folder.
  void Finished(QNetworkReply* reply, const std::filesystem::path& path, const std::string& eventId) {
    replies_.erase(reply);
    inFlight_.erase(path.string());
    // Without an HTTP response the attribute is empty and toInt gives 0; the log line then uses
    // the network error's text.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      VLOG(kLogInfo) << "CrashReportUploader: crash report " << eventId << " sent";
    } else {
      const std::string reason = status != 0 ? "HTTP " + std::to_string(status)
                                             : reply->errorString().toStdString();
      VLOG(kLogWarning) << "CrashReportUploader: crash report " << eventId << " not accepted ("
                        << reason << "), kept for a later start";
    }
    // The reply is still emitting its finished signal here, so it must not be deleted directly.
    reply->deleteLater();
    if (shuttingDown_ && replies_.empty()) QThread::currentThread()->quit();
  }

  // Created on first use, which happens on the upload thread; the worker's constructor still runs
  // on the thread that creates the uploader. As a child of the worker it is deleted along with it.
  QNetworkAccessManager* Manager() {
    if (manager_ == nullptr) manager_ = new QNetworkAccessManager(this);
    return manager_;
  }

  CrashUploadSettings settings_;
  QNetworkAccessManager* manager_ = nullptr;
  // Taken once: every request of this manager carries the same configuration.
  const QSslConfiguration tls_ = TlsTrust::Configuration();
  std::set<std::string> inFlight_;
  std::set<QNetworkReply*> replies_;
  bool shuttingDown_ = false;
};

// Without an application object no thread is started, and the later calls see that worker_ is
// null.
CrashReportUploader::CrashReportUploader(CrashUploadSettings settings)
    : settings_(std::move(settings)) {
  if (QCoreApplication::instance() == nullptr) return;
  worker_ = new CrashUploadWorker(settings_);
  worker_->moveToThread(&thread_);
  // The worker is deleted on its own thread: QThread still carries out deferred deletions after it
  // has emitted finished.
  QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_.setObjectName("CrashUploads");
  thread_.start();
}

// Calls queued for the worker run in order, so a SendPending posted just before still starts its
// uploads. The wait then lasts until they finish or the grace time runs out.
CrashReportUploader::~CrashReportUploader() {
  if (worker_ == nullptr) return;
  CrashUploadWorker* worker = worker_;
  QMetaObject::invokeMethod(worker, [worker] { worker->Shutdown(); }, Qt::QueuedConnection);
  thread_.wait();
}

void CrashReportUploader::SendPending() {
  if (worker_ == nullptr) {
    VLOG(kLogWarning) << "CrashReportUploader: no application object, pending crash reports "
                         "wait for a later start";
    return;
  }
  // The lambda captures the worker pointer and not the uploader, so it touches no uploader member
  // from the other thread.
  CrashUploadWorker* worker = worker_;
  QMetaObject::invokeMethod(worker, [worker] { worker->SendPending(); }, Qt::QueuedConnection);
}
