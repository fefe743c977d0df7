/*
 * Keeps a JSON document in memory and moves it to and from its settings file. Load first tests
 * whether the file parses; if not, it sets aside what is there, takes the defaults and calls Save,
 * otherwise it parses the file into root_. Get and Set work on root_ alone, so a change reaches
 * the disk only with the next Save. Reads go through ReadSmallRegularFile, which bounds the size
 * and refuses links, and writes through ReplaceFileContents, which leaves the old file in place
 * until the new one is complete.
 */
#include "common/foundation/json-settings-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <json/writer.h>

#include "common/foundation/folders.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"

namespace {

// write may take only part of the text, so the loop goes on from done: if 4096 of 10000 bytes went
// out, the next call offers the other 5904. On failure a part may already be written.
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

// A missing, refused, unreadable or unparsable file gives the same false; Load tells a missing one
// apart with lstat.
bool ParseFile(const std::string& path, Json::Value& document) {
  std::string text;
  if (ReadSmallRegularFile(path, kSettingsFileMaximum, &text) != SmallFileRead::kOk) return false;
  return ParseJsonText(text, &document);
}

// Copies an unparsable file to "<path>.bad" so that writing the defaults loses nothing. Only a
// regular file is copied: a link there could show us anybody's file.
bool KeepBadCopy(const std::string& path) {
  std::string content;
  if (ReadSmallRegularFile(path, kSettingsFileMaximum, &content) != SmallFileRead::kOk) {
    return false;
  }
  // 0600 holds for a new copy only; an earlier regular .bad file is replaced and its permission
  // bits are kept.
  return ReplaceFileContents(path + ".bad", content, 0600);
}

// Running as root, the settings folder must be root's: in anybody else's folder a link could
// point our reads and writes anywhere.
bool FolderUsable(int kind, const std::string& folderName) {
  if (geteuid() != 0) return true;
  std::string folder;
  if (!GetFolderFilePath(kind, folderName, "", folder)) return false;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // made by Save, as root's
  struct stat st {};
  const bool ours = fstat(fd, &st) == 0 && st.st_uid == 0;
  close(fd);
  if (!ours) {
    VLOG(kLogError) << "JsonSettingsFile: " << folder << " refused: not root's folder";
  }
  return ours;
}

}  // namespace

SmallFileRead ReadSmallRegularFile(const std::string& path, std::size_t maximum,
                                   std::string* content) {
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer. O_NOFOLLOW
  // makes a link fail with ELOOP, reported below as kRefused.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return SmallFileRead::kMissing;
    return errno == ELOOP ? SmallFileRead::kRefused : SmallFileRead::kUnreadable;
  }
  struct stat st {};
  // The type and size are asked of the open descriptor, so they belong to the very file that is
  // read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > maximum) {
    close(fd);
    return SmallFileRead::kRefused;
  }
  // Gathered here first, so that *content changes only when the result is kOk.
  std::string text;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    // A file that grows while we read is cut off at the maximum, never read without end.
    if (n < 0 || text.size() + static_cast<std::size_t>(n) > maximum) {
      close(fd);
      return n < 0 ? SmallFileRead::kUnreadable : SmallFileRead::kRefused;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  *content = std::move(text);
  return SmallFileRead::kOk;
}

bool ReplaceFileContents(const std::string& path, const std::string& text, unsigned newFileMode) {
  // The process id keeps names apart between processes, the counter between threads and calls of
  // this one.
  static std::atomic<unsigned> counter{0};
  // The mode of what is there now, read on its descriptor: a link is not followed.
  struct stat existing {};
  bool replacing = false;
  const int old = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (old >= 0) {
    replacing = fstat(old, &existing) == 0 && S_ISREG(existing.st_mode);
    close(old);
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // O_EXCL never opens an existing file; a taken name only leads to the next attempt. A
    // replacement starts at 0600, so nobody else can read it before fchmod sets the old mode. A
    // new file's mode is cut by the umask: 0666 under 022 gives 0644.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
              replacing ? 0600 : newFileMode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  // The new file takes the place of the old one: keep who may read it.
  if (ok && replacing) ok = fchmod(fd, existing.st_mode & 0777) == 0;
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  // close stands first so that the descriptor is closed even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  // rename swaps the name in one step and replaces a link at path itself, not the file it points
  // to.
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool JsonSettingsFile::Load(int kind, const std::string& folderName, const std::string& fileName,
                            bool* created, const Json::Value& defaults) {
  if (!FolderUsable(kind, folderName)) return false;
  if (!IsValidJsonFile(kind, folderName, fileName)) {
    std::string path;
    struct stat st {};
    // lstat sees a link itself, even a dangling one. KeepBadCopy then refuses it, so Load stops
    // instead of writing defaults over it.
    if (GetFolderFilePath(kind, folderName, fileName, path) && lstat(path.c_str(), &st) == 0) {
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
    // *created is already true here, even if this Save fails.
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
  if (!FolderUsable(kind, folderName)) return false;
  std::string folder;
  if (!GetFolderFilePath(kind, folderName, "", folder)) return false;
  // A folder that exists is fine; a missing parent is not made and ends the save.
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
  // A member that is present but null is returned as null, not as the fallback.
  const Json::Value* member = root_.find(key.data(), key.data() + key.size());
  return member ? *member : fallback;
}

void JsonSettingsFile::Set(const std::string& key, const Json::Value& value) {
  if (!root_.isObject()) {
    if (!root_.isNull()) {
      VLOG(kLogWarning) << "JsonSettingsFile: document is not an object; replaced to set " << key;
    }
    // jsoncpp's operator[] with a key fails on arrays and scalars, so the root must become an
    // object first. A null root changes without a warning, as nothing is lost.
    root_ = Json::Value(Json::objectValue);
  }
  root_[key] = value;
}

bool JsonSettingsFile::Remove(int kind, const std::string& folderName,
                              const std::string& fileName) {
  // clear fails on scalars in jsoncpp, hence the check. It keeps the type, so an object becomes {}
  // and not null.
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
