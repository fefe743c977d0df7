#include "action-fixture.h"

#include "gui/app/config-manager.h"
#include "support/json.h"

namespace accounttest {

Json::Value StatusOnce(const std::string& json, int code) {
  Json::Value rule = Rule("GET", "/app/status", code, testsupport::Parse(json), 1);
  rule["headers"]["Set-Cookie"].append(std::string("user-session=") + kSessionValue + "; Path=/");
  rule["headers"]["Set-Cookie"].append(std::string("XSRF-TOKEN=") + kXsrfValue + "; Path=/");
  return rule;
}

Json::Value PingsBadGateway() {
  return Rule("GET", "/app/status", 502);
}

Json::Value InitialPayload() {
  return testsupport::Parse(R"({"local_enabled":true,"account_creation_is_enabled":false,
      "ldap_enabled":false,"saml_enabled":false,"oidc_enabled":false,"mail_is_enabled":false,
      "email_code_is_enabled":false,"is_saas":false})");
}

void ActionTest::SetUp() {
  AccountTimings timings = ShortTimings();
  timings.pingMs = 60000;  // after the first ping, none while a case runs
  PrepareProcess(server_.Certificate().certificate, timings);
  log_.emplace();
}

void ActionTest::TearDown() {
  StopManager();
  log_.reset();
}

// The text P{"is_saas":true} yields the initial payload with is_saas replaced by true; text
// without a leading P is parsed as it stands.
Json::Value ExpectedPayload(const std::string& text) {
  if (text.rfind("P", 0) != 0) return testsupport::Parse(text);
  Json::Value payload = InitialPayload();
  const Json::Value extra = testsupport::Parse(text.substr(1));
  for (const std::string& name : extra.getMemberNames()) payload[name] = extra[name];
  return payload;
}

void ActionTest::ServeRules(const Json::Value& rules) {
  if (!standinsStarted_) {
    StartStandins(rules);
    standinsStarted_ = true;
  } else {
    ASSERT_TRUE(server_.Reload(rules));
  }
}

void ActionTest::StartStandins(const Json::Value& rules, const std::string& serverUrl) {
  ASSERT_TRUE(server_.Start(rules));
  // A given serverUrl is used word for word, without the /eventbus suffix, so a case can configure
  // an unusable URL.
  const std::string url = serverUrl.empty() ? server_.BaseUrl() + "/eventbus" : serverUrl;
  ASSERT_TRUE(core_.Start({"server/url=\"" + url + "\"",
                           std::string("server/user_email=\"") + kStoredEmail + "\""}));
  ProfileManager::ApplyProxySettings();
}

void ActionTest::StartManager() {
  StopManager();
  manager_ = std::make_unique<ProfileManager>();
  manager_->Init(core_.Link(), false);
  spy_ = std::make_unique<QSignalSpy>(manager_.get(), &ProfileManager::OutConnectionStatusSignal);
  bool started = false;
  // With the application object as context the lambda runs on the main thread, inside the wait
  // below, so started needs no lock.
  QObject::connect(manager_.get(), &ProfileManager::ProfileManagerIsStartSignal,
                   QCoreApplication::instance(), [&started] { started = true; });
  manager_->Start();
  ASSERT_TRUE(ProcessEventsUntil([&] { return started; }));
}

// Without a manager this does nothing. Afterwards spy_ is null, so the status readers may not be
// called until StartManager has run again.
void ActionTest::StopManager() {
  if (!manager_) return;
  manager_->Stop();
  spy_.reset();
  manager_.reset();
}

void ActionTest::Act(const std::string& word, const Json::Value& data) {
  manager_->InConnectionStatus(QString::fromStdString(word), data);
}

std::vector<Status> ActionTest::Statuses() const {
  std::vector<Status> statuses;
  for (const QList<QVariant>& arguments : *spy_) {
    statuses.push_back({arguments.at(0).toString().toStdString(),
                        arguments.at(1).value<Json::Value>()});
  }
  return statuses;
}

std::vector<std::string> ActionTest::Words() const {
  std::vector<std::string> words;
  for (const Status& status : Statuses()) words.push_back(status.word);
  return words;
}

// A count of 0 holds at once, so a case that expects no status needs Settle as well.
bool ActionTest::WaitForStatuses(size_t count, std::chrono::milliseconds deadline) {
  return ProcessEventsUntil([&] { return static_cast<size_t>(spy_->size()) >= count; }, deadline);
}

void ActionTest::Settle() {
  // The counter gives each call a fresh word, so the log line of an earlier Settle cannot end this
  // wait.
  const std::string word = "settle_" + std::to_string(++settles_);
  Act(word);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return log_->Has("ProfileManagerRequest: in connection status " + word, kLogVerbose);
  }));
  // Statuses emitted before it wait in the main thread's queue.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

std::vector<Json::Value> ActionTest::RequestsTo(const std::string& target, size_t from) const {
  std::vector<Json::Value> found;
  const std::vector<Json::Value> all = server_.Requests();
  for (size_t i = from; i < all.size(); ++i) {
    if (all[i]["target"].asString() == target) found.push_back(all[i]);
  }
  return found;
}

void ActionTest::ExpectStatusRequestsArrived(size_t count, size_t from) {
  ASSERT_TRUE(ProcessEventsUntil([&] { return RequestsTo("/app/status", from).size() >= count; }));
  EXPECT_EQ(RequestsTo("/app/status", from).size(), count);
}

// An empty secret would be found in every line and fail the check.
void ActionTest::ExpectNotLogged(const std::vector<std::string>& secrets) const {
  for (const std::string& line : log_->Texts()) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(line.find(secret), std::string::npos) << "logged: " << line;
    }
  }
}

}  // namespace accounttest
