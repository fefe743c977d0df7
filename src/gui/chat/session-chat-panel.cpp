#include "gui/chat/session-chat-panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTime>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/chat/chat-message-bubble.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/push-button.h"

namespace {

// Names and texts come from peers: always plain text.
QLabel* PlainLabel(int pixels, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(FontManager::RegularFont(pixels));
  return label;
}

void FollowScheme(QLabel* label, const char* token) {
  const QString sheet = QStringLiteral(".QLabel { color:@%1; background-color:transparent; }")
                            .arg(QLatin1String(token));
  ColorManager::Subscribe(
      label,
      [label, sheet] { label->setStyleSheet(ColorManager::Instance()->ResolveTokens(sheet)); },
      true);
}

}  // namespace

// ---- File entry -----------------------------------------------------------------------------

SessionChatFileEntry::SessionChatFileEntry(const QString& key, const QString& file_name,
                                           qulonglong file_size, QWidget* parent)
    : QWidget(parent),
      key_(key),
      size_(file_size),
      name_(PlainLabel(14)),
      stateLabel_(PlainLabel(13)),
      accept_(new PushButton(tr("Accept"), PushButton::Accent)),
      reject_(new PushButton(tr("Reject"), PushButton::Neutral)) {
  name_->setText(tr("File: %1 (%2)").arg(file_name, QLocale().formattedDataSize(file_size)));
  name_->setWordWrap(true);
  FollowScheme(name_, "textPrimary");
  FollowScheme(stateLabel_, "textSecondary");
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 4, 0, 0);
  buttons->setSpacing(8);
  buttons->addWidget(accept_);
  buttons->addWidget(reject_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(7, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(name_);
  layout->addWidget(stateLabel_);
  layout->addLayout(buttons);
  for (QPushButton* button : {accept_, reject_}) {
    button->setMinimumWidth(button->sizeHint().width() + 16);
    button->hide();
  }
  connect(accept_, &QPushButton::clicked, this, [this] {
    accept_->hide();
    reject_->hide();
    stateLabel_->setText(tr("Waiting for upload validation"));
    emit RequestUploadValidateFileSignal(key_);
  });
  connect(reject_, &QPushButton::clicked, this, [this] { emit CancelUploadFileSignal(key_); });
}

SessionChatFileEntry::~SessionChatFileEntry() = default;

QString SessionChatFileEntry::NameText() const {
  return name_->text();
}

QString SessionChatFileEntry::StateText() const {
  return stateLabel_->text();
}

void SessionChatFileEntry::Apply(const QString& state, const QString& status, qulonglong position) {
  // A cancelled read leaves the file where it was: it can still be opened.
  if (state == QLatin1String("read_file_cancel") && state_ == QLatin1String("downloadable_file")) {
    return;
  }
  state_ = state;
  const bool offer = state == QLatin1String("validate_upload");
  accept_->setVisible(offer);
  reject_->setVisible(offer);
  QString text;
  if (offer) {
    text = tr("Waiting for upload validation");
  } else if (state == QLatin1String("downloadable_file")) {
    text = tr("Received");
  } else if (state == QLatin1String("write_file_error")) {
    status_ = status;
    text = status == QLatin1String("insufficient_disk_space") ? tr("Insufficient disk space")
                                                              : tr("Unknown error");
  } else if (state == QLatin1String("read_file_error")) {
    status_ = status;
    text = status == QLatin1String("file_not_found") ? tr("File not found") : tr("Unknown error");
  } else if (state == QLatin1String("write_file_cancel")) {
    text = tr("Upload rejected.");
  } else if (state == QLatin1String("read_file_cancel")) {
    text = tr("Cancelled");
  } else if (state == QLatin1String("write_process_validate")) {
    text = position >= size_ ? tr("Sent")
                             : tr("%1 of %2")
                                   .arg(QLocale().formattedDataSize(position),
                                        QLocale().formattedDataSize(size_));
  }
  stateLabel_->setText(text);
}

// ---- Message list -----------------------------------------------------------------------------

SessionChatWidget::SessionChatWidget(QWidget* parent) : ChatScrollAreaBase(parent, true) {
  SetInfoLabel(
      tr("We respect your privacy. Messages and files you send are encrypted on your "
         "side, only you and the group can read them."));
}

SessionChatWidget::~SessionChatWidget() = default;

int SessionChatWidget::RowCount() const {
  return MessageColumn()->count() - 1;
}

QWidget* SessionChatWidget::MessageHeader(const Json::Value& user_description) {
  const JsonMembers user(user_description);
  const QString token = user.QStringOf("session_token");
  auto* header = new QWidget;
  if (!lastSender.isEmpty() && lastSender == token) {
    header->setContentsMargins(0, 0, 0, 0);
    return header;
  }
  lastSender = token;
  QLabel* name = PlainLabel(15, header);
  name->setText(user.QStringOf("username"));
  FollowScheme(name, "textPrimary");
  QLabel* time = PlainLabel(13, header);
  time->setText(QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat));
  FollowScheme(time, "textSecondary");
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(2, 5, 0, 10);
  column->setSpacing(0);
  column->addWidget(name, 0, Qt::AlignLeft | Qt::AlignVCenter);
  column->addWidget(time, 0, Qt::AlignLeft | Qt::AlignVCenter);
  return header;
}

void SessionChatWidget::AppendRow(QWidget* header, QWidget* body) {
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->setSpacing(0);
  layout->addWidget(header, 0, Qt::AlignLeft);
  layout->addWidget(body);
  MessageColumn()->addWidget(row);
  row->show();
  TrimMessages();
}

void SessionChatWidget::AddChatMessage(const Json::Value& user_description,
                                       const Json::Value& message) {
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
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bubble);
  layout->addWidget(CreateCliNote(7));
  AppendRow(header, body);
}

SessionChatFileEntry* SessionChatWidget::AddFile(
    QHash<QString, QPointer<SessionChatFileEntry>>* files, const Json::Value& user_description,
    const QString& key, const QString& file_name, const QString& file_extension,
    qulonglong file_size) {
  RememberScrolledToBottom();
  if (files->value(key)) return nullptr;  // a repeated offer
  QWidget* header = MessageHeader(user_description);
  auto* entry = new SessionChatFileEntry(
      key, SessionChatPanel::FileDisplayName(file_name, file_extension), file_size);
  files->insert(key, entry);
  AppendRow(header, entry);
  return entry;
}

void SessionChatWidget::AddValidateUploadFile(const Json::Value& user_description,
                                              const QString& key, const QString&,
                                              const QString& file_name,
                                              const QString& file_extension, const QString&,
                                              qulonglong file_size) {
  SessionChatFileEntry* entry =
      AddFile(&uploads_, user_description, key, file_name, file_extension, file_size);
  if (!entry) return;
  connect(entry, &SessionChatFileEntry::RequestUploadValidateFileSignal, this,
          &SessionChatWidget::RequestUploadValidateFileSignal);
  connect(entry, &SessionChatFileEntry::CancelUploadFileSignal, this,
          &SessionChatWidget::CancelUploadFileSignal);
  entry->Apply(QStringLiteral("validate_upload"));
}

void SessionChatWidget::AddDownloadableFile(const Json::Value& user_description, const QString& key,
                                            const QString&, const QString& file_name,
                                            const QString& file_extension, const QString&,
                                            qulonglong file_size) {
  SessionChatFileEntry* entry =
      AddFile(&downloads_, user_description, key, file_name, file_extension, file_size);
  if (entry) entry->Apply(QStringLiteral("downloadable_file"));
}

void SessionChatWidget::ApplyTo(const QHash<QString, QPointer<SessionChatFileEntry>>& files,
                                const QString& key, const QString& state, const QString& status,
                                qulonglong position) {
  if (SessionChatFileEntry* entry = files.value(key)) entry->Apply(state, status, position);
}

void SessionChatWidget::AddWriteFileError(const QString& key, const QString& status) {
  ApplyTo(uploads_, key, QStringLiteral("write_file_error"), status);
}

void SessionChatWidget::AddReadFileError(const QString& key, const QString& status) {
  ApplyTo(downloads_, key, QStringLiteral("read_file_error"), status);
}

void SessionChatWidget::AddWriteFileCancel(const QString& key) {
  ApplyTo(uploads_, key, QStringLiteral("write_file_cancel"));
}

void SessionChatWidget::AddReadFileCancel(const QString& key) {
  ApplyTo(downloads_, key, QStringLiteral("read_file_cancel"));
}

void SessionChatWidget::AddWriteProcessValidate(const QString& key, qulonglong position) {
  ApplyTo(uploads_, key, QStringLiteral("write_process_validate"), {}, position);
}

void SessionChatWidget::Clear() {
  ChatScrollAreaBase::Clear();
  uploads_.clear();
  downloads_.clear();
}

// ---- Panel -----------------------------------------------------------------------------------

SessionChatPanel::SessionChatPanel(QWidget* parent)
    : ThemedWidget(parent), list_(new SessionChatWidget), sendZone_(new ChatSendZone) {
  VLOG(kLogVerbose) << "SessionChatPanel: create";
  setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new SeparatorWidget(Qt::Horizontal, 1));
  layout->addWidget(list_, 1);
  layout->addWidget(new SeparatorWidget(Qt::Horizontal, 1));
  layout->addWidget(sendZone_);
  connect(sendZone_, &ChatSendZone::SendMessageSignal, this, &SessionChatPanel::OnSendMessage);
  connect(sendZone_, &ChatSendZone::SendFilesSignal, this,
          &SessionChatPanel::LocalUserChatFilesSignal);
  connect(sendZone_, &ChatSendZone::OpenEmojiPickerSignal, this,
          &SessionChatPanel::OutOpenEmojiPickerSignal);
  connect(list_, &SessionChatWidget::RequestUploadValidateFileSignal, this,
          &SessionChatPanel::RequestUploadValidateFileSignal);
  connect(list_, &SessionChatWidget::CancelUploadFileSignal, this,
          &SessionChatPanel::CancelUploadFileSignal);
  ApplyTheme();
}

SessionChatPanel::~SessionChatPanel() {
  VLOG(kLogVerbose) << "SessionChatPanel: destroy";
}

QString SessionChatPanel::FileDisplayName(const QString& file_name, const QString& file_extension) {
  if (file_extension.isEmpty()) return file_name;
  if (file_extension.startsWith(QLatin1Char('.'))) return file_name + file_extension;
  return file_name + QLatin1Char('.') + file_extension;
}

void SessionChatPanel::ApplyTheme() {
  SetThemedStyleSheet(QString());
}

void SessionChatPanel::OnSendMessage(const QString& message, bool code_block) {
  Json::Value chat(Json::objectValue);
  chat["data"] = message.toStdString();
  chat["code_block"] = code_block;
  emit LocalUserChatMessageSignal(chat);
}

void SessionChatPanel::AddChatMessage(const Json::Value& user_description,
                                      const Json::Value& message) {
  if (list_) list_->AddChatMessage(user_description, message);
}

void SessionChatPanel::AddValidateUploadFile(const Json::Value& user_description,
                                             const QString& key, const QString& file_path,
                                             const QString& file_name,
                                             const QString& file_extension,
                                             const QString& file_type_mime, qulonglong file_size) {
  if (list_) {
    list_->AddValidateUploadFile(user_description, key, file_path, file_name, file_extension,
                                 file_type_mime, file_size);
  }
}

void SessionChatPanel::AddDownloadableFile(const Json::Value& user_description, const QString& key,
                                           const QString& file_path, const QString& file_name,
                                           const QString& file_extension,
                                           const QString& file_type_mime, qulonglong file_size) {
  if (list_) {
    list_->AddDownloadableFile(user_description, key, file_path, file_name, file_extension,
                               file_type_mime, file_size);
  }
}

void SessionChatPanel::AddReadFileError(const QString& key, const QString& status) {
  if (list_) list_->AddReadFileError(key, status);
}

void SessionChatPanel::AddWriteFileError(const QString& key, const QString& status) {
  if (list_) list_->AddWriteFileError(key, status);
}

void SessionChatPanel::AddWriteProcessValidate(const QString& key, qulonglong position) {
  if (list_) list_->AddWriteProcessValidate(key, position);
}

void SessionChatPanel::AddReadFileCancel(const QString& key) {
  if (list_) list_->AddReadFileCancel(key);
}

void SessionChatPanel::AddWriteFileCancel(const QString& key) {
  if (list_) list_->AddWriteFileCancel(key);
}

void SessionChatPanel::Clear() {
  if (list_) list_->Clear();
  sendZone_->ClearText();
}
