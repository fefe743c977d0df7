/*
 * Stores a text as a file received from a participant and posts the chat message that tells of it.
 * Receive checks the command's members first, then finds or makes the folder, creates a file under
 * a free name, writes the content and posts only once the file is complete and closed. The mutex
 * is held from the creation of the file through the post, so messages go out in the order of their
 * keys, and post_ must not call Receive on the same thread.
 */
#include "participant-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "replies.h"

namespace {

// How many names "NAME (N).EXT" are tried before giving up.
constexpr int kMaxNameTries = 1000;
// A demo's file, not a transfer: its text is kept small.
constexpr size_t kMaxText = 1 << 20;

// The name is joined to the folder as text, so a slash would point into another folder and a NUL
// would cut the path short at open. The limit counts bytes: 200 and the longest suffix, " (999)",
// make 206 before the extension.
bool PlainName(const std::string& text) {
  return !text.empty() && text.size() <= 200 && text.find('/') == std::string::npos &&
         text.find('\0') == std::string::npos && text != "." && text != "..";
}

// The configured folder, else "Velnor/Received Files" in the documents folder, made when missing
// (a fresh account may have no documents folder yet).
std::string Folder(const Json::Value& config, std::string* error) {
  const Json::Value& files = config["files"];
  const Json::Value configured =
      files.isObject() ? files.get("received_files_path", Json::Value()) : Json::Value();
  std::string folder = configured.isString() ? configured.asString() : std::string();
  // An empty configured path counts as none, the same as a missing one or one that is not a text.
  if (folder.empty() && !GetFolderFilePath(kFolderDocuments, "Velnor", "Received Files", folder)) {
    *error = "no documents folder";
    return {};
  }
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  // The error code is tested rather than the return value, which is false also when the folder is
  // already there.
  if (failed) {
    *error = "cannot make " + folder + ": " + failed.message();
    return {};
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Creates the file under a name not taken yet ("notes.txt", else "notes (1).txt", ...); the
// name chosen in `*name`. Never follows a link nor replaces a file.
int CreateUnique(const std::string& folder, const std::string& base, const std::string& extension,
                 std::string* name) {
  // The bare name comes first, then " (1)" to " (999)", which makes 1000 tries.
  for (int i = 0; i < kMaxNameTries; ++i) {
    *name = i == 0 ? base : base + " (" + std::to_string(i) + ")";
    const std::string path = folder + *name + extension;
    // O_EXCL makes the check for a taken name and the creation one step, so another process cannot
    // slip in between.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another try. Any other error, such as a missing permission, is
    // returned at once with errno left for the caller to report.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

Json::Value ParticipantFile::Receive(const Json::Value& command, const Json::Value& config) {
  const Json::Value& token = command["session_token"];
  const Json::Value& base = command["file_name"];
  const Json::Value& extension = command["file_extension"];
  const Json::Value& mime = command["file_type_mime"];
  const Json::Value& text = command["text"];
  if (!token.isString() || token.asString().empty()) {
    return ErrorReply("\"session_token\" must name the participant");
  }
  if (!base.isString() || !PlainName(base.asString())) {
    return ErrorReply("\"file_name\" must be a plain file name");
  }
  if (!extension.isNull() && (!extension.isString() || extension.asString().find('/') !=
                                                           std::string::npos)) {
    return ErrorReply("\"file_extension\" must be a text such as \".txt\"");
  }
  if (!mime.isNull() && !mime.isString()) return ErrorReply("\"file_type_mime\" must be a text");
  if (!text.isString() || text.asString().size() > kMaxText) {
    return ErrorReply("\"text\" must be the file's content, at most 1 MiB");
  }
  std::string problem;
  const std::string folder = Folder(config, &problem);
  if (folder.empty()) {
    VLOG(kLogError) << "ParticipantFile: " << problem;
    return ErrorReply(problem);
  }
  const std::string ext = extension.isString() ? extension.asString() : std::string();

  std::lock_guard<std::mutex> lock(mutex_);
  std::string name;
  const int fd = CreateUnique(folder, base.asString(), ext, &name);
  if (fd < 0) {
    // errno is turned into text first, because the logging that follows may change it.
    const std::string why = std::strerror(errno);
    VLOG(kLogError) << "ParticipantFile: cannot create the file in " << folder << ": " << why;
    return ErrorReply("cannot create the file in " + folder + ": " + why);
  }
  const std::string& content = text.asString();
  size_t written = 0;
  // An empty text skips the loop and leaves a valid empty file. An error or a write of nothing
  // breaks out with `written` short, which the size check below detects.
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
  const std::string path = folder + name + ext;
  if (written != content.size()) {
    // A partial file is removed, so its name is free again and no message points to it.
    unlink(path.c_str());
    return ErrorReply("cannot write " + path);
  }

  // The counter goes up only after a complete write, so a failed one uses no number; the first key
  // is id-received-1.
  Json::Value file(Json::objectValue);
  file["type"] = "downloadable_file";
  // The core names the transfers; every key begins with "id".
  file["key"] = "id-received-" + std::to_string(++received_);
  // The path is sent in three parts that join without separators: "/d/", "notes (1)" and ".txt"
  // give "/d/notes (1).txt". The folder keeps its final slash and the name carries the suffix that
  // was chosen.
  file["file_path"] = folder;
  file["file_name"] = name;
  file["file_extension"] = ext;
  file["file_type_mime"] = mime.isString() ? mime.asString() : "application/octet-stream";
  file["file_size"] = static_cast<Json::UInt64>(content.size());
  Json::Value message(Json::objectValue);
  message["type"] = "chat_file";
  message["session_token"] = token;
  message["data"] = file;
  post_(message);
  Json::Value reply = OkReply();
  reply["path"] = path;
  reply["message"] = message;
  return reply;
}
