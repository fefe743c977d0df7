#include "gui/shell/ui-output-controller.h"

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/main-window/application.h"

UiOutputController::UiOutputController() {
  RegisterJsonMetaType();
  VLOG(kLogVerbose) << "UiOutputController: create";
}

UiOutputController::~UiOutputController() {
  VLOG(kLogVerbose) << "UiOutputController: destroy";
}

void UiOutputController::SetMainWindow(Application* application) { application_ = application; }

bool UiOutputController::SendToCore(const Json::Value& command, CoreReply reply,
                                    const char* failure_text, Json::Value* answer) {
  // Blocks the main thread while the pipe connects and, when asked, until the core answers:
  // the commands go one at a time, in the order the interface made them.
  bool sent = false;
  if (reply == CoreReply::kNone) {
    sent = SendPipeRequest(kServicePipe, command, nullptr) == PipeRequestStatus::kOk;
  } else {
    Json::Value received;
    if (SendPipeRequest(kServicePipe, command, &received) == PipeRequestStatus::kOk) {
      // A status of another type than text is no "ok" either.
      JsonFields fields(received);
      sent = fields.Text("status", JsonPresence::kOptional, "error") == "ok" && fields.Ok();
    }
    if (answer) *answer = std::move(received);
  }
  if (!sent && failure_text) VLOG(kLogError) << failure_text;
  return sent;
}

Json::Value UiOutputController::Command(const char* type) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  return message;
}

void UiOutputController::SendField(const char* type, const char* key, const Json::Value& value,
                                   const char* failure_text) {
  Json::Value message = Command(type);
  message[key] = value;
  SendToCore(message, CoreReply::kNone, failure_text);
}

Json::Value UiOutputController::Utf8(const QString& text) {
  return Json::Value(text.toStdString());
}
