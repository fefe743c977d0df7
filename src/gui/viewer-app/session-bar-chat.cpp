// The viewer session's chat panel and its unread count on the bars.

#include "gui/viewer-app/session-bar-chat.h"

#include <QAction>
#include <QCoreApplication>

#include "common/foundation/json-read.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/toolkit/indicators.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/users-list-widget.h"

namespace {

QString ChatText(int unread) {
  const QString chat = QCoreApplication::translate("NCSessionBarWidget", "Chat");
  return unread > 0 ? chat + QString(" (%1)").arg(unread) : chat;
}

}  // namespace

SessionBarChat::~SessionBarChat() {
  delete chat_panel;
}

void SessionBarChat::CreatePanel() {
  NCSessionBarWidget* owner = owner_;
  chat_open = false;
  chat_panel = new NCChatPanelWidget();
  QObject::connect(chat_panel, &NCChatPanelWidget::OutMessageSignal, owner,
                   &NCSessionBarWidget::OutMessageSignal);
  QObject::connect(chat_panel, &NCChatPanelWidget::OutMessageBinarySignal, owner,
                   &NCSessionBarWidget::OutMessageBinarySignal);
  QObject::connect(chat_panel, &NCChatPanelWidget::OutForceShowNormalWindowSignal, owner,
                   &NCSessionBarWidget::OutForceShowNormalWindowSignal);
  QObject::connect(chat_panel, &NCChatPanelWidget::OutOpenEmojiPickerSignal, owner,
                   &NCSessionBarWidget::OutOpenEmojiPickerSignal);
}

void SessionBarChat::OnChatMessage(const Json::Value& message) {
  const Json::Value participant =
      owner_->UsersList()->GetUserDescription(JsonMembers(message).QStringOf("session_token"));
  if (participant.isNull()) return;
  chat_panel->AddChatMessage(participant, message);
  if (!chat_open) CountUnread();
}

void SessionBarChat::OnChatFile(const Json::Value& message) {
  const Json::Value participant =
      owner_->UsersList()->GetUserDescription(JsonMembers(message).QStringOf("session_token"));
  if (!participant.isNull()) chat_panel->AddFileMessage(participant, message);
  if (!chat_open) CountUnread();
}

void SessionBarChat::CountUnread() {
  for (NativeSessionControlBar* bar : bars_) bar->HubBadge()->StartBlinking();
  ++unread_chat_count;
  const QString text = ChatText(unread_chat_count);
  for (NativeSessionControlBar* bar : bars_) bar->ChatEntryAction()->setText(text);
}

void SessionBarChat::SetOpen(bool open) {
  chat_open = open;
  for (NativeSessionControlBar* bar : bars_) bar->SetChatOpen(open);
}

void SessionBarChat::ClearUnread() {
  for (NativeSessionControlBar* bar : bars_) bar->HubBadge()->StopBlinking();
  unread_chat_count = 0;
  for (NativeSessionControlBar* bar : bars_) bar->ChatEntryAction()->setText(ChatText(0));
}

void SessionBarChat::SyncBar(NativeSessionControlBar* bar) const {
  if (unread_chat_count <= 0) return;
  bar->HubBadge()->StartBlinking();
  bar->ChatEntryAction()->setText(ChatText(unread_chat_count));
}
