#pragma once

#include <cstdint>
#include <vector>

#include <QHash>
#include <QPointer>
#include <QString>

#include <json/value.h>

#include "gui/chat/chat-scroll-area-base.h"

#include "gui/chat/contact-chat-message.h"


// The message list of the private chat: received and own messages, own ones pending until the
// contact acknowledges them, sender headers shared within the hour, pages of history put above
// without moving the view, the privacy notice and the end-of-history line.
class ContactChatScrollArea : public ChatScrollAreaBase {
  Q_OBJECT

 public:
  explicit ContactChatScrollArea(QWidget* parent = nullptr);
  ~ContactChatScrollArea() override;

  // False when a message with the same "id" has been shown before. index -1 appends.
  bool AddMessage(const Json::Value& record, bool sent, int index);
  void AddPendingMessage(const Json::Value& record);
  // One page of history, oldest first, above everything shown.
  void AddHistoryMessages(const std::vector<Json::Value>& records);
  void MarkDelivered(const QString& id);
  void MarkPendingNotSent();
  void MarkPendingWaitingOnline();
  void ShowPrivacyNotice();
  void ShowNoMoreHistory();
  int ContentHeight() const;
  void ScrollToBottom();

  // For the window's tests and screenshots.
  ContactChatMessage* Message(const QString& id) const { return shown_.value(id); }
  bool IsPending(const QString& id) const { return pending_.contains(id); }
  int RowCount() const;

 signals:
  void ScrollNearTop();

 private slots:
  void OnScrollValueChanged(int value);
  void OnScrollRangeChanged();

 private:
  // The sender header of a record, or null when it joins the group above.
  QWidget* MakeSenderHeader(const Json::Value& record);

  QHash<QString, QPointer<ContactChatMessage>> shown_;
  QHash<QString, QPointer<ContactChatMessage>> pending_;
  int64_t lastHeaderTime_ = 0;
  int lastMaximum_ = 0;
  QMetaObject::Connection topReport_;
};
