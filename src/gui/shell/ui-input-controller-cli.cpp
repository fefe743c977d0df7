// The command-line tool's share commands, answered through the core.
#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/presence-state.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/capture/sharing-model.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/viewer-app/client-application.h"

namespace {

// Carries out the share commands of the command-line tool and answers them through the core.
// CliShare reads the message, works out whether this side is presenting, as guest or as host, and
// then sets, adds or stops a share; the outcome goes back in a cli_reply that repeats the
// command's id, so that the answer can be matched to its request. The report and sources actions
// leave early and let the sharing model answer.
Json::Value Failure(const char* text) {
  Json::Value result(Json::objectValue);
  result["ok"] = false;
  result["error"] = text;
  return result;
}

Json::Value Success() {
  Json::Value result(Json::objectValue);
  result["ok"] = true;
  return result;
}

}  // namespace

void UiInputController::CliShare(Json::Value message) {
  const JsonMembers fields(message);
  const std::string action = fields.String("action", "");
  const bool screen = fields.String("kind", "") == "screen";
  const bool followMouse = fields.Bool("follow_mouse", false);
  // Following the mouse overrides a given source: the index becomes -2 whatever the message says.
  // Without either it is -1.
  const int64_t index = followMouse ? -2 : fields.Int64("source", -1);
  // Without a viewer the guest flag is ignored and the command acts on the host's share.
  const bool guest = fields.Bool("guest", false) && parts_.viewer;
  const std::string shareId = fields.String("share", "");
  // Kept as a Json value so that the id goes back in the type it came in. The object test comes
  // first because isMember may not be called on a string or an array.
  const Json::Value id =
      message.isObject() && message.isMember("id") ? message["id"] : Json::Value("");
  const bool presenting =
      guest ? presence_->PresentingAsGuest()
            : JsonMembers(presence_->InCallStatus()).String("in_call_state", "") ==
                  "in_call_state_host";
  if (action == "report" || action == "sources") {
    parts_.sharing->ReportToCli(QString::fromStdString(JsonMembers(message).Text("id", "")),
                                action == "sources", presenting, false);
    return;
  }
  ExtraScreenGrabs* extras = ExtraScreenGrabs::Instance();
  Json::Value result;
  if (action == "set") {
    if (guest) {
      parts_.viewer->SetOwnScreenShare(QString::fromStdString(fields.String("kind", "")), index);
    } else if (screen) {
      parts_.sharing->ChangeSharedScreen(static_cast<int>(index), false);
    } else {
      parts_.sharing->ChangeSharedWindow(index, false);
    }
    result = Success();
  } else if (action == "add") {
    const QString mode = presence_->GrabMode();
    // An extra share sits beside a main one, so something must be shared already. The next test
    // keeps the toggle calls for sources that are not shared yet.
    if (!presenting || mode == "None" || mode == "Unknown") {
      result = Failure("Share something first, a screen or a window, with share set");
    } else if (screen ? extras->IsScreenShared(index) : extras->IsWindowShared(index)) {
      result = Failure("Already shared beside the main share");
    } else if (!(screen ? extras->ToggleScreen(index) : extras->ToggleWindow(index))) {
      result = Failure("It could not be shared");
    } else {
      result = Success();
    }
  } else if (action == "stop") {
    // A share id takes precedence over the guest flag and ends that one extra share.
    if (!shareId.empty()) {
      extras->StopShareById(shareId);
    } else if (guest) {
      parts_.viewer->StopOwnScreenShare();
    } else {
      parts_.sharing->ShareNothingFromPeer();
    }
    result = Success();
  } else {
    result = Failure("Unknown share action");
  }
  Json::Value reply(Json::objectValue);
  reply["type"] = "cli_reply";
  reply["id"] = id;
  reply["result"] = result;
  if (SendPipeRequest(kServicePipe, reply, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "UiInputController: the share command's answer did not reach the core";
  }
}

void UiInputController::LeaveGuestSession() {
  VLOG(kLogInfo) << "UiInputController: the command-line tool leaves the guest session";
  if (parts_.viewer) parts_.viewer->AutoCloseNativeClient();
}
