// The contact list's private chats: one window per conversation, opened by the user or the
// contact, and the routing of the conversation's events to it.

#include "gui/contact-list/contact-list-chats.h"

#include <QPointer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/contact-list/contact-list-item-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/toolkit/notification-manager.h"

ContactListChats::ContactListChats(ContactListWidget* list,
                                   std::function<const ContactEntry*(const QString& uid)> find)
    : QObject(list), list_(list), find_(std::move(find)) {}

ContactListChats::~ContactListChats() { CloseAll(); }

QString ContactListChats::OwnUid() { return PresenceState::Instance()->Uid(); }

QString ContactListChats::ConversationKey(const Json::Value& uids) {
  const JsonMembers members(uids);
  const QString first = members.QStringOf("uid_1");
  const QString second = members.QStringOf("uid_2");
  return first < second ? first + second : second + first;
}

QString ContactListChats::KeyWith(const QString& uid) {
  Json::Value uids(Json::objectValue);
  uids["uid_1"] = uid.toStdString();
  uids["uid_2"] = OwnUid().toStdString();
  return ConversationKey(uids);
}

QString ContactListChats::OtherUid(const Json::Value& uids) const {
  const JsonMembers members(uids);
  const QString first = members.QStringOf("uid_1");
  return first != OwnUid() ? first : members.QStringOf("uid_2");
}

ContactChatWidget* ContactListChats::Window(const QString& key) const {
  const auto found = windows_.find(key);
  return found == windows_.end() ? nullptr : found->second;
}

void ContactListChats::CloseAll() {
  for (auto& [key, window] : windows_) {
    window->hide();
    delete window;
  }
  windows_.clear();
}

void ContactListChats::Drop(const QString& key) {
  const auto found = windows_.find(key);
  if (found == windows_.end()) return;
  ContactChatWidget* window = found->second;
  windows_.erase(found);
  window->DisconnectChat();
  window->disconnect();
  list_->disconnect(window);
  window->close();
  delete window;
}

void ContactListChats::MinimizeAll() {
  for (auto& [key, window] : windows_) window->showMinimized();
}

void ContactListChats::Open(const Json::Value& data) {
  const QString key = ConversationKey(data);
  if (windows_.count(key)) return;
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
  connect(window, &ContactChatWidget::OutContactMessageSignal, list_,
          &ContactListWidget::OutContactMessageSignal);
  connect(window, &ContactChatWidget::OutActiveMicroOfLocalUserSignal, list_,
          &ContactListWidget::OutActiveMicroOfLocalUserSignal);
  connect(window, &ContactChatWidget::OutGetAllSharingInformationSignal, list_,
          &ContactListWidget::OutGetAllSharingInformationSignal);
  connect(window, &ContactChatWidget::SelectorWidgetVisibilityChangedSignal, list_,
          &ContactListWidget::SelectorWidgetVisibilityChangedSignal);
  connect(window, &ContactChatWidget::OutSaveScreenAreaRectsSignal, list_,
          &ContactListWidget::OutSaveScreenAreaRectsSignal);
  connect(window, &ContactChatWidget::OutOpenEmojiPickerSignal, list_,
          &ContactListWidget::OutOpenEmojiPickerSignal);
  connect(window, &ContactChatWidget::OutInviteContactSignal, this,
          &ContactListChats::OutInviteContactSignal);
  connect(window, &ContactChatWidget::OutNotificationBadgeSignal, this,
          &ContactListChats::OutNotificationBadgeSignal);
  connect(list_, &ContactListWidget::InAllSharingInformationSignal, window,
          &ContactChatWidget::InAllSharingInformationSignal);
  windows_[key] = window;
}

void ContactListChats::OpenIfPending(const QString& uid, const QString& email,
                                     const QString& username, const QString& user_status) {
  Json::Value data(Json::objectValue);
  data["uid_1"] = uid.toStdString();
  data["uid_2"] = OwnUid().toStdString();
  if (windows_.count(ConversationKey(data))) return;
  if (!ContactChatWidget::HasPendingMessages(PresenceState::Instance()->Email(), email)) {
    return;
  }
  data["email"] = email.toStdString();
  data["username"] = username.toStdString();
  data["user_status"] = user_status.toStdString();
  Open(data);
}

void ContactListChats::Raise(const QString& key) {
  ContactChatWidget* window = Window(key);
  if (!window) return;
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

void ContactListChats::OnConnection(const Json::Value& data) {
  const QString other = OtherUid(data);
  if (other.isEmpty()) return;
  const ContactEntry* entry = find_(other);
  if (!entry) return;
  Json::Value copy = data;
  copy["email"] = entry->email.toStdString();
  copy["username"] = entry->username.toStdString();
  copy["user_status"] = entry->PresenceName().toStdString();
  Open(copy);
  if (ContactChatWidget* window = Window(ConversationKey(data))) {
    window->SetConnectionStatus("connected");
  }
}

void ContactListChats::OnConnectionStatus(const Json::Value& data, const QString& status) {
  if (ContactChatWidget* window = Window(ConversationKey(data))) {
    window->SetConnectionStatus(status);
  }
}

bool ContactListChats::Deliver(const Json::Value& data) {
  ContactChatWidget* window = Window(ConversationKey(data));
  return window && window->InMessage(JsonMembers(data).Object("message"));
}

void ContactListChats::RefreshContact(const QString& uid, const QString& user_status,
                                      const QString& username) {
  if (ContactChatWidget* window = Window(KeyWith(uid))) {
    window->SetUserStatus(user_status);
    window->SetContactName(username);
  }
}

void ContactListChats::RefreshInviteButtons(const Json::Value& state, const QString& uid) {
  if (ContactChatWidget* window = Window(KeyWith(uid))) {
    window->SetActionsVisibility(state);
  }
}

void ContactListChats::ShowMessageCard(const ContactEntry& entry, const QString& text,
                                       ContactChatWidget* window) {
  const bool attention = !window || !window->isVisible() || window->isMinimized();
  QPointer<ContactListWidget> list(list_);
  QPointer<ContactChatWidget> chat(window);
  // The title is the name the list knows, not the one the message claims.
  NotificationManager::Instance()->NotifyIfHiddenWithIcon(
      ContactListWidget::tr("%1:").arg(entry.username), text,
      NotificationManager::AvatarIcon(entry.email, entry.username),
      [list, chat] {
        if (chat) {
          if (chat->isMinimized()) chat->showNormal();
          chat->show();
          chat->raise();
          chat->activateWindow();
        }
        if (list) emit list->OutRefreshNotificationBadgeSignal();
      },
      attention);
}

// ---- the list's side of its chats ----

ContactChatWidget* ContactListWidget::ChatWindow(const QString& key) const {
  return chats_->Window(key);
}

void ContactListWidget::MinimizeChatWindows() { chats_->MinimizeAll(); }

void ContactListWidget::OutChatContact(const Json::Value& data_chat_contact) {
  Json::Value data = data_chat_contact;
  if (!data.isObject()) return;
  data["uid_2"] = ContactListChats::OwnUid().toStdString();
  chats_->Open(data);
  if (auto* row = qobject_cast<ContactListItemWidget*>(sender())) row->UpdateSessionButtons();
  chats_->Raise(ContactListChats::ConversationKey(data));
}

void ContactListWidget::InMessageContactFromConductor(const Json::Value& data_chat_contact) {
  const std::string type = JsonMembers(data_chat_contact).String("type", "");
  if (type == "connection_chat_contact") {
    chats_->OnConnection(data_chat_contact);
  } else if (type == "connection_chat_contact_client") {
    chats_->OnConnectionStatus(data_chat_contact, "connected");
  } else if (type == "disconnection_chat_contact") {
    chats_->OnConnectionStatus(data_chat_contact, "disconnected");
  } else if (type == "receive_message_chat_contact") {
    if (chats_->Deliver(data_chat_contact)) NotifyChatMessage(data_chat_contact);
  } else if (type == "close_session") {
    emit OutEndSessionSignal();
  }
}

void ContactListWidget::NotifyChatMessage(const Json::Value& data) {
  const JsonMembers message(JsonMembers(data).Object("message"));
  if (message.String("type", "") != "chat_contact_message") return;
  const QString key = ContactListChats::ConversationKey(data);
  ContactChatWidget* window = chats_->Window(key);
  if (window && window->isActiveWindow() && window->isVisible()) return;
  ContactEntry* entry = FindByUid(chats_->OtherUid(data));
  if (!entry) return;
  entry->AddUnreadChat();
  Insert(Take(entry));
  Update();
  if (ConfigManager::Instance()->BoolSetting("misc", "notify_chat")) {
    chats_->ShowMessageCard(*entry, message.QStringOf("message"), window);
  }
  emit OutRefreshNotificationBadgeSignal();
}

void ContactListWidget::OutNotificationBadge(const Json::Value& data) {
  const JsonMembers badge(data);
  if (badge.String("type", "") != "close_notification" ||
      badge.String("notification_type", "") != "chat_contact" ||
      !chats_->Has(badge.QStringOf("key"))) {
    return;
  }
  ContactEntry* entry = FindByUid(badge.QStringOf("distant_uid"));
  if (!entry) return;
  entry->ClearUnreadChat();
  Update();
  emit OutRefreshNotificationBadgeSignal();
}
