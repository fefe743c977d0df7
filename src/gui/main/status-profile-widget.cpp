#include "gui/main/status-profile-widget.h"

#include "common/foundation/json-meta-type.h"
#include "common/foundation/log-message.h"

namespace {

StatusProfileWidget* g_instance = nullptr;

}  // namespace

StatusProfileWidget* StatusProfileWidget::Instance() {
  if (!g_instance) g_instance = new StatusProfileWidget();
  return g_instance;
}

void StatusProfileWidget::DeleteInstance() {
  delete g_instance;
  g_instance = nullptr;
}

StatusProfileWidget::StatusProfileWidget() : inCallStatus_(Json::objectValue) {
  RegisterJsonMetaType();
  inCallStatus_["in_call_state"] = "in_call_state_none";
  VLOG(kLogVerbose) << "StatusProfileWidget: create";
}

void StatusProfileWidget::SetInCallState(const std::string& state) {
  const std::string old = inCallStatus_["in_call_state"].asString();
  if (old == state) return;
  inCallStatus_["in_call_state"] = state;
  Json::Value data(Json::objectValue);
  data["in_call_state"] = state;
  data["old_in_call_state"] = old;
  data["is_swaping_session"] = inCallStatus_.get("is_swaping_session_from_host", false);
  data["display_rating_dialog_from_native_client"] = false;
  emit OutInCallStatusChangedSignal(data);
}

void StatusProfileWidget::SetUsersCount(int count) {
  usersCount_ = count;
  emit UsersListCountChangedSignal();
}

void StatusProfileWidget::SetJoinUser(bool waiting) {
  if (joinUser_ == waiting) return;
  joinUser_ = waiting;
  emit WaitingRoomChangedSignal();
}

void StatusProfileWidget::UpdateSwapSessionForHost(bool swap_session_from_host) {
  inCallStatus_["is_swaping_session_from_host"] = swap_session_from_host;
  emit OutSwapSessionFromHostSignal(swap_session_from_host);
}
