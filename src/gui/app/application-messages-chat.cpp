// Messages of the Application pipe that carry the session's chat: a participant's message and
// the progress of files sent through the chat.

#include "gui/app/application-ipc-server.h"

#include "common/foundation/message-fields.h"

// Checks chat traffic that arrives as JSON on the pipe and passes it on as Qt signals, keeping no
// state of its own. Members are read through JsonFields and Ok() is tested before an emit, so a
// malformed message ends in Refuse and reaches no receiver. The two file handlers read the nested
// "data" object through a second JsonFields and let its "type" choose the signal. A type they
// don't list still returns true.
bool ApplicationIPCServer::OnChatMessage(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  const std::string token = fields.String("session_token", kRequired);
  fields.Value("data", kRequired);
  if (!fields.Ok()) return Refuse("chat_message", fields);
  // The receiver reads the text and the rest from the whole message.
  emit AppendChatMessageSignal(FromUtf8(token), message);
  return true;
}

bool ApplicationIPCServer::OnChatFile(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  // Either member alone is enough, because both are read as optional below. For example,
  // {"session_token":"a"} passes this test although it describes no file.
  if (!fields.Has("data") && !fields.Has("session_token")) {
    return Refuse("chat_file", "it has neither \"data\" nor \"session_token\"");
  }
  const std::string token = fields.String("session_token", kOptional);
  JsonFields data(fields.Object("data", kOptional));
  if (!fields.Ok()) return Refuse("chat_file", fields);
  const std::string type = data.String("type", kOptional);
  const QString key = FromUtf8(data.String("key", kOptional));
  const QString path = FromUtf8(data.String("file_path", kOptional));
  const QString name = FromUtf8(data.String("file_name", kOptional));
  const QString extension = FromUtf8(data.String("file_extension", kOptional));
  const QString mime = FromUtf8(data.String("file_type_mime", kOptional));
  const qulonglong size = data.UInt64("file_size", kOptional, 0);
  // Every member is read before the type is looked at, so a wrongly typed one refuses even a
  // message whose type would be ignored.
  if (!data.Ok()) return Refuse("chat_file", "in \"data\", " + data.Problem());
  // Another transfer event (or none at all) is handled by doing nothing.
  if (type == "validate_upload") {
    emit ValidateUploadFileSignal(FromUtf8(token), key, path, name, extension, mime, size);
  } else if (type == "downloadable_file") {
    emit DownloadableFileSignal(FromUtf8(token), key, path, name, extension, mime, size);
  }
  return true;
}

// Only the token, type and key are read for every message; "status" and "position" are read inside
// the branches that use them. A malformed "position" in a "read_file_cancel" message therefore
// goes unnoticed.
bool ApplicationIPCServer::OnSendFileMessage(const Json::Value& message, PipeHandle) {
  JsonFields fields(message);
  JsonFields data(fields.Object("data", kRequired));
  const QString token = FromUtf8(fields.String("session_token", kOptional));
  if (!fields.Ok()) return Refuse("send_file_message", fields);
  const std::string type = data.String("type", kOptional);
  const QString key = FromUtf8(data.String("key", kOptional));
  if (!data.Ok()) return Refuse("send_file_message", "in \"data\", " + data.Problem());

  if (type == "write_file_error" || type == "read_file_error") {
    const QString status = FromUtf8(data.String("status", kOptional));
    // The earlier check ran before "status" was read, so data has to be asked again.
    if (!data.Ok()) return Refuse("send_file_message", "in \"data\", " + data.Problem());
    if (type == "write_file_error") {
      emit WriteFileErrorSignal(token, key, status);
    } else {
      emit ReadFileErrorSignal(token, key, status);
    }
  } else if (type == "write_file_cancel") {
    emit WriteFileCancelSignal(token, key);
  } else if (type == "read_file_cancel") {
    emit ReadFileCancelSignal(token, key);
  } else if (type == "write_process_validate") {
    const qulonglong position = data.UInt64("position", kOptional, 0);
    if (!data.Ok()) return Refuse("send_file_message", "in \"data\", " + data.Problem());
    emit WriteProcessValidateSignal(token, key, position);
  }
  // Another transfer event is handled by doing nothing.
  return true;
}
