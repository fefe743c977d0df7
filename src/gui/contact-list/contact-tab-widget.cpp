#include "gui/contact-list/contact-tab-widget.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/main/signaling-server-disconnected-widget.h"

namespace {

void NotBuilt(const char* what) {
  VLOG(kLogVerbose) << "ContactTabWidget: " << what << " not built yet";
}

}  // namespace

ContactTabWidget::ContactTabWidget(SearchBarWidget* search_bar, QWidget* parent)
    : ThemedWidget(parent),
      searchBar_(search_bar),
      stack_(new QStackedWidget(this)),
      listPage_(new QWidget(stack_)),
      serverDisconnectedPage_(new SignalingServerDisconnectedWidget(stack_)) {
  VLOG(kLogVerbose) << "ContactTabWidget: create";
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(stack_);
  stack_->addWidget(listPage_);
  stack_->addWidget(serverDisconnectedPage_);
  stack_->setCurrentWidget(listPage_);
  if (searchBar_) {
    connect(searchBar_, &SearchBarWidget::SearchContactSignal, this,
            &ContactTabWidget::InSearchContactSignal);
  }
  connect(this, &ContactTabWidget::InMessageContactSignal, this,
          &ContactTabWidget::InMessageContact);
}

ContactTabWidget::~ContactTabWidget() {
  VLOG(kLogVerbose) << "ContactTabWidget: destroy";
}

void ContactTabWidget::Init() {
  VLOG(kLogInfo) << "ContactTabWidget: initialization of contact tab";
  listRetrieved_ = false;
  stack_->setCurrentWidget(listPage_);
  Json::Value ask(Json::objectValue);
  ask["action"] = "get_list";
  emit OutContactMessageSignal(ask);
}

void ContactTabWidget::InMessageContact(const Json::Value& message) {
  if (!message.isObject()) return;
  const JsonMembers members(message);
  const std::string action = JsonMembers(members.Object("input")).String("action", "");
  const JsonMembers output(members.Object("output"));
  NoteApprovals(action, output);
  if (listRetrieved_ || action != "get_list" || output.String("status", "") != "ok") return;
  listRetrieved_ = true;
  emit OutContactListRetrievedYetSignal();
}

void ContactTabWidget::NoteApprovals(const std::string& action, const JsonMembers& output) {
  const std::size_t before = approvals_.size();
  const std::string email = output.String("email", "");
  if (action == "get_list" && output.String("status", "") == "ok") {
    for (const Json::Value& contact : output.Array("contacts")) {
      const JsonMembers entry(contact);
      if (entry.String("contact_status", "") == "Approval") {
        approvals_.insert(entry.String("email", ""));
      }
    }
  } else if (action == "approve" && output.String("status", "") == "ok") {
    approvals_.erase(email);
  } else if (action == "event") {
    const std::string type = output.String("type", "");
    if (type == "approval" && !email.empty()) approvals_.insert(email);
    if (type == "added" || type == "remove") approvals_.erase(email);
  } else {
    return;
  }
  if (approvals_.size() != before) emit OutRefreshNotificationBadgeSignal();
}

void ContactTabWidget::SetServerAvailability(const QString& state) {
  if (state == "server_not_available_and_in_call_state_native_client" ||
      state == "server_not_available_and_in_call_state_host") {
    if (searchBar_) searchBar_->SetSearchEnabled(false);
    stack_->setCurrentWidget(serverDisconnectedPage_);
  } else if (state == "server_is_available") {
    if (searchBar_) searchBar_->SetSearchEnabled(true);
    stack_->setCurrentWidget(listPage_);
  }
}

void ContactTabWidget::SetMeetingButtonEnabled(bool enabled, const QString& tooltip) {
  meetingButtonEnabled_ = enabled;
  meetingButtonTooltip_ = tooltip;
}

void ContactTabWidget::SetScheduleMeetingEnabled(bool enabled) {
  scheduleMeetingEnabled_ = enabled;  // the schedule button is not there yet
}

void ContactTabWidget::SetMeetingSchedulingMeans(const Json::Value&) {
  NotBuilt("SetMeetingSchedulingMeans");
}

bool ContactTabWidget::HasPendingApproval(const Json::Value&) const {
  return !approvals_.empty();
}

void ContactTabWidget::RefreshRowsForCallState(bool watching) {
  watchingOtherSession_ = watching;
}

void ContactTabWidget::Reset() {
  VLOG(kLogInfo) << "ContactListWidget: Done";
  listRetrieved_ = false;
  approvals_.clear();
}

void ContactTabWidget::MinimizeChatWindows() {
  NotBuilt("MinimizeChatWindows");
}

void ContactTabWidget::OnRemoteUserAdded(const Json::Value&) {
  NotBuilt("OnRemoteUserAdded");
}

void ContactTabWidget::OnRemoteUserRemoved(const Json::Value&) {
  NotBuilt("OnRemoteUserRemoved");
}

void ContactTabWidget::EndSessionHost() {
  Json::Value action(Json::objectValue);
  action["action"] = "end_session_host";
  emit OutContactMessageSignal(action);
}

void ContactTabWidget::SetSharedResourceManager(SharedResourceManager* manager) {
  sharedResourceManager_ = manager;
}

void ContactTabWidget::InMailIsEnabled(const bool&) {
  NotBuilt("InMailIsEnabled");
}

QWidget* ContactTabWidget::CurrentPage() const {
  return stack_->currentWidget();
}

QWidget* ContactTabWidget::ServerDisconnectedPage() const {
  return serverDisconnectedPage_;
}
