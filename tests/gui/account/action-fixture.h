#pragma once

// A real ProfileManager (worker thread) against the server stand-in over HTTPS, driven by
// account actions as the screens raise them, its statuses caught with QSignalSpy.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "account-test-support.h"
#include "gui/account/profile-manager.h"
#include "support/log-capture.h"

namespace accounttest {

// A session cookie and an XSRF token the status reply sets.
inline constexpr char kSessionValue[] = "sessCOOKIE0123456789";
inline constexpr char kXsrfValue[] = "xsrfTOKEN0123456789";
inline constexpr char kStoredEmail[] = "stored@example.org";

// GET "/app/status" answered once with `json` (and the two cookies), later pings 502, which
// monitoring takes quietly.
Json::Value StatusOnce(const std::string& json, int code = 200);
Json::Value PingsBadGateway();
// The sign-in payload while the client holds its initial capabilities.
Json::Value InitialPayload();
// A status document as a case writes it: JSON text, or "P" + an object for the sign-in payload
// with those members added.
Json::Value ExpectedPayload(const std::string& text);

class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server stand-in with `rules` and the core stand-in (server URL, stored e-mail);
  // `serverUrl` replaces the stand-in's URL in the configuration.
  void StartStandins(const Json::Value& rules, const std::string& serverUrl = {});
  // The stand-ins with `rules`: started by the first call, the server's script reloaded after.
  void ServeRules(const Json::Value& rules);
  // A new worker on the running stand-ins (the previous one stopped first).
  void StartManager();
  void StopManager();
  void Act(const std::string& word, const Json::Value& data = Json::Value());

  // The statuses caught so far.
  std::vector<Status> Statuses() const;
  std::vector<std::string> Words() const;
  bool WaitForStatuses(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // The statuses caught are these words with these documents (see ExpectedPayload), in order.
  template <typename Pairs>
  void ExpectStatuses(const Pairs& expected) const {
    const std::vector<Status> statuses = Statuses();
    ASSERT_EQ(statuses.size(), expected.size());
    for (size_t i = 0; i < statuses.size(); ++i) {
      EXPECT_EQ(statuses[i].word, expected[i].first) << i;
      EXPECT_EQ(statuses[i].data, ExpectedPayload(expected[i].second)) << i;
    }
  }
  // Returns once the worker has handled every event queued before this call: an action word
  // that no row knows goes through and its log line is awaited.
  void Settle();
  // The stand-in's requests to `target` since `from` (an index into its record).
  std::vector<Json::Value> RequestsTo(const std::string& target, size_t from = 0) const;
  // Waits until the stand-in has recorded `count` requests to "/app/status" since `from`, then
  // expects no more. A case's last ping may still be on its way when its worker stops: arriving
  // after the next case's script is loaded, it would take that case's status answer.
  void ExpectStatusRequestsArrived(size_t count, size_t from);
  // No line of the log holds any of `secrets`.
  void ExpectNotLogged(const std::vector<std::string>& secrets) const;

  ServerStandin server_;
  CoreSide core_;
  std::unique_ptr<ProfileManager> manager_;
  std::unique_ptr<QSignalSpy> spy_;
  std::optional<testsupport::LogCapture> log_;
  int settles_ = 0;
  bool standinsStarted_ = false;
};

}  // namespace accounttest
