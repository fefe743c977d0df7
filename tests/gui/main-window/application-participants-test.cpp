// The main window counts the participants of the local session: that count makes a session
// active for the overlays and the display's power.
#include <gtest/gtest.h>

#include "gui/app/presence-state.h"
#include "gui/main-window/application.h"
#include "support/json.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

TEST(ApplicationParticipantsTest, RemoteUsersAreCountedLocalUserAndRepeatsAside) {
  ASSERT_NE(testsupport::App(), nullptr);
  PresenceState::Instance()->SetUsersCount(0);
  Application window;
  const struct {
    const char* call;
    const char* user;
    int count;
  } rows[] = {
      {"add", R"({"session_token":"t1"})", 1},    {"add", R"({"session_token":"t1"})", 1},
      {"add", R"({"session_token":"0"})", 1},     {"add", R"({"session_token":"t2"})", 2},
      {"remove", R"({"session_token":"zz"})", 2}, {"remove", R"({"session_token":"t1"})", 1},
      {"add", R"({"session_token":5})", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " " + row.user);
    if (std::string(row.call) == "add") {
      window.AddRemoteUser(Parse(row.user));
    } else {
      window.RemoveRemoteUser(Parse(row.user));
    }
    EXPECT_EQ(window.RemoteUsersCount(), row.count);
    EXPECT_EQ(PresenceState::Instance()->UsersCount(), row.count);
  }
}

}  // namespace
