#pragma once

#include "gui/chat/chat-message-bubble.h"

class QLabel;

// One message of the private chat: the bubble with a status line under its text that tells
// whether an own message waits for the contact or was not sent.
class ContactChatMessage : public ChatMessageBubble {
  Q_OBJECT

 public:
  enum class Status { kNone, kNotSent, kWaitingForContact };

  ContactChatMessage(bool sent, const QString& text, bool codeBlock, QWidget* parent = nullptr);

  void ShowNotSent();
  void ShowWaitingForContact();
  void ClearStatus();
  QString StatusText() const;
  Status CurrentStatus() const { return status_; }
  void SetStatus(Status status);
  void ApplyTheme() override;

 private:
  QLabel* statusLine_ = nullptr;
  Status status_ = Status::kNone;
};
