// Crash reports from a real crashing process, sent on a later start to a local HTTPS service.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

#include <json/value.h>

#include "common/foundation/log-message.h"
#include "gui/app/crash-report-uploader.h"
#include "gui/app/sentry-util-gui.h"
#include "support/certificates.h"
#include "support/child-process.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::Dirs;
using testsupport::WaitFor;

// A child process is made to crash with crash reporting on, and the report file it leaves behind
// is then sent to an HTTPS server that runs inside the test. The two halves share one program data
// folder and one event id: the child writes the file, and the reporter in the test process finds
// it when reporting is switched on. The server lives on its own thread and records a request
// before it answers, so once the reporter has logged an outcome the request can be read. Order
// matters: crash first, then set the DSN and the CA file, then switch reporting on. The last two
// tests run no process and check the parsing and building of the text formats.
constexpr char kPublicKey[] = "0123456789abcdef0123456789abcdef";
// Digits only: a DSN whose project is letters is refused, as the DSN test below checks.
constexpr char kProject[] = "1234567890123456";

// Qt keeps a reference to argc and argv as long as the application lives, so they are static. The
// application is created once and left in place, because the tests and the crashing child share
// this function and a process may hold only one.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// A line holding both parts, the first before the second.
bool LoggedInOrder(const testsupport::LogCapture& log, const std::string& first,
                   const std::string& second) {
  // The search for the second part starts behind the end of the first, so the two can't overlap.
  // Both must be on one line: an event id on one line and " sent" on another don't count.
  for (const std::string& line : log.Texts()) {
    const size_t at = line.find(first);
    if (at != std::string::npos && line.find(second, at + first.size()) != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string AllLogged(const testsupport::LogCapture& log) {
  std::string text;
  for (const std::string& line : log.Texts()) text += line + "\n";
  return text;
}

// With the error code a missing folder gives an empty list instead of an exception, which the
// tests without a report rely on. Only the last extension counts, so "unfinished.crash.tmp" has
// the extension ".tmp" and is left out.
std::vector<std::filesystem::path> Reports(const std::string& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".crash") found.push_back(entry.path());
  }
  return found;
}

// Must match the place where the reporter writes below VELNOR_SYSTEM_DATA_DIR. If the two drift
// apart, the checks that expect no report would still pass, and only those that expect one would
// fail.
std::string ReportFolder(const std::string& systemData) {
  return systemData + "/Velnor/sentry/gui";
}

// Null for text that is not JSON: some tests look at bodies that are not meant to be.
struct ReceivedRequest {
  QByteArray method;
  QByteArray path;
  std::map<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

// The crash-report service's stand-in: HTTPS on 127.0.0.1, on its own thread, answering every
// request with the status it is told.
class ServiceSide : public QObject {
 public:
  // The server is a child of this object so that moveToThread takes it along. As a member it is
  // destroyed before the QObject base, and by then it has left the list of children, so it isn't
  // deleted twice.
  explicit ServiceSide(int status) : status_(status), server_(this) {}

  // Has to run on the service's thread, since the server's socket events go to the thread that
  // listens. Returns the port, or 0 when a file can't be opened or listening fails.
  quint16 Start(const testsupport::Certificate& certificate) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile certFile(QString::fromStdString(certificate.certificate));
    QFile keyFile(QString::fromStdString(certificate.key));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return 0;
    tls.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec, QSsl::Pem));
    // The client is not asked for a certificate. Whether the service is trusted is decided on the
    // reporter's side, which is what the tests vary.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    // QSslServer queues a connection only after its TLS handshake is done, so a client that
    // rejects the certificate doesn't get as far as a recorded request.
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] { Accept(); });
    // Port 0 lets the system pick a free one, so test runs side by side don't collide.
    return server_.listen(QHostAddress::LocalHost, 0) ? server_.serverPort() : 0;
  }

  // Called from the test's thread while the service's thread may be reading the value, hence the
  // atomic.
  void SetStatus(int status) { status_ = status; }

  // Returns a copy made under the lock, so the caller can look through it while the service's
  // thread goes on adding.
  std::vector<ReceivedRequest> Requests() {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
  }

 private:
  void Accept() {
    // One signal may stand for several waiting connections, so the queue is emptied until it gives
    // null.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // A request may arrive in pieces. The buffer belongs to this one connection: the lambda
      // holds it, and it goes away with the socket's connection.
      auto buffer = std::make_shared<QByteArray>();
      connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        Serve(socket, *buffer);
      });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  // Gets everything received so far on each call and returns without effect until the request is
  // complete, so the next piece simply tries again from the start.
  void Serve(QTcpSocket* socket, const QByteArray& data) {
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) return;
    ReceivedRequest request;
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0) {
        request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
      }
    }
    // A request without this header gives an empty value, which reads as 0, and so counts as
    // complete with an empty body.
    const qsizetype length = request.headers["content-length"].toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With the headers ending at 200 and a length of 50,
    // nothing is answered before 254 bytes are there.
    if (data.size() < end + 4 + length) return;
    request.body = data.mid(end + 4, length);
    {
      // Recorded before the answer is written: a test that has seen the reporter log the outcome
      // must find the request here. The block ends the lock before the socket is used.
      std::lock_guard<std::mutex> lock(lock_);
      requests_.push_back(request);
    }
    const QByteArray body = "{\"id\":\"accepted\"}";
    socket->write("HTTP/1.1 " + QByteArray::number(status_.load()) + " Answer\r\n" +
                  "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Closes only after the pending bytes are written, so the answer isn't cut off.
    socket->disconnectFromHost();
  }

  std::atomic<int> status_;
  QSslServer server_;
  std::mutex lock_;
  std::vector<ReceivedRequest> requests_;
};

// Owns the thread and the object living on it. The constructor returns once the server listens or
// has failed, so the port is final from then on; 0 means failure, and the tests check it before
// they use the DSN.
class CrashReportService {
 public:
  CrashReportService(const testsupport::Certificate& certificate, int status) {
    side_ = new ServiceSide(status);
    // Possible only because the object was created without a parent: Qt refuses to move one that
    // has a parent.
    side_->moveToThread(&thread_);
    thread_.start();
    // Blocks until the server has started, which keeps the references captured by the lambda valid
    // and makes the port visible to this thread.
    QMetaObject::invokeMethod(
        side_, [&] { port_ = side_->Start(certificate); }, Qt::BlockingQueuedConnection);
  }
  ~CrashReportService() {
    // The object is deleted on its own thread while that thread's event loop still runs, because
    // its sockets belong there. Only then may the loop end, and the wait is needed since
    // destroying a running QThread aborts the program.
    QMetaObject::invokeMethod(side_, [this] { delete side_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  quint16 Port() const { return port_; }
  std::string Dsn() const {
    return std::string("https://") + kPublicKey + "@127.0.0.1:" + std::to_string(port_) + "/" +
           kProject;
  }
  void SetStatus(int status) { side_->SetStatus(status); }
  std::vector<ReceivedRequest> Requests() { return side_->Requests(); }

 private:
  QThread thread_;
  ServiceSide* side_ = nullptr;
  quint16 port_ = 0;
};

// Deep enough to overflow any stack; the buffer keeps each frame large and real.
int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  // A bound that isn't reached: a billion frames of at least 1 KiB would need about 1 TB of stack.
  if (depth >= 1000000000) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

// Starts crash reporting as the interface does, then dies the way args[0] says.
VELNOR_CHILD(crash_with_reporter) {
  // The crashes are intended, so they shouldn't leave core files behind.
  rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  EnsureApplication();
  SentryUtilGui* reporter = SentryUtilGui::Instance();
  reporter->SetDsn(std::string("https://") + kPublicKey + "@127.0.0.1:9/" + kProject);
  const std::string how = args.at(0);
  // Two ways to be without reporting: "reporting-off" never switches it on, while
  // "reporting-stopped" switches it on and off again, which shows that stopping takes back what
  // starting set up.
  if (how != "reporting-off") reporter->ApplyPreference(true, false);
  if (how == "reporting-stopped") reporter->ApplyPreference(false, false);

  if (how == "null-write" || how == "reporting-off" || how == "reporting-stopped") {
    // The volatile target keeps the compiler from dropping a write whose result nobody reads.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  } else if (how == "abort") {
    std::abort();
  } else if (how == "other-thread") {
    // Shows that a crash outside the main thread is reported too. The join doesn't return, because
    // the signal ends the whole process.
    std::thread([] {
      volatile int* nowhere = nullptr;
      *nowhere = 2;
    }).join();
  } else if (how == "stack-overflow") {
    return Recurse(0);
  } else if (how == "raise-bus") {
    raise(SIGBUS);
  } else if (how == "raise-fpe") {
    raise(SIGFPE);
  } else if (how == "raise-ill") {
    raise(SIGILL);
  }
  // Reached for an unknown way to die, or when a raised signal didn't end the process. The exit
  // code 0 then fails the test's comparison with 128 plus the signal.
  return 0;
}

// The first member is the child's argument and also names the case's data folder; the other two
// are what the report must say.
struct CrashCase {
  const char* how;
  int signal;
  const char* name;
};

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }
  // Drops the reporter so that the next test starts with one that has no DSN, CA file or running
  // upload from this one.
  void TearDown() override { SentryUtilGui::DeleteInstance(); }

  // Runs the crashing child with its own program data folder; returns its exit code.
  int Crash(const std::string& how, const std::string& systemData) {
    testsupport::ChildProcess child;
    testsupport::SpawnOptions options;
    options.env["VELNOR_SYSTEM_DATA_DIR"] = systemData;
    EXPECT_TRUE(child.StartChild("crash_with_reporter", {how}, options));
    // A child that doesn't end in time gives -1, which can't equal 128 plus a signal number.
    return child.Wait(std::chrono::seconds(60)).value_or(-1);
  }

  testsupport::LogCapture log_;
};

TEST_F(CrashReportTest, FatalSignalsLeaveAReportAndEndTheProcessWithTheSignal) {
  const std::vector<CrashCase> cases = {
      {"null-write", SIGSEGV, "SIGSEGV"}, {"abort", SIGABRT, "SIGABRT"},
      {"other-thread", SIGSEGV, "SIGSEGV"}, {"stack-overflow", SIGSEGV, "SIGSEGV"},
      {"raise-bus", SIGBUS, "SIGBUS"},
      {"raise-fpe", SIGFPE, "SIGFPE"},     {"raise-ill", SIGILL, "SIGILL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string systemData = Dirs().root + "/" + c.how;
    std::filesystem::create_directories(systemData);
    // The reporter must not swallow the signal: the process still has to die from it. For SIGSEGV,
    // number 11, the expected value is 139.
    EXPECT_EQ(Crash(c.how, systemData), 128 + c.signal);

    const auto reports = Reports(ReportFolder(systemData));
    // Exactly one, since each case has a folder of its own and a single crash must not write
    // twice.
    ASSERT_EQ(reports.size(), 1u);
    const auto report = ParseCrashReport(testsupport::ReadFile(reports[0].string()));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(reports[0].filename().string(), report->eventId + ".crash");
    EXPECT_EQ(report->signal, c.signal);
    EXPECT_EQ(report->signalName, c.name);
    EXPECT_EQ(report->release, "velnor-app@3.7.2");
    EXPECT_EQ(report->environment, "production");
    EXPECT_GT(report->timestamp, 1600000000);
    ASSERT_FALSE(report->frames.empty());
    // The stack runs through the crashing program itself, not only through libraries.
    bool inProgram = false;
    for (const auto& frame : report->frames) {
      // A frame counts as the program's own when it names a file and that name holds no ".so".
      inProgram = inProgram || (!frame.package.empty() && frame.package.find(".so") == std::string::npos);
    }
    EXPECT_TRUE(inProgram);
    // Compares all permission bits, so the folder must be open to its owner alone (0700); any
    // right for the group or others fails.
    EXPECT_EQ(std::filesystem::status(ReportFolder(systemData)).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
  }
}

TEST_F(CrashReportTest, NoReportWhileReportingIsOff) {
  for (const char* how : {"reporting-off", "reporting-stopped"}) {
    SCOPED_TRACE(how);
    const std::string systemData = Dirs().root + "/" + how;
    std::filesystem::create_directories(systemData);
    // The child must still crash in the same way; otherwise an empty folder would prove nothing.
    EXPECT_EQ(Crash(how, systemData), 128 + SIGSEGV);
    EXPECT_TRUE(Reports(ReportFolder(systemData)).empty());
  }
}

TEST_F(CrashReportTest, LaterStartSendsTheReportAndRemovesItOnceAccepted) {
  const std::string systemData = Dirs().systemData;
  ASSERT_EQ(Crash("null-write", systemData), 128 + SIGSEGV);
  const auto reports = Reports(ReportFolder(systemData));
  ASSERT_EQ(reports.size(), 1u);
  // Read now, because the upload removes the file and the values are needed for the comparison
  // with what was sent.
  const auto written = ParseCrashReport(testsupport::ReadFile(reports[0].string()));
  ASSERT_TRUE(written.has_value());

  const testsupport::Certificate certificate = testsupport::MakeCertificate("service");
  CrashReportService service(certificate, 200);
  ASSERT_NE(service.Port(), 0);
  SentryUtilGui* reporter = SentryUtilGui::Instance();
  reporter->SetDsn(service.Dsn());
  reporter->SetTrustedCaFile(certificate.certificate);
  reporter->ApplyPreference(true, false);

  ASSERT_TRUE(log_.WaitForContaining("crash report " + written->eventId + " sent",
                                     std::chrono::seconds(60)));
  // Checked right after the log line appears, so the reporter has to remove the file before it
  // logs that it was sent.
  EXPECT_FALSE(std::filesystem::exists(reports[0]));

  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, QByteArray("/api/") + kProject + "/envelope/");
  EXPECT_EQ(request.headers.at("content-type"), "application/x-sentry-envelope");
  const QByteArray auth = request.headers.at("x-sentry-auth");
  EXPECT_TRUE(auth.startsWith("Sentry ")) << auth.toStdString();
  EXPECT_TRUE(auth.contains("sentry_version=7")) << auth.toStdString();
  EXPECT_TRUE(auth.contains(QByteArray("sentry_key=") + kPublicKey)) << auth.toStdString();

  const QList<QByteArray> lines = request.body.split('\n');
  // An envelope is lines of text: its header, the item's header and the event itself. At least
  // three, so a line break at the end is allowed.
  ASSERT_GE(lines.size(), 3);
  const Json::Value header = testsupport::ParseOrNull(lines[0].toStdString());
  const Json::Value item = testsupport::ParseOrNull(lines[1].toStdString());
  const Json::Value event = testsupport::ParseOrNull(lines[2].toStdString());
  EXPECT_EQ(header["event_id"].asString(), written->eventId);
  EXPECT_EQ(item["type"].asString(), "event");
  // The length counts the bytes of the event line without its line break.
  EXPECT_EQ(item["length"].asUInt64(), static_cast<Json::UInt64>(lines[2].size()));
  EXPECT_EQ(event["event_id"].asString(), written->eventId);
  EXPECT_EQ(event["level"].asString(), "fatal");
  EXPECT_EQ(event["release"].asString(), "velnor-app@3.7.2");
  EXPECT_EQ(event["environment"].asString(), "production");
  const Json::Value& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"].asString(), "SIGSEGV");
  EXPECT_EQ(exception["mechanism"]["meta"]["signal"]["number"].asInt(), SIGSEGV);
  EXPECT_EQ(exception["stacktrace"]["frames"].size(), written->frames.size());
}

TEST_F(CrashReportTest, RefusedReportIsKeptForTheNextStart) {
  ASSERT_EQ(Crash("abort", Dirs().systemData), 128 + SIGABRT);
  const auto reports = Reports(ReportFolder(Dirs().systemData));
  ASSERT_EQ(reports.size(), 1u);
  const std::string eventId = reports[0].stem().string();

  const testsupport::Certificate certificate = testsupport::MakeCertificate("service");
  CrashReportService service(certificate, 500);
  SentryUtilGui* reporter = SentryUtilGui::Instance();
  reporter->SetDsn(service.Dsn());

  struct Attempt {
    int status;
    bool trustService;
    const char* outcome;
  };
  // Each attempt is a start of reporting; the service answers with `status`.
  const std::vector<Attempt> attempts = {
      {500, true, " not accepted (HTTP 500), kept for a later start"},
      {429, true, " not accepted (HTTP 429), kept for a later start"},
      // The service's certificate is not trusted: nothing is sent.
      {200, false, "(SSL handshake failed"},
      {200, true, " sent"},
  };
  size_t requestsBefore = 0;
  for (const auto& attempt : attempts) {
    SCOPED_TRACE(attempt.outcome);
    service.SetStatus(attempt.status);
    reporter->SetTrustedCaFile(attempt.trustService ? certificate.certificate : std::string());
    const auto outcomes = [&] {
      return log_.CountContaining("crash report " + eventId + " not accepted") +
             log_.CountContaining("crash report " + eventId + " sent");
    };
    // The log keeps the lines of earlier attempts for the same event id, so a new outcome shows
    // only as a higher count. It must be taken before reporting is switched on, or a quick outcome
    // would be missed and the wait would time out.
    const int before = outcomes();
    reporter->ApplyPreference(true, false);
    ASSERT_TRUE(WaitFor([&] { return outcomes() > before; }, std::chrono::seconds(60)));
    EXPECT_TRUE(LoggedInOrder(log_, "crash report " + eventId, attempt.outcome)) << AllLogged(log_);
    const bool accepted = attempt.status == 200 && attempt.trustService;
    // The file goes only when the service was trusted and answered 200. After the three failed
    // attempts it must still be there, or the last one would have nothing to send.
    EXPECT_EQ(std::filesystem::exists(reports[0]), !accepted);
    const size_t requests = service.Requests().size();
    // The running total is 1, 2, 2, 3: the attempt that fails in the handshake adds no request.
    EXPECT_EQ(requests, requestsBefore + (attempt.trustService ? 1 : 0));
    requestsBefore = requests;
    // Switches reporting off so that the next round's call is a fresh start that looks through the
    // folder again.
    reporter->ApplyPreference(false, false);
  }
}

TEST_F(CrashReportTest, FilesThatAreNotReportsAreRemovedUnsent) {
  const std::string folder = ReportFolder(Dirs().systemData);
  std::filesystem::create_directories(folder);
  testsupport::WriteFile(folder + "/garbage.crash", "not a report\n");
  // One byte over the limit, the smallest size that is too large.
  testsupport::WriteFile(folder + "/huge.crash", std::string(kMaxCrashReportSize + 1, 'x'));
  // Begins like a real report but has the temporary name, so it must be neither sent nor removed,
  // and only two removals are expected.
  testsupport::WriteFile(folder + "/unfinished.crash.tmp", "velnor-crash-report 1\n");
  const testsupport::Certificate certificate = testsupport::MakeCertificate("service");
  CrashReportService service(certificate, 200);
  SentryUtilGui* reporter = SentryUtilGui::Instance();
  reporter->SetDsn(service.Dsn());
  reporter->SetTrustedCaFile(certificate.certificate);
  reporter->ApplyPreference(true, false);
  ASSERT_TRUE(WaitFor([&] { return log_.CountContaining("not a crash report; removed") == 2; },
                      std::chrono::seconds(60)));
  EXPECT_FALSE(std::filesystem::exists(folder + "/garbage.crash"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/huge.crash"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/unfinished.crash.tmp"));
  EXPECT_TRUE(service.Requests().empty());
}

TEST(CrashReportFormatTest, DsnGivesTheEnvelopeAddress) {
  struct Case {
    std::string dsn;
    bool valid;
    std::string url;
    std::string key;
  };
  const std::string key = kPublicKey;
  // The last part of the path is the project and whatever stands before it is kept: "/prefix/42"
  // becomes "/prefix/api/42/envelope/". A secret after the key is dropped. Refused are plain http,
  // a missing key or project, a project that isn't a number, line breaks encoded in the key, a
  // query and empty text.
  const std::vector<Case> cases = {
      {"https://" + key + "@o1.ingest.example.com/" + kProject, true,
       std::string("https://o1.ingest.example.com/api/") + kProject + "/envelope/", key},
      {"https://" + key + "@127.0.0.1:8443/prefix/42", true,
       "https://127.0.0.1:8443/prefix/api/42/envelope/", key},
      {"https://" + key + ":legacysecret@host.example/7", true,
       "https://host.example/api/7/envelope/", key},
      {"http://" + key + "@host.example/7", false, "", ""},
      {"https://host.example/7", false, "", ""},
      {"https://" + key + "@host.example/", false, "", ""},
      {"https://" + key + "@host.example/abc", false, "", ""},
      {"https://bad%0d%0akey@host.example/7", false, "", ""},
      {"https://" + key + "@host.example/7?x=1", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dsn);
    const auto parsed = ParseCrashReportDsn(c.dsn);
    ASSERT_EQ(parsed.has_value(), c.valid);
    // A refused DSN has no value to look into, so the comparisons below are only for the valid
    // ones.
    if (!c.valid) continue;
    EXPECT_EQ(parsed->envelopeUrl, c.url);
    EXPECT_EQ(parsed->publicKey, c.key);
  }
  EXPECT_EQ(CrashReportAuthHeader(key),
            "Sentry sentry_version=7, sentry_client=velnor.crash-reporter/3.7.2, sentry_key=" +
                key);
}

TEST(CrashReportFormatTest, ReportsAreReadStrictly) {
  // The frames cover three forms: file with symbol and offset, file with offset only, and a bare
  // address; the space before the bracket is optional. The last line fits none of them and is
  // skipped without spoiling the report, which leaves 3 frames.
  const std::string good =
      "velnor-crash-report 1\n"
      "event_id=0123456789abcdef0123456789abcdef\n"
      "release=velnor-app@3.7.2\nenvironment=development\n"
      "os_name=Linux\nos_version=6.1.0\nos_build=#1 SMP\nmachine=x86_64\n"
      "timestamp=1700000000\npid=42\nthread=43\nsignal=11\nsignal_name=SIGSEGV\n"
      "signal_code=1\nfault_address=0x0\nframes=\n"
      "/usr/bin/velnor-gui(_ZN13SentryUtilGui5CloseEv+0x1a)[0x5555deadbeef]\n"
      "/lib/x86_64-linux-gnu/libc.so.6(+0x271ca) [0x7f00000271ca]\n"
      "[0x1234]\n"
      "garbage line\n";
  const auto report = ParseCrashReport(good);
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->frames.size(), 3u);
  EXPECT_EQ(report->frames[0].package, "/usr/bin/velnor-gui");
  EXPECT_EQ(report->frames[0].symbol, "_ZN13SentryUtilGui5CloseEv");
  EXPECT_EQ(report->frames[0].address, 0x5555deadbeefULL);
  EXPECT_EQ(report->frames[1].symbol, "");
  EXPECT_EQ(report->frames[2].package, "");
  EXPECT_EQ(report->frames[2].address, 0x1234u);

  // The time of sending is passed in as text, so the result doesn't depend on the clock.
  const std::string envelope = BuildCrashEnvelope(*report, "https://k@h/1", "2024-01-01T00:00:00Z");
  const auto lines = QByteArray::fromStdString(envelope).split('\n');
  const Json::Value event = testsupport::ParseOrNull(lines.value(2).toStdString());
  // The report lists the innermost frame first and the event turns the order around: the bare
  // address 0x1234, last in the report, comes out at index 0, and the program's own frame at index
  // 2.
  const Json::Value& frames = event["exception"]["values"][0]["stacktrace"]["frames"];
  ASSERT_EQ(frames.size(), 3u);
  // Outermost first, as the service wants; names demangled.
  EXPECT_EQ(frames[0]["instruction_addr"].asString(), "0x1234");
  EXPECT_EQ(frames[2]["function"].asString(), "SentryUtilGui::Close()");
  EXPECT_EQ(event["environment"].asString(), "development");
  EXPECT_EQ(event["contexts"]["os"]["name"].asString(), "Linux");

  // Each text but the empty one is the good report with one thing changed, so a refusal can be put
  // down to that change. Cutting 4 characters from the event id, for example, leaves 28 of 32.
  // Unlike a bad frame line, a bad field makes the whole report invalid.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"empty", ""},
      {"other header", "velnor-crash-report 2\n" + good.substr(good.find('\n') + 1)},
      {"no frames marker", good.substr(0, good.find("frames="))},
      {"short event id", std::string(good).replace(good.find("0123456789abcdef0123"), 4, "")},
      {"upper-case event id",
       std::string(good).replace(good.find("abcdef0123"), 6, "ABCDEF")},
      {"signal out of range", std::string(good).replace(good.find("signal=11"), 9, "signal=99")},
      {"timestamp not a number",
       std::string(good).replace(good.find("timestamp=1700000000"), 20, "timestamp=soon")},
      {"line without a name", std::string(good).replace(good.find("pid=42"), 6, "pid 42")},
  };
  for (const auto& [name, text] : broken) {
    EXPECT_FALSE(ParseCrashReport(text).has_value()) << name;
  }
}

}  // namespace
