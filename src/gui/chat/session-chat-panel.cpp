/*
 * Shows the chat of a running session as rows of messages and file cards over an editor. While
 * enabled, the panel passes what comes in to the list. The list builds the rows and keeps its
 * cards in two maps, uploads and downloads, so that later errors, cancels and progress find their
 * card by key and change its state. The user's decisions go the other way, from card to list to
 * panel, as signals carrying the key. Consecutive rows of one sender share a header, and this
 * rests on the sender remembered from the row before.
 */
#include "gui/chat/session-chat-panel.h"

#include <QLabel>
#include <QLocale>
#include <QTime>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/chat/chat-message-bubble.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/chat/session-chat-file-message.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

// Names and texts come from peers: always plain text.
QLabel* PlainLabel(int pixels, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  // QLabel's default format guesses: a name like "<b>Ann</b>" would be drawn as markup rather than
  // as typed.
  label->setTextFormat(Qt::PlainText);
  label->setFont(FontManager::RegularFont(pixels));
  return label;
}

void FollowScheme(QLabel* label, const char* token) {
  // The sheet keeps the colour as a token, "@textPrimary" for instance, and the callback resolves
  // it anew on each run. Resolved here once, the label would stay in the colours of the moment it
  // was made.
  const QString sheet = QStringLiteral(".QLabel { color:@%1; background-color:transparent; }")
                            .arg(QLatin1String(token));
  ColorManager::Subscribe(
      label,
      [label, sheet] { label->setStyleSheet(ColorManager::Instance()->ResolveTokens(sheet)); },
      true);
}

}  // namespace

// ---- Message list -----------------------------------------------------------------------------

template class SessionChatList<SessionChatFileMessage>;

SessionChatWidget::SessionChatWidget(QWidget* parent) : SessionChatList(parent) {}

SessionChatWidget::~SessionChatWidget() = default;

int SessionChatWidget::RowCount() const {
  // The privacy notice is one item of the column: with three rows below it the count is 4 and the
  // result 3.
  return MessageColumn()->count() - 1;
}

// Call it once per row, in the order the rows are added, because it also records the sender.
// Tokens A, A, B, A give a full header, an empty one, then two full ones. The widget has no parent
// yet; the layout it is put into takes it over.
QWidget* SessionChatWidget::MessageHeader(const Json::Value& user_description) {
  const JsonMembers user(user_description);
  const QString token = user.QStringOf("session_token");
  auto* header = new QWidget;
  header->setContentsMargins(0, 0, 0, 0);
  // An empty token matches nothing, so rows without one do not merge under a single header.
  if (!lastSender.isEmpty() && lastSender == token) return header;
  lastSender = token;
  const QString username = user.QStringOf("username");
  auto* avatar = new AvatarWidget(QSize(32, 32), false, header);
  avatar->SetUser(user.QStringOf("email"), username, Qt::transparent, false);
  QLabel* name = PlainLabel(15, header);
  name->setText(username);
  FollowScheme(name, "textPrimary");
  QLabel* time = PlainLabel(13, header);
  // The local clock at the moment the row is built; no time is read from the message.
  time->setText(QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat));
  FollowScheme(time, "textSecondary");
  LayOutSenderHeader(header, avatar, name, time, QMargins(2, 5, 0, 10));
  return header;
}

void SessionChatWidget::AppendRow(QWidget* header, QWidget* body) {
  AppendEntry(header, body, 8);
}

void SessionChatWidget::AddChatMessage(const Json::Value& user_description,
                                       const Json::Value& message) {
  // Comes before the row is added, as a new row makes the column taller and moves its bottom.
  RememberScrolledToBottom();
  const JsonMembers fields(message);
  QWidget* header = MessageHeader(user_description);
  auto* bubble = new ChatMessageBubble(fields.QStringOf("data"), fields.Bool("code_block", false));
  bubble->setContentsMargins(7, 0, 0, 0);
  connect(bubble, &ChatMessageBubble::OnMessageEnterEventSignal, this,
          &SessionChatWidget::OnMessageEnterEvent);
  if (fields.QStringOf("source") != QLatin1String("cli")) {
    AppendRow(header, bubble);
    return;
  }
  // Bubble and note are wrapped in one widget, since a row takes a single body.
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bubble);
  layout->addWidget(CreateCliNote(7));
  AppendRow(header, body);
}

// Adds the row of a new card and enters the card in the given map. Returns null when the key
// already has a live card there; the callers then stop. The caller applies the first state, once
// the record is filled in here.
SessionChatFileMessage* SessionChatWidget::AddFile(
    QHash<QString, QPointer<SessionChatFileMessage>>* files, const Json::Value& user_description,
    const QString& key, const QString& file_path, const QString& file_name,
    const QString& file_extension, const QString& file_type_mime, qulonglong file_size) {
  RememberScrolledToBottom();
  // The map holds QPointers, so a key whose card has been destroyed reads as null and may be used
  // again; the insert below replaces the stale entry. The test precedes MessageHeader, which would
  // otherwise change the remembered sender without a row to show for it.
  if (files->value(key)) return nullptr;  // a repeated offer
  QWidget* header = MessageHeader(user_description);
  auto* card = new SessionChatFileMessage;
  files->insert(key, card);
  // The path given here lands in the card's folder field; name and extension are passed
  // separately.
  card->SetRecord(key, file_path, file_name, file_extension, file_type_mime, file_size);
  connect(card, &FileMessageBase::DeleteSignal, this, &SessionChatWidget::DeleteMapFile);
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(header, 0, Qt::AlignLeft);
  layout->addWidget(card);
  MessageColumn()->addWidget(row);
  row->show();
  return card;
}

void SessionChatWidget::AddValidateUploadFile(const Json::Value& user_description,
                                              const QString& key, const QString& file_path,
                                              const QString& file_name,
                                              const QString& file_extension,
                                              const QString& file_type_mime, qulonglong file_size) {
  SessionChatFileMessage* card = AddFile(&uploads_, user_description, key, file_path, file_name,
                                         file_extension, file_type_mime, file_size);
  // The key has its card already: no state is reset and no signal connected.
  if (!card) return;
  card->ApplyFileMessage(QStringLiteral("validate_upload"));
  // Both decisions are relayed signal to signal, with the key unchanged.
  connect(card, &SessionChatFileMessage::RequestUploadValidateFileSignal, this,
          &SessionChatWidget::RequestUploadValidateFileSignal);
  connect(card, &SessionChatFileMessage::CancelUploadFileSignal, this,
          &SessionChatWidget::CancelUploadFileSignal);
  TrimMessages();
}

void SessionChatWidget::AddDownloadableFile(const Json::Value& user_description, const QString& key,
                                            const QString& file_path, const QString& file_name,
                                            const QString& file_extension,
                                            const QString& file_type_mime, qulonglong file_size) {
  // Downloads have a map of their own, so an upload under the same key does not block this one. No
  // approval or cancel signal is connected for these cards.
  SessionChatFileMessage* card = AddFile(&downloads_, user_description, key, file_path, file_name,
                                         file_extension, file_type_mime, file_size);
  if (!card) return;
  card->ApplyFileMessage(QStringLiteral("downloadable_file"));
  TrimMessages();
}

void SessionChatWidget::AddWriteFileError(const QString& key, const QString& status) {
  // The "write" messages concern uploads and the "read" messages downloads, so each looks in one
  // map only. An unknown key, or one whose card is gone, gives null and the call does nothing.
  if (SessionChatFileMessage* card = uploads_.value(key)) {
    // Set before the message is applied, so that the state it brings up finds the new status.
    card->SetStatus(status);
    card->ApplyFileMessage(QStringLiteral("write_file_error"));
  }
}

void SessionChatWidget::AddReadFileError(const QString& key, const QString& status) {
  if (SessionChatFileMessage* card = downloads_.value(key)) {
    card->SetStatus(status);
    card->ApplyFileMessage(QStringLiteral("read_file_error"));
  }
}

void SessionChatWidget::AddWriteFileCancel(const QString& key) {
  if (SessionChatFileMessage* card = uploads_.value(key)) {
    card->ApplyFileMessage(QStringLiteral("write_file_cancel"));
  }
}

void SessionChatWidget::AddReadFileCancel(const QString& key) {
  if (SessionChatFileMessage* card = downloads_.value(key)) {
    card->ApplyFileMessage(QStringLiteral("read_file_cancel"));
  }
}

void SessionChatWidget::AddWriteProcessValidate(const QString& key, qulonglong position) {
  if (SessionChatFileMessage* card = uploads_.value(key)) {
    // As with a status, the position has to be in the card before the message is applied.
    card->SetPosition(position);
    card->ApplyFileMessage(QStringLiteral("write_process_validate"));
  }
}

// The signal names the key but not the map, so both are tried; removing an absent key has no
// effect. Only the entries go here, not the widget.
void SessionChatWidget::DeleteMapFile(const QString& key) {
  uploads_.remove(key);
  downloads_.remove(key);
}

void SessionChatWidget::Clear() {
  ChatScrollAreaBase::Clear();
  // With the maps empty, a late error or cancel for an old key finds no card, and the key can be
  // offered again.
  uploads_.clear();
  downloads_.clear();
}

// ---- Panel -----------------------------------------------------------------------------------

SessionChatPanel::SessionChatPanel(QWidget* parent)
    : ThemedWidget(parent), list_(new SessionChatWidget), sendZone_(new ChatSendZone) {
  VLOG(kLogVerbose) << "SessionChatPanel: create";
  setContentsMargins(0, 0, 0, 0);
  ChatSendZone::LayOutPanel(this, list_, sendZone_);
  // Text passes through a slot of the panel to become a record; files, the emoji request and the
  // card decisions are relayed as they are.
  connect(sendZone_, &ChatSendZone::SendMessageSignal, this, &SessionChatPanel::OnSendMessage);
  connect(sendZone_, &ChatSendZone::SendFilesSignal, this,
          &SessionChatPanel::LocalUserChatFilesSignal);
  connect(sendZone_, &ChatSendZone::OpenEmojiPickerSignal, this,
          &SessionChatPanel::OutOpenEmojiPickerSignal);
  connect(list_, &SessionChatWidget::RequestUploadValidateFileSignal, this,
          &SessionChatPanel::RequestUploadValidateFileSignal);
  connect(list_, &SessionChatWidget::CancelUploadFileSignal, this,
          &SessionChatPanel::CancelUploadFileSignal);
  // Inside a constructor a virtual call stops at this class, so this is the ApplyTheme below, even
  // for a derived panel.
  ApplyTheme();
}

SessionChatPanel::~SessionChatPanel() {
  VLOG(kLogVerbose) << "SessionChatPanel: destroy";
}

QString SessionChatPanel::FileDisplayName(const QString& file_name, const QString& file_extension) {
  // Without an extension no dot is added: "README" stays "README".
  if (file_extension.isEmpty()) return file_name;
  if (file_extension.startsWith(QLatin1Char('.'))) return file_name + file_extension;
  return file_name + QLatin1Char('.') + file_extension;
}

void SessionChatPanel::ApplyTheme() {
  SetThemedStyleSheet(QString());
}

void SessionChatPanel::OnSendMessage(const QString& message, bool code_block) {
  Json::Value chat = ChatSendZone::MessageRecord(message, code_block);
  emit LocalUserChatMessageSignal(chat);
}

void SessionChatPanel::ReceivedFilesPath(const QString&) {}

void SessionChatPanel::AddChatMessage(const Json::Value& user_description,
                                      const Json::Value& message) {
  // The list is held by a QPointer and reads as null once destroyed. A disabled panel drops the
  // message; nothing is queued for when it is enabled again. The other Add methods keep the same
  // rule.
  if (list_ && isEnabled()) list_->AddChatMessage(user_description, message);
}

void SessionChatPanel::AddValidateUploadFile(const Json::Value& user_description,
                                             const QString& key, const QString& file_path,
                                             const QString& file_name,
                                             const QString& file_extension,
                                             const QString& file_type_mime, qulonglong file_size) {
  if (list_ && isEnabled()) {
    list_->AddValidateUploadFile(user_description, key, file_path, file_name, file_extension,
                                 file_type_mime, file_size);
  }
}

void SessionChatPanel::AddDownloadableFile(const Json::Value& user_description, const QString& key,
                                           const QString& file_path, const QString& file_name,
                                           const QString& file_extension,
                                           const QString& file_type_mime, qulonglong file_size) {
  if (list_ && isEnabled()) {
    list_->AddDownloadableFile(user_description, key, file_path, file_name, file_extension,
                               file_type_mime, file_size);
  }
}

void SessionChatPanel::AddReadFileError(const QString& key, const QString& status) {
  // Dropped while the panel is disabled, in which case the card keeps the state it had.
  if (list_ && isEnabled()) list_->AddReadFileError(key, status);
}

void SessionChatPanel::AddWriteFileError(const QString& key, const QString& status) {
  if (list_ && isEnabled()) list_->AddWriteFileError(key, status);
}

void SessionChatPanel::AddWriteProcessValidate(const QString& key, qulonglong position) {
  if (list_ && isEnabled()) list_->AddWriteProcessValidate(key, position);
}

void SessionChatPanel::AddReadFileCancel(const QString& key) {
  if (list_ && isEnabled()) list_->AddReadFileCancel(key);
}

void SessionChatPanel::AddWriteFileCancel(const QString& key) {
  if (list_ && isEnabled()) list_->AddWriteFileCancel(key);
}

void SessionChatPanel::Clear() {
  // No test for the enabled state here, unlike the Add methods: a disabled panel can still be
  // emptied.
  if (list_) list_->Clear();
  sendZone_->ClearText();
}
