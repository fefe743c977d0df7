#pragma once

// The update tests' repository: the server stand-in serving release files over HTTPS, trusted by
// this process only.

#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "support/server-standin.h"
#include "support/updater-harness.h"

namespace updatetest {

// The one certificate of the process's stand-ins: the trust is read once, at the first request.
const testsupport::Certificate& SharedCertificate();
// The process's QApplication on the test display, trusting the shared certificate for HTTPS.
void PrepareProcess();

// The base of the fixtures: the process is prepared before any member is made.
class PreparedTest : public ::testing::Test {
 protected:
  PreparedTest() { PrepareProcess(); }
};

// A rule answering `target` with `body` as it stands.
Json::Value TextRule(const std::string& target, const std::string& body, int status = 200);
// A rule answering with a redirect to `location`.
Json::Value RedirectRule(const std::string& target, const std::string& location);
Json::Value StallRule(const std::string& target);
Json::Value Rules(std::initializer_list<Json::Value> rules);

// Publishes the test installer at `*installer`, writes velnor-updater's key with `*installFolder`
// as InstallPath and starts the updater; false when it does not come up.
bool StartUpdaterWithInstaller(updatertest::Updater& updater, std::string* installer,
                               std::string* installFolder);

// "GET <target>" of every request the stand-in recorded.
std::vector<std::string> Gets(const testsupport::ServerStandin& server);

}  // namespace updatetest
