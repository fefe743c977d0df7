#pragma once

#include <QString>

#include "gui/chat/file-message-base.h"

// The card of one file in the main window's session chat: an upload waiting for the local
// user's approval, or a file already on this machine. The core reads and writes the files; the
// card only shows the states its messages name and raises the user's decisions by key.
class SessionChatFileMessage : public FileMessageBase {
  Q_OBJECT

 public:
  explicit SessionChatFileMessage(QWidget* parent = nullptr);
  ~SessionChatFileMessage() override;

  // The list fills the record before the first ApplyFileMessage, in the order of the message.
  void SetRecord(const QString& key, const QString& folder, const QString& file_name,
                 const QString& file_extension, const QString& file_type_mime,
                 quint64 file_size);
  void SetStatus(const QString& status) { file_status = status; }
  void SetPosition(quint64 position) { file_position = position; }
  const QString& Folder() const { return folder_; }
  const QString& Status() const { return file_status; }

  void ApplyFileMessage(const QString& type);
  void ShowState(const QString& state) override;
  void BindStateActions(const QString& state) override;

 signals:
  void RequestUploadValidateFileSignal(QString key_);
  void CancelUploadFileSignal(QString key_);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplyWidthRule();
  void OpenFile();
  void OpenFolder();

  QString folder_;
};
