#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

#include "gui/chat/session-chat-list.h"
#include "gui/chat/session-chat-file-message.h"
#include "gui/toolkit/themed-widget.h"

class ChatSendZone;

extern template class SessionChatList<SessionChatFileMessage>;

class QLabel;
class QPushButton;

// The session chat's message list: the privacy notice, then messages and file entries in the
// order they came, one sender header per run of one sender.
class SessionChatWidget : public SessionChatList<SessionChatFileMessage> {
  Q_OBJECT

 public:
  explicit SessionChatWidget(QWidget* parent = nullptr);
  ~SessionChatWidget() override;

  void AddChatMessage(const Json::Value& user_description, const Json::Value& message);
  void AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                             const QString& file_path, const QString& file_name,
                             const QString& file_extension, const QString& file_type_mime,
                             qulonglong file_size);
  void AddDownloadableFile(const Json::Value& user_description, const QString& key,
                           const QString& file_path, const QString& file_name,
                           const QString& file_extension, const QString& file_type_mime,
                           qulonglong file_size);
  void AddWriteFileError(const QString& key, const QString& status);
  void AddReadFileError(const QString& key, const QString& status);
  void AddWriteFileCancel(const QString& key);
  void AddReadFileCancel(const QString& key);
  void AddWriteProcessValidate(const QString& key, qulonglong position);
  void Clear();

  // The upload or the download card of a key, or null.
  SessionChatFileMessage* Upload(const QString& key) const { return uploads_.value(key); }
  SessionChatFileMessage* Download(const QString& key) const { return downloads_.value(key); }
  // Rows below the privacy notice.
  int RowCount() const;

 signals:
  void RequestUploadValidateFileSignal(QString key);
  void CancelUploadFileSignal(QString key);

 public slots:
  void DeleteMapFile(const QString& key);

 private:
  // The sender's avatar, name and the time, or an empty widget when the last row had the same sender.
  QWidget* MessageHeader(const Json::Value& user_description);
  void AppendRow(QWidget* header, QWidget* body);
  SessionChatFileMessage* AddFile(QHash<QString, QPointer<SessionChatFileMessage>>* files,
                                  const Json::Value& user_description, const QString& key,
                                  const QString& file_path, const QString& file_name,
                                  const QString& file_extension, const QString& file_type_mime,
                                  qulonglong file_size);
};

// The chat of the running session, as the session tab keeps it and the session hub shows it:
// the message list over the message editor. What the user sends leaves as signals; every row
// of the list, the user's own messages included, comes back from the core.
class SessionChatPanel : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SessionChatPanel(QWidget* parent = nullptr);
  ~SessionChatPanel() override;

  // A file's name in the session tab's notices: the name and the extension joined by one dot,
  // whether or not the extension brings its own ("report" with ".pdf" or "pdf" is "report.pdf").
  static QString FileDisplayName(const QString& file_name, const QString& file_extension);

  void AddChatMessage(const Json::Value& user_description, const Json::Value& message);
  void AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                             const QString& file_path, const QString& file_name,
                             const QString& file_extension, const QString& file_type_mime,
                             qulonglong file_size);
  void AddDownloadableFile(const Json::Value& user_description, const QString& key,
                           const QString& file_path, const QString& file_name,
                           const QString& file_extension, const QString& file_type_mime,
                           qulonglong file_size);
  void AddReadFileError(const QString& key, const QString& status);
  void AddWriteFileError(const QString& key, const QString& status);
  void AddWriteProcessValidate(const QString& key, qulonglong position);
  void AddReadFileCancel(const QString& key);
  void AddWriteFileCancel(const QString& key);
  // Empties the message list and the text being typed.
  void Clear();
  // Every file arrives with its own folder: the configured one is not needed here.
  void ReceivedFilesPath(const QString& received_files_path);

  SessionChatWidget* MessageList() const { return list_; }
  ChatSendZone* SendZone() const { return sendZone_; }

 signals:
  void LocalUserChatMessageSignal(Json::Value message);
  void LocalUserChatFilesSignal(QStringList files_path);
  void RequestUploadValidateFileSignal(QString key);
  void CancelUploadFileSignal(QString key);
  void OutOpenEmojiPickerSignal();

 protected slots:
  void ApplyTheme() override;

 private slots:
  void OnSendMessage(const QString& message, bool code_block);

 private:
  QPointer<SessionChatWidget> list_;
  ChatSendZone* sendZone_;
};
