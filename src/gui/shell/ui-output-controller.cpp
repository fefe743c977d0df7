#include "gui/shell/ui-output-controller.h"

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/capture/sharing-model.h"
#include "gui/app/presence-state.h"
#include "gui/main-window/application.h"
#include "gui/overlays/annotation-overlay.h"

UiOutputController::UiOutputController() {
  RegisterJsonMetaType();
  VLOG(kLogVerbose) << "UiOutputController: create";
}

UiOutputController::~UiOutputController() {
  VLOG(kLogVerbose) << "UiOutputController: destroy";
}

// The main window's display and quitting, and what its header asks of the core.
void UiOutputController::ConnectWindowDisplay() {
  using A = Application;
  using C = UiOutputController;
  connect(application_, &A::OutVisibleWindowApplicationSignal, this, &C::VisibleWindowApplication);
  connect(application_, &A::OutMinimizedWindowApplicationSignal, this,
          &C::MinimizedWindowApplication);
  connect(application_, &A::OutQuitApplicationSignal, this, &C::QuitApplication);
  connect(application_, &A::OutEndSessionSignal, this, &C::EndSession);
  connect(application_, &A::OutInitVideoConfigSignal, this, &C::InitVideoConfig);
  connect(application_, &A::OutContactMessageSignal, this, &C::ContactMessage);
  connect(application_, &A::OutSaveOldUserStatusSignal, this, &C::SaveOldUserStatus);
}

void UiOutputController::ConnectAllSignals() {
  VLOG(kLogInfo) << "UiOutputController: connect all signals";
  // The viewer controller's requests and the relays between the two windows are connected here
  // once the viewer exists.
  if (application_) {
    connect(application_, &Application::OutConnectionStatusSignal, this,
            &UiOutputController::ConnectionStatus);
    connect(application_, &Application::OutSaveConfigurationSignal, this,
            &UiOutputController::SaveConfiguration);
    connect(application_, &Application::OutQuitSignal, this, &UiOutputController::Quit);
    connect(application_, &Application::OutGetCurrentSharingStateSignal, this,
            &UiOutputController::GetCurrentSharingState);
    connect(application_, &Application::OutSessionRecordSignal, this,
            &UiOutputController::SessionRecord);
    connect(application_, &Application::OutRatingIsSentSignal, this,
            &UiOutputController::RatingIsSent);
    connect(application_, &Application::OutRatingDisplayedSignal, this,
            &UiOutputController::RatingDisplayed);
    connect(application_, &Application::OutShowLessRatingOftenDialogSignal, this,
            &UiOutputController::ShowLessRatingOftenDialog);
    ConnectWindowDisplay();
  }
  if (presence_) {
    connect(presence_, &PresenceState::OutChangeUserNameProfileSignal, this,
            &UiOutputController::NameProfile);
    connect(presence_, &PresenceState::OutSaveSignalingUserEmailSignal, this,
            &UiOutputController::SaveSignalingUserEmail);
  }
  if (sharedResourceManager_) {
    // The sharing model reports from its worker thread.
    connect(sharedResourceManager_, &SharedResourceManager::CurrentSharingStateSignal, this,
            &UiOutputController::CurrentSharingStateForSpectatorModeOnly, Qt::QueuedConnection);
  }
}

void UiOutputController::SetMainWindow(Application* application) { application_ = application; }

void UiOutputController::SetAnnotationOverlay(AnnotationOverlay* overlay) {
  if (overlay == annotationOverlay_.data()) return;
  // The main window's and the viewer controller's OutEraseDrawingSignal and
  // OutEraseAllDrawingsSignal leave the held overlay here once those windows exist.
  annotationOverlay_ = overlay;
  if (!overlay) return;
  const Json::Value fade =
      ConfigManager::Instance()->Setting("drawing", "automatically_fade_away");
  overlay->FadeAwayDrawings(fade.isBool() ? fade.asBool() : true);
  // ... and reach EraseHostWholeDrawing and EraseAllDrawings of the new one here.
}

bool UiOutputController::SendToCore(const Json::Value& command, CoreReply reply,
                                    const char* failure_text, Json::Value* answer) {
  // Blocks the main thread while the pipe connects and, when asked, until the core answers:
  // the commands go one at a time, in the order the interface made them.
  bool sent = false;
  if (reply == CoreReply::kNone) {
    sent = SendPipeRequest(kServicePipe, command, nullptr, /*verbose=*/true, /*retry=*/true) ==
           PipeRequestStatus::kOk;
  } else {
    Json::Value received;
    if (SendPipeRequest(kServicePipe, command, &received, /*verbose=*/true, /*retry=*/true) ==
        PipeRequestStatus::kOk) {
      // A status of another type than text is no "ok" either.
      JsonFields fields(received);
      sent = fields.Text("status", JsonPresence::kOptional, "error") == "ok" && fields.Ok();
    }
    if (answer) *answer = std::move(received);
  }
  if (!sent && failure_text) VLOG(kLogError) << failure_text;
  return sent;
}

Json::Value UiOutputController::Utf8(const QString& text) {
  return Json::Value(text.toStdString());
}
