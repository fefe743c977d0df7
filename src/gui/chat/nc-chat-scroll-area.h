#pragma once

#include <cstdint>

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/chat/session-chat-list.h"

class NCFileMessage;
extern template class SessionChatList<NCFileMessage>;

// The viewer chat's message list and its file-transfer engine: it answers the core's block
// requests for the local user's uploads with binary frames and writes the frames of downloads
// into their files, which are created only inside the received-files folder.
class NCChatScrollArea : public SessionChatList<NCFileMessage> {
  Q_OBJECT

 public:
  explicit NCChatScrollArea(QWidget* parent = nullptr);
  ~NCChatScrollArea() override;

  void AddChatMessage(const Json::Value& user_description, const Json::Value& message);
  // One picked file: an own upload card, announced when it has at least 1 byte.
  void AddUploadFile(const QString& file_path);
  void AddDownloadableFile(const Json::Value& user_description, const Json::Value& data);
  void AddValidateUploadFile(const Json::Value& user_description, const Json::Value& data);
  void InFileDownloadBegin(const Json::Value& message);
  void InGetFileBlock(const Json::Value& message);
  void InSendFileMessage(const Json::Value& message);
  void InBinaryMessage(const QByteArray& frame);
  void Clear();

  // The folder received files land in, ending with "/": "files"/"received_files_path", else
  // the user's received-files folder.
  static QString ReceivedFilesFolder();

  NCFileMessage* Upload(const QString& key) const;
  NCFileMessage* Download(const QString& key) const;
  uint32_t KeySize() const { return key_size_; }
  // Rows below the privacy notice.
  int RowCount() const;

 signals:
  void OutMessageSignal(Json::Value data);
  void OutMessageBinarySignal(QByteArray byte_array);
  void OutForceShowNormalWindowSignal();

 public slots:
  void DeleteMapFile(const QString& key);

 private:
  // The sender's avatar, name and time; null when the last header named the same sender.
  QWidget* MessageHeader(const Json::Value& user_description);
  void AppendRow(QWidget* header, QWidget* body, int bottom_spacing);
  NCFileMessage* AddCard(const Json::Value& user_description, const Json::Value& record,
                         bool own_upload);
  // Ends a download that cannot go on: the partial file goes, the core hears the cancel.
  void FailDownload(NCFileMessage* card);

  uint32_t key_size_ = 0;
};
