// Row 7 of the input controller's wiring: the core's AI cards and caption messages, and the
// participants that the transcript lists.
#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/application-ipc-server.h"
#include "gui/captions/ai-card-manager.h"
#include "gui/captions/captions-manager.h"
#include "gui/main-window/application.h"
#include "gui/shell/ui-input-controller.h"

namespace {

QString TextOf(const Json::Value& description, const char* name, const char* fallback = "") {
  return JsonMembers(description).QStringOf(name, QString::fromUtf8(fallback));
}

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
        CaptionsManager::Instance()->AddParticipant(
            TextOf(user, "session_token"), TextOf(user, "username"), TextOf(user, "email"),
            TextOf(user, "user_agent", "native") != QLatin1String("native"));
      },
      Qt::QueuedConnection);
  CaptionsManager::SendAppLanguage();
}
