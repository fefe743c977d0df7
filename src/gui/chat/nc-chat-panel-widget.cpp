#include "gui/chat/nc-chat-panel-widget.h"

#include <QVBoxLayout>

#include "gui/chat/chat-send-zone.h"

NCChatPanelWidget::NCChatPanelWidget(QWidget* parent)
    : ThemedWidget(parent), sendZone_(new ChatSendZone(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(sendZone_);
  connect(sendZone_, &ChatSendZone::SendMessageSignal, this, &NCChatPanelWidget::SendChatMessage);
  connect(sendZone_, &ChatSendZone::SendFilesSignal, this, &NCChatPanelWidget::SendChatFile);
  connect(sendZone_, &ChatSendZone::OpenEmojiPickerSignal, this,
          &NCChatPanelWidget::OutOpenEmojiPickerSignal);
  ApplyTheme();
}

NCChatPanelWidget::~NCChatPanelWidget() = default;

void NCChatPanelWidget::AddChatMessage(const Json::Value&, const Json::Value&) {}
void NCChatPanelWidget::AddOwnChatMessage(const Json::Value&) {}
void NCChatPanelWidget::AddFileMessage(const Json::Value&, const Json::Value&) {}
void NCChatPanelWidget::InFileDownloadBegin(const Json::Value&) {}
void NCChatPanelWidget::InGetFileBlock(const Json::Value&) {}
void NCChatPanelWidget::InSendFileMessage(const Json::Value&) {}
void NCChatPanelWidget::InBinaryMessage(const QByteArray&) {}
void NCChatPanelWidget::Clear() { sendZone_->ClearText(); }
void NCChatPanelWidget::ApplyTheme() { SetThemedStyleSheet(QString()); }
void NCChatPanelWidget::SendChatMessage(const QString&, bool) {}
void NCChatPanelWidget::SendChatFile(const QStringList&) {}
