// The status snapshot: velnor-core's current state, asked for once the interface is wired, as a
// list of items shaped like Application pipe messages. Each item is applied as if it had
// arrived on the pipe, so that the receivers start from the core's state.

#include <string_view>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/application-ipc-server.h"
#include "common/foundation/message-fields.h"

namespace {

// Items that only the snapshot carries. An item lacking its member emits nothing.
using ItemRow = void (*)(ApplicationIPCServer& server, const Json::Value& item);

void ApplyFirstBoot(ApplicationIPCServer& server, const Json::Value& item) {
  JsonFields fields(item);
  const bool first = fields.Bool("first", kRequired);
  if (fields.Ok()) emit server.FirstBootSignal(first);
}

void ApplyVisibleWindowApplication(ApplicationIPCServer& server, const Json::Value& item) {
  JsonFields fields(item);
  const bool visible = fields.Bool("visible", kRequired);
  if (fields.Ok()) emit server.VisibleWindowApplicationSignal(visible);
}

void ApplyIsMinimizedWindowApplication(ApplicationIPCServer& server, const Json::Value& item) {
  JsonFields fields(item);
  const bool minimized = fields.Bool("is_minimized", kRequired);
  if (fields.Ok()) emit server.IsMinimizedWindowApplicationSignal(minimized);
}

void ApplyOldUserStatus(ApplicationIPCServer& server, const Json::Value& item) {
  if (JsonFields(item).Has("old_user_status")) emit server.OldUserStatusSignal(item);
}

void ApplyStatusSessionBar(ApplicationIPCServer& server, const Json::Value& item) {
  emit server.StatusSessionBarSignal(item);
}

void ApplyRemoteDesktop(ApplicationIPCServer& server, const Json::Value& item) {
  JsonFields fields(item);
  const bool enabled = fields.Bool("enabled", kRequired);
  if (fields.Ok()) emit server.RemoteDesktopEnabledSignal(enabled);
}

void ApplyUpdateUrl(ApplicationIPCServer& server, const Json::Value& item) {
  JsonFields fields(item);
  const std::string url = fields.String("url", kRequired);
  if (fields.Ok()) emit server.UpdateUrlSignal(QString::fromStdString(url));
}

struct SnapshotOnlyType {
  std::string_view type;
  ItemRow apply;
};

constexpr SnapshotOnlyType kSnapshotOnlyTypes[] = {
    {"first_boot", &ApplyFirstBoot},
    {"visible_window_application", &ApplyVisibleWindowApplication},
    {"is_minimized_window_application", &ApplyIsMinimizedWindowApplication},
    {"old_user_status", &ApplyOldUserStatus},
    {"status_session_bar", &ApplyStatusSessionBar},
    {"remote_desktop", &ApplyRemoteDesktop},
    {"update_url", &ApplyUpdateUrl},
};

// Items read exactly like the Application pipe message of the same name. Any other pipe type
// ("quit", "session_event" ...) is not part of a snapshot and is skipped.
constexpr std::string_view kPipeTypes[] = {
    // Sessions and meetings.
    "update_connection_infos",
    "get_room_name",
    "service_quality",
    "session_id",
    "recording_state",
    "duration_session",
    "spectator_mode_only",
    "on_prem_meeting_scheduling_data",
    "meeting_scheduling_means",
    // Account and deployment.
    "is_saas",
    "saas_team",
    "mail_is_enabled",
    "signout_status",
    "ignore_release_version",
    "rating_is_sent",
    "vn_version_rejected",
    // Input.
    "disable_input",
    "host_interaction_mode",
};

ItemRow FindSnapshotOnlyType(std::string_view type) {
  for (const SnapshotOnlyType& row : kSnapshotOnlyTypes) {
    if (row.type == type) return row.apply;
  }
  return nullptr;
}

bool IsPipeType(std::string_view type) {
  for (std::string_view known : kPipeTypes) {
    if (known == type) return true;
  }
  return false;
}

}  // namespace

bool ApplicationIPCServer::GetUseStatus() {
  Json::Value request(Json::objectValue);
  request["type"] = "get_use_status";
  Json::Value reply;
  const PipeRequestStatus sent = SendPipeRequest(kServicePipe, request, &reply);
  // An answer that is not an object is refused below with a line of its own.
  if (sent != PipeRequestStatus::kOk && sent != PipeRequestStatus::kBadReply) {
    VLOG(kLogError) << "Get Velnor status: failed.";
    return false;
  }
  if (!reply.isObject()) {
    VLOG(kLogWarning) << "ApplicationIPCServer: refused a status reply that is not a JSON object";
    return false;
  }
  if (!reply.isMember("use_status")) return true;
  const Json::Value& items = reply["use_status"];
  if (!items.isArray()) {
    VLOG(kLogWarning) << "ApplicationIPCServer: refused a status reply whose \"use_status\" is "
                         "not an array";
    return false;
  }
  ApplyUseStatus(items);
  return true;
}

void ApplicationIPCServer::ApplyUseStatus(const Json::Value& items) {
  if (!items.isArray()) return;
  for (Json::ArrayIndex index = 0; index < items.size(); ++index) {
    const Json::Value& item = items[index];
    JsonFields fields(item);
    const std::string type = fields.Text("type", JsonPresence::kOptional);
    // Not an object, or a "type" that is no text: like an unknown type, skipped.
    if (!item.isObject() || !fields.Ok()) continue;
    if (ItemRow apply = FindSnapshotOnlyType(type)) {
      apply(*this, item);
    } else if (IsPipeType(type)) {
      // The pipe handler's refusal only means that this item is skipped.
      if (Handler handler = FindHandler(type)) (this->*handler)(item, kInvalidPipeHandle);
    }
  }
}
