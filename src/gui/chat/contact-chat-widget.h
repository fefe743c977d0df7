#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QRect>
#include <QString>
#include <QTimer>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class AvatarWidget;
class ChatHistoryStore;
class ChatSendZone;
class ContactChatScrollArea;
class ContactStatusWidget;
class ElidedLabel;
class PresenceState;
class PushButton;
class SharedResourceManager;
class SplitShareButton;

// The window of the private chat with one contact. Behind it runs the private chat protocol:
// it asks for a chat connection, sends one queued record at a time until the contact
// acknowledges it (retried every 5 s), acknowledges, shows and stores every received message
// once, and keeps the conversation sealed on disk (ChatHistoryStore), older days loaded as the
// user scrolls up. UI thread only.
class ContactChatWidget : public ThemedDialog {
  Q_OBJECT

 public:
  // `presence` (not owned, outlives the window) gives the local user's identity and share.
  explicit ContactChatWidget(const PresenceState* presence, QWidget* parent = nullptr);
  ~ContactChatWidget() override;

  void SetSharedResourceManager(SharedResourceManager* share_model) { shareModel_ = share_model; }
  void SetContactUid(const QString& uid) { contactUid_ = uid; }
  void SetOwnUid(const QString& uid) { ownUid_ = uid; }
  void SetConversationKey(const QString& key) { conversationKey_ = key; }

  void SetConnectionStatus(const QString& status);
  void SetContactEmail(const QString& email);
  void SetContactName(const QString& name);
  void SetUserStatus(const QString& status);
  void SetActionsVisibility(const Json::Value& actions);
  void LoadLocalHistory();
  // Incoming chat data; true only for a chat message not received before.
  bool InMessage(const Json::Value& data);

  // The histories of the local user of e-mail `own_email`.
  static QString HistoryDirectory(const QString& own_email, bool create);
  static bool HasLocalHistory(const QString& own_email, const QString& contact_id);
  static bool HasPendingMessages(const QString& own_email, const QString& contact_id);

  // The retry timer's and the connection check's interval, 5,000 ms unless a test shortens it.
  static void SetRetryIntervalMs(int milliseconds);
  static int RetryIntervalMs();

  // What the window holds, for the contact list and the tests.
  QString ConnectionStatus() const { return connectionStatus_; }
  bool ContactOnline() const { return contactOnline_; }
  const std::deque<Json::Value>& OutgoingQueue() const { return queue_; }
  bool RetryTimerActive() const { return retryTimer_.isActive(); }
  ContactChatScrollArea* MessageList() const { return messageList_; }
  ChatSendZone* Editor() const { return editor_; }
  ContactStatusWidget* RelationBadge() const { return relationBadge_; }
  AvatarWidget* Avatar() const { return avatar_; }
  SplitShareButton* ShareButton() const { return shareButton_; }

 signals:
  void OutContactMessageSignal(const Json::Value& data);
  void OutInviteContactSignal(const Json::Value& data);
  void OutNotificationBadgeSignal(const Json::Value& data);
  void OutActiveMicroOfLocalUserSignal();
  void OutGetAllSharingInformationSignal();
  void OutSaveScreenAreaRectsSignal(const Json::Value&);
  void InAllSharingInformationSignal(const Json::Value&);
  void SelectorWidgetVisibilityChangedSignal(bool visible);
  void OutOpenEmojiPickerSignal();

 public slots:
  void accept() override;
  void reject() override;

 protected slots:
  void ApplyTheme() override;

 public slots:
  void SendMessageChatContact(QString message, bool code_block);
  void SendFirstMessageChatContactInVector();
  void StartAudioShareWithContact();
  void StartScreenShareWithContact(int screen_index);
  void StartScreenAreaShareWithContact(int screen_index, const QRect& area);
  void StartWindowShareWithContact(long long window_index);
  void JoinSessionRequestWithContact();
  void AddToSession();
  void InviteContact();
  void OnContactScrollNearTop();
  // Closes the conversation towards the contact (the contact list calls it on removal).
  void DisconnectChat();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildHeader();
  void ConnectParts();
  // A chat message record, or a window-close notice, with a fresh id.
  Json::Value NewRecord(const char* type, const QString& message) const;
  QString NewId() const;
  void QueueOutgoingMessage(const QString& message, bool code_block);
  void ConnectChat();
  void SendChatData(const Json::Value& data);
  void SavePending();
  bool TakePendingById(const std::string& id, Json::Value* record);
  void AppendToHistory(const Json::Value& record, bool sent);
  void LoadOlderDay();
  void ShowHistoryRecords(std::vector<Json::Value> records);
  void DropWindowCloseNotices();
  void EmitCloseNotification();
  // A request about the contact in `action`, with both sides' uid, address and name.
  Json::Value ContactRequest(const char* action) const;
  void FocusEditor();
  static bool UsableAsFolderName(const QString& name);

  SharedResourceManager* shareModel_ = nullptr;
  QString contactEmail_;
  QString contactName_;
  QString connectionStatus_ = QStringLiteral("disconnected");
  QString contactUid_;
  QString ownUid_;
  const PresenceState* presence_;
  QString conversationKey_;
  std::unique_ptr<ChatHistoryStore> store_;
  std::vector<std::string> remainingDays_;
  bool contactOnline_ = false;
  std::deque<Json::Value> queue_;
  QTimer retryTimer_;
  bool closing_ = false;  // between a close and the next show

  QWidget* header_ = nullptr;
  AvatarWidget* avatar_ = nullptr;
  ElidedLabel* nameLabel_ = nullptr;
  ContactStatusWidget* relationBadge_ = nullptr;
  SplitShareButton* shareButton_ = nullptr;
  PushButton* joinButton_ = nullptr;
  PushButton* inviteButton_ = nullptr;
  ContactChatScrollArea* messageList_ = nullptr;
  ChatSendZone* editor_ = nullptr;
};
