/*
 * Checks that the presence singleton keeps what its setters are given and emits the matching
 * signals. A recorder attached before each test turns the signals into lines of text, so a test
 * can compare the whole sequence at once. The singleton is deleted after each test, and the next
 * one starts from its default values.
 */
#include "gui/main/status-profile-widget.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>

#include "support/signal-recorder.h"

namespace {

class StatusProfileWidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both must
    // outlast this function.
    static int argc = 1;
    static char name[] = "main_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override { recorder_.RecordEverySignal(StatusProfileWidget::Instance()); }
  void TearDown() override { StatusProfileWidget::DeleteInstance(); }

  testsupport::SignalRecorder recorder_;
};

TEST_F(StatusProfileWidgetTest, EachChangeIsStoredAndAnnounced) {
  StatusProfileWidget* presence = StatusProfileWidget::Instance();
  EXPECT_EQ(presence->InCallStatus()["in_call_state"], "in_call_state_none");
  // This key is missing, not false, until UpdateSwapSessionForHost has been called.
  EXPECT_FALSE(presence->InCallStatus().isMember("is_swaping_session_from_host"));

  presence->SetInCallState("in_call_state_host");
  presence->SetInCallState("in_call_state_host");  // unchanged: silent
  presence->SetUsersCount(2);
  presence->SetUsersCount(2);  // every store is announced
  presence->SetJoinUser(true);
  presence->SetJoinUser(true);  // unchanged: silent
  presence->UpdateSwapSessionForHost(true);

  // Seven calls give five lines: the repeated call state and the repeated join flag add none,
  // while both user counts do.
  EXPECT_EQ(recorder_.Lines(),
            QStringList({"OutInCallStatusChanged({\"display_rating_dialog_from_native_client\":"
                         "false,\"in_call_state\":\"in_call_state_host\",\"is_swaping_session\":"
                         "false,\"old_in_call_state\":\"in_call_state_none\"})",
                         "UsersListCountChanged()", "UsersListCountChanged()",
                         "WaitingRoomChanged()", "OutSwapSessionFromHost(true)"}));
  EXPECT_EQ(presence->InCallStatus()["is_swaping_session_from_host"], true);
  EXPECT_EQ(presence->UsersCount(), 2);
  EXPECT_TRUE(presence->JoinUser());
}

}  // namespace
