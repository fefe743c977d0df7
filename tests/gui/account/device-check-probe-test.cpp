// The command-line tool's network check: the core stand-in asks on the Application pipe, the
// probe measures the server stand-in over HTTPS and answers on the core's Service pipe.
#include "gui/account/device-check-probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <json/writer.h>

#include "account-test-support.h"
#include "support/json.h"
#include "support/wait-for.h"

namespace {

using namespace accounttest;
using testsupport::Parse;

// The probe sends the cookie's token back as X-XSRF-TOKEN on its POST requests, so a test can
// recognise its own token there. Without a delay the delay_ms member is left out altogether.
Json::Value CheckCookie(const std::string& token, int delayMs = 0) {
  Json::Value rule = Rule("GET", "/check", 200);
  rule["headers"]["Set-Cookie"] = "XSRF-TOKEN=" + token + "; Path=/";
  if (delayMs > 0) rule["delay_ms"] = delayMs;
  return rule;
}

Json::Value Delayed(Json::Value rule, int delayMs) {
  rule["delay_ms"] = delayMs;
  return rule;
}

// Sets the reply as raw text instead of a JSON value, which lets a rule answer with something that
// is not JSON, such as "<html></html>".
Json::Value WithBody(Json::Value rule, const std::string& body) {
  rule["body"] = body;
  return rule;
}

// One rule answers count requests and then gives way to the next matching rule, so three rules
// with a count of 1 script the three samples of one check separately. A count of -1 sets no limit,
// for tests that run several checks. The target is written with its query string.
Json::Value Payload(int status, int delayMs, int count = 1) {
  return Delayed(Rule("GET", "/check/payload?size=1", status, Json::Value(), count), delayMs);
}

Json::Value CliCheck(const std::string& action, const std::string& serverUrl) {
  Json::Value message(Json::objectValue);
  message["type"] = "cli_check";
  message["id"] = "check-1";
  message["action"] = action;
  message["server_url"] = serverUrl;
  return message;
}

class DeviceCheckProbeTest : public ::testing::Test {
 protected:
  void Start(const Json::Value& rules) {
    // The server's certificate has to be trusted before the probe makes its first HTTPS request,
    // so this comes ahead of everything else.
    PrepareProcess(server_.Certificate().certificate);
    ASSERT_TRUE(server_.Start(rules));
    core_ = std::make_unique<CoreSide>();
    // No settings are needed: the server's address reaches the probe in each message's server_url,
    // not through the configuration.
    ASSERT_TRUE(core_->Start({}));
    probe_ = std::make_unique<DeviceCheckProbe>();
    // As the shell connects it: raised on the pipe's thread, queued to the probe's.
    QObject::connect(core_->Link(), &ApplicationIPCServer::CliCheckSignal, probe_.get(),
                     &DeviceCheckProbe::Handle);
  }
  void TearDown() override {
    // The probe goes before the core side, whose link it is connected to and whose Service pipe
    // takes its answers.
    probe_.reset();
    core_.reset();
  }

  // The record grows through a test and is not cleared between checks, so callers compare with a
  // size they took earlier.
  std::vector<Json::Value> Replies() const { return testsupport::CoreCommands("cli_reply"); }
  // The answer number `count` (from 1), once the core stand-in has recorded it.
  Json::Value WaitForReply(size_t count) {
    // An ASSERT cannot be used in a function that returns a value. On a timeout the test goes on
    // with a null answer, and the caller's comparisons fail instead of reading past the end of the
    // vector.
    EXPECT_TRUE(ProcessEventsUntil([&] { return Replies().size() >= count; }));
    const std::vector<Json::Value> replies = Replies();
    return replies.size() >= count ? replies[count - 1] : Json::Value();
  }
  // Runs one check straight through the slot and returns its answer.
  Json::Value Check(const Json::Value& message) {
    // Taken before Handle, because an unknown action is answered before Handle returns. Counting
    // afterwards would include that answer and leave the wait looking for one more.
    const size_t before = Replies().size();
    probe_->Handle(message);
    return WaitForReply(before + 1);
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const Json::Value& request : server_.Requests()) {
      targets.push_back(request["method"].asString() + " " + request["target"].asString());
    }
    return targets;
  }

  ServerStandin server_;
  std::unique_ptr<CoreSide> core_;
  std::unique_ptr<DeviceCheckProbe> probe_;
};

// The one test that takes the whole way in: the message travels over the Application pipe and
// reaches Handle through the connected signal. The others call Handle themselves. A full check is
// five requests: "/check", three payload samples and the POST for the ICE servers.
TEST_F(DeviceCheckProbeTest, PrepareFromTheCoreMeasuresTheServerAndAnswersOnce) {
  Json::Value ice = Rule("POST", "/check/ice-servers", 200,
                         Parse(R"({"ice_servers":[{"urls":["stun:stun.example:3478"]}]})"));
  Start(Rules({CheckCookie("tok-123"), Payload(200, 40), Payload(200, 35), Payload(200, 35),
               ice}));

  Json::Value message = CliCheck("prepare", server_.BaseUrl());
  // A number in place of the usual string shows that the id comes back with its type unchanged.
  message["id"] = 7;
  ASSERT_TRUE(CoreSide::Send(message));
  const Json::Value reply = WaitForReply(1);

  EXPECT_EQ(Targets(), (std::vector<std::string>{
                           "GET /check", "GET /check/payload?size=1", "GET /check/payload?size=1",
                           "GET /check/payload?size=1", "POST /check/ice-servers"}));
  const std::vector<Json::Value> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const Json::Value& request : requests) {
    EXPECT_EQ(Header(request, "VN_VERSION"), "3.7.2") << request["target"];
  }
  // Strictly one after another: a sample goes out only once the previous one was answered,
  // which the stand-in held back by its delay.
  const int delays[] = {0, 40, 35, 35};
  // Each gap is held against the delay of the request before it: the second sample must arrive at
  // least 40 ms after the first, the third at least 35 ms after the second. The first entry is 0
  // because "/check" is answered without a delay.
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_GE(requests[i]["time_ms"].asInt64() - requests[i - 1]["time_ms"].asInt64(),
              delays[i - 1])
        << i;
  }
  EXPECT_EQ(Header(requests[4], "X-XSRF-TOKEN"), "tok-123");
  // The POST carries no data, so it must not announce a content type either.
  EXPECT_EQ(requests[4]["body"].asString(), "");
  EXPECT_FALSE(Header(requests[4], "Content-Type").has_value());

  EXPECT_EQ(reply["type"], "cli_reply");
  EXPECT_EQ(reply["id"], 7);
  const Json::Value& result = reply["result"];
  EXPECT_EQ(result["permissions"], Json::Value(Json::objectValue));
  EXPECT_EQ(result["language"], "en");
  EXPECT_TRUE(result["screen"].isNull()) << "the test process has no screen";
  EXPECT_EQ(result["http"]["ok"], true);
  EXPECT_EQ(result["http"]["status"], 200);
  // The samples were held for 40, 35 and 35 ms and the best one is reported. Only a lower bound
  // can be tested, since the round trip adds time of its own.
  EXPECT_GE(result["http"]["ms"].asInt64(), 35);
  EXPECT_EQ(result["ice"], "ok");
  EXPECT_EQ(result["ice_servers"], Parse(R"([{"urls":["stun:stun.example:3478"]}])"));
  EXPECT_EQ(Replies().size(), 1u);
}

TEST_F(DeviceCheckProbeTest, UnknownActionsAnswerAtOnceWithoutARequest) {
  Start(Rules({CheckCookie("tok")}));
  struct Case {
    const char* name;
    Json::Value action;  // null: absent
    Json::Value id;      // null: absent
    Json::Value expectedId;
  };
  // "Prepare" shows that the action is matched with its case. A missing id is answered as an empty
  // string, while a number or an object comes back as it was sent.
  const std::vector<Case> cases = {
      {"no action, no id", Json::Value(), Json::Value(), ""},
      {"case changed", "Prepare", 12, 12},
      {"empty", "", "abc", "abc"},
      {"a number", 5, Json::Value(), ""},
      {"another word", "ping", Parse(R"({"n":[1]})"), Parse(R"({"n":[1]})")},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    Json::Value message(Json::objectValue);
    message["type"] = "cli_check";
    message["server_url"] = server_.BaseUrl();
    if (!one.action.isNull()) message["action"] = one.action;
    if (!one.id.isNull()) message["id"] = one.id;
    const size_t before = Replies().size();
    // The slot is called directly, not through Check, because Check runs the event loop while it
    // waits and would hide an answer that was only queued.
    probe_->Handle(message);
    // Delivered before Handle returned: found without running the event loop.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Replies().size() == before + 1; },
                                     std::chrono::seconds(20)));
    const Json::Value reply = Replies().back();
    EXPECT_EQ(reply["id"], one.expectedId);
    EXPECT_EQ(reply["result"], Parse(R"({"error":"Unknown check action"})"));
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// Any HTTP answer makes http.ok true, even a 503, since the server was reached. A status other
// than 200 ends the check there, so neither the samples nor the ICE servers are requested.
TEST_F(DeviceCheckProbeTest, CheckAnsweringOtherThan200EndsTheCheck) {
  Start(Rules({Rule("GET", "/check", 503)}));
  // A trailing slash stays: the probe asks for ".../" + "/check". Qt's HTTP layer normalises
  // the path segments of what it sends, so the server sees one slash.
  const Json::Value reply = Check(CliCheck("prepare", server_.BaseUrl() + "/"));
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /check"});
  const Json::Value& result = reply["result"];
  EXPECT_EQ(result["http"]["ok"], true);
  EXPECT_EQ(result["http"]["status"], 503);
  EXPECT_TRUE(result["http"]["ms"].isInt64());
  EXPECT_EQ(result["ice"], "unavailable");
  // The member is absent when the ICE servers were not asked for. Once they were asked for it is
  // present, and null if no list came back.
  EXPECT_FALSE(result.isMember("ice_servers"));
  EXPECT_EQ(result["language"], "en");
  EXPECT_EQ(reply["id"], "check-1");
}

TEST_F(DeviceCheckProbeTest, OnlyHttpAndHttpsServersAreAsked) {
  Start(Rules({CheckCookie("tok"), Payload(200, 0, -1),
               Rule("POST", "/check/ice-servers", 200, Parse(R"({"ice_servers":[]})"))}));
  const std::string port = std::to_string(server_.Port());
  struct Case {
    std::string url;
    bool asked;
  };
  // An address without a scheme is refused like a foreign scheme. The scheme is compared without
  // regard to case, so "HTTPS" is asked.
  const std::vector<Case> cases = {
      {"file:///etc", false},
      {"file://127.0.0.1:" + port, false},
      {"ftp://127.0.0.1:" + port, false},
      {"data:text/plain,x", false},
      {"127.0.0.1:" + port, false},
      {"", false},
      {"HTTPS://127.0.0.1:" + port, true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.url);
    // The refusals are counted per URL, so the lines of the previous case have to go first.
    LogLines::Clear();
    const size_t before = server_.Requests().size();
    const Json::Value result = Check(CliCheck("prepare", one.url))["result"];
    if (one.asked) {
      // One "/check", three samples and the ICE server POST make the five.
      EXPECT_EQ(server_.Requests().size(), before + 5);
      EXPECT_EQ(result["http"]["status"], 200);
      EXPECT_EQ(result["ice"], "ok");
      continue;
    }
    EXPECT_EQ(server_.Requests().size(), before);
    EXPECT_EQ(result["http"]["ok"], false);
    EXPECT_EQ(result["http"]["status"], 0);
    EXPECT_EQ(result["ice"], "unavailable");
    EXPECT_FALSE(result.isMember("ice_servers"));
    // One refusal and not several: once "/check" has failed, the check sends nothing further.
    EXPECT_EQ(LogLines::Count("DeviceCheckProbe: refused a server URL that is not http or https"),
              1);
  }
  // A report to such a URL is refused too (both its requests), and stores nothing.
  LogLines::Clear();
  Json::Value report = CliCheck("report", "file:///etc");
  report["report"] = Parse(R"({"a":1})");
  EXPECT_TRUE(Check(report)["result"].isNull());
  EXPECT_EQ(LogLines::Count("DeviceCheckProbe: refused a server URL that is not http or https"), 2);
  EXPECT_TRUE(LogLines::Has("DeviceCheckProbe: the report was not stored, status 0"));
}

TEST_F(DeviceCheckProbeTest, AReplyPastTheBodyCapCountsAsNoAnswer) {
  Json::Value endless = Rule("GET", "/check", 200);
  // The reply starts as a 200 whose body does not end, so it is the size limit that stops it. The
  // limit in the log line is 1024 * 1024 bytes.
  endless["endless_body"] = true;
  Start(Rules({endless, Rule("POST", "/check/ice-servers", 429)}));
  const Json::Value result = Check(CliCheck("prepare", server_.BaseUrl()))["result"];
  EXPECT_EQ(result["http"]["ok"], false);
  // The 200 from the reply's headers is discarded with the body; the result looks the same as for
  // a server that did not answer.
  EXPECT_EQ(result["http"]["status"], 0);
  EXPECT_TRUE(LogLines::Has("DeviceCheckProbe: refused a reply over 1048576 bytes from /check"));
}

TEST_F(DeviceCheckProbeTest, UnreachableServerGivesStatusZero) {
  Start(Rules({CheckCookie("tok")}));
  // Read while the server still runs, so that the check goes to a port that was served a moment
  // ago and no longer is.
  const uint16_t port = server_.Port();
  server_.Stop();
  const Json::Value result =
      Check(CliCheck("prepare", "https://127.0.0.1:" + std::to_string(port)))["result"];
  EXPECT_EQ(result["http"]["ok"], false);
  EXPECT_EQ(result["http"]["status"], 0);
  EXPECT_EQ(result["ice"], "unavailable");
  EXPECT_FALSE(result.isMember("ice_servers"));
}

TEST_F(DeviceCheckProbeTest, BestPayloadSampleOrTheCheckTime) {
  // Only samples answering 200 count; without one the "/check" time stands in. The lower
  // bounds tell which request's time was taken.
  Start(Rules({Rule("GET", "/check", 200, Json::Value(), 1), Payload(500, 0), Payload(200, 150),
               Payload(404, 0), Delayed(Rule("GET", "/check", 200, Json::Value(), 1), 150),
               Payload(500, 0, 3), Rule("POST", "/check/ice-servers", 429)}));
  // The first check takes the one-time rules in order: samples of 500, 200 and 404, of which only
  // the 200 was held back. A time of 150 ms or more therefore cannot come from the two quick
  // failures.
  const Json::Value first = Check(CliCheck("prepare", server_.BaseUrl()))["result"];
  EXPECT_GE(first["http"]["ms"].asInt64(), 150);
  EXPECT_EQ(first["ice"], "limited");
  EXPECT_TRUE(first["ice_servers"].isNull());
  // Reading a missing member also gives null, so the presence of the member is tested separately.
  EXPECT_TRUE(first.isMember("ice_servers"));

  // By now the first "/check" rule and the three single samples are used up. This check meets the
  // delayed "/check" and three samples of 500, so its 150 ms can only be the time of "/check".
  const Json::Value second = Check(CliCheck("prepare", server_.BaseUrl()))["result"];
  EXPECT_GE(second["http"]["ms"].asInt64(), 150);
  EXPECT_EQ(server_.Requests().size(), 10u);
}

TEST_F(DeviceCheckProbeTest, IceServerReplies) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string ice;
    Json::Value servers;
  };
  // Only an array under "ice_servers" in a 200 reply counts, and an empty one is still "ok". The
  // parser accepts comments in the text. A 429 means "limited" whatever its body holds, and the
  // remaining replies are "unavailable".
  const std::vector<Case> cases = {
      {"a list", 200, R"({"ice_servers":[{"urls":"stun:a"}]})", "ok", Parse(R"([{"urls":"stun:a"}])")},
      {"an empty list", 200, R"({"ice_servers":[]})", "ok", Json::Value(Json::arrayValue)},
      {"with a comment", 200, "/* servers */ {\"ice_servers\":[1]}", "ok", Parse("[1]")},
      {"an object", 200, R"({"ice_servers":{}})", "unavailable", Json::Value()},
      {"missing", 200, R"({"servers":[]})", "unavailable", Json::Value()},
      {"a JSON array", 200, R"([{"ice_servers":[]}])", "unavailable", Json::Value()},
      {"a bare number", 200, "5", "unavailable", Json::Value()},
      {"not JSON", 200, "<html></html>", "unavailable", Json::Value()},
      {"429", 429, R"({"ice_servers":[]})", "limited", Json::Value()},
      {"500", 500, R"({"ice_servers":[]})", "unavailable", Json::Value()},
  };
  Json::Value rules = Rules({CheckCookie("tok"), Payload(200, 0, -1)});
  for (const Case& one : cases) {
    // Each rule answers once, so the checks below meet the bodies in table order. Adding a case
    // needs no other change, but a check that sent no POST would shift all later cases by one.
    rules.append(WithBody(Rule("POST", "/check/ice-servers", one.status, Json::Value(), 1),
                          one.body));
  }
  Start(rules);
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    const Json::Value result = Check(CliCheck("prepare", server_.BaseUrl()))["result"];
    EXPECT_EQ(result["ice"], one.ice);
    // The POST went out in each of these cases, so the member is there even when its value is
    // null.
    EXPECT_TRUE(result.isMember("ice_servers"));
    EXPECT_EQ(result["ice_servers"], one.servers);
  }
}

TEST_F(DeviceCheckProbeTest, ReportFetchesTheTokenFirstThenPostsAtOnce) {
  // The two report rules answer once each with different codes, which shows that the second result
  // belongs to the second POST.
  Start(Rules({CheckCookie("xsrf-9"),
               Rule("POST", "/check/report", 200, Parse(R"({"code":"K-1"})"), 1),
               Rule("POST", "/check/report", 200, Parse(R"({"code":"K-2"})"), 1)}));
  Json::Value message = CliCheck("report", server_.BaseUrl());
  message["report"] = Parse(R"({"b": [1, 2], "a": "é"})");
  EXPECT_EQ(Check(message)["result"], Parse(R"({"code":"K-1"})"));
  EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /check", "POST /check/report"}));

  // The jar keeps the token: the next report goes out at once.
  EXPECT_EQ(Check(message)["result"], Parse(R"({"code":"K-2"})"));
  EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /check", "POST /check/report",
                                                 "POST /check/report"}));
  for (const Json::Value& post : {server_.Requests()[1], server_.Requests()[2]}) {
    EXPECT_EQ(Header(post, "X-XSRF-TOKEN"), "xsrf-9");
    EXPECT_EQ(Header(post, "Content-Type"), "application/json");
    EXPECT_EQ(post["body"].asString(), R"({"a":"\u00e9","b":[1,2]})");
  }
}

TEST_F(DeviceCheckProbeTest, ReportPostsEvenWhenTheTokenRequestFailed) {
  Start(Rules({Rule("GET", "/check", 503), Rule("POST", "/check/report", 200,
                                                Parse(R"({"code":"K"})"))}));
  Json::Value message = CliCheck("report", server_.BaseUrl());  // no "report": the body is null
  EXPECT_EQ(Check(message)["result"], Parse(R"({"code":"K"})"));
  ASSERT_EQ(Targets(), (std::vector<std::string>{"GET /check", "POST /check/report"}));
  // The header is sent with an empty value; had it been left out, Header would return nothing and
  // the comparison would fail.
  EXPECT_EQ(Header(server_.Requests()[1], "X-XSRF-TOKEN"), "");
  EXPECT_EQ(server_.Requests()[1]["body"].asString(), "null");
}

TEST_F(DeviceCheckProbeTest, ReportReplies) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    Json::Value result;
    const char* warning;  // null: none
  };
  // Only a string under "code" in a 200 reply counts as stored. A 429 gives {"limited":true}
  // without a warning, and the other failures give null and one warning that names the status.
  const std::vector<Case> cases = {
      {"stored", 200, R"({"code":"abc"})", Parse(R"({"code":"abc"})"), nullptr},
      {"limited", 429, "", Parse(R"({"limited":true})"), nullptr},
      {"a numeric code", 200, R"({"code":123})", Json::Value(), "status 200"},
      {"a JSON array", 200, R"([{"code":"x"}])", Json::Value(), "status 200"},
      {"not JSON", 200, "stored", Json::Value(), "status 200"},
      {"500", 500, R"({"code":"x"})", Json::Value(), "status 500"},
  };
  // One token rule serves the whole table, since the probe keeps the cookie after the first
  // report.
  Json::Value rules = Rules({CheckCookie("tok")});
  for (const Case& one : cases) {
    rules.append(WithBody(Rule("POST", "/check/report", one.status, Json::Value(), 1), one.body));
  }
  Start(rules);
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    LogLines::Clear();
    EXPECT_EQ(Check(CliCheck("report", server_.BaseUrl()))["result"], one.result);
    const int warnings = LogLines::Count("DeviceCheckProbe: the report was not stored, ");
    EXPECT_EQ(warnings, one.warning ? 1 : 0);
    if (one.warning) {
      EXPECT_TRUE(LogLines::Has(std::string("DeviceCheckProbe: the report was not stored, ") +
                                one.warning));
    }
  }
}

TEST_F(DeviceCheckProbeTest, AnAnswerThatCannotReachTheCoreIsLogged) {
  Start(Rules({CheckCookie("tok")}));
  core_.reset();  // the core stand-in and its Service pipe are gone
  LogLines::Clear();
  // An unknown action needs no request and is answered inside Handle, so the failed delivery is
  // logged by the time Handle returns and no wait is needed.
  Json::Value message = CliCheck("nothing", "");
  probe_->Handle(message);
  EXPECT_EQ(LogLines::Count("DeviceCheckProbe: the answer did not reach the core"), 1);
}

}  // namespace
