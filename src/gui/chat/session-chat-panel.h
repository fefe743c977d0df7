#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

#include "gui/chat/chat-scroll-area-base.h"
#include "gui/toolkit/themed-widget.h"

class ChatSendZone;
class QLabel;
class QPushButton;

// One transferred file in the session chat: its name, what happens to it now and, while an
// upload waits for the local user, Accept and Reject. It goes from state to state as the core's
// file messages for its key arrive; the state is the name of the last of them.
class SessionChatFileEntry : public QWidget {
  Q_OBJECT

 public:
  SessionChatFileEntry(const QString& key, const QString& file_name, qulonglong file_size,
                       QWidget* parent = nullptr);
  ~SessionChatFileEntry() override;

  // "validate_upload", "downloadable_file", "write_file_error", "read_file_error",
  // "write_process_validate", "write_file_cancel" or "read_file_cancel".
  void Apply(const QString& state, const QString& status = {}, qulonglong position = 0);

  const QString& Key() const { return key_; }
  const QString& State() const { return state_; }
  // The error code of the last error message (kept by the error states).
  const QString& Status() const { return status_; }
  QString NameText() const;
  QString StateText() const;
  QPushButton* AcceptButton() const { return accept_; }
  QPushButton* RejectButton() const { return reject_; }

 signals:
  void RequestUploadValidateFileSignal(QString key);
  void CancelUploadFileSignal(QString key);

 private:
  QString key_;
  QString state_;
  QString status_;
  qulonglong size_ = 0;
  QLabel* name_;
  QLabel* stateLabel_;
  QPushButton* accept_;
  QPushButton* reject_;
};

// The session chat's message list: the privacy notice, then messages and file entries in the
// order they came, one sender header per run of one sender.
class SessionChatWidget : public ChatScrollAreaBase {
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

  // The upload or the download entry of a key, or null.
  SessionChatFileEntry* Upload(const QString& key) const { return uploads_.value(key); }
  SessionChatFileEntry* Download(const QString& key) const { return downloads_.value(key); }
  // Rows below the privacy notice.
  int RowCount() const;

 signals:
  void RequestUploadValidateFileSignal(QString key);
  void CancelUploadFileSignal(QString key);

 private:
  // The sender's name and the time, or an empty widget when the last row had the same sender.
  QWidget* MessageHeader(const Json::Value& user_description);
  void AppendRow(QWidget* header, QWidget* body);
  SessionChatFileEntry* AddFile(QHash<QString, QPointer<SessionChatFileEntry>>* files,
                                const Json::Value& user_description, const QString& key,
                                const QString& file_name, const QString& file_extension,
                                qulonglong file_size);
  static void ApplyTo(const QHash<QString, QPointer<SessionChatFileEntry>>& files,
                      const QString& key, const QString& state, const QString& status = {},
                      qulonglong position = 0);

  QHash<QString, QPointer<SessionChatFileEntry>> uploads_;
  QHash<QString, QPointer<SessionChatFileEntry>> downloads_;
};

// The chat of the running session, as the session tab keeps it and the session hub shows it:
// the message list over the message editor. What the user sends leaves as signals; every row
// of the list, the user's own messages included, comes back from the core.
class SessionChatPanel : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SessionChatPanel(QWidget* parent = nullptr);
  ~SessionChatPanel() override;

  // A file's name as the chat shows it: the name and the extension joined by one dot, whether
  // or not the extension brings its own ("report" with ".pdf" or "pdf" is "report.pdf").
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
