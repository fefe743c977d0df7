/*
 * Gathers log lines, runs a core with an IPC server linked to the configuration, and drives a
 * ProfileManagerRequest on a thread of its own. PrepareProcess comes first: the status signals are
 * delivered through the application object it creates. CoreSide then brings up the link that a
 * WorkerClient is given. Work goes to the client as queued calls, while statuses, update URLs and
 * results come back into lists under one mutex, which the tests poll while processing events.
 */
#include "account-test-support.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QElapsedTimer>
#include <QMetaObject>

#include <json/writer.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "gui/app/config-manager.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace accounttest {

namespace {

// Shared by the whole process, since the sink is a plain function; the lock lets lines come from
// several threads.
std::mutex g_logMutex;
std::vector<std::string> g_log;

void Sink(int, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.push_back(text);
}

}  // namespace

void LogLines::Install() {
  Clear();
  SetLogSink(&Sink);
}

void LogLines::Clear() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.clear();
}

std::vector<std::string> LogLines::All() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_log;
}

bool LogLines::Has(const std::string& part) {
  return Count(part) > 0;
}

// Counts lines, not occurrences: a line holding `part` twice adds one, and an empty `part` matches
// every line. It searches a copy, so logging goes on meanwhile.
int LogLines::Count(const std::string& part) {
  int count = 0;
  for (const std::string& line : All()) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

AccountTimings ShortTimings() {
  AccountTimings timings;
  timings.replyMs = 3000;
  timings.pingMs = 400;
  timings.notLoggedInMs = 1000;
  timings.drainMs = 5000;
  return timings;
}

void PrepareProcess(const std::string& trustedCertificate, const AccountTimings& timings) {
  // Static because QCoreApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "account_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  RegisterJsonMetaType();
  LogLines::Install();
  setenv("VELNOR_EXTRA_CA_CERTS", trustedCertificate.c_str(), 1);
  ProfileManagerRequest::SetTimings(timings);
}

Json::Value Rules(std::initializer_list<Json::Value> rules) {
  Json::Value array(Json::arrayValue);
  for (const Json::Value& rule : rules) array.append(rule);
  return array;
}

// The name must match in case too. The first match wins, and a header with an empty value is still
// found, unlike an absent one.
std::optional<std::string> Header(const Json::Value& request, const std::string& name) {
  for (const Json::Value& pair : request["headers"]) {
    if (pair[0].asString() == name) return pair[1].asString();
  }
  return std::nullopt;
}

// ---- CoreSide ----

bool CoreSide::Start(const std::vector<std::string>& settings) {
  std::vector<std::string> args = {"--no-gui", "--record-secrets"};
  for (const std::string& setting : settings) {
    args.push_back("--config-set");
    args.push_back(setting);
  }
  if (!core_.Start(args)) return false;
  if (!ConfigManager::Instance()->Init()) return false;
  server_.StartListening(false);
  // Set before the signals are connected, so the destructor also stops the server when that last
  // step fails.
  listening_ = true;
  return ConfigManager::Instance()->ConnectSignals(&server_);
}

CoreSide::~CoreSide() {
  if (listening_) server_.Stop();
  core_.Stop();
  ConfigManager::DeleteInstance();
}

// A reply without a status counts as failure, as null differs from "ok".
bool CoreSide::Send(const Json::Value& message) {
  return testsupport::CoreSendToGui(message)["status"] == "ok";
}

// ---- WorkerClient ----

WorkerClient::WorkerClient(ApplicationIPCServer* link, bool firstBoot) {
  // The context object lives on the worker thread, so the call below creates the client there.
  // Blocking until it is done makes client_ valid for the connections that follow.
  context_ = new QObject();
  context_->moveToThread(&thread_);
  thread_.start();
  QMetaObject::invokeMethod(
      context_,
      [this, link, firstBoot] {
        client_ = new ProfileManagerRequest();
        client_->Init(link, firstBoot);
      },
      Qt::BlockingQueuedConnection);
  // With the application as context, the slot runs on the application's thread, and only while
  // that thread processes events.
  QObject::connect(client_, &ProfileManagerRequest::OutConnectionStatusSignal,
                   QCoreApplication::instance(),
                   [this](const QString& word, const Json::Value& data) {
                     std::lock_guard<std::mutex> lock(mutex_);
                     statuses_.push_back({word.toStdString(), data});
                   });
  QObject::connect(client_, &ProfileManagerRequest::CheckAndModifyUpdateUrlIfNeededSignal,
                   QCoreApplication::instance(), [this](const QString& url) {
                     std::lock_guard<std::mutex> lock(mutex_);
                     updateUrls_.push_back(url.toStdString());
                   });
}

// The client is deleted on its own thread, which needs the event loop still running; hence quit
// comes after.
WorkerClient::~WorkerClient() {
  QMetaObject::invokeMethod(
      context_,
      [this] {
        delete client_;
        delete context_;
      },
      Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

void WorkerClient::Post(std::function<void(ProfileManagerRequest*)> work) {
  QMetaObject::invokeMethod(
      client_, [this, work] { work(client_); }, Qt::QueuedConnection);
}

// Returns once `work` has run, after what was posted earlier. Calling it from the worker thread
// would deadlock.
void WorkerClient::Run(std::function<void(ProfileManagerRequest*)> work) {
  QMetaObject::invokeMethod(
      client_, [this, work] { work(client_); }, Qt::BlockingQueuedConnection);
}

void WorkerClient::DoStatus() {
  Post([this](ProfileManagerRequest* client) {
    client->DoStatus([this](const Json::Value& result) {
      std::lock_guard<std::mutex> lock(mutex_);
      results_.push_back(result);
    });
  });
}

std::vector<Json::Value> WorkerClient::Results() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return results_;
}

// `count` is the total since construction: with two results already in, waiting for one more takes
// 3.
bool WorkerClient::WaitForResults(size_t count, std::chrono::milliseconds deadline) {
  return ProcessEventsUntil([&] { return Results().size() >= count; }, deadline);
}

bool WorkerClient::WaitForStatus(const std::string& word, int count,
                                 std::chrono::milliseconds deadline) {
  return ProcessEventsUntil([&] { return Count(word) >= count; }, deadline);
}

int WorkerClient::Count(const std::string& word) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const Status& status : statuses_) count += status.word == word ? 1 : 0;
  return count;
}

}  // namespace accounttest
