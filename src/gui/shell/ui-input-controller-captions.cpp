// Row 7 of the input controller's wiring: the core's AI cards and caption messages, and the
// participants that the transcript lists.
#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/participants-roster.h"
#include "gui/captions/ai-card-manager.h"
#include "gui/captions/captions-manager.h"
#include "gui/main-window/application.h"
#include "gui/shell/ui-input-controller.h"

namespace {

void SendCardAnswer(const Json::Value& answer) {
  if (SendPipeRequest(kServicePipe, answer, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "UiInputController: the card answer was not sent";
  }
}

}  // namespace

void UiInputController::ConnectCaptionsAndCards() {
  ApplicationIPCServer* core = parts_.appServer;
  using S = ApplicationIPCServer;
  // The session pop-up anchor names the screen; without one, cards and captions go to the
  // primary screen.
  auto anchor = [this]() -> QWidget* {
    return parts_.mainWindow ? parts_.mainWindow->SessionAnchor() : nullptr;
  };
  connect(
      core, &S::AiCardSignal, this,
      [anchor](Json::Value message) {
        AiCardManager::Instance()->HandleMessage(message, SendCardAnswer, anchor());
      },
      Qt::QueuedConnection);
  connect(
      core, &S::CaptionsSignal, this,
      [anchor](Json::Value message) { CaptionsManager::Instance()->InMessage(message, anchor()); },
      Qt::QueuedConnection);
  connect(
      core, &S::AddRemoteUserSignal, this,
      [](Json::Value user) {
        const Participant participant = Participant::FromDescription(user);
        // The core announces the local user too ("0"); a transcript names the user first
        // already, so the user is not listed again as a participant.
        if (participant.token == "0") return;
        CaptionsManager::Instance()->AddParticipant(participant.token, participant.name,
                                                    participant.email, participant.Guest());
      },
      Qt::QueuedConnection);
  CaptionsManager::SendAppLanguage();
}
