// Connection monitoring, sign-out and user data through the account worker thread, with the
// core stand-in reporting the event bus and the server stand-in answering over HTTPS.
#include <gtest/gtest.h>

#include <set>

#include <QNetworkProxy>

#include "account-test-support.h"
#include "common/foundation/base64.h"
#include "gui/account/monitoring-state.h"
#include "gui/account/profile-manager.h"
#include "gui/app/config-manager.h"
#include "support/connect-proxy.h"
#include "support/json.h"

namespace {

using namespace accounttest;
using testsupport::Parse;

// A count of -1 keeps the rule answering for as long as the test runs; a positive count uses it
// up, after which the next matching rule takes over. Listing StatusRule("{}", 1, 502) before a
// plain StatusRule therefore gives one failure and then lasting success.
Json::Value StatusRule(const std::string& json, int count = -1, int status = 200) {
  return Rule("GET", "/app/status", status, Parse(json), count);
}

Json::Value UserDataRule(const std::string& json, int status = 200) {
  return Rule("GET", "/app/profile/get-user-data", status, Parse(json));
}

// Wraps a connection state the way the core reports it: the given JSON must sit under
// "connection_infos", with "type" naming the message. The inner object has a "type" of its own,
// such as vertx_open or vertx_close.
Json::Value Report(const std::string& json) {
  Json::Value message(Json::objectValue);
  message["type"] = "update_connection_infos";
  message["connection_infos"] = Parse(json);
  return message;
}

class MonitoringTest : public ::testing::Test {
 protected:
  // The order matters here. The server has to run before its port can go into the settings, the
  // core needs those settings before the manager links to it, and both signals are connected
  // before the worker starts, so neither the start signal nor an early status is missed.
  void Start(const Json::Value& rules, std::vector<std::string> settings = {},
             const AccountTimings& timings = ShortTimings(), const std::string& host = {}) {
    // The certificate is handed over before the first HTTPS request, because the process reads its
    // trust only once.
    PrepareProcess(server_.Certificate().certificate, timings);
    ASSERT_TRUE(server_.Start(rules));
    // The proxy tests pass a host name to replace the address in BaseUrl(); the port stays the one
    // the server was given.
    const std::string url =
        host.empty() ? server_.BaseUrl() : "https://" + host + ":" + std::to_string(server_.Port());
    // The configured URL is that of the event bus, yet the requests arrive at paths such as
    // /app/status, so "/eventbus" is no part of their target. The inner quotes belong to the
    // setting's value.
    settings.push_back("server/url=\"" + url + "/eventbus\"");
    ASSERT_TRUE(core_.Start(settings));
    manager_ = std::make_unique<ProfileManager>();
    manager_->Init(core_.Link(), false);
    // As the tray application does: the core's snapshot, once the worker runs.
    QObject::connect(manager_.get(), &ProfileManager::ProfileManagerIsStartSignal,
                     QCoreApplication::instance(), [this] { core_.Link()->GetUseStatus(); });
    // With the application object as context, Qt runs the lambda in the main thread although the
    // worker emits the signal. statuses_ is thus touched by one thread and needs no lock, but it
    // grows only while events are processed, as the waits below do.
    QObject::connect(manager_.get(), &ProfileManager::OutConnectionStatusSignal,
                     QCoreApplication::instance(),
                     [this](const QString& word, const Json::Value& data) {
                       statuses_.push_back({word.toStdString(), data});
                     });
    // Applied before the worker starts, so that the very first ping already goes through the
    // configured proxy.
    ProfileManager::ApplyProxySettings();
    manager_->Start();
  }
  // Members are destroyed in reverse order, so statuses_ would go before manager_. Ending the
  // manager here stops the worker while the list, the core and the server it uses still exist.
  void TearDown() override { manager_.reset(); }

  std::vector<std::string> Words() const {
    std::vector<std::string> words;
    for (const Status& status : statuses_) words.push_back(status.word);
    return words;
  }
  // Counts since the last statuses_.clear(); tests clear the list to leave earlier phases out.
  int Count(const std::string& word) const {
    int count = 0;
    for (const Status& status : statuses_) count += status.word == word ? 1 : 0;
    return count;
  }
  // Returns at once when enough such statuses have already been recorded, so a test that waits for
  // a second round must clear statuses_ first or pass a higher count.
  bool WaitForStatus(const std::string& word, int count = 1,
                     std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return ProcessEventsUntil([&] { return Count(word) >= count; }, deadline);
  }
  // Searches from the newest entry back. Without a match it gives a null value, so a comparison
  // with expected data fails instead of reading past the list.
  Json::Value Last(const std::string& word) const {
    for (auto it = statuses_.rbegin(); it != statuses_.rend(); ++it) {
      if (it->word == word) return it->data;
    }
    return Json::Value();
  }
  // Compares the whole target, and keeps the order in which the server recorded the requests, so
  // [0] is the earliest and back() the latest.
  std::vector<Json::Value> RequestsTo(const std::string& target) const {
    std::vector<Json::Value> found;
    for (const Json::Value& request : server_.Requests()) {
      if (request["target"].asString() == target) found.push_back(request);
    }
    return found;
  }

  ServerStandin server_;
  CoreSide core_;
  std::unique_ptr<ProfileManager> manager_;
  std::vector<Status> statuses_;
};

TEST_F(MonitoringTest, TheFirstPingFollowsTheSnapshotAndShowsTheSignInPage) {
  Start(Rules({StatusRule(R"({"app_protocol":2,"authed":false,"ldap_enabled":true,
                              "account_creation_is_enabled":true,"local_enabled":false})")}));
  ASSERT_TRUE(WaitForStatus("signin"));
  // Options the server left out, such as saml_enabled, are reported as false instead of being
  // omitted. account_creation_is_enabled is served as true but expected as false, in a reply that
  // also has local_enabled off.
  EXPECT_EQ(Last("signin"), Parse(R"({"local_enabled":false,"account_creation_is_enabled":false,
      "ldap_enabled":true,"saml_enabled":false,"oidc_enabled":false,"mail_is_enabled":false,
      "email_code_is_enabled":false,"is_saas":false})"));
  // Ping mode: the sign-in page is shown, further pings stay silent while nothing changes.
  ASSERT_TRUE(server_.WaitForRequests(4));
  // At least four pings have been sent by now, with the same reply for each, and only a change may
  // bring the page up again.
  EXPECT_EQ(Count("signin"), 1);
  // The first ping is sent before any reply could have set a cookie, so it has no XSRF token to
  // pass on. As a GET without a body it also names no content type, but it does carry the client
  // version.
  const Json::Value first = server_.Requests()[0];
  EXPECT_EQ(first["method"].asString(), "GET");
  EXPECT_EQ(first["target"].asString(), "/app/status");
  EXPECT_FALSE(Header(first, "X-XSRF-TOKEN").has_value());
  EXPECT_FALSE(Header(first, "Content-type").has_value());
  EXPECT_EQ(Header(first, "VN_VERSION"), "3.7.2");
}

// The two cases share one manager. Four 502 answers give a single report, on the third; a 500 is
// reported on its first occurrence, and the two 502 answers after it add nothing. In both cases
// the 200 that ends the list brings the sign-in page.
TEST_F(MonitoringTest, UnavailableServerIsReportedOnTheThirdBadGatewayAndAtOnceOnOtherErrors) {
  struct Case {
    const char* name;
    std::vector<int> codes;  // answers before a 200
    bool renewsManager;
  };
  const std::vector<Case> cases = {
      {"four 502", {502, 502, 502, 502}, false},
      {"500 then 502", {500, 502, 502}, true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    Json::Value rules(Json::arrayValue);
    // Each code becomes a rule that answers once, so the pings meet the codes in the listed order
    // before they reach the lasting 200.
    for (int code : one.codes) rules.append(StatusRule("{}", 1, code));
    rules.append(StatusRule(R"({"app_protocol":2})"));
    // The address tells the first case apart, which works because the loop variable is a reference
    // into the vector. Start may run only once in a test; the later case reloads the rules of the
    // running server.
    if (&one == &cases[0]) {
      Start(rules);
    } else {
      ASSERT_TRUE(server_.Reload(rules));
      // Drops what the previous case left, so that the exact list compared below starts with the
      // close.
      statuses_.clear();
      // A closed bus without sign-out: reported, and check-mode pings start again.
      // The close's own report comes first; the first ping's answer may follow it at once.
      ASSERT_TRUE(CoreSide::Send(Report(R"({"type":"vertx_close","is_signout":false})")));
    }
    ASSERT_TRUE(WaitForStatus("signin"));
    std::vector<std::string> expected{"server_not_available", "signin"};
    // The second case expects two server_not_available in a row: one from the closed bus, one from
    // the 500. The first case has no close, so only the third 502 reports.
    if (&one != &cases[0]) expected.insert(expected.begin(), "server_not_available");
    EXPECT_EQ(Words(), expected);
    if (one.renewsManager) {
      EXPECT_TRUE(
          LogLines::Has("ProfileManagerRequest: signaling server is available, status code 500"));
      // The renewed manager opened a connection of its own.
      const auto requests = server_.Requests();
      EXPECT_NE(requests.back()["connection"], requests.front()["connection"]);
    } else {
      EXPECT_TRUE(
          LogLines::Has("ProfileManagerRequest: signaling server still unavailable after 3 pings"));
    }
  }
}

// With a stored session and "authed" true in the reply, the outcome is "join" instead of "signin".
TEST_F(MonitoringTest, ASignedInSessionJoinsAndPingsStop) {
  Json::Value status = StatusRule(R"({"app_protocol":2,"authed":true})");
  // The token reaches the client only through this cookie; finding its value again as xsrf_token
  // in the join data shows that it was read from the reply's headers.
  status["headers"]["Set-Cookie"] = Parse(R"(["XSRF-TOKEN=xsrf-value-1; Path=/"])");
  Start(Rules({status, UserDataRule(R"({"status":"user_data",
                                        "user_data":{"email":"ann@example.com","language":"en"}})")}),
        {"server/user_session=\"key(abc)\"", "server/user_email=\"ann@example.com\""});
  ASSERT_TRUE(WaitForStatus("join"));
  const Json::Value join = Last("join");
  EXPECT_EQ(join["email"], "ann@example.com");
  EXPECT_EQ(join["xsrf_token"], "xsrf-value-1");
  EXPECT_EQ(join["user_authenticated"], true);
  EXPECT_TRUE(join["cookie"].asString().starts_with("user-session="));
  // Taken after the join and compared again once the user data is there: equal numbers mean that
  // no ping was sent in between.
  const size_t pings = RequestsTo("/app/status").size();
  // The bus opens: its user data is the next request; no ping came in between.
  ASSERT_TRUE(CoreSide::Send(Report(R"({"type":"vertx_open","is_signout":false})")));
  ASSERT_TRUE(WaitForStatus("user_data"));
  EXPECT_EQ(Last("user_data")["email"], "ann@example.com");
  EXPECT_EQ(RequestsTo("/app/status").size(), pings);
  EXPECT_EQ(server_.Requests().back()["target"].asString(), "/app/profile/get-user-data");
  // The user data request: no XSRF header, the JSON content type.
  const Json::Value userData = server_.Requests().back();
  EXPECT_FALSE(Header(userData, "X-XSRF-TOKEN").has_value());
  EXPECT_EQ(Header(userData, "Content-type"), "application/json; charset=utf-8");
}

// The core may repeat its report before the first one has been dealt with. Both are logged, but
// only the first may lead to a report and a sign-out request, since a second sign-out would repeat
// work already under way.
TEST_F(MonitoringTest, NotLoggedInTwiceSignsOutOnce) {
  Start(Rules({StatusRule(R"({"app_protocol":2})"), Rule("GET", "/app/signout", 200)}));
  ASSERT_TRUE(WaitForStatus("signin"));
  // Removes the first sign-in page, so that the front of the list is what the report caused.
  statuses_.clear();
  const Json::Value report =
      Report(R"({"type":"vertx_fail","is_signout":false,"not_logged_in":true,"rejected":false})");
  ASSERT_TRUE(CoreSide::Send(report));
  ASSERT_TRUE(CoreSide::Send(report));
  ASSERT_TRUE(WaitForStatus("not_logged_in"));
  // Pings go on meanwhile (the sign-in page is refreshed); the bus's report counts once.
  EXPECT_EQ(Count("server_not_available"), 1);
  EXPECT_EQ(Words().back(), "not_logged_in");
  EXPECT_EQ(Words().front(), "server_not_available");
  // Fatal on purpose: the next line indexes the first sign-out request, which must exist.
  ASSERT_EQ(RequestsTo("/app/signout").size(), 1u);
  const Json::Value signout = RequestsTo("/app/signout")[0];
  EXPECT_EQ(Header(signout, "Content-type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(Header(signout, "X-XSRF-TOKEN").has_value());
  // Two log lines prove that the second report did arrive and was held back, so the counts of one
  // above are not due to a lost message.
  EXPECT_EQ(LogLines::Count("ProfileManagerRequest: status of vertx is not_logged_in"), 2);
}

// Both answers lead to the sign-in page; what differs is the session cookie. After a 200 the next
// ping has an empty one, after a 403 it still sends the old value.
TEST_F(MonitoringTest, SignOutEmptiesTheSessionOnlyWhenTheServerAgrees) {
  struct Case {
    int code;
    bool emptied;
  };
  for (const Case& one : {Case{200, true}, Case{403, false}}) {
    SCOPED_TRACE(one.code);
    Json::Value status = StatusRule(R"({"app_protocol":2})");
    // Each status reply sets the session cookie, so the client holds one before the sign-out
    // without any stored session in the settings.
    status["headers"]["Set-Cookie"] = Parse(R"(["user-session=session-value-42; Path=/"])");
    const Json::Value rules = Rules({status, Rule("GET", "/app/signout", one.code)});
    if (one.code == 200) {
      Start(rules);
    } else {
      ASSERT_TRUE(server_.Reload(rules));
    }
    // Every status reply taken in (the server records a request before the client reads its
    // reply): the session cookie is the one the last reply set.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      const size_t statuses = RequestsTo("/app/status").size();
      return statuses >= 2 &&
             static_cast<size_t>(LogLines::Count("ProfileManagerRequest: retrieve cookie")) >=
                 statuses;
    }));
    // The pings above have already shown a sign-in page; without clearing, the wait below would be
    // met by that old entry.
    statuses_.clear();
    ASSERT_TRUE(CoreSide::Send(Report(R"({"type":"vertx_close","is_signout":true})")));
    // Sign-out return step D: the sign-in page whatever the answer, then ping mode.
    ASSERT_TRUE(WaitForStatus("signin"));
    const size_t signouts = RequestsTo("/app/signout").size();
    // The sign-out request still carries the cookie in both cases: the session is emptied only
    // after the server's answer, as the server could not tell whose session to end otherwise.
    EXPECT_EQ(Header(RequestsTo("/app/signout").back(), "Cookie"), "user-session=session-value-42");
    // Pings follow at once... on the ping timer; the next one shows the cookie kept or emptied.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      const auto requests = server_.Requests();
      return requests.back()["target"] == "/app/status" &&
             RequestsTo("/app/signout").size() == signouts &&
             requests.back()["time_ms"].asInt64() >
                 RequestsTo("/app/signout").back()["time_ms"].asInt64();
    }));
    // After an accepted sign-out the header is expected with an empty value, not left out.
    EXPECT_EQ(Header(server_.Requests().back(), "Cookie"),
              one.emptied ? "" : "user-session=session-value-42");
  }
}

// The pending local choice wins over the server's: the settings say "en", the user data says "fr",
// and "en" is what gets posted. Once the server accepts with a 204, the core is told to clear the
// pending flag.
TEST_F(MonitoringTest, APendingLanguageIsSentAndItsAcceptanceReachesTheCore) {
  Start(Rules({StatusRule(R"({"app_protocol":2})"),
               UserDataRule(
                   R"({"status":"user_data","user_data":{"email":"a@b.c","language":"fr"}})"),
               Rule("POST", "/app/profile/change-language", 204)}),
        {"misc/language_pending=true", "misc/language=\"en\""});
  ASSERT_TRUE(WaitForStatus("signin"));
  ASSERT_TRUE(CoreSide::Send(Report(R"({"type":"vertx_open","is_signout":false})")));
  ASSERT_TRUE(WaitForStatus("user_data"));
  // The acceptance reaches the core after the user data has been reported, so it needs a wait of
  // its own.
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return !testsupport::CoreCommands("update_config_file").empty(); }));
  const Json::Value update = testsupport::CoreCommands("update_config_file")[0];
  // No confirmation is asked for, as the change only records what the server has accepted.
  EXPECT_EQ(update["need_confirmation"], false);
  EXPECT_EQ(update["config_file"]["misc"]["language_pending"], false);
  // The whole document goes out, not the change alone.
  EXPECT_TRUE(update["config_file"]["server"].isMember("url"));
  const auto posts = RequestsTo("/app/profile/change-language");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Parse(posts[0]["body"].asString()), Parse(R"({"language":"en"})"));
  EXPECT_EQ(Header(posts[0], "Content-type"), "application/json; charset=utf-8");
  // Unlike the request for the user data, this POST has to carry the XSRF header.
  EXPECT_TRUE(Header(posts[0], "X-XSRF-TOKEN").has_value());
}

// A ping that hangs on the old server must not delay the new one, nor may its late end overwrite
// the state the new server produced.
TEST_F(MonitoringTest, ANewServerUrlSupersedesThePingInFlight) {
  Json::Value stall = StatusRule("{}");
  // The server takes the request but does not answer it, so the ping stays in flight until the
  // client's own deadline.
  stall["stall"] = true;
  Start(Rules({stall}));
  ASSERT_TRUE(server_.WaitForRequests(1));
  // The trust was read once, for this process: the second serves with the same certificate.
  ServerStandin second("second", server_.Certificate());
  ASSERT_TRUE(second.Start(Rules({StatusRule(R"({"app_protocol":2})")})));
  Json::Value change(Json::objectValue);
  change["type"] = "set_config";
  change["section"] = "server";
  change["key"] = "url";
  change["value"] = second.BaseUrl();
  ASSERT_EQ(testsupport::CoreControl(change)["status"], "ok");
  // The first server never answers, so this sign-in page can only come from the second.
  ASSERT_TRUE(WaitForStatus("signin"));
  EXPECT_EQ(second.Requests().size(), 1u);
  // The stalled ping, aborted at its deadline, is dropped as superseded.
  ASSERT_TRUE(ProcessEventsUntil([] {
    return LogLines::Has("ProfileManagerRequest: ignoring a superseded server status reply");
  }));
  EXPECT_TRUE(LogLines::Has("ProfileManagerRequest: server changed, asking its status now"));
  // The old server got the stalled ping and nothing more, so no later ping went to the superseded
  // address.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(MonitoringTest, PingsKeepTheirCadence) {
  AccountTimings timings = ShortTimings();
  // Longer than the short timings, so that the gap between two pings stands out from the time a
  // request takes.
  timings.pingMs = 5000;
  Start(Rules({StatusRule(R"({"app_protocol":2})")}), {}, timings);
  ASSERT_TRUE(server_.WaitForRequests(3, std::chrono::seconds(30)));
  // The lower bound follows from the timer's 5% tolerance: 5000 ms less 250 ms is 4750 ms. The gap
  // is taken between the second and the third request, leaving out the one that follows the start.
  const auto requests = server_.Requests();
  // Timers may fire up to 5% early (coarse), never much later than asked on a quiet machine;
  // only the lower bound is a property of the code.
  EXPECT_GE(requests[2]["time_ms"].asInt64() - requests[1]["time_ms"].asInt64(), 4750);
}

// Stop has to be repeatable: the second call finds the worker ended and must neither hang nor
// destroy the request object again, hence the single "destroy" line. isFinished() is checked
// without waiting, so Stop itself has to wait for the thread.
TEST_F(MonitoringTest, StopTwiceAndAQuitAction) {
  Start(Rules({StatusRule(R"({"app_protocol":2})")}));
  ASSERT_TRUE(WaitForStatus("signin"));
  manager_->InConnectionStatus("quit", Json::Value());
  ASSERT_TRUE(ProcessEventsUntil(
      [] { return LogLines::Has("ProfileManagerRequest: initialization of profile manager"); }));
  manager_->Stop();
  manager_->Stop();
  EXPECT_TRUE(manager_->isFinished());
  EXPECT_EQ(LogLines::Count("ProfileManagerRequest: destroy"), 1);
}

// Index of the first log line holding `part`; -1 when none does.
int LineOf(const std::string& part) {
  const auto lines = LogLines::All();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

class StopWaitTest : public MonitoringTest {
 protected:
  // A ping stalls; the bus opens, which stops monitoring: the user data is asked for only once
  // the ping has ended, or once the wait gave up (`drainMs`), after the line `before`.
  void Run(int drainMs, const std::string& before) {
    Json::Value stall = StatusRule("{}");
    stall["stall"] = true;
    AccountTimings timings = ShortTimings();
    timings.replyMs = 2000;
    timings.drainMs = drainMs;
    Start(Rules({stall, UserDataRule(R"({"status":"user_data",
                                          "user_data":{"email":"a@b.c","language":"en"}})")}),
          {}, timings);
    ASSERT_TRUE(server_.WaitForRequests(1));
    // Clearing keeps lines from the start-up from being matched by LineOf below.
    LogLines::Clear();
    ASSERT_TRUE(CoreSide::Send(Report(R"({"type":"vertx_open","is_signout":false})")));
    ASSERT_TRUE(WaitForStatus("user_data"));
    // A missing line gives -1, which would pass the comparison on the next line, so its presence
    // is checked first.
    EXPECT_GE(LineOf(before), 0);
    EXPECT_LT(LineOf(before), LineOf("ProfileManagerRequest: get user data with user_session"));
  }
};

// The ping's own deadline ends it with status code -1, well within the 20 seconds of the wait, and
// the user data is requested after that.
TEST_F(StopWaitTest, WhatFollowsAStopWaitsForThePingInFlight) {
  Run(20000, "ProfileManagerRequest: signaling server is available, status code -1");
}

// The wait ends at 500 ms while the ping runs on to 2000 ms. Its end then arrives when monitoring
// has moved on, and must be ignored as superseded.
TEST_F(StopWaitTest, AWaitThatGivesUpDropsThePingsLateEnd) {
  Run(500, "ProfileManagerRequest: connection timer, timeout.");
  ASSERT_TRUE(ProcessEventsUntil([] {
    return LogLines::Has("ProfileManagerRequest: ignoring a superseded server status reply");
  }));
}

TEST(MonitoringStateTest, OnlyTheTransitionsOfTheStateMachine) {
  using S = MonitoringState;
  // A new state has to be added here too, or its transitions are not tested.
  const std::vector<S> all = {S::kStart,    S::kArmed, S::kPinging,
                              S::kDraining, S::kIdle,  S::kStopping};
  // Holds the 13 transitions between states other than kStopping. Draining is entered from
  // kPinging alone, because only then is there a ping to wait for, and it leads to kIdle.
  const std::set<std::pair<S, S>> allowed = {
      {S::kStart, S::kArmed},     {S::kStart, S::kPinging}, {S::kStart, S::kIdle},
      {S::kArmed, S::kArmed},     {S::kArmed, S::kPinging}, {S::kArmed, S::kIdle},
      {S::kIdle, S::kArmed},      {S::kIdle, S::kPinging},  {S::kIdle, S::kIdle},
      {S::kPinging, S::kPinging}, {S::kPinging, S::kArmed}, {S::kPinging, S::kDraining},
      {S::kDraining, S::kIdle},
  };
  // Walks through all 36 pairs, so a transition allowed by mistake fails as well as one that is
  // missing.
  for (S from : all) {
    for (S to : all) {
      SCOPED_TRACE(std::string(MonitoringStateName(from)) + " -> " + MonitoringStateName(to));
      // kStopping can be entered from each of the five other states and is never left, not even
      // for itself. With the 13 listed pairs that makes 18 allowed out of 36.
      const bool expected =
          from != S::kStopping && (to == S::kStopping || allowed.count({from, to}));
      EXPECT_EQ(MonitoringTransitionAllowed(from, to), expected);
    }
  }
}

// The user name is fixed and matches the one in ProxyAuthorization(), so the password alone
// decides whether the proxy accepts.
std::vector<std::string> ProxySettings(uint16_t port, const std::string& password) {
  return {"proxy/enabled=true", "proxy/hostname=\"127.0.0.1\"",
          "proxy/port=" + std::to_string(port), "proxy/username=\"ann\"",
          "proxy/password=\"" + password + "\""};
}

// The header value the proxy compares with: HTTP Basic authentication is the word "Basic", a space
// and user:password in Base64, here the password "right".
std::string ProxyAuthorization() {
  std::string encoded;
  StandardBase64Encoder().Base64Encode("ann:right", &encoded);
  return "Basic " + encoded;
}

TEST_F(MonitoringTest, TheConfiguredProxyCarriesTheRequests) {
  const std::string host = LoopbackHostName();
  if (host.empty()) GTEST_SKIP() << "the host name does not resolve to 127.0.0.1";
  ConnectProxy proxy(ProxyAuthorization());
  Start(Rules({StatusRule(R"({"app_protocol":2})")}), ProxySettings(proxy.Port(), "right"),
        ShortTimings(), host);
  ASSERT_TRUE(WaitForStatus("signin"));
  ASSERT_FALSE(proxy.Requests().empty());
  // For HTTPS the client asks the proxy for a tunnel, so the proxy sees the host and port but not
  // the request inside. The server's port in this line ties the tunnel to the ping.
  EXPECT_EQ(proxy.Requests().back().line,
            "CONNECT " + host + ":" + std::to_string(server_.Port()) + " HTTP/1.1");
  EXPECT_EQ(proxy.Requests().back().status, 200);
}

// A client that offers the same refused password again and again would never finish its ping. The
// ping has to end with status code -1 and be reported like any other failure.
TEST_F(MonitoringTest, AProxyRefusingTheCredentialsFailsThePingWithoutALoop) {
  const std::string host = LoopbackHostName();
  if (host.empty()) GTEST_SKIP() << "the host name does not resolve to 127.0.0.1";
  ConnectProxy proxy(ProxyAuthorization());
  Start(Rules({StatusRule(R"({"app_protocol":2})")}), ProxySettings(proxy.Port(), "wrong"),
        ShortTimings(), host);
  ASSERT_TRUE(WaitForStatus("server_not_available"));
  EXPECT_TRUE(
      LogLines::Has("ProfileManagerRequest: signaling server is available, status code -1"));
  // Without a tunnel nothing may reach the server, which also rules out a fallback to a direct
  // connection.
  EXPECT_TRUE(server_.Requests().empty());
  // Each ping asks the proxy a bounded number of times, however often it refuses.
  const int pings = LogLines::Count("ProfileManagerRequest: signaling server is available with");
  // Allows three proxy requests for each logged ping, plus one ping that may still be in flight:
  // with two pings logged the limit is 3 * (2 + 1) = 9.
  EXPECT_LE(static_cast<int>(proxy.Requests().size()), 3 * (pings + 1));
  EXPECT_EQ(Count("signin"), 0);
}

}  // namespace
