// The status request and the request conventions, through a client on its own thread against
// the server stand-in over HTTPS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "account-test-support.h"
#include "common/foundation/base64.h"
#include "common/foundation/system-utils.h"
#include "gui/app/config-manager.h"
#include "gui/app/secret-store.h"
#include "support/json.h"
#include "support/test-env.h"

namespace {

using namespace accounttest;
using testsupport::Parse;

// Members are declared in the order they depend on each other: the core is configured with the
// server's URL and the client is built on the core's link. A test that needs other certificates or
// settings leaves Start() out and fills the members itself.
class StatusRequestTest : public ::testing::Test {
 protected:
  void Start(const Json::Value& rules, std::vector<std::string> settings = {}) {
    PrepareProcess(server_.Certificate().certificate);
    ASSERT_TRUE(server_.Start(rules));
    // The configured URL keeps its "/eventbus": the client removes it.
    settings.push_back("server/url=\"" + server_.BaseUrl() + "/eventbus\"");
    core_ = std::make_unique<CoreSide>();
    ASSERT_TRUE(core_->Start(settings));
    client_ = std::make_unique<WorkerClient>(core_->Link());
  }
  void TearDown() override {
    // The client goes first because it was built with core_->Link(); the other way round it could
    // outlive the core behind that link.
    client_.reset();
    core_.reset();
  }
  // The Cookie header of the next status request.
  std::string NextCookie() {
    // The count is taken before sending, so back() is the request just made. This holds only with
    // no other request under way, hence callers wait for each result before asking again.
    // "<absent>" tells a missing header from an empty one.
    const size_t before = server_.Requests().size();
    client_->DoStatus();
    EXPECT_TRUE(server_.WaitForRequests(before + 1));
    return Header(server_.Requests().back(), "Cookie").value_or("<absent>");
  }

  ServerStandin server_;
  std::unique_ptr<CoreSide> core_;
  std::unique_ptr<WorkerClient> client_;
};

// Set-Cookie values with attributes, as a server sends them. The client must return only the pair:
// "user-session=abc; Path=/; Secure; HttpOnly" comes back as "user-session=abc".
Json::Value Cookies(const std::string& session, const std::string& xsrf) {
  Json::Value cookies(Json::arrayValue);
  cookies.append("user-session=" + session + "; Path=/; Secure; HttpOnly");
  cookies.append("XSRF-TOKEN=" + xsrf + "; Path=/");
  return cookies;
}

TEST_F(StatusRequestTest, RepliesGiveTheirResults) {
  struct Case {
    const char* name;
    int status;
    std::string body;  // JSON text or raw text
    const char* expected;
    // What the result must say, not what the body said: the reply without a protocol claims authed
    // true and still counts as signed out.
    bool authed;
  };
  // Protocol 2 or later is accepted, also as 2.0, and numbers pass as flags, but text as a flag
  // fails the whole reply. An array has no app_protocol, so it ends like an absent one. 500 and
  // 503 mean waiting, while 404 means error.
  const std::vector<Case> cases = {
      {"protocol 1", 200, R"({"app_protocol":1})", "server_outdated", false},
      {"protocol absent", 200, R"({"authed":true})", "server_outdated", false},
      {"protocol 2.0", 200, R"({"app_protocol":2.0,"authed":true})", "ok", true},
      {"protocol 3, flags as numbers", 200, R"({"app_protocol":3,"authed":1,"ldap_enabled":2})",
       "ok", true},
      {"503", 503, "{}", "waiting", false},
      {"500", 500, "{}", "waiting", false},
      {"404", 404, "{}", "error", false},
      {"HTML", 200, "<html><body>maintenance</body></html>", "error", false},
      {"a flag as text", 200, R"({"app_protocol":2,"authed":"yes"})", "error", false},
      {"update_url an object", 200, R"({"app_protocol":2,"update_url":{"a":1}})", "error", false},
      {"an array", 200, R"([2])", "server_outdated", false},
  };
  // Each rule serves one request, so the replies are used up in table order and request i gets
  // case i.
  Json::Value rules(Json::arrayValue);
  for (const Case& one : cases) {
    Json::Value rule = Rule("GET", "/app/status", one.status, Json::Value(), 1);
    rule["body"] = one.body;
    rules.append(rule);
  }
  Start(rules);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    client_->DoStatus();
    ASSERT_TRUE(client_->WaitForResults(i + 1));
    const Json::Value result = client_->Results()[i];
    EXPECT_EQ(result["status"].asString(), cases[i].expected);
    EXPECT_EQ(result["user_authenticated"].asBool(), cases[i].authed);
    // Every member is present in every result.
    for (const char* member :
         {"email_verification_needed", "local_enabled", "account_creation_is_enabled",
          "ldap_enabled", "is_saas", "remote_desktop_is_enabled", "update_url"}) {
      EXPECT_TRUE(result.isMember(member)) << member;
    }
  }
  // Three cases are outdated: protocol 1, protocol absent and the array. The count after the wait
  // shows that no other case reported it.
  EXPECT_TRUE(client_->WaitForStatus("server_outdated", 3));
  EXPECT_EQ(client_->Count("server_outdated"), 3);
  EXPECT_TRUE(LogLines::Has(
      "ProfileManagerRequest: do status, the server speaks protocol 1, older than 2"));
  EXPECT_TRUE(LogLines::Has("ProfileManagerRequest: do status, waiting with status code is 503"));
  EXPECT_TRUE(LogLines::Has("ProfileManagerRequest: do status failed, with status code is 404"));
  EXPECT_TRUE(LogLines::Has("ProfileManagerRequest: parse from stream error "));
  // Every request went to the base URL without "/eventbus".
  for (const Json::Value& request : server_.Requests()) {
    EXPECT_EQ(request["target"].asString(), "/app/status");
  }
}

// The process's peak resident size since the last reset, in KiB.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // substr(6) drops the six characters of "VmHWM:"; stol then skips blanks and stops at the
    // unit, so "VmHWM:   5120 kB" gives 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Writing 5 makes Linux lower the peak to the current resident size. The temporary stream closes
// at the end of the statement, so the reset is done when the function returns.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A body past the 1 MiB cap, announced or endless, is cut as it arrives: the request fails
// whatever its status said, and the client never holds much more than the cap.
TEST_F(StatusRequestTest, RepliesPastTheBodyCapFailAsTheyArrive) {
  Json::Value announced = Rule("GET", "/app/signout", 200, Json::Value(), 1);
  announced["body"] = std::string(2 * 1024 * 1024 + 1, 'x');
  Json::Value endless = Rule("GET", "/app/status", 200, Json::Value(), 1);
  endless["endless_body"] = true;
  Start(Rules({announced, endless}));
  ResetPeakResident();
  const long before = PeakResidentKiB();
  // The callback runs on the client's thread while this one polls, so the vector is shared under
  // the mutex. Both are captured by reference and must outlive the callback, hence the wait below.
  std::mutex mutex;
  std::vector<Json::Value> signOuts;
  client_->Post([&](ProfileManagerRequest* client) {
    client->SignOut([&](const Json::Value& result) {
      std::lock_guard<std::mutex> lock(mutex);
      signOuts.push_back(result);
    });
  });
  ASSERT_TRUE(ProcessEventsUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !signOuts.empty();
  }));
  EXPECT_NE(signOuts[0]["status"].asString(), "ok");
  client_->DoStatus();
  ASSERT_TRUE(client_->WaitForResults(1));
  EXPECT_EQ(client_->Results()[0]["status"].asString(), "error");
  EXPECT_TRUE(LogLines::Has(
      "ProfileManagerRequest: refused a reply over 1048576 bytes from /app/signout"));
  EXPECT_TRUE(LogLines::Has(
      "ProfileManagerRequest: refused a reply over 1048576 bytes from /app/status"));
  // The limit is 64 MiB in KiB, far above the 1 MiB cap: ordinary allocations fit in it, while a
  // client that stored the endless body could outgrow it.
  EXPECT_LT(PeakResidentKiB() - before, 64 * 1024);
}

TEST_F(StatusRequestTest, CookiesOfTheReplyAndChangesReportedOnce) {
  Json::Value rules(Json::arrayValue);
  Json::Value first =
      Rule("GET", "/app/status", 200,
           Parse(R"({"app_protocol":2,"authed":false,"remote_desktop_is_enabled":false,
                                     "account_dashboard_is_enabled":true,"is_saas":false,
                                     "update_url":"https://updates.example/"})"),
           2);
  first["headers"]["Set-Cookie"] = Cookies("first-session-value", "XSRFabcdef");
  rules.append(first);
  // Signed in: the session cookie that the reply sets is not taken.
  Json::Value second =
      Rule("GET", "/app/status", 200, Parse(R"({"app_protocol":2,"authed":true,"is_saas":true,
                                      "remote_desktop_is_enabled":false,
                                      "account_dashboard_is_enabled":true,
                                      "update_url":"https://updates.example/"})"),
           1);
  second["headers"]["Set-Cookie"] = Cookies("second-session-value", "XSRFsecond");
  rules.append(second);
  // No count, so it serves whatever is left. update_url is missing here, which gives the empty
  // last entry checked below.
  rules.append(Rule("GET", "/app/status", 200,
                    Parse(R"({"app_protocol":2,"is_saas":true,"remote_desktop_is_enabled":false,
                              "account_dashboard_is_enabled":true})")));
  Start(rules);

  EXPECT_EQ(NextCookie(), "");  // no session yet: an empty header, still sent
  ASSERT_TRUE(client_->WaitForResults(1));
  EXPECT_EQ(NextCookie(), "user-session=first-session-value");
  ASSERT_TRUE(client_->WaitForResults(2));
  EXPECT_EQ(NextCookie(), "user-session=first-session-value");
  ASSERT_TRUE(client_->WaitForResults(3));
  // Sent after the signed-in reply that offered second-session-value, so this is the check that
  // shows the first session is kept.
  EXPECT_EQ(NextCookie(), "user-session=first-session-value");
  ASSERT_TRUE(client_->WaitForResults(4));

  ASSERT_TRUE(ProcessEventsUntil([&] { return client_->UpdateUrls().size() == 4; }));
  // The changes of the first reply, reported once although the others say the same.
  EXPECT_EQ(client_->Count("remote_desktop"), 1);
  EXPECT_EQ(client_->Count("account_dashboard"), 1);
  for (const Status& status : client_->Statuses()) {
    if (status.word == "remote_desktop") {
      EXPECT_EQ(status.data, Parse(R"({"enabled":false})"));
    }
    if (status.word == "account_dashboard") {
      EXPECT_EQ(status.data, Parse(R"({"enabled":true})"));
    }
  }
  // One entry for each reply: is_saas false gives "on-premises" even though a URL was sent,
  // is_saas true passes the URL on, and a missing URL gives an empty string.
  EXPECT_EQ(client_->UpdateUrls(), (std::vector<std::string>{"on-premises", "on-premises",
                                                             "https://updates.example/", ""}));
  // The token of the signed-in reply is taken although its session cookie is not. The log shows
  // five characters: XSRFs from XSRFsecond, where the first token would give XSRFa.
  EXPECT_TRUE(LogLines::Has("ProfileManagerRequest: XSRF-TOKEN starts with XSRFs"));
  // No log line holds a whole cookie or token.
  for (const std::string& line : LogLines::All()) {
    EXPECT_EQ(line.find("first-session-value"), std::string::npos) << line;
    EXPECT_EQ(line.find("second-session-value"), std::string::npos) << line;
    EXPECT_EQ(line.find("XSRFabcdef"), std::string::npos) << line;
  }
}

TEST_F(StatusRequestTest, StartingCookie) {
  std::string machine;
  // A configured key is sent with the machine's identifier in front: base64 of GetMachineGuid(), a
  // hyphen, then the key as written.
  StandardBase64Encoder().Base64Encode(GetMachineGuid(), &machine);
  struct Case {
    const char* name;
    const char* configured;  // server/user_session
    std::string cookie;
    bool refreshed;  // a signed-in reply still replaces it
  };
  // The value must start with "key(" exactly; the closing bracket is not needed. Another letter
  // case or a leading space leaves the cookie empty.
  const std::vector<Case> cases = {
      {"the configured key form", "key(abc)", "user-session=" + machine + "-key(abc)", true},
      {"exactly the prefix", "key(", "user-session=" + machine + "-key(", true},
      {"another letter case", "KEY(abc)", "", false},
      {"a leading space", " key(abc)", "", false},
  };
  PrepareProcess(server_.Certificate().certificate);
  Json::Value reply = Rule("GET", "/app/status", 200, Parse(R"({"app_protocol":2,"authed":true})"));
  reply["headers"]["Set-Cookie"] = Cookies("refreshed", "x");
  ASSERT_TRUE(server_.Start(Rules({reply})));
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    // Each case needs a new core and client, since the starting cookie comes from the settings the
    // core starts with.
    client_.reset();
    core_.reset();
    core_ = std::make_unique<CoreSide>();
    // Automatic sign-in on: with it off the mirror forgets the stored session at start.
    ASSERT_TRUE(core_->Start({"server/url=\"" + server_.BaseUrl() + "\"",
                              "server/automatically_sign_in=true",
                              std::string("server/user_session=\"") + one.configured + "\""}));
    client_ = std::make_unique<WorkerClient>(core_->Link());
    EXPECT_EQ(NextCookie(), one.cookie);
    ASSERT_TRUE(client_->WaitForResults(1));
    // The signed-in reply offers "refreshed". It replaces a session that came from a configured
    // key, unlike one set by an earlier reply in the test above; with no starting session, as for
    // KEY(abc), the cookie stays empty.
    EXPECT_EQ(NextCookie(), one.refreshed ? "user-session=refreshed" : one.cookie);
    ASSERT_TRUE(client_->WaitForResults(2));
  }
}

TEST_F(StatusRequestTest, AStalledReplyEndsAtTheDeadline) {
  Json::Value stall = Rule("GET", "/app/status", 200);
  stall["stall"] = true;
  Start(Rules({stall}));
  client_->DoStatus();
  // The wait allows 20 seconds, so the client's own deadline has to end the request within that
  // time.
  ASSERT_TRUE(client_->WaitForResults(1, std::chrono::seconds(20)));
  EXPECT_EQ(client_->Results()[0]["status"].asString(), "error");
  EXPECT_TRUE(LogLines::Has("ProfileManagerRequest: do status failed, with status code is -1"));
  EXPECT_TRUE(ProcessEventsUntil([] { return LogLines::Has("ReplyTimeout: destroy"); }));
}

TEST_F(StatusRequestTest, TwoRequestsBackToBackEachGetTheirReply) {
  Json::Value slow = Rule("GET", "/app/status", 503, Json::Value(), 1);
  // The first request takes this rule and waits 300 ms, while the second falls to the quick rule.
  // Results are listed in the order they finish, so ok comes before waiting.
  slow["delay_ms"] = 300;
  Json::Value rules(Json::arrayValue);
  rules.append(slow);
  rules.append(Rule("GET", "/app/status", 200, Parse(R"({"app_protocol":2})")));
  Start(rules);
  client_->DoStatus();
  client_->DoStatus();
  ASSERT_TRUE(client_->WaitForResults(2));
  // The second was not held back by the first: it finished first.
  EXPECT_EQ(client_->Results()[0]["status"].asString(), "ok");
  EXPECT_EQ(client_->Results()[1]["status"].asString(), "waiting");
  EXPECT_EQ(LogLines::Count("ReplyTimeout: create"), 2);
}

TEST_F(StatusRequestTest, ARedirectToAnotherOriginIsNotFollowed) {
  // Trusted like the first: only the redirect check can keep the request away from it.
  ServerStandin other("other", server_.Certificate());
  ASSERT_TRUE(
      other.Start(Rules({Rule("GET", "/app/status", 200, Parse(R"({"app_protocol":2})"))})));
  Json::Value away = Rule("GET", "/app/status", 302, Json::Value(), 1);
  away["headers"]["Location"] = other.BaseUrl() + "/app/status";
  Json::Value same = Rule("GET", "/app/status", 307, Json::Value(), 1);
  same["headers"]["Location"] = "/app/status?moved";
  Json::Value first = Rule("GET", "/app/status", 200, Parse(R"({"app_protocol":2})"), 1);
  // Rule order is request order: a plain reply, the redirect away, the redirect within the origin,
  // each once. The last rule answers only the redirected target.
  Start(Rules(
      {first, away, same, Rule("GET", "/app/status?moved", 200, Parse(R"({"app_protocol":2})"))}));
  client_->DoStatus();
  ASSERT_TRUE(client_->WaitForResults(1));
  client_->DoStatus();  // to another origin: refused
  ASSERT_TRUE(client_->WaitForResults(2));
  EXPECT_EQ(client_->Results()[1]["status"].asString(), "error");
  client_->DoStatus();  // same origin: followed
  ASSERT_TRUE(client_->WaitForResults(3));
  EXPECT_EQ(client_->Results()[2]["status"].asString(), "ok");
  // The refusal comes before anything is sent to the other origin, so not even the headers reach
  // it.
  EXPECT_TRUE(other.Requests().empty());
  EXPECT_EQ(LogLines::Count("ProfileManagerRequest: refused a redirect to another origin"), 1);
  EXPECT_EQ(server_.Requests().back()["target"].asString(), "/app/status?moved");
  EXPECT_EQ(Header(server_.Requests().back(), "VN_VERSION"), "3.7.2");
}

TEST_F(StatusRequestTest, AnUntrustedCertificateSendsNothing) {
  testsupport::Certificate other = testsupport::MakeCertificate("other");
  // A certificate that is not the server's, which is why Start() cannot be used here: it would
  // pass the server's own.
  PrepareProcess(other.certificate);
  ASSERT_TRUE(
      server_.Start(Rules({Rule("GET", "/app/status", 200, Parse(R"({"app_protocol":2})"))})));
  core_ = std::make_unique<CoreSide>();
  ASSERT_TRUE(core_->Start({"server/url=\"" + server_.BaseUrl() + "\""}));
  client_ = std::make_unique<WorkerClient>(core_->Link());
  client_->DoStatus();
  ASSERT_TRUE(client_->WaitForResults(1));
  EXPECT_EQ(client_->Results()[0]["status"].asString(), "error");
  // The connection fails at the certificate, before any HTTP is sent, so no path or cookie leaves
  // the client.
  EXPECT_TRUE(server_.Requests().empty());
}

// Encoding works on UTF-8 bytes: é becomes %C3%A9. Letters and -._~ stay as they are, a space
// becomes %20, and + and / are encoded, so a + in a password cannot be read back as a space.
TEST(FormBodyTest, ValuesArePercentEncoded) {
  EXPECT_EQ(ProfileManagerRequest::FormBody({{"email", "a b+c/d"}, {"password", "x-._~é"}}),
            "email=a%20b%2Bc%2Fd&password=x-._~%C3%A9");
}

}  // namespace

namespace {

using namespace accounttest;

// In a session bus and keyring of its own (no other test's secret can meet it): stores the
// secret, then sends one status request whose Cookie header the parent reads.
VELNOR_CHILD(store_first) {
  PrepareProcess(args.at(0));
  std::unique_ptr<SecretStore> store = MakeSecretStore();
  // Each step has its own exit code, so the parent's check tells which failed: 2 the store, 3 the
  // configuration, 4 the status request.
  if (!store || !store->Put("user-session", "stored-value")) return 2;
  if (!ConfigManager::Instance()->Init()) return 3;
  {
    WorkerClient client(nullptr);
    client.DoStatus();
    if (!client.WaitForResults(1)) return 4;
  }
  store->Remove("user-session");
  return 0;
}

TEST(StartingCookieTest, TheSecretStoreComesFirst) {
  ServerStandin server;
  ASSERT_TRUE(server.Start(Rules({Rule("GET", "/app/status", 200, Parse(R"({"app_protocol":2})"))})));
  // The settings name a session too, so the Cookie at the end shows that the stored secret wins.
  CoreSide core;
  PrepareProcess(server.Certificate().certificate);
  ASSERT_TRUE(core.Start({"server/url=\"" + server.BaseUrl() + "\"",
                          "server/user_session=\"key(abc)\""}));
  const std::string runtime = testsupport::Dirs().root + "/keyring-runtime";
  std::filesystem::create_directories(runtime);
  // A runtime directory is expected to be open to its owner alone.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  testsupport::SpawnOptions options;
  options.env["XDG_RUNTIME_DIR"] = runtime;
  testsupport::ChildProcess child;
  // dbus-run-session gives the command a bus that ends with it. The keyring daemon reads its
  // password from standard input, hence the pipe. The path holds the parent's pid because
  // /proc/self/exe would be the shell there; "$0" takes the argument after the script, the
  // certificate.
  ASSERT_TRUE(child.Start(
      "/usr/bin/dbus-run-session",
      {"--", "/bin/sh", "-c",
       "printf private-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null"
       " && exec /proc/" + std::to_string(getpid()) + "/exe --velnor-child store_first \"$0\"",
       server.Certificate().certificate},
      options));
  ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(Header(server.Requests()[0], "Cookie"), "user-session=stored-value");
}

}  // namespace
