// Messages of the Application pipe handed on almost untouched: the command-line tool's requests
// relayed by velnor-core, live captions and the participants' AI cards. Their receivers read
// the whole message.

#include "gui/app/application-ipc-server.h"

#include "common/foundation/json-checked.h"

bool ApplicationIPCServer::OnCliAccessRequest(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // A string only: a nonce that was a number would not be the one the tool holds.
  const std::string nonce = fields.String("nonce", JsonPresence::kRequired);
  if (!fields.Ok()) return Refuse("cli_access_request", fields);
  emit CliAccessRequestSignal(QString::fromStdString(nonce));
  return true;
}

bool ApplicationIPCServer::OnCliCreateMeeting(const Json::Value&, PipeHandle) {
  emit CliCreateMeetingSignal();
  return true;
}

bool ApplicationIPCServer::OnCliLeaveGuestSession(const Json::Value&, PipeHandle) {
  emit CliLeaveGuestSessionSignal();
  return true;
}

bool ApplicationIPCServer::OnCliContact(const Json::Value& message, PipeHandle) {
  emit CliContactSignal(message);
  return true;
}

bool ApplicationIPCServer::OnCliAdmission(const Json::Value& message, PipeHandle) {
  emit CliAdmissionSignal(message);
  return true;
}

bool ApplicationIPCServer::OnCliShare(const Json::Value& message, PipeHandle) {
  emit CliShareSignal(message);
  return true;
}

bool ApplicationIPCServer::OnCliCheck(const Json::Value& message, PipeHandle) {
  emit CliCheckSignal(message);
  return true;
}

bool ApplicationIPCServer::OnCaptions(const Json::Value& message, PipeHandle) {
  emit CaptionsSignal(message);
  return true;
}

bool ApplicationIPCServer::OnAiCard(const Json::Value& message, PipeHandle) {
  emit AiCardSignal(message);
  return true;
}
