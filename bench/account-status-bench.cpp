// The status request through the account worker against the server stand-in, over a kept-alive
// HTTPS connection, beside a bare QNetworkAccessManager GET of the same path in the same run.
// Requests of the two kinds alternate, so both meet the same machine load.
//   account-status-bench [requests] [log severity]   (default 400 of each kind, "info")
// Log statements reach the core stand-in's log pipe, one write each, as in the program: the
// severity word sets the forwarding threshold, as the "logging"/"severity" setting does.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include "bench-support.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/log-forwarder.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "gui/account/profile-manager-request.h"
#include "gui/app/config-manager.h"
#include "gui/app/tls-trust.h"

namespace {


}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 400;
  const std::string severity = argc > 2 ? argv[2] : "info";
  const std::string bin = benchsupport::BinFolder();
  const std::string folder = benchsupport::MakeFolder("account-bench");
  if (!benchsupport::TrustSelfSignedCertificate(folder)) return 1;
  const std::optional<benchsupport::ServerStandin> server = benchsupport::StartServerStandin(
      folder, R"({"rules":[{"target":"/app/status","json":{"app_protocol":2,"authed":false}}]})");
  if (!server) return 1;
  const std::string base = server->base;
  const pid_t core = benchsupport::Spawn(
      {bin + "/velnor-core", "--no-gui", "--config-set", "server/url=\"" + base + "\""});
  if (!benchsupport::WaitForFile(PipePath(kServicePipe))) return 1;

  QCoreApplication app(argc, argv);
  RegisterJsonMetaType();
  if (!ConfigManager::Instance()->Init()) return 1;
  LogForwarder::Instance()->SetSeverity(severity);

  // The account client on its worker thread, and a bare manager on a thread of its own.
  QThread workerThread, bareThread;
  workerThread.start();
  bareThread.start();
  QObject workerContext, bareContext;
  workerContext.moveToThread(&workerThread);
  bareContext.moveToThread(&bareThread);
  ProfileManagerRequest* client = nullptr;
  QNetworkAccessManager* bare = nullptr;
  QMetaObject::invokeMethod(
      &workerContext,
      [&] {
        client = new ProfileManagerRequest();
        client->Init(nullptr, false);
      },
      Qt::BlockingQueuedConnection);
  QMetaObject::invokeMethod(
      &bareContext, [&] { bare = new QNetworkAccessManager(); }, Qt::BlockingQueuedConnection);
  const QSslConfiguration tls = TlsTrust::Configuration();

  benchsupport::Done done;
  bool failed = false;
  const auto viaWorker = [&] {
    QMetaObject::invokeMethod(
        client,
        [&] {
          client->DoStatus([&](const Json::Value& result) {
            if (result["status"] != "ok") failed = true;
            done.Set();
          });
        },
        Qt::QueuedConnection);
    done.Wait();
  };
  const auto viaBare = [&] {
    QMetaObject::invokeMethod(
        bare,
        [&] {
          QNetworkRequest request(QUrl(QString::fromStdString(base + "/app/status")));
          request.setSslConfiguration(tls);
          QNetworkReply* reply = bare->get(request);
          QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
              failed = true;
            reply->readAll();
            reply->deleteLater();
            done.Set();
          });
        },
        Qt::QueuedConnection);
    done.Wait();
  };
  // Warm-up: both connections open and kept alive.
  const benchsupport::Alternated times =
      benchsupport::TimeAlternately(viaWorker, viaBare, 20, requests);
  const std::vector<double>& worker = times.a;
  const std::vector<double>& plain = times.b;
  const double ratio = benchsupport::Median(worker) / benchsupport::Median(plain);
  std::printf("status request through the worker: median %.1f us\n", benchsupport::Median(worker));
  std::printf("bare QNetworkAccessManager GET:    median %.1f us\n", benchsupport::Median(plain));
  std::printf("ratio %.2f (goal <= 1.25), log threshold %s%s\n", ratio, severity.c_str(),
              failed ? "  [a request failed]" : "");

  QMetaObject::invokeMethod(
      &workerContext, [&] { delete client; }, Qt::BlockingQueuedConnection);
  QMetaObject::invokeMethod(
      &bareContext, [&] { delete bare; }, Qt::BlockingQueuedConnection);
  workerThread.quit();
  bareThread.quit();
  workerThread.wait();
  bareThread.wait();
  benchsupport::Stop(server->pid);
  benchsupport::Stop(core);
  std::filesystem::remove_all(folder);
  return failed ? 1 : 0;
}
