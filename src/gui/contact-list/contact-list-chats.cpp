// The contact list's private chats: one window per conversation, opened by the user or the
// contact, and the routing of the conversation's events to it.

#include <QPointer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/contact-list/contact-list-item-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/toolkit/notification-manager.h"

QString ContactListWidget::OwnUid() const { return PresenceState::Instance()->Uid(); }

QString ContactListWidget::ConversationKey(const Json::Value& uids) {
  const JsonMembers members(uids);
  const QString first = members.QStringOf("uid_1");
  const QString second = members.QStringOf("uid_2");
  return first < second ? first + second : second + first;
}

QString ContactListWidget::OtherUid(const Json::Value& uids) const {
  const JsonMembers members(uids);
  const QString first = members.QStringOf("uid_1");
  return first != OwnUid() ? first : members.QStringOf("uid_2");
}

ContactChatWidget* ContactListWidget::ChatWindow(const QString& key) const {
  const auto found = chatWindows_.find(key);
  return found == chatWindows_.end() ? nullptr : found->second;
}

void ContactListWidget::CloseChatWindows() {
  for (auto& [key, window] : chatWindows_) {
    window->hide();
    delete window;
  }
  chatWindows_.clear();
}

void ContactListWidget::DropChatWindow(const QString& key) {
  const auto found = chatWindows_.find(key);
  if (found == chatWindows_.end()) return;
  ContactChatWidget* window = found->second;
  chatWindows_.erase(found);
  window->DisconnectChat();
  window->disconnect();
  disconnect(window);
  window->close();
  delete window;
}

void ContactListWidget::MinimizeChatWindows() {
  for (auto& [key, window] : chatWindows_) window->showMinimized();
}

void ContactListWidget::OpenChatWindow(const Json::Value& data) {
  const QString key = ConversationKey(data);
  if (chatWindows_.count(key)) return;
  const JsonMembers members(data);
  auto* window = new ContactChatWidget(PresenceState::Instance());
  window->SetSharedResourceManager(sharedResourceManager_);
  window->SetConnectionStatus("disconnected");
  window->SetContactUid(OtherUid(data));
  window->SetOwnUid(OwnUid());
  window->SetConversationKey(key);
  window->SetContactEmail(members.QStringOf("email"));
  window->SetContactName(members.QStringOf("username"));
  window->SetUserStatus(members.QStringOf("user_status"));
  window->LoadLocalHistory();
  connect(window, &ContactChatWidget::OutContactMessageSignal, this,
          &ContactListWidget::OutContactMessageSignal);
  connect(window, &ContactChatWidget::OutActiveMicroOfLocalUserSignal, this,
          &ContactListWidget::OutActiveMicroOfLocalUserSignal);
  connect(window, &ContactChatWidget::OutGetAllSharingInformationSignal, this,
          &ContactListWidget::OutGetAllSharingInformationSignal);
  connect(window, &ContactChatWidget::SelectorWidgetVisibilityChangedSignal, this,
          &ContactListWidget::SelectorWidgetVisibilityChangedSignal);
  connect(window, &ContactChatWidget::OutSaveScreenAreaRectsSignal, this,
          &ContactListWidget::OutSaveScreenAreaRectsSignal);
  connect(window, &ContactChatWidget::OutOpenEmojiPickerSignal, this,
          &ContactListWidget::OutOpenEmojiPickerSignal);
  connect(window, &ContactChatWidget::OutInviteContactSignal, this,
          &ContactListWidget::OutInviteContact);
  connect(window, &ContactChatWidget::OutNotificationBadgeSignal, this,
          &ContactListWidget::OutNotificationBadge);
  connect(this, &ContactListWidget::InAllSharingInformationSignal, window,
          &ContactChatWidget::InAllSharingInformationSignal);
  chatWindows_[key] = window;
}

void ContactListWidget::OpenChatIfPending(const QString& uid, const QString& email,
                                          const QString& username, const QString& user_status) {
  Json::Value data(Json::objectValue);
  data["uid_1"] = uid.toStdString();
  data["uid_2"] = OwnUid().toStdString();
  if (chatWindows_.count(ConversationKey(data))) return;
  if (!ContactChatWidget::HasPendingMessages(PresenceState::Instance()->Email(), email)) {
    return;
  }
  data["email"] = email.toStdString();
  data["username"] = username.toStdString();
  data["user_status"] = user_status.toStdString();
  OpenChatWindow(data);
}

void ContactListWidget::OutChatContact(const Json::Value& data_chat_contact) {
  Json::Value data = data_chat_contact;
  if (!data.isObject()) return;
  data["uid_2"] = OwnUid().toStdString();
  OpenChatWindow(data);
  if (auto* row = qobject_cast<ContactListItemWidget*>(sender())) row->UpdateSessionButtons();
  ContactChatWidget* window = ChatWindow(ConversationKey(data));
  if (!window) return;
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

void ContactListWidget::InMessageContactFromConductor(const Json::Value& data_chat_contact) {
  const std::string type = JsonMembers(data_chat_contact).String("type", "");
  if (type == "connection_chat_contact") {
    OnChatConnection(data_chat_contact);
  } else if (type == "connection_chat_contact_client") {
    OnChatConnectionStatus(data_chat_contact, "connected");
  } else if (type == "disconnection_chat_contact") {
    OnChatConnectionStatus(data_chat_contact, "disconnected");
  } else if (type == "receive_message_chat_contact") {
    OnChatMessage(data_chat_contact);
  } else if (type == "close_session") {
    emit OutEndSessionSignal();
  }
}

void ContactListWidget::OnChatConnection(const Json::Value& data) {
  const QString other = OtherUid(data);
  if (other.isEmpty()) return;
  const ContactEntry* entry = FindByUid(other);
  if (!entry) return;
  Json::Value copy = data;
  copy["email"] = entry->email.toStdString();
  copy["username"] = entry->username.toStdString();
  copy["user_status"] = entry->PresenceName().toStdString();
  OpenChatWindow(copy);
  if (ContactChatWidget* window = ChatWindow(ConversationKey(data))) {
    window->SetConnectionStatus("connected");
  }
}

void ContactListWidget::OnChatConnectionStatus(const Json::Value& data, const QString& status) {
  if (ContactChatWidget* window = ChatWindow(ConversationKey(data))) {
    window->SetConnectionStatus(status);
  }
}

void ContactListWidget::OnChatMessage(const Json::Value& data) {
  ContactChatWidget* window = ChatWindow(ConversationKey(data));
  if (!window) return;
  if (window->InMessage(JsonMembers(data).Object("message"))) NotifyChatMessage(data);
}

void ContactListWidget::NotifyChatMessage(const Json::Value& data) {
  const JsonMembers message(JsonMembers(data).Object("message"));
  if (message.String("type", "") != "chat_contact_message") return;
  const QString key = ConversationKey(data);
  ContactChatWidget* window = ChatWindow(key);
  if (window && window->isActiveWindow() && window->isVisible()) return;
  ContactEntry* entry = FindByUid(OtherUid(data));
  if (!entry) return;
  entry->AddUnreadChat();
  Insert(Take(entry));
  Update();
  if (ConfigManager::Instance()->BoolSetting("misc", "notify_chat")) {
    const bool attention = !window || !window->isVisible() || window->isMinimized();
    QPointer<ContactListWidget> self(this);
    QPointer<ContactChatWidget> chat(window);
    // The title is the name the list knows, not the one the message claims.
    NotificationManager::Instance()->NotifyIfHiddenWithIcon(
        tr("%1:").arg(entry->username), message.QStringOf("message"),
        NotificationManager::AvatarIcon(entry->email, entry->username),
        [self, chat] {
          if (chat) {
            if (chat->isMinimized()) chat->showNormal();
            chat->show();
            chat->raise();
            chat->activateWindow();
          }
          if (self) emit self->OutRefreshNotificationBadgeSignal();
        },
        attention);
  }
  emit OutRefreshNotificationBadgeSignal();
}

void ContactListWidget::OutNotificationBadge(const Json::Value& data) {
  const JsonMembers badge(data);
  if (badge.String("type", "") != "close_notification" ||
      badge.String("notification_type", "") != "chat_contact" ||
      !chatWindows_.count(badge.QStringOf("key"))) {
    return;
  }
  ContactEntry* entry = FindByUid(badge.QStringOf("distant_uid"));
  if (!entry) return;
  entry->ClearUnreadChat();
  Update();
  emit OutRefreshNotificationBadgeSignal();
}

void ContactListWidget::RefreshChatDialog(const QString& uid, const QString& user_status,
                                          const QString& username) {
  Json::Value uids(Json::objectValue);
  uids["uid_1"] = uid.toStdString();
  uids["uid_2"] = OwnUid().toStdString();
  if (ContactChatWidget* window = ChatWindow(ConversationKey(uids))) {
    window->SetUserStatus(user_status);
    window->SetContactName(username);
  }
}

void ContactListWidget::RefreshChatDialogInviteButtonState(const Json::Value& state,
                                                           const QString& uid) {
  Json::Value uids(Json::objectValue);
  uids["uid_1"] = uid.toStdString();
  uids["uid_2"] = OwnUid().toStdString();
  if (ContactChatWidget* window = ChatWindow(ConversationKey(uids))) {
    window->SetActionsVisibility(state);
  }
}
