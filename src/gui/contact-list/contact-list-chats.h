#pragma once

#include <functional>
#include <map>

#include <QObject>
#include <QString>

#include <json/value.h>

class ContactChatWidget;
class ContactListWidget;
class SharedResourceManager;
class ContactEntry;

// The contact list's private chats: one window per conversation, opened by the user or the
// contact, and the routing of the conversation's events to it. A conversation's key is its two
// uids, the smaller first. Main thread only.
class ContactListChats : public QObject {
  Q_OBJECT

 public:
  // `find` names the list's contact of a uid, null when there is none. The windows' own
  // signals reach `list`'s signals of the same name.
  ContactListChats(ContactListWidget* list,
                   std::function<const ContactEntry*(const QString& uid)> find);
  ~ContactListChats() override;

  static QString OwnUid();
  static QString ConversationKey(const Json::Value& uids);
  // The key of the conversation with the contact of `uid`.
  static QString KeyWith(const QString& uid);
  QString OtherUid(const Json::Value& uids) const;

  void SetSharedResourceManager(SharedResourceManager* manager) {
    sharedResourceManager_ = manager;
  }
  ContactChatWidget* Window(const QString& key) const;
  bool Has(const QString& key) const { return windows_.count(key) != 0; }
  void CloseAll();
  void Drop(const QString& key);
  void MinimizeAll();
  // A window for the conversation `data` names ("uid_1", "uid_2", "email", "username",
  // "user_status"), unless it has one.
  void Open(const Json::Value& data);
  // Opens the conversation with a contact who just came online if messages wait for them.
  void OpenIfPending(const QString& uid, const QString& email, const QString& username,
                     const QString& user_status);
  // Brings the conversation's window up, restored and active.
  void Raise(const QString& key);
  // The contact opened the conversation: its window, connected.
  void OnConnection(const Json::Value& data);
  void OnConnectionStatus(const Json::Value& data, const QString& status);
  // The message to its window; true when the window shows it as new.
  bool Deliver(const Json::Value& data);
  // The card of a new message from the contact of `entry`, unless the main window shows;
  // clicking it brings the conversation's window (if any) up.
  void ShowMessageCard(const ContactEntry& entry, const QString& text, ContactChatWidget* window);

 signals:
  void OutInviteContactSignal(const Json::Value& data);
  void OutNotificationBadgeSignal(const Json::Value& data);

 public slots:
  void RefreshContact(const QString& uid, const QString& user_status, const QString& username);
  void RefreshInviteButtons(const Json::Value& invitation_buttons_state, const QString& uid);

 private:
  ContactListWidget* list_;
  std::function<const ContactEntry*(const QString& uid)> find_;
  SharedResourceManager* sharedResourceManager_ = nullptr;
  std::map<QString, ContactChatWidget*> windows_;
};
