// A sign-in announced before the account API answers (a browser sign-in link) through the
// connection window and the real output controller: the pending state sends nothing to the core,
// and the late answer signs in without signing out first.
#include <QApplication>

#include <algorithm>
#include <chrono>

#include "gui/signin/connection-widget.h"
#include "output-commands-test-support.h"
#include "support/process-events.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace outputtest {
namespace {

class PendingSignInTest : public OutputCommandsTest {
 protected:
  static void SetUpTestSuite() { testsupport::App(); }
};

bool Has(const std::vector<std::string>& received, const std::string& part) {
  return std::any_of(received.begin(), received.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

TEST_F(PendingSignInTest, TheAnswerAfterTheDelaySignsInWithoutStoppingAnything) {
  ConnectionWidget window;
  QObject::connect(&window, &ConnectionWidget::OutConnectionStatusSignal, &controller_,
                   &UiOutputController::ConnectionStatus);
  window.InConnectionStatus("pending_signin_with_github", Json::Value());
  // The account API answers two seconds later, after the loading page's one second.
  testsupport::ProcessEventsUntil([] { return false; }, 2s);
  EXPECT_TRUE(core_.Received().empty());
  window.InConnectionStatus(
      "join", Parse(R"({"cookie":"user-session=abc","xsrf_token":"x","email":"a@velnor.test",
                        "user_authenticated":true})"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return Has(core_.Received(), R"("type":"signaling_server")"); }, 10s));
  const std::vector<std::string> received = core_.Received();
  EXPECT_TRUE(Has(received, R"("command":"restart")"));
  EXPECT_FALSE(Has(received, R"("command":"stop")"));
  EXPECT_FALSE(Has(received, "close_session"));
  EXPECT_TRUE(Has(received, "user-session=abc"));
}

}  // namespace
}  // namespace outputtest
