/*
 * Holds the stateless helpers behind a file transfer: records to and from JSON, commands, binary
 * frames, card states, block sizes and names on disk. The transfer key ties a transfer together,
 * as it appears in the record, in each command and at the front of each frame. An incoming name
 * passes through MainWindowState or ViewerState, which try their own cases before the common ones.
 * A received file's name goes first through SafeReceivedName, whose stem and suffix NumberedName
 * then joins within the length limit.
 */
#include "gui/chat/file-transfer.h"

#include <algorithm>

#include <QCoreApplication>

#include "common/foundation/json-read.h"
#include "common/foundation/system-utils.h"

namespace file_transfer {

FileRecord FileRecord::FromJson(const Json::Value& record) {
  const JsonMembers m(record);
  FileRecord r;
  r.type = m.QStringOf("type");
  r.session_token = m.QStringOf("session_token");
  r.key = m.QStringOf("key");
  r.file_name = m.QStringOf("file_name");
  r.file_extension = m.QStringOf("file_extension");
  r.file_path = m.QStringOf("file_path");
  r.file_type_mime = m.QStringOf("file_type_mime");
  r.file_status = m.QStringOf("file_status");
  r.file_size = m.UInt64("file_size", 0);
  r.file_position = m.UInt64("file_position", 0);
  r.cancel = m.Bool("cancel", false);
  return r;
}

Json::Value FileRecord::ToJson() const {
  Json::Value v(Json::objectValue);
  // An empty type is left out, and FromJson reads the missing member back as empty, so the round
  // trip keeps it.
  if (!type.isEmpty()) v["type"] = type.toStdString();
  v["session_token"] = session_token.toStdString();
  v["key"] = key.toStdString();
  v["file_name"] = file_name.toStdString();
  v["file_extension"] = file_extension.toStdString();
  v["file_path"] = file_path.toStdString();
  v["file_type_mime"] = file_type_mime.toStdString();
  v["file_status"] = file_status.toStdString();
  v["file_size"] = Json::UInt64(file_size);
  v["file_position"] = Json::UInt64(file_position);
  v["cancel"] = cancel;
  return v;
}

QString NewTransferKey(const QString& session_token) {
  return QStringLiteral("id") + session_token + QString::fromStdString(CreateUuidString());
}

Json::Value FileCommand(const char* command, const QString& key) {
  Json::Value message(Json::objectValue);
  message["type"] = "file_message";
  // Indexing the absent "data" member creates it as an object, which RequestUploadFile then
  // extends.
  message["data"]["command"] = command;
  message["data"]["key"] = key.toStdString();
  return message;
}

Json::Value RequestUploadFile(const QString& key, const QString& file_name, uint64_t file_size,
                              const QString& file_type_mime) {
  Json::Value message = FileCommand("request_upload_file", key);
  message["data"]["file_name"] = file_name.toStdString();
  message["data"]["file_size"] = Json::UInt64(file_size);
  message["data"]["file_type_mime"] = file_type_mime.toStdString();
  return message;
}

// The frame has no length field or separator, so the receiver must know the key's size in UTF-8
// bytes to split it.
QByteArray BuildFrame(const QString& key, const QByteArray& block) {
  return key.toUtf8() + block;
}

bool SplitFrame(const QByteArray& frame, uint32_t key_size, QByteArray* key, QByteArray* block) {
  // A frame without block bytes is refused: with key_size 40, 40 bytes fail and 41 give a block of
  // one byte. On failure the outputs are left untouched, and past this check key_size is known to
  // fit the frame's own size type.
  if (key_size == 0 || static_cast<uint64_t>(frame.size()) <= key_size) return false;
  *key = frame.left(static_cast<qsizetype>(key_size));
  *block = frame.mid(static_cast<qsizetype>(key_size));
  return true;
}

namespace {

// The test for 0 comes first, so an empty file, where position and size are both 0, reports the
// beginning and not the end. For a size of 100, position 40 is in process and 100 is the end.
QString ProgressState(uint64_t position, uint64_t file_size) {
  if (position == 0) return QStringLiteral("upload_begin_validate");
  if (position == file_size) return QStringLiteral("upload_end_validate");
  return QStringLiteral("upload_process_validate");
}

// Write names concern an upload and read names a download, so "write_file_error" becomes
// "upload_error". Position and size matter only for "write_process_validate".
QString CommonState(const QString& name, uint64_t position, uint64_t file_size) {
  if (name == QLatin1String("downloadable_file")) return QStringLiteral("download_end");
  if (name == QLatin1String("write_file_error")) return QStringLiteral("upload_error");
  if (name == QLatin1String("read_file_error")) return QStringLiteral("download_error");
  if (name == QLatin1String("write_file_cancel")) return QStringLiteral("upload_cancel");
  if (name == QLatin1String("write_process_validate")) return ProgressState(position, file_size);
  return {};
}

}  // namespace

QString MainWindowState(const QString& name, uint64_t position, uint64_t file_size) {
  if (name == QLatin1String("validate_upload")) return QStringLiteral("upload_validate");
  if (name == QLatin1String("read_file_cancel")) return QStringLiteral("download_init");
  return CommonState(name, position, file_size);
}

QString ViewerState(const QString& name, uint64_t position, uint64_t file_size) {
  static const char* const kAsTheyAre[] = {
      "download_init",  "download_begin", "download_process", "download_end", "upload_validate",
      "upload_request", "upload_begin",   "upload_process",   "upload_end"};
  for (const char* state : kAsTheyAre) {
    if (name == QLatin1String(state)) return name;
  }
  if (name == QLatin1String("read_file_cancel")) return name;
  return CommonState(name, position, file_size);
}

uint64_t BlockLength(uint64_t chunk_size, uint64_t position, uint64_t file_size) {
  // Must come before the subtraction below, which is unsigned and would wrap to a huge length once
  // position passes the end.
  if (position >= file_size) return 0;
  // Near the end the remainder wins: a 1 MiB chunk at 3 MiB of a 3.5 MiB file gives 512 KiB. A 16
  // MiB chunk is cut to kMaxBlockSize.
  return std::min({chunk_size, kMaxBlockSize, file_size - position});
}

namespace {

// Works on single UTF-16 units; surrogates are not control characters, so pairs come through
// whole.
QString Clean(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control) continue;
    out.append(c);
  }
  return out;
}

// The last component after any slash or backslash.
QString LastComponent(const QString& text) {
  // Both separators count on every platform, since the name may come from a different system.
  // lastIndexOf gives -1 for a missing one, so the maximum is negative only when neither occurs.
  const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
  return cut < 0 ? text : text.mid(cut + 1);
}

// True for empty text as well, which the callers rely on to treat "", "." and ".." alike.
bool OnlyDots(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char('.'); });
}

// Cuts `text` to at most `bytes` UTF-8 bytes without splitting a character.
QString CutToBytes(const QString& text, int bytes) {
  QString out = text;
  while (out.toUtf8().size() > bytes && !out.isEmpty()) {
    // Removes both halves of a surrogate pair at once, as half a pair is not a valid character.
    out.chop(out.size() >= 2 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
  }
  return out;
}

}  // namespace

void SafeReceivedName(const QString& file_name, const QString& file_extension, QString* stem,
                      QString* suffix) {
  const QString extension = file_extension == QLatin1String(".") ? QString() : file_extension;
  // Name and extension are joined before the cut because either may contain a separator: "a/b"
  // with ".txt" becomes "b.txt", then stem "b" and suffix ".txt".
  QString whole = LastComponent(Clean(file_name + extension));
  if (OnlyDots(whole)) whole.clear();
  QString ext = LastComponent(Clean(extension));
  // The suffix must be shorter than the whole name, so the stem cannot end up empty beside it: an
  // empty name with ".txt" gives the stem ".txt" and no suffix.
  if (OnlyDots(ext) || ext.size() >= whole.size() || !whole.endsWith(ext)) ext.clear();
  *stem = whole.left(whole.size() - ext.size());
  *suffix = ext;
  // Reached only when the whole name was empty or nothing but dots.
  if (stem->isEmpty()) {
    *stem = QStringLiteral("file");
    if (suffix->isEmpty()) return;
  }
}

// "photo", ".jpg" and 2 give "photo (2).jpg"; with n = 0 there is no marker. The marker is kept
// out of the cut, so long names that differ only in their number stay different.
QString NumberedName(const QString& stem, const QString& suffix, int n) {
  const QString marker = n > 0 ? QStringLiteral(" (%1)").arg(n) : QString();
  QString head = stem;
  QString tail = marker + suffix;
  // A suffix too long to keep whole is cut with the stem rather than dropped.
  if (tail.toUtf8().size() > kMaxNameBytes / 2) {
    head = stem + suffix;
    tail = marker;
  }
  // The tail's bytes are reserved first: " (2).jpg" takes 8, leaving 247 for the stem.
  head = CutToBytes(head, kMaxNameBytes - static_cast<int>(tail.toUtf8().size()));
  // Without a tail, a head of "." or ".." would name a directory rather than a file.
  if (head.isEmpty() || (tail.isEmpty() && OnlyDots(head))) head = QStringLiteral("file");
  return head + tail;
}

QString UploadErrorText(const QString& status) {
  return status == QLatin1String("insufficient_disk_space")
             ? QCoreApplication::translate("FileMessageBase", "Insufficient disk space")
             : QCoreApplication::translate("FileMessageBase", "Unknown error");
}

QString DownloadErrorText(const QString& status) {
  return status == QLatin1String("file_not_found")
             ? QCoreApplication::translate("FileMessageBase", "File not found")
             : QCoreApplication::translate("FileMessageBase", "Unknown error");
}

}  // namespace file_transfer
