// A meeting's waiting room over the Application pipe: waiting for the host, the host present, a
// contact call, rejection, Leave and the connection time-out.

#include <QScrollArea>

#include "gui/viewer-app/client-waiting-widget.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/toolkit/push-button.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

// The fixture wires three signals of the core to the viewer's slots, so a JSON message given to
// CoreSays travels on to the viewer as a slot call. The tests then run the event loop until the
// viewer shows the effect.
class WaitingRoomTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // A skip in the base's SetUp returns from that function alone, so it is checked again here,
    // before viewer_ is used.
    if (IsSkipped()) return;
    using C = ClientApplication;
    using S = ApplicationIPCServer;
    QObject::connect(&core_, &S::OpenNativeClientWaitingRoomSignal, viewer_.get(),
                     &C::InOpenNativeClientWaitingRoom);
    QObject::connect(&core_, &S::DisplayNativeClientWaitingRoomSignal, viewer_.get(),
                     &C::InDisplayNativeClientWaitingRoom);
    QObject::connect(&core_, &S::DisplayNativeClientConnectionRejectedSignal, viewer_.get(),
                     &C::InDisplayNativeClientConnectionRejected);
    viewer_->InStartAsFullScreen(false);
  }
  void OpenRoom(const char* token, bool host_present) {
    Json::Value message(Json::objectValue);
    message["type"] = "open_native_client_waiting_room";
    message["data"]["meeting_token"] = token;
    message["data"]["host_present"] = host_present;
    CoreSays(message);
    // The title is the sign that the message was handled, because it changes for a hidden window
    // too. A title left over from an earlier room with the same token would end this wait at once.
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] {
          return viewer_->windowTitle() ==
                 QString("Joining meeting ID: %1...").arg(QString::fromUtf8(token));
        },
        30s));
  }
  ClientWaitingWidget* Waiting() const { return viewer_->WaitingWidgetForTesting(); }
};

TEST_F(WaitingRoomTest, TheHostAbsentShowsTheWaitingScreenAtOnce) {
  OpenRoom("m-1", false);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  EXPECT_EQ(Waiting()->Message(), "Waiting for the host...");
  EXPECT_EQ(Waiting()->ButtonText(), "Leave");
  EXPECT_TRUE(Waiting()->HoldMusicOptionShown());
  // isHidden reads a widget's own flag whatever its parents do. The waiting screen and the view
  // container take turns: one is shown while the other is hidden.
  EXPECT_FALSE(Waiting()->isHidden());
  EXPECT_TRUE(viewer_->ViewContainerForTesting()->isHidden());
  EXPECT_TRUE(PresenceState::Instance()->WaitingRoom());
  EXPECT_TRUE(PresenceState::Instance()->MeetingStarted());

  // Rejected: the texts change, the spinner goes; the window stays as it is.
  CoreSays(Parse(R"({"type":"display_native_client_connection_rejected"})"));
  // Only the message is polled. The button and the spinner are read straight after it, so the
  // rejection has to change them in the same step.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return Waiting()->Message() == "You can't join this meeting."; }, 30s));
  EXPECT_EQ(Waiting()->ButtonText(), "Close");
  EXPECT_FALSE(Waiting()->SpinnerShown());
  EXPECT_TRUE(viewer_->isVisible());

  // "Close" leaves like "Leave": in the waiting room no statistics and no goodbye, only the
  // silent quit and the closure.
  const size_t serviceFrom = service_.Received().size();
  Waiting()->Button()->click();
  EXPECT_EQ(NewCommands(1),
            std::vector<std::string>{R"(quit_silently {"from_host":false,"swaping":false})"});
  // The closure is awaited before the loop below, which would otherwise pass over a list that is
  // still too short to prove anything.
  ASSERT_TRUE(service_.WaitForCount("native_client_closure", 1));
  for (size_t i = serviceFrom; i < service_.Received().size(); ++i) {
    EXPECT_NE(testsupport::TypeOf(service_.Received()[i]), "send_statistics");
  }
  EXPECT_FALSE(viewer_->isVisible());
  EXPECT_FALSE(PresenceState::Instance()->WaitingRoom());
}

TEST_F(WaitingRoomTest, TheHostPresentOrAContactCallKeepsTheWindowHidden) {
  // The rows share one viewer and their order matters. Row two announces "m-3" and opens it, which
  // uses the announcement up; row three opens "m-3" again without one and expects the window to
  // show.
  const struct {
    const char* name;
    const char* expectedToken;  // the contact call announced before, "" for none
    const char* token;
    bool hostPresent;
    bool shown;
  } rows[] = {
      {"host present", "", "m-2", true, false},
      {"the contact call's meeting", "m-3", "m-3", false, false},
      {"the same token again is no contact call", "", "m-3", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with a hidden window, so its visibility afterwards is this row's own result.
    viewer_->hide();
    viewer_->setWindowTitle(QString());  // the next title tells the room has opened
    // An empty token is not passed on, so the viewer keeps whatever state the previous row left,
    // which is what the third row checks.
    if (*row.expectedToken) viewer_->SetExpectedCallToken(row.expectedToken);
    OpenRoom(row.token, row.hostPresent);
    EXPECT_EQ(viewer_->isVisible(), row.shown);
    // A window held back is waiting for the first sharing state; one that is already shown is not.
    EXPECT_EQ(viewer_->WaitingForFirstSharingStateForTesting(), !row.shown);
    EXPECT_EQ(Waiting()->Message(), "Waiting for the host...");
  }
}

TEST_F(WaitingRoomTest, ShowingItAgainAndTheConnectionTimeOut) {
  OpenRoom("m-4", false);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  CoreSays(Parse(R"({"type":"display_native_client_connection_rejected"})"));
  // Seeing the spinner gone first keeps the next spinner wait from being met by the state before
  // the rejection.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !Waiting()->SpinnerShown(); }, 30s));
  // Shown again, the waiting room has its spinner back.
  CoreSays(Parse(R"({"type":"display_native_client_waiting_room"})"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Waiting()->SpinnerShown(); }, 30s));
  EXPECT_EQ(Waiting()->Message(), "Waiting for the host...");
  EXPECT_EQ(Waiting()->ButtonText(), "Leave");

  emit viewer_->SessionBarForTesting()->OutConnectionTimeoutSignal();
  // The time-out sends a plain "quit" without the "swaping" field, unlike the "quit_silently" of
  // the waiting room's button.
  EXPECT_EQ(NewCommands(1), std::vector<std::string>{R"(quit {"from_host":false})"});
  EXPECT_EQ(Waiting()->Message(), "Connection timeout.");
  EXPECT_FALSE(Waiting()->isHidden());
  EXPECT_TRUE(viewer_->ViewContainerForTesting()->isHidden());
}

}  // namespace
}  // namespace viewerapptest
