// Row 7 of the input controller's wiring over the real Application and Service pipes: AI cards,
// captions and the transcript's participants.
#include <QPointer>

#include "common/foundation/ipc-client.h"
#include "gui/app/config-manager.h"
#include "gui/captions/ai-card-manager.h"
#include "gui/captions/ai-card-widget.h"
#include "gui/captions/captions-manager.h"
#include "gui/toolkit/push-button.h"
#include "support/json.h"
#include "support/process-events.h"
#include "ui-input-controller-test-support.h"

namespace {

using inputcontrollertest::InputControllerFixture;
using testsupport::Parse;

// Both directions run over real pipes: core_ receives what the controller sends, while appServer_
// takes the messages that FromCore sends as the core would. The captions manager is a singleton,
// so it is reset before and after each test to keep participants and lines from carrying over.
class CaptionsWiringTest : public InputControllerFixture {
 protected:
  void SetUp() override {
    InputControllerFixture::SetUp();
    CaptionsManager::Instance()->ResetForTests();
    // Serving starts before Connect because Connect already sends a message, the captions
    // language, which the test expects to find in core_.
    core_.Serve();
    controller_->Connect();
    appServer_.StartListening(false);
  }
  void TearDown() override {
    // The server stops first, so no late message can refill the manager after its reset.
    appServer_.Stop();
    CaptionsManager::Instance()->ResetForTests();
    InputControllerFixture::TearDown();
  }
  void FromCore(const char* json) {
    // kOk covers the pipe request only. The effect shows up later in the event loop, so callers
    // wait for it with ProcessEventsUntil.
    ASSERT_EQ(SendPipeRequest(kApplicationPipe, Parse(json), nullptr), PipeRequestStatus::kOk);
  }
  // Accepts the open card `id` once it can be answered.
  void Accept(const std::string& id) {
    // QPointer turns null when the widget is destroyed, which lets the last wait detect that the
    // card is gone without touching a dangling pointer.
    QPointer<AiCardWidget> card;
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
      // Looked up again on each pass, since the card may not exist yet when the wait begins.
      card = AiCardManager::Instance()->Card(id);
      return card && card->IsArmed();
    }));
    card->AcceptButton()->click();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return card.isNull(); }));
  }
};

TEST_F(CaptionsWiringTest, ParticipantsCaptionsAndCardsReachTheirManagers) {
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return !core_.OfType("captions_app_language").empty(); }));
  EXPECT_EQ(core_.OfType("captions_app_language").size(), 1u) << "told once, at Connect";

  FromCore(R"({"type":"add_remote_user","session_token":"t1","username":"Ann","email":"ann@example.com","user_agent":"web","color":"red","privileges":"control","inputToken":"","connection_type":"p2p"})");
  CaptionsManager* captions = CaptionsManager::Instance();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !captions->Participants().isEmpty(); }));
  // Checked without a further wait: once the manager has the participant, the controller's list
  // must already hold it.
  EXPECT_EQ(controller_->UsersList().size(), 1u) << "the controller's list has it first";
  EXPECT_EQ(captions->Participants()[0].userName, "Ann");
  EXPECT_EQ(captions->Participants()[0].email, "ann@example.com");
  EXPECT_TRUE(captions->Participants()[0].web);

  FromCore(R"({"type":"captions_state","enabled":true})");
  // Each message travels on its own connection: the caption goes once captions are on.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return captions->IsEnabled(); }));
  FromCore(R"({"type":"caption","id":1,"from":"t1","from_name":"Ann","text":"hello"})");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return captions->OnScreenLines().size() == 1; }));
  EXPECT_EQ(captions->OnScreenLines()[0].text, "hello");

  FromCore(R"({"type":"ai_card","id":"c1","kind":"ask","from":"t1","from_name":"Ann","text":"ok?","expires_in":60})");
  Accept("c1");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !core_.OfType("ai_card_answer").empty(); }));
  // The whole object is compared, so a missing or extra member fails too. The card's "from" token,
  // t1, comes back as the answer's "to".
  EXPECT_EQ(core_.OfType("ai_card_answer")[0],
            Parse(R"({"type":"ai_card_answer","id":"c1","to":"t1","answer":"accept"})"));

  // A core that went away: the answer is logged as not sent, once.
  core_.Stop();
  // Stopping core_ leaves appServer_ listening, so this card still arrives and only its answer has
  // nowhere to go.
  FromCore(R"({"type":"ai_card","id":"c2","kind":"ask","from":"t1","from_name":"Ann","text":"again?","expires_in":60})");
  Accept("c2");
  EXPECT_EQ(logs_.Count("UiInputController: the card answer was not sent"), 1);
}

}  // namespace
