#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class ChatSendZone;
class NCChatScrollArea;

// The viewer window's chat: the message list over the message editor. The local user's own
// messages show at once and leave as "chat_message"; files are read and written here, block by
// block, as binary frames. The viewer's session bar feeds it the session's chat messages and
// passes on what it emits.
class NCChatPanelWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit NCChatPanelWidget(QWidget* parent = nullptr);
  ~NCChatPanelWidget() override;

  NCChatScrollArea* MessageList() const { return list_; }
  ChatSendZone* SendZone() const { return sendZone_; }

 public slots:
  // "chat_message" of a participant, with the participant's record.
  void AddChatMessage(const Json::Value& user_description, const Json::Value& message);
  // "own_chat_message": shown under the local user, not sent again.
  void AddOwnChatMessage(const Json::Value& message);
  // "chat_file": "downloadable_file" or "validate_upload" in the message's "data".
  void AddFileMessage(const Json::Value& user_description, const Json::Value& message);
  void InFileDownloadBegin(const Json::Value& message);
  void InGetFileBlock(const Json::Value& message);
  void InSendFileMessage(const Json::Value& message);
  // A session frame that begins with "id".
  void InBinaryMessage(const QByteArray& frame);
  // For a newly joined session: empties the list and the text being typed.
  void Clear();

 signals:
  void OutMessageSignal(Json::Value msg);
  void OutMessageBinarySignal(QByteArray byte_array);
  void OutForceShowNormalWindowSignal();
  void OutOpenEmojiPickerSignal();

 protected slots:
  void ApplyTheme() override;

 private slots:
  void SendChatMessage(const QString& message, bool code_block);
  void SendChatFile(const QStringList& files_path);

 private:
  NCChatScrollArea* list_ = nullptr;
  ChatSendZone* sendZone_ = nullptr;
};
