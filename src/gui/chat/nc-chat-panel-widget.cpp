/*
 * Joins the message list and the send zone into one chat panel and passes traffic between them and
 * the panel's owner. Text from the send zone is shown in the list and emitted as a message, while
 * chosen files go to the list, whose own signals are forwarded unchanged. Incoming data takes the
 * opposite way, through thin calls into the list, with AddFileMessage choosing the kind of card.
 */
#include "gui/chat/nc-chat-panel-widget.h"

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/nc-global-data.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/chat/nc-chat-scroll-area.h"

NCChatPanelWidget::NCChatPanelWidget(QWidget* parent) : ThemedWidget(parent) {
  LogMessage(kLogVerbose).Stream() << "NCChatPanelWidget: create";
  setContentsMargins(0, 0, 0, 0);
  list_ = new NCChatScrollArea(this);
  connect(list_, &NCChatScrollArea::OutMessageSignal, this, &NCChatPanelWidget::OutMessageSignal);
  connect(list_, &NCChatScrollArea::OutMessageBinarySignal, this,
          &NCChatPanelWidget::OutMessageBinarySignal);
  connect(list_, &NCChatScrollArea::OutForceShowNormalWindowSignal, this,
          &NCChatPanelWidget::OutForceShowNormalWindowSignal);
  sendZone_ = new ChatSendZone(this);
  connect(sendZone_, &ChatSendZone::SendMessageSignal, this, &NCChatPanelWidget::SendChatMessage);
  connect(sendZone_, &ChatSendZone::SendFilesSignal, this, &NCChatPanelWidget::SendChatFile);
  connect(sendZone_, &ChatSendZone::OpenEmojiPickerSignal, this,
          &NCChatPanelWidget::OutOpenEmojiPickerSignal);
  ChatSendZone::LayOutPanel(this, list_, sendZone_);
  // Called from a constructor, this runs this class's own version, even for a derived panel.
  ApplyTheme();
}

NCChatPanelWidget::~NCChatPanelWidget() {
  LogMessage(kLogVerbose).Stream() << "NCChatPanelWidget: destroy";
}

void NCChatPanelWidget::ApplyTheme() {
  SetThemedStyleSheet(QString());
}

void NCChatPanelWidget::SendChatMessage(const QString& message, bool code_block) {
  Json::Value chat = ChatSendZone::MessageRecord(message, code_block);
  // The message is shown at once, without waiting for a reply. The list gets the record before
  // "type" is added, since that member is set only for the outgoing copy.
  list_->AddChatMessage(NCGlobalData::Instance()->LocalUser(), chat);
  chat["type"] = "chat_message";
  emit OutMessageSignal(chat);
}

void NCChatPanelWidget::SendChatFile(const QStringList& files_path) {
  // Each path becomes its own upload, in the order given. Nothing is emitted here; messages about
  // the files come from the list through the forwarded signals.
  for (const QString& path : files_path) list_->AddUploadFile(path);
}

void NCChatPanelWidget::AddChatMessage(const Json::Value& user_description,
                                       const Json::Value& message) {
  list_->AddChatMessage(user_description, message);
}

// Shows a message under the local user like SendChatMessage, but emits nothing, so it is not sent
// again.
void NCChatPanelWidget::AddOwnChatMessage(const Json::Value& message) {
  list_->AddChatMessage(NCGlobalData::Instance()->LocalUser(), message);
}

void NCChatPanelWidget::AddFileMessage(const Json::Value& user_description,
                                       const Json::Value& message) {
  const Json::Value& data = JsonMembers(message).Object("data");
  const QString type = JsonMembers(data).QStringOf("type");
  // The type is read from inside "data", not from the outer message. Any other type, or none, adds
  // no card.
  if (type == QLatin1String("downloadable_file")) {
    list_->AddDownloadableFile(user_description, data);
  } else if (type == QLatin1String("validate_upload")) {
    list_->AddValidateUploadFile(user_description, data);
  }
}

void NCChatPanelWidget::InFileDownloadBegin(const Json::Value& message) {
  list_->InFileDownloadBegin(message);
}

void NCChatPanelWidget::InGetFileBlock(const Json::Value& message) {
  list_->InGetFileBlock(message);
}

void NCChatPanelWidget::InSendFileMessage(const Json::Value& message) {
  list_->InSendFileMessage(message);
}

void NCChatPanelWidget::InBinaryMessage(const QByteArray& frame) {
  list_->InBinaryMessage(frame);
}

// Drops the unsent draft along with the list, so text typed for one conversation does not carry
// over into the next.
void NCChatPanelWidget::Clear() {
  list_->Clear();
  sendZone_->ClearText();
}
