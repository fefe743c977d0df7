#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include <json/value.h>

// The words both session chats share about moving a file: the file record, the transfer key,
// the binary frame (key bytes, then the block), the state names and the commands the viewer
// sends. No widgets here.
namespace file_transfer {

// The largest block the viewer reads for one request, whatever the core asks for: the frame
// then stays well inside a pipe message.
constexpr uint64_t kMaxBlockSize = 4ull * 1024 * 1024;
// A received file's name on disk, in bytes of its UTF-8 form.
constexpr int kMaxNameBytes = 255;

// One file as the cards keep it; a member of another JSON type reads as absent.
struct FileRecord {
  QString type;
  QString session_token;
  QString key;
  QString file_name;
  QString file_extension;
  QString file_path;
  QString file_type_mime;
  QString file_status;
  uint64_t file_size = 0;
  uint64_t file_position = 0;
  bool cancel = false;

  static FileRecord FromJson(const Json::Value& record);
  Json::Value ToJson() const;
};

// "id" + the local session token + a new random UUID.
QString NewTransferKey(const QString& session_token);

// {"type":"file_message","data":{"command": command, "key": key}}.
Json::Value FileCommand(const char* command, const QString& key);
// "request_upload_file" with the full file name, its size and MIME type.
Json::Value RequestUploadFile(const QString& key, const QString& file_name, uint64_t file_size,
                              const QString& file_type_mime);

QByteArray BuildFrame(const QString& key, const QByteArray& block);
// False for a frame not longer than key_size (or key_size 0); else the key's bytes and the block.
bool SplitFrame(const QByteArray& frame, uint32_t key_size, QByteArray* key, QByteArray* block);

// The state an incoming name leads to; empty for a name that changes nothing. The main
// window's card maps "validate_upload" and "read_file_cancel" ("download_init"); the viewer's
// takes its own states as they are and passes "read_file_cancel" without effect.
QString MainWindowState(const QString& name, uint64_t position, uint64_t file_size);
QString ViewerState(const QString& name, uint64_t position, uint64_t file_size);

// How many bytes one "get_file_block" reads at `position` of a file of `file_size`.
uint64_t BlockLength(uint64_t chunk_size, uint64_t position, uint64_t file_size);

// The name a received file may take inside the received-files folder, as a stem and a suffix
// (" (n)" goes between them): only the last component of name + extension, without separators,
// "..", control characters or NUL; "file" when nothing is left. An extension of only "." adds
// nothing. The suffix is the cleaned extension when the name still ends with it.
void SafeReceivedName(const QString& file_name, const QString& file_extension, QString* stem,
                      QString* suffix);
// stem + " (n)" (n > 0) + suffix, the stem cut so the whole stays within 255 UTF-8 bytes.
QString NumberedName(const QString& stem, const QString& suffix, int n);

// Error lines of the cards, by status.
QString UploadErrorText(const QString& status);
QString DownloadErrorText(const QString& status);

}  // namespace file_transfer
