#pragma once

// Test support for the account client: the server stand-in over HTTPS, the core stand-in for
// the configuration and the core link, and the client on a real worker thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <json/value.h>

#include "gui/account/profile-manager-request.h"
#include "gui/app/application-ipc-server.h"
#include "support/certificates.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/process-events.h"
#include "support/server-standin.h"

namespace accounttest {

using testsupport::LoopbackHostName;
using testsupport::ServerStandin;

// Every log line of the process while a test runs.
class LogLines {
 public:
  static void Install();
  static void Clear();
  static std::vector<std::string> All();
  static bool Has(const std::string& part);
  static int Count(const std::string& part);
};

// One status the client emitted.
struct Status {
  std::string word;
  Json::Value data;
};

// The value of the request's header `name` (exact case); nothing when absent.
std::optional<std::string> Header(const Json::Value& request, const std::string& name);

// The core stand-in (no interface) and the test's end of the core link: the mirror fetched
// from it and the Application pipe served here.
class CoreSide {
 public:
  // `settings`: "SECTION/KEY=JSON" assignments for the stand-in's document.
  bool Start(const std::vector<std::string>& settings);
  ~CoreSide();
  ApplicationIPCServer* Link() { return &server_; }
  // Writes `message` on the Application pipe as velnor-core does.
  static bool Send(const Json::Value& message);

 private:
  testsupport::CoreStandin core_;
  ApplicationIPCServer server_;
  bool listening_ = false;
};

// The shared wait, with the longer deadline the account's worker round trips want.
inline bool ProcessEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  return testsupport::ProcessEventsUntil(condition, deadline);
}

// A ProfileManagerRequest on a thread of its own, driven from the test's main thread.
class WorkerClient {
 public:
  explicit WorkerClient(ApplicationIPCServer* link, bool firstBoot = false);
  ~WorkerClient();
  // Runs `work` on the worker thread with the client, and returns at once.
  void Post(std::function<void(ProfileManagerRequest*)> work);
  // Runs `work` there and waits for it.
  void Run(std::function<void(ProfileManagerRequest*)> work);
  // Sends the status request there; its result arrives in Results().
  void DoStatus();
  std::vector<Json::Value> Results() const;
  bool WaitForResults(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // The statuses the client emitted, as they reached the main thread.
  const std::vector<Status>& Statuses() const { return statuses_; }
  std::vector<std::string> UpdateUrls() const { return updateUrls_; }
  bool WaitForStatus(const std::string& word, int count = 1,
                     std::chrono::milliseconds deadline = std::chrono::seconds(20));
  int Count(const std::string& word) const;

 private:
  QThread thread_;
  QObject* context_ = nullptr;  // lives on thread_
  ProfileManagerRequest* client_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Json::Value> results_;
  std::vector<Status> statuses_;
  std::vector<std::string> updateUrls_;
};

// Test deadlines: a 400 ms ping cadence, 3 s replies, 1 s to the not-logged-in sign-out.
AccountTimings ShortTimings();
// A QCoreApplication for the test process, the log capture, the trust of the server stand-in's
// certificate (VELNOR_EXTRA_CA_CERTS, set before any client reads it) and the deadlines.
void PrepareProcess(const std::string& trustedCertificate,
                    const AccountTimings& timings = ShortTimings());

using testsupport::Rule;

// A JSON array of the rules, in order.
Json::Value Rules(std::initializer_list<Json::Value> rules);

}  // namespace accounttest
