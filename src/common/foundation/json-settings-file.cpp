#include "common/foundation/json-settings-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ParseFile(const std::string& path, Json::Value& document) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return false;
  Json::CharReaderBuilder builder;
  std::string errors;
  Json::Value parsed;
  try {
    // A document nested beyond the reader's depth limit throws.
    if (!Json::parseFromStream(builder, file, &parsed, &errors) || file.bad()) return false;
  } catch (const Json::Exception&) {
    return false;
  }
  document = std::move(parsed);
  return true;
}

// Copies an unparsable file to "<path>.bad" so that writing the defaults loses nothing.
bool KeepBadCopy(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  return ReplaceFileContents(path + ".bad", content.str(), 0600);
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const std::string& text, unsigned newFileMode) {
  static std::atomic<unsigned> counter{0};
  struct stat existing {};
  const bool replacing = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
              replacing ? 0600 : newFileMode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  if (ok && replacing) {
    // The new file takes the place of the old one: keep who may read it.
    if (geteuid() == 0) ok = fchown(fd, existing.st_uid, existing.st_gid) == 0;
    ok = ok && fchmod(fd, existing.st_mode & 07777) == 0;
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool JsonSettingsFile::Load(int kind, const std::string& folderName, const std::string& fileName,
                            bool* created, const Json::Value& defaults) {
  if (!IsValidJsonFile(kind, folderName, fileName)) {
    std::string path;
    struct stat st {};
    if (GetFolderFilePath(kind, folderName, fileName, path) && stat(path.c_str(), &st) == 0) {
      if (!KeepBadCopy(path)) {
        VLOG(kLogError) << "JsonSettingsFile: " << path
                        << " is not valid JSON and cannot be kept aside; left as it is";
        return false;
      }
      VLOG(kLogWarning) << "JsonSettingsFile: " << path << " is not valid JSON; kept as " << path
                        << ".bad and replaced by the defaults";
    }
    root_ = defaults;
    if (created) *created = true;
    return Save(kind, folderName, fileName);
  }
  std::string path;
  if (!GetFolderFilePath(kind, folderName, fileName, path)) return false;
  path_ = path;
  if (!ParseFile(path, root_)) return false;
  if (created) *created = false;
  return true;
}

bool JsonSettingsFile::Save(int kind, const std::string& folderName,
                            const std::string& fileName) const {
  std::string folder;
  if (!GetFolderFilePath(kind, folderName, "", folder)) return false;
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  std::string path;
  if (!GetFolderFilePath(kind, folderName, fileName, path)) return false;
  Json::StreamWriterBuilder builder;
  builder["commentStyle"] = "None";
  builder["indentation"] = "  ";
  return ReplaceFileContents(path, Json::writeString(builder, root_), 0666);
}

Json::Value JsonSettingsFile::Get(const std::string& key, const Json::Value& fallback) const {
  if (!root_.isObject()) return fallback;
  const Json::Value* member = root_.find(key.data(), key.data() + key.size());
  return member ? *member : fallback;
}

void JsonSettingsFile::Set(const std::string& key, const Json::Value& value) {
  if (!root_.isObject()) {
    if (!root_.isNull()) {
      VLOG(kLogWarning) << "JsonSettingsFile: document is not an object; replaced to set " << key;
    }
    root_ = Json::Value(Json::objectValue);
  }
  root_[key] = value;
}

bool JsonSettingsFile::Remove(int kind, const std::string& folderName,
                              const std::string& fileName) {
  if (root_.isArray() || root_.isObject()) root_.clear();
  std::string path;
  if (!GetFolderFilePath(kind, folderName, fileName, path)) return false;
  return unlink(path.c_str()) == 0;
}

bool JsonSettingsFile::IsValidJsonFile(int kind, const std::string& folderName,
                                       const std::string& fileName) {
  std::string path;
  if (!GetFolderFilePath(kind, folderName, fileName, path)) return false;
  Json::Value document;
  return ParseFile(path, document);
}
