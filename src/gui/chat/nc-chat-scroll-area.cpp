/*
 * Keeps the viewer chat's rows and moves file bytes between the session and the file cards.
 * uploads_ and downloads_ map a transfer key to its card; a message or frame whose key has no card
 * is dropped. A download runs as a loop: the begin message opens the target, the card asks for a
 * block, and a written frame makes it ask for the next until the position reaches the size. An
 * upload is driven from the other end: a block request brings its own position, and one frame
 * answers it. Card positions are set before a state is applied, because the state is chosen and
 * drawn from them.
 */
#include "gui/chat/nc-chat-scroll-area.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QTime>
#include <QVBoxLayout>

#include "common/foundation/folders.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/nc-global-data.h"
#include "gui/chat/chat-message-bubble.h"
#include "gui/chat/file-transfer.h"
#include "gui/chat/nc-file-message.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"

// The header declares this instantiation extern, so the template's code is generated here; without
// this line its users would not link.
template class SessionChatList<NCFileMessage>;

NCChatScrollArea::NCChatScrollArea(QWidget* parent) : SessionChatList(parent) {}

NCChatScrollArea::~NCChatScrollArea() = default;

NCFileMessage* NCChatScrollArea::Upload(const QString& key) const {
  return uploads_.value(key);
}

// Null when no card has the key, and also when the card has been destroyed, since the map holds
// QPointers that clear themselves.
NCFileMessage* NCChatScrollArea::Download(const QString& key) const {
  return downloads_.value(key);
}

int NCChatScrollArea::RowCount() const {
  // One layout item is not a message row, so 4 items give 3 rows.
  return MessageColumn()->count() - 1;
}

QString NCChatScrollArea::ReceivedFilesFolder() {
  const Json::Value configured = ConfigManager::Instance()->Setting("files", "received_files_path");
  QString folder = configured.isString() ? QString::fromStdString(configured.asString()) : QString();
  if (folder.isEmpty()) folder = QString::fromStdString(GetReceivedFilesFolder(false));
  // The slash is added because paths are built by plain joining. An empty folder stays empty: a
  // lone "/" would point at the root, while an empty path makes the card refuse to create a file.
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// Records the sender as it builds the header, so call it once per entry and place what it returns:
// the header has no parent yet. Senders A, A, B give a header, null, a header.
QWidget* NCChatScrollArea::MessageHeader(const Json::Value& user_description) {
  const JsonMembers user(user_description);
  const QString token = user.QStringOf("session_token");
  // An empty token matches nobody, so records without a token each get their own header.
  if (!lastSender.isEmpty() && lastSender == token) return nullptr;
  lastSender = token;
  const QString username = user.QStringOf("username");
  auto* header = new QWidget;
  header->setContentsMargins(2, 5, 0, 10);
  header->setMaximumWidth(267);
  auto* avatar = new AvatarWidget(QSize(32, 32), false, header);
  avatar->SetUser(user.QStringOf("contact_email"), username, Qt::transparent, false);
  auto* name = new ElidedLabel(header);
  name->setFont(FontManager::RegularFont(13));
  name->SetText(username);
  auto* time = new QLabel(header);
  time->setTextFormat(Qt::PlainText);
  time->setFont(FontManager::RegularFont(13));
  time->setText(QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat));
  ColorManager::Subscribe(
      header,
      [name, time] {
        name->SetColor(QColor(ColorManager::Instance()->Color(TextPrimary)));
        time->setStyleSheet(
            ColorManager::Instance()->ResolveTokens(QStringLiteral(".QLabel { color:@textSecondary; }")));
      },
      true);
  LayOutSenderHeader(header, avatar, name, time, QMargins(0, 0, 0, 0));
  return header;
}

// One row per entry, so the base trims whole entries: the header with its spacings above and
// below, the body, then the entry's own spacing.
void NCChatScrollArea::AppendRow(QWidget* header, QWidget* body, int bottom_spacing) {
  AppendEntry(header, body, bottom_spacing, 10, 8);
}

void NCChatScrollArea::AddChatMessage(const Json::Value& user_description,
                                      const Json::Value& message) {
  // Runs before the row is added, because the new row changes the scroll range the answer depends
  // on.
  RememberScrolledToBottom();
  const JsonMembers fields(message);
  QWidget* header = MessageHeader(user_description);
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bubble = new ChatMessageBubble(fields.QStringOf("data"), fields.Bool("code_block", false));
  bubble->setContentsMargins(10, 0, 0, 0);
  connect(bubble, &ChatMessageBubble::OnMessageEnterEventSignal, this,
          &NCChatScrollArea::OnMessageEnterEvent);
  layout->addWidget(bubble);
  // The note goes into the same body as the bubble, so both belong to one entry and are trimmed
  // together.
  if (fields.QStringOf("source") == QLatin1String("cli")) layout->addWidget(CreateCliNote(10));
  AppendRow(header, body, 5);
}

// Creates and wires a card, but neither registers it in a map nor puts it in the list; the callers
// do both. The window signal is left out for own uploads, as the card emits it only when opening a
// downloaded file or its folder.
NCFileMessage* NCChatScrollArea::AddCard(const Json::Value& user_description,
                                         const Json::Value& record, bool own_upload) {
  auto* card = new NCFileMessage(user_description, record);
  // Set before the card can be asked for anything: the flag decides whether OpenFile reads the
  // user's file or creates a new one, and whether InGetFileBlock serves it.
  card->SetOwnUpload(own_upload);
  connect(card, &NCFileMessage::OutMessageSignal, this, &NCChatScrollArea::OutMessageSignal);
  connect(card, &FileMessageBase::DeleteSignal, this, &NCChatScrollArea::DeleteMapFile);
  if (!own_upload) {
    connect(card, &NCFileMessage::OutForceShowNormalWindowSignal, this,
            &NCChatScrollArea::OutForceShowNormalWindowSignal);
  }
  return card;
}

void NCChatScrollArea::AddUploadFile(const QString& file_path) {
  RememberScrolledToBottom();
  const Json::Value local_user = NCGlobalData::Instance()->LocalUser();
  const QString token = NCGlobalData::Instance()->SessionToken();
  const QString key = file_transfer::NewTransferKey(token);
  // Leaves before MessageHeader is called, so a key clash does not change the remembered sender.
  if (uploads_.value(key)) return;
  const QFileInfo info(file_path);
  file_transfer::FileRecord record;
  record.session_token = token;
  record.key = key;
  // The whole name, suffix included, goes here and no extension is set, because FilePath() joins
  // folder, name and extension.
  record.file_name = info.fileName();
  record.file_type_mime = QMimeDatabase().mimeTypeForFile(info).name();
  // The clamp comes before the cast: a negative size turned unsigned would become an enormous one.
  record.file_size = static_cast<uint64_t>(std::max<qint64>(info.size(), 0));
  record.file_path = info.absolutePath() + QLatin1Char('/');
  NCFileMessage* card = AddCard(local_user, record.ToJson(), true);
  // Registered before the state is applied, since that can emit the upload request and an answer
  // must find the card by its key.
  uploads_.insert(key, card);
  card->SetCancel(false);
  QWidget* header = MessageHeader(local_user);
  card->ApplyFileMessage(QStringLiteral("upload_request"));
  AppendRow(header, card, 0);
}

void NCChatScrollArea::AddDownloadableFile(const Json::Value& user_description,
                                           const Json::Value& data) {
  RememberScrolledToBottom();
  QWidget* header = MessageHeader(user_description);
  const file_transfer::FileRecord offered = file_transfer::FileRecord::FromJson(data);
  if (downloads_.value(offered.key)) {
    // MessageHeader has already recorded this sender, so the header is shown even for a repeated
    // offer, over an empty body. Dropping it would leave the sender's next message without a
    // header.
    if (header) AppendRow(header, new QWidget, 0);
    return;
  }
  const QString folder = ReceivedFilesFolder();
  QString stem;
  QString suffix;
  file_transfer::SafeReceivedName(offered.file_name, offered.file_extension, &stem, &suffix);
  QString name = file_transfer::NumberedName(stem, suffix, 0);
  // Finds a free name to show on the card: if the names for 0, 1 and 2 exist, it shows the one for
  // 3. This reserves nothing; CreateTarget searches again when the file is opened.
  for (int n = 1; n < 10000 && QFileInfo::exists(folder + name); ++n) {
    name = file_transfer::NumberedName(stem, suffix, n);
  }
  // Starts from the offer to keep its other fields, then overwrites name, extension and folder, so
  // the offer's own path is never used. A value that is not an object is replaced, as it could not
  // take named members.
  Json::Value record = data.isObject() ? data : Json::Value(Json::objectValue);
  // Cuts the suffix off again, because FilePath() adds the extension itself. With a suffix of 4
  // characters, the last 4 go.
  record["file_name"] = name.left(name.size() - suffix.size()).toStdString();
  record["file_extension"] = suffix.toStdString();
  record["file_path"] = folder.toStdString();
  record["cancel"] = false;
  NCFileMessage* card = AddCard(user_description, record, false);
  downloads_.insert(offered.key, card);
  card->ApplyFileMessage(QStringLiteral("download_init"));
  AppendRow(header, card, 10);
}

void NCChatScrollArea::AddValidateUploadFile(const Json::Value& user_description,
                                             const Json::Value& data) {
  RememberScrolledToBottom();
  QWidget* header = MessageHeader(user_description);
  const QString key = JsonMembers(data).QStringOf("key");
  if (uploads_.value(key)) {
    if (header) AppendRow(header, new QWidget, 0);
    return;
  }
  NCFileMessage* card = AddCard(user_description, data, false);
  // Another participant's upload shares the map with the user's own, so the progress, cancel and
  // error messages for uploads reach both kinds. Its card is not an own upload, and InGetFileBlock
  // serves no blocks from it.
  uploads_.insert(key, card);
  card->ApplyFileMessage(QStringLiteral("upload_validate"));
  AppendRow(header, card, 10);
}

void NCChatScrollArea::FailDownload(NCFileMessage* card) {
  card->RemoveFile();
  // Must come before the error state, which disconnects the card's OutMessageSignal; sent
  // afterwards, the cancel would reach nobody.
  card->SendCommand("cancel_download_file");
  card->EnterState(QStringLiteral("download_error"));
}

void NCChatScrollArea::InFileDownloadBegin(const Json::Value& message) {
  const JsonMembers fields(message);
  const QString key = fields.QStringOf("key");
  NCFileMessage* card = downloads_.value(key);
  if (!card) return;
  if (key_size_ == 0) {
    const uint64_t key_size = fields.UInt64("key_size", 0);
    // Taken once, and only when it equals the key's length in UTF-8 bytes, since InBinaryMessage
    // drops frames by it. A wrong, larger value would throw away good blocks.
    if (key_size == static_cast<uint64_t>(key.toUtf8().size())) {
      key_size_ = static_cast<uint32_t>(key_size);
    } else {
      LogMessage(kLogError).Stream() << "NCChatScrollArea: key_size " << key_size
                                     << " is not the key's length, not used";
    }
  }
  card->SetPosition(0);
  // A cancelled card sends no block request, so the flag is cleared before "download_begin" is
  // applied.
  card->SetCancel(false);
  // OpenFile leaves an open file as it is. Without this close, a restart would write behind the
  // old bytes instead of truncating them.
  card->CloseFile();
  if (!card->OpenFile()) {
    FailDownload(card);
    return;
  }
  card->ApplyFileMessage(QStringLiteral("download_begin"));
}

void NCChatScrollArea::InGetFileBlock(const Json::Value& message) {
  const JsonMembers fields(message);
  const QString key = fields.QStringOf("key");
  NCFileMessage* card = uploads_.value(key);
  if (!card || card->Cancelled()) return;
  if (!card->IsOwnUpload()) {
    LogMessage(kLogError).Stream() << "NCChatScrollArea: block asked for a file that is not ours, refused";
    return;
  }
  const uint64_t chunk = fields.UInt64("chunk_size", 0);
  const uint64_t position = fields.UInt64("position", 0);
  const uint64_t size = card->FileSize();
  // The request whose block reaches the end is the last: it reads, then the file closes.
  QString state;
  // With size 100 and chunk 40, position 0 begins, 40 continues (40 < 60) and 80 ends (40 is not
  // below 20). Testing position < size first keeps the subtraction from wrapping, and subtracting
  // avoids the overflow that position + chunk could have.
  if (position == 0) {
    state = QStringLiteral("upload_begin");
  } else if (position < size && chunk < size - position) {
    state = QStringLiteral("upload_process");
  } else {
    state = QStringLiteral("upload_end");
  }
  card->SetChunkSize(chunk);
  card->SetPosition(position);
  // A later position also opens the file when it is closed, so a block asked for again after the
  // last one can still be read.
  if ((position == 0 || !card->IsFileOpen()) && !card->OpenFile()) {
    card->SendCommand("cancel_upload_file");
    card->EnterState(QStringLiteral("upload_error"));
    return;
  }
  const QByteArray block = card->ReadChunk();
  if (state == QLatin1String("upload_end")) card->CloseFile();
  card->ApplyFileMessage(state);
  emit OutMessageBinarySignal(file_transfer::BuildFrame(key, block));
}

void NCChatScrollArea::InSendFileMessage(const Json::Value& message) {
  const JsonMembers data(JsonMembers(message).Object("data"));
  const QString type = data.QStringOf("type");
  const QString key = data.QStringOf("key");
  if (type == QLatin1String("write_file_error")) {
    // The "write" types concern uploads and the "read" types downloads, so each looks in one map
    // only.
    if (NCFileMessage* card = uploads_.value(key)) {
      card->SetStatus(data.QStringOf("status"));
      card->CloseFile();
      card->ApplyFileMessage(type);
    }
  } else if (type == QLatin1String("read_file_error")) {
    if (NCFileMessage* card = downloads_.value(key)) {
      card->SetStatus(data.QStringOf("status"));
      card->CloseFile();
      card->ApplyFileMessage(type);
    }
  } else if (type == QLatin1String("write_file_cancel")) {
    if (NCFileMessage* card = uploads_.value(key)) card->ApplyFileMessage(type);
  } else if (type == QLatin1String("read_file_cancel")) {
    if (NCFileMessage* card = downloads_.value(key)) card->ApplyFileMessage(type);
  } else if (type == QLatin1String("write_process_validate")) {
    if (NCFileMessage* card = uploads_.value(key)) {
      // The progress is drawn from the card's position, so that is set before the state is
      // applied.
      card->SetPosition(data.UInt64("position", 0));
      card->ApplyFileMessage(type);
    }
  }
}

void NCChatScrollArea::InBinaryMessage(const QByteArray& frame) {
  // With a key of 36 bytes, a frame of 36 or fewer carries no block. While the size is still
  // unknown, the length test in the loop below does this work.
  if (key_size_ > 0 && static_cast<uint64_t>(frame.size()) <= key_size_) return;
  // The frame belongs to the download whose key's bytes it begins with.
  NCFileMessage* card = nullptr;
  qsizetype key_length = 0;
  for (const QPointer<NCFileMessage>& candidate : std::as_const(downloads_)) {
    if (!candidate) continue;
    const QByteArray key = candidate->Key().toUtf8();
    if (frame.size() > key.size() && frame.startsWith(key)) {
      card = candidate;
      key_length = key.size();
      break;
    }
  }
  // Frames already on their way when the user cancels end here, without an error.
  if (!card || card->Cancelled() || !card->IsFileOpen()) return;
  const QByteArray block = frame.mid(key_length);
  const uint64_t size = card->FileSize();
  // At position 90 of 100, a block of 11 bytes is refused because only 10 are left. The first test
  // keeps the subtraction from wrapping.
  if (card->Position() > size || static_cast<uint64_t>(block.size()) > size - card->Position()) {
    LogMessage(kLogError).Stream() << "NCChatScrollArea: a block past the file's size, download refused";
    FailDownload(card);
    return;
  }
  if (!card->WriteChunk(block)) {
    LogMessage(kLogError).Stream() << "NCChatScrollArea: writing a block failed";
    FailDownload(card);
    return;
  }
  // WriteChunk has already advanced the position. Below the size, the new state asks for the next
  // block; at the size, the file is closed first, so buffered bytes are written out before the
  // card offers to open it.
  if (card->Position() < size) {
    card->ApplyFileMessage(QStringLiteral("download_process"));
  } else {
    card->CloseFile();
    card->ApplyFileMessage(QStringLiteral("download_end"));
  }
}

void NCChatScrollArea::Clear() {
  ChatScrollAreaBase::Clear();
  // With the maps empty, late messages and frames for the old cards find nothing and are dropped.
  uploads_.clear();
  downloads_.clear();
}

// The signal does not say which kind of card is going, so the key is removed from both maps;
// removing a missing key does nothing.
void NCChatScrollArea::DeleteMapFile(const QString& key) {
  uploads_.remove(key);
  downloads_.remove(key);
}
