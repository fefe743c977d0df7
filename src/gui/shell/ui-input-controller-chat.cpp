// The session chat and its file transfers, live and replayed from the core's history.
#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/main-window/application.h"
#include "gui/shell/ui-input-controller.h"

// Relays chat messages and file-transfer events to the main window, both as they arrive and when
// the core's history is replayed. The live handlers look the sender up by session token and drop
// events of an unknown user, apart from cancels, which need just the key. Chat messages and file
// offers also tell the window whether they are replayed: false on the live path, true from the
// history. InitChatHistory clears the window's chat, then pulls entries one at a time over a
// single pipe connection and hands each to ReplayHistoryEntry, which calls the window's methods
// directly.
void UiInputController::AddChatMessage(QString session_token, Json::Value msg) {
  VLOG(kLogVerbose) << "UiInputController: receive chat message";
  const Json::Value user = GetUserDescription(session_token);
  if (!user.isNull()) parts_.mainWindow->AddChatMessage(user, msg, false);
}

void UiInputController::AddValidateUploadFile(QString session_token, QString key, QString file_path,
                                              QString file_name, QString file_extension,
                                              QString file_type_mime, qulonglong file_size) {
  VLOG(kLogVerbose) << "UiInputController: receive validate upload file";
  RelayFile(&Application::AddValidateUploadFile, session_token,
            {key, file_path, file_name, file_extension, file_type_mime, file_size});
}

void UiInputController::AddDownloadableFile(QString session_token, QString key, QString file_path,
                                            QString file_name, QString file_extension,
                                            QString file_type_mime, qulonglong file_size) {
  VLOG(kLogVerbose) << "UiInputController: receive downloadable file";
  RelayFile(&Application::AddDownloadableFile, session_token,
            {key, file_path, file_name, file_extension, file_type_mime, file_size});
}

// Shared path of the two live file events: the caller picks the window method through a member
// pointer, and the user lookup happens here once. The callers fill the file fields with a braced
// list, which goes by position, so the order key, path, name, extension, mime, size has to be kept
// on both sides.
void UiInputController::RelayFile(FileSlot slot, const QString& session_token,
                                  const FileFields& file) {
  const Json::Value user = GetUserDescription(session_token);
  if (user.isNull()) return;
  (parts_.mainWindow->*slot)(user, file.key, file.path, file.name, file.extension, file.mime,
                             file.size, false);
}

void UiInputController::AddWriteFileError(QString session_token, QString key, QString status) {
  VLOG(kLogError) << "UiInputController: receive writing file error";
  const Json::Value user = GetUserDescription(session_token);
  if (!user.isNull()) parts_.mainWindow->AddWriteFileError(user, key, status);
}

void UiInputController::AddReadFileError(QString session_token, QString key, QString status) {
  VLOG(kLogError) << "UiInputController: receive reading file error";
  const Json::Value user = GetUserDescription(session_token);
  if (!user.isNull()) parts_.mainWindow->AddReadFileError(user, key, status);
}

// The window call takes no user description, so there is no lookup and a live cancel gets through
// even after its participant has left the roster.
void UiInputController::AddWriteFileCancel(QString /*session_token*/, QString key) {
  VLOG(kLogError) << "UiInputController: receive cancel download";
  parts_.mainWindow->AddWriteFileCancel(key);
}

void UiInputController::AddReadFileCancel(QString /*session_token*/, QString key) {
  VLOG(kLogError) << "UiInputController: receive cancel upload";
  parts_.mainWindow->AddReadFileCancel(key);
}

void UiInputController::AddWriteProcessValidate(QString session_token, QString key,
                                                qulonglong position) {
  VLOG(kLogVerbose) << "UiInputController: write process";
  const Json::Value user = GetUserDescription(session_token);
  if (!user.isNull()) parts_.mainWindow->AddWriteProcessValidate(user, key, position);
}

// Dispatches on two levels: the entry's own type separates chat messages from file events, then
// the type inside data picks the file event. The user is looked up first, so an entry of a
// participant who is not in the roster is skipped whole, cancels included; the roster has to be
// filled before the replay for entries to show.
void UiInputController::ReplayHistoryEntry(const Json::Value& entry) {
  const JsonMembers fields(entry);
  const Json::Value user = GetUserDescription(fields.QStringOf("session_token"));
  if (user.isNull()) return;
  Application* window = parts_.mainWindow;
  const std::string type = fields.String("type", "");
  if (type == "chat_message") {
    window->AddChatMessage(user, entry, true);
    return;
  }
  // Other entry types are passed over without an error, and the replay goes on with the next
  // entry.
  if (type != "chat_file" && type != "send_file_message") return;
  const JsonMembers data(fields.Object("data"));
  // A kind that matches none of the branches below has no effect. The key is read up front because
  // each branch needs it.
  const std::string kind = data.String("type", "");
  const QString key = data.QStringOf("key");
  // Both offers carry the same fields and differ just in the window method called; a missing size
  // is passed on as 0.
  if (kind == "validate_upload" || kind == "downloadable_file") {
    const QString path = data.QStringOf("file_path");
    const QString name = data.QStringOf("file_name");
    const QString extension = data.QStringOf("file_extension");
    const QString mime = data.QStringOf("file_type_mime");
    const qulonglong size = data.UInt64("file_size", 0);
    if (kind == "validate_upload") {
      window->AddValidateUploadFile(user, key, path, name, extension, mime, size, true);
    } else {
      window->AddDownloadableFile(user, key, path, name, extension, mime, size, true);
    }
  } else if (kind == "write_file_error") {
    window->AddWriteFileError(user, key, data.QStringOf("status"));
  } else if (kind == "read_file_error") {
    window->AddReadFileError(user, key, data.QStringOf("status"));
  } else if (kind == "write_file_cancel") {
    window->AddWriteFileCancel(key);
  } else if (kind == "read_file_cancel") {
    window->AddReadFileCancel(key);
  } else if (kind == "write_process_validate") {
    window->AddWriteProcessValidate(user, key, data.UInt64("position", 0));
  }
}

// Returns true when the history was replayed to its end, false when the connection, a read, a
// write or an entry's format fails; entries shown before a failure stay in the window. Requests
// and replies strictly alternate. With two stored entries the client writes three requests:
// get_chat_history brings the first entry, next_message the second, and another next_message
// brings the status that ends the loop.
bool UiInputController::InitChatHistory() {
  VLOG(kLogInfo) << "UiInputController: initialization of chat history for gui reboot";
  // Cleared before the connection is tried, so replayed entries do not double those on show; if
  // the core cannot be reached, the chat stays empty.
  parts_.mainWindow->ClearChatMessage();
  // One connection for the whole replay; it closes with the client on every path.
  IPCClient client(true);
  if (!client.Connect(kServicePipe, true)) {
    VLOG(kLogError) << "UiInputController, connection to Velnor_Service_CP pipe failed in init "
                       "chat history";
    return false;
  }
  // A silent core ends the replay like a failed read: the interface never waits for ever.
  client.SetReadTimeout(kPipeReplyTimeout);
  Json::Value request(Json::objectValue);
  request["type"] = "get_chat_history";
  Json::Value reply;
  if (!client.WriteJsonMessage(request) || !client.ReadJsonMessage(&reply)) {
    VLOG(kLogWarning) << "Receive chat history: failed.";
    return false;
  }
  // A first reply without a status counts as success with nothing to replay. Inside the loop the
  // same gap is a failure.
  if (!reply.isObject() || !reply.isMember("status")) return true;
  for (;;) {
    const std::string status = JsonMembers(reply).Text("status", "");
    // A status other than message_pending ends the replay: error is a failure, and anything else,
    // an absent status text included, is taken as the end of the history.
    if (status != "message_pending") {
      if (status == "error") {
        VLOG(kLogError) << "Receive chat history: failed.";
        return false;
      }
      return true;
    }
    const Json::Value& entry = JsonMembers(reply).Object("message");
    if (entry.isNull()) {
      VLOG(kLogError) << "Malformed chat message JSON. 3";
      return false;
    }
    // A malformed entry ends the whole replay, unlike a well-formed one of an unknown type or
    // user, which is just skipped.
    if (!entry.isMember("session_token") || !entry.isMember("data") || !entry.isMember("type")) {
      VLOG(kLogError) << "Malformed chat message JSON. 2";
      return false;
    }
    ReplayHistoryEntry(entry);
    Json::Value next(Json::objectValue);
    next["type"] = "next_message";
    // Reset only once the replay is done with the entry, which was read out of this reply. The
    // fresh value also keeps members of the last answer out of the next one.
    reply = Json::Value();
    if (!client.WriteJsonMessage(next) || !client.ReadJsonMessage(&reply)) {
      VLOG(kLogError) << "Send next chat message request: failed.";
      return false;
    }
    if (!reply.isObject() || !reply.isMember("status")) {
      VLOG(kLogError) << "Malformed chat message JSON. 1";
      return false;
    }
  }
}
