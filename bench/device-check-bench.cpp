// The network check's "ms" against payload replies that the server stand-in holds back 40, 35
// and 35 ms: the reported value minus 35 ms is what the probe adds to the best sample. Beside
// it, in the same run and alternating with the checks, a bare QNetworkAccessManager GET of a
// path the stand-in holds back 35 ms, timed the same way: what the stand-in and the connection
// add on their own.
//   device-check-bench [checks]   (default 60, after 5 warm-up checks)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <json/value.h>
#include <json/writer.h>

#include "bench-support.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "gui/account/device-check-probe.h"
#include "gui/app/tls-trust.h"

namespace {

// The "ms" of every "cli_reply" the core stand-in recorded so far.
std::vector<int64_t> ReportedMs(const std::string& record) {
  // The values keep the order of the record, so index i belongs to check i, warm-up checks
  // included.
  std::vector<int64_t> values;
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    Json::Value value;
    // A line that does not parse is passed over. The next call reads the file from its start
    // again, so a line completed in the meantime is counted then.
    if (!ParseJsonText(line, &value) || value["type"] != "command" ||
        value["message"]["type"] != "cli_reply") {
      continue;
    }
    const Json::Value& http = value["message"]["result"]["http"];
    // -1 marks a check whose payload request did not end in 200. It keeps its place, so the count
    // that runCheck waits for still grows.
    values.push_back(http["status"] == 200 ? http["ms"].asInt64() : -1);
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? std::atoi(argv[1]) : 60;
  const int warmUp = 5;
  const std::string bin = benchsupport::BinFolder();
  const std::string folder = benchsupport::MakeFolder("device-check-bench");
  if (!benchsupport::TrustSelfSignedCertificate(folder)) return 1;

  // Each check takes the next three payload rules: 40, 35, 35 ms.
  Json::Value rules(Json::arrayValue);
  Json::Value check(Json::objectValue);
  check["target"] = "/check";
  check["headers"]["Set-Cookie"] = "XSRF-TOKEN=bench; Path=/";
  rules.append(check);
  // With the default 60 checks and 5 warm-ups this makes 65 * 3 = 195 payload rules, each with a
  // count of 1.
  for (int i = 0; i < checks + warmUp; ++i) {
    for (int delay : {40, 35, 35}) {
      Json::Value payload(Json::objectValue);
      payload["target"] = "/check/payload?size=1";
      payload["count"] = 1;
      payload["delay_ms"] = delay;
      rules.append(payload);
    }
  }
  // One rule without a count answers the bare GET of every round.
  Json::Value bare(Json::objectValue);
  bare["target"] = "/bare";
  bare["delay_ms"] = 35;
  rules.append(bare);
  Json::Value ice(Json::objectValue);
  ice["target"] = "/check/ice-servers";
  // An explicit array is written as [], where a default Json::Value would be written as null.
  ice["json"]["ice_servers"] = Json::Value(Json::arrayValue);
  rules.append(ice);
  Json::Value script(Json::objectValue);
  script["rules"] = rules;
  const std::optional<benchsupport::ServerStandin> server =
      benchsupport::StartServerStandin(folder, Json::FastWriter().write(script));
  if (!server) return 1;
  const std::string base = server->base;
  const std::string record = folder + "/core-record.jsonl";
  const pid_t core = benchsupport::Spawn({bin + "/velnor-core", "--no-gui", "--record", record});
  if (!benchsupport::WaitForFile(PipePath(kServicePipe))) return 1;

  // Qt needs the application object before the network classes below can deliver their events.
  QCoreApplication app(argc, argv);
  RegisterJsonMetaType();
  DeviceCheckProbe probe;
  QNetworkAccessManager plain;
  const QSslConfiguration tls = TlsTrust::Configuration();

  bool failed = false;
  Json::Value message(Json::objectValue);
  message["type"] = "cli_check";
  message["action"] = "prepare";
  message["server_url"] = base;
  const auto runCheck = [&](size_t answers) {
    probe.Handle(message);
    while (ReportedMs(record).size() < answers) {
      app.processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
  };
  const auto runBare = [&] {
    QNetworkRequest request(QUrl(QString::fromStdString(base + "/bare")));
    request.setSslConfiguration(tls);
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = plain.get(request);
    bool done = false;
    qint64 elapsed = 0;
    // The handler writes to locals by reference. They outlive it because the loop below does not
    // end until `done` is set.
    QObject::connect(reply, &QNetworkReply::finished, [&] {
      elapsed = timer.elapsed();
      if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) failed = true;
      // The reply is the sender of this signal, so the event loop deletes it later, not its own
      // handler.
      reply->deleteLater();
      done = true;
    });
    while (!done) app.processEvents(QEventLoop::WaitForMoreEvents, 10);
    return elapsed;
  };

  // Bare warm-up times are dropped here, but warm-up replies stay in the record and are skipped by
  // index further down.
  for (int i = 0; i < warmUp; ++i) {
    runCheck(static_cast<size_t>(i + 1));
    runBare();
  }
  std::vector<double> bareExcess;
  for (int i = 0; i < checks; ++i) {
    runCheck(static_cast<size_t>(warmUp + i + 1));
    // elapsed() counts whole milliseconds, so a GET that took 41 ms enters as 6.
    bareExcess.push_back(static_cast<double>(runBare() - 35));
  }
  const std::vector<int64_t> reported = ReportedMs(record);
  std::vector<double> excess;
  for (size_t i = warmUp; i < reported.size(); ++i) {
    // A failed check still enters the list, as -1 - 35 = -36, so it can show up as the printed
    // minimum.
    if (reported[i] < 0) failed = true;
    excess.push_back(static_cast<double>(reported[i] - 35));
  }
  // front() and back() are the minimum and maximum only after this sort.
  std::sort(excess.begin(), excess.end());
  std::printf("checks %d: reported ms - 35: median %.0f, min %.0f, max %.0f (goal < 5 ms)\n",
              checks, benchsupport::Median(excess), excess.front(), excess.back());
  std::sort(bareExcess.begin(), bareExcess.end());
  std::printf("bare GET held 35 ms, same run: elapsed - 35: median %.0f, min %.0f, max %.0f\n",
              benchsupport::Median(bareExcess), bareExcess.front(), bareExcess.back());
  std::printf("%s\n", failed ? "[a request failed]" : "all requests answered 200");

  // Both processes stop before the folder goes, since the core's record lies in it.
  benchsupport::Stop(server->pid);
  benchsupport::Stop(core);
  std::filesystem::remove_all(folder);
  // Only failed requests change the exit status; a median above the 5 ms goal still returns 0.
  return failed ? 1 : 0;
}
