/*
 * Arranges a private chat bubble as a column of text over a status line, and keeps the status both
 * as a value and as the label's text. The status methods set the two together, so CurrentStatus
 * can be read back and handed to SetStatus on a new bubble for the same message.
 */
#include "gui/chat/contact-chat-message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"

ContactChatMessage::ContactChatMessage(bool sent, const QString& text, bool codeBlock,
                                       QWidget* parent)
    : ChatMessageBubble(text, codeBlock, parent, DeferredLayout{}) {
  setProperty("type", sent ? "message_sent" : "message_received");
  auto* inner = new QWidget(this);
  inner->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  statusLine_ = new QLabel(inner);
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  TextArea()->setParent(inner);
  column->addWidget(TextArea());
  column->addWidget(statusLine_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // The stretches 3 and 1 leave a quarter of the row free on the right: 400 pixels split into 300
  // and 100 where the size hints allow it.
  row->addWidget(inner, 3);
  row->addStretch(1);
  // Comes last, when the text area and the status line are in place; ApplyTheme dereferences
  // statusLine_.
  FinishSetup();
}

void ContactChatMessage::ShowNotSent() {
  status_ = Status::kNotSent;
  statusLine_->setContentsMargins(0, 0, 0, 6);
  statusLine_->setText(tr("Message not sent."));
}

void ContactChatMessage::ShowWaitingForContact() {
  status_ = Status::kWaitingForContact;
  statusLine_->setContentsMargins(0, 0, 0, 6);
  statusLine_->setText(tr("Will be sent once your contact is online."));
}

void ContactChatMessage::ClearStatus() {
  status_ = Status::kNone;
  // Takes back the gap of 6 pixels that a shown status adds.
  statusLine_->setContentsMargins(0, 0, 0, 0);
  statusLine_->setText(QString());
}

void ContactChatMessage::SetStatus(Status status) {
  switch (status) {
    case Status::kNone: ClearStatus(); break;
    case Status::kNotSent: ShowNotSent(); break;
    case Status::kWaitingForContact: ShowWaitingForContact(); break;
  }
}

QString ContactChatMessage::StatusText() const { return statusLine_->text(); }

void ContactChatMessage::ApplyTheme() {
  ChatMessageBubble::ApplyTheme();
  statusLine_->setStyleSheet(
      ColorManager::Instance()->ResolveTokens(".QLabel { color:@error; font-size: 10px; }"));
}
