// Messages of the Application pipe with which a participant, through velnor-core, asks the
// local side to change what it shares or to send it the sharing information, state or windows.

#include "gui/app/application-ipc-server.h"

#include "common/foundation/message-fields.h"

namespace {

// The size the sharing model gets with a request that names none.
constexpr int32_t kDefaultRequestSize = 20;

}  // namespace

bool ApplicationIPCServer::OnRequestSharedScreenChange(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const int32_t index = fields.Int("screen_index", kRequired);
  if (!fields.Ok()) return Refuse("request_shared_screen_change", fields);
  emit ChangeSharedScreenSignal(index);
  return true;
}

bool ApplicationIPCServer::OnRequestSharedWindowChange(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const int64_t index = fields.Int64("window", kRequired);
  if (!fields.Ok()) return Refuse("request_shared_window_change", fields);
  emit ChangeSharedWindowSignal(index);
  return true;
}

bool ApplicationIPCServer::OnRequestShareNothing(const Json::Value&, PipeHandle) {
  emit ShareNothingSignal();
  return true;
}

namespace {

// "to" and "size" of a request answered to one participant; false (with the reason) when the
// answer would go to nobody.
bool ReadPeerRequest(const Json::Value& message, std::string* to, int32_t* size,
                     std::string* problem) {
  JsonFields fields(message);
  if (!fields.Has("to") && !fields.Has("size")) {
    *problem = "it has neither \"to\" nor \"size\"";
    return false;
  }
  *to = fields.String("to", kOptional);
  *size = fields.Int("size", kOptional, kDefaultRequestSize);
  if (!fields.Ok()) {
    *problem = fields.Problem();
    return false;
  }
  if (to->empty()) {
    *problem = "it names no requester";
    return false;
  }
  return true;
}

}  // namespace

bool ApplicationIPCServer::OnRequestAllSharingInformation(const Json::Value& message, PipeHandle) {
  std::string to, problem;
  int32_t size = 0;
  if (!ReadPeerRequest(message, &to, &size, &problem)) {
    return Refuse("request_all_sharing_information", problem);
  }
  emit GetAllSharingInformationAndSendToPeerSignal(QString::fromStdString(to), size);
  return true;
}

bool ApplicationIPCServer::OnRequestSharingState(const Json::Value& message, PipeHandle) {
  std::string to, problem;
  int32_t size = 0;
  if (!ReadPeerRequest(message, &to, &size, &problem)) {
    return Refuse("request_sharing_state", problem);
  }
  emit GetSharingStateAndSendToPeerSignal(QString::fromStdString(to), size);
  return true;
}

bool ApplicationIPCServer::OnRequestWindowsList(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string to = fields.String("to", kRequired);
  if (!fields.Ok()) return Refuse("request_windows_list", fields);
  if (to.empty()) return Refuse("request_windows_list", "it names no requester");
  emit GetWindowsListAndSendToPeerSignal(QString::fromStdString(to));
  return true;
}
