// The server stand-in itself (build/bin/velnor-server-standin), a real process: a start in a
// folder that a run before left its port file in serves on, and names its own port.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/json.h"
#include "support/server-standin.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

// What a client outside velnor-gui gets: curl's body.
std::string Fetch(const std::string& certificate, const std::string& url) {
  std::string body;
  FILE* curl = popen(("curl -s --max-time 10 --cacert '" + certificate + "' '" + url + "'").c_str(), "r");
  if (!curl) return body;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, curl)) > 0;) body.append(buffer, n);
  pclose(curl);
  return body;
}

TEST(ServerStandinProcess, AStartOverAnEarlierRunsPortFileServesAndNamesItsPort) {
  testsupport::ServerStandin server("again");
  // What a run before left: a port no one listens on any more.
  testsupport::WriteFile(server.Folder() + "/port", "1");
  const Json::Value rules = testsupport::ParseOrNull(
      R"([{"method":"GET","target":"/app/status","json":{"app_protocol":2}}])");
  ASSERT_TRUE(rules.isArray());
  ASSERT_TRUE(server.Start(rules));
  // Start read the file at once; the stand-in may still be renaming its own over it.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(server.Folder() + "/port") != "1"; },
      std::chrono::seconds(20)))
      << "the stale port file was never replaced";
  const std::string port = testsupport::ReadFile(server.Folder() + "/port");
  const std::string answer =
      Fetch(server.Certificate().certificate, "https://127.0.0.1:" + port + "/app/status");
  EXPECT_EQ(answer, R"({"app_protocol":2})") << "the stand-in did not serve on port " << port;
  server.Stop();
}

}  // namespace
