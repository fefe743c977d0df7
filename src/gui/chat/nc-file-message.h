#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/chat/file-message-base.h"

class PushButton;

// The card of one file in the viewer's chat: the local user's own upload, a file offered for
// download, or an upload waiting for the local user's validation. It sends the file commands
// of its state and holds the file the list reads blocks from or writes blocks into.
class NCFileMessage : public FileMessageBase {
  Q_OBJECT

 public:
  NCFileMessage(const Json::Value& user_description, const Json::Value& record,
                QWidget* parent = nullptr);
  ~NCFileMessage() override;

  void ApplyFileMessage(const QString& name);
  void ShowState(const QString& state) override;
  void BindStateActions(const QString& state) override;

  // An own upload opens read-only (and only such a card serves blocks). A download creates
  // its target exclusively under the next free name on its first opening and truncates it on
  // a restart, so the file holds exactly the received bytes. False when it cannot be opened.
  bool OpenFile();
  // Reads min(chunk size, 4 MiB, size - position) bytes at the card's position.
  QByteArray ReadChunk();
  // Appends the block while the file is open and the download not cancelled; false otherwise
  // or when the write fails.
  bool WriteChunk(const QByteArray& block);
  void CloseFile();
  // A refused download: the partial file goes.
  void RemoveFile();
  bool IsFileOpen() const { return file_.isOpen(); }

  // Emits one file command for this card's key.
  void SendCommand(const char* command);

  void SetOwnUpload(bool own) { own_upload_ = own; }
  bool IsOwnUpload() const { return own_upload_; }
  void SetCancel(bool cancel) { cancel_ = cancel; }
  bool Cancelled() const { return cancel_; }
  void SetChunkSize(quint64 chunk_size) { chunk_size_ = chunk_size; }
  void SetPosition(quint64 position) { file_position = position; }
  quint64 Position() const { return file_position; }
  quint64 FileSize() const { return file_size; }
  void SetStatus(const QString& status) { file_status = status; }
  // The full path of the file: folder + name + extension.
  QString FilePath() const { return file_path_ + file_name + file_extension; }
  QString FileName() const { return file_name + file_extension; }
  PushButton* DownloadButton() const { return downloadButton_; }

 signals:
  void OutMessageSignal(Json::Value data);
  void OutForceShowNormalWindowSignal();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Bind(PushButton* button, const QString& state);
  void OpenDownloadedFile();
  void OpenDownloadFolder();
  bool CreateTarget();
  bool ReopenTarget();
  bool DiskHolds() const;

  QString session_token_;
  QString file_path_;
  quint64 chunk_size_ = 0;
  bool cancel_ = false;
  bool own_upload_ = false;
  // The download's target has been created by this card (first opening done).
  bool created_ = false;
  QByteArray read_buffer_;
  PushButton* downloadButton_;
  QFile file_;
};
