#include "clipboard-test-support.h"

#include "common/foundation/json-meta-type.h"
#include "gui/app/config-manager.h"
#include "support/recording-pipe.h"
#include "support/widget-app.h"

namespace cliptest {

QApplication* App(bool x11) {
  RegisterJsonMetaType();
  return x11 ? testsupport::App() : testsupport::OffscreenApp();
}

bool RecordingManager::SetClipboardData(const Json::Value& description, const uint8_t* bytes) {
  const uint64_t size = description["data_size"].asUInt64();
  Operation write = Named("write");
  write.description = description;
  write.bytes = QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
  Add(write);
  SetClipboardChanged(false);
  return true;
}

std::vector<Operation> RecordingManager::Changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Operation> changes;
  for (const Operation& operation : operations_) {
    if (operation.name == "write" || operation.name == "clear" || operation.name == "restore") {
      changes.push_back(operation);
    }
  }
  return changes;
}

void RecordingManager::ClearRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  operations_.clear();
}

void RecordingManager::Add(Operation operation) {
  operation.thread = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(mutex_);
  operations_.push_back(std::move(operation));
}

void EnterCall(ClipboardManager* manager, PresenceState* presence, const std::string& state,
               int users) {
  testsupport::RecordingPipe core("Velnor_Service_CP");
  core.Serve();
  if (state == "in_call_state_host") {
    presence->SetSessionId("session-1");
  } else if (state == "in_call_state_native_client") {
    presence->SetJoinUser(true, true, false, false, false);
  }
  presence->SetUsersCount(users);
  core.Stop();
  manager->SetPresence(presence);
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "clipboard";
  record["configuration_key"] = "enabled";
  record["configuration_value"] = true;
  // Through the configuration mirror, as the core's change record arrives.
  ConfigManager::Instance()->ApplySetting(record);
  manager->InCallStatusChanged(presence->InCallStatus());
  manager->UsersListCountChanged();
}

}  // namespace cliptest
