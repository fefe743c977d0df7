/*
 * Finds the folders and files the program uses: per-user places from the XDG settings, system
 * places from SystemDataDir, files beside the executable, a private temporary folder, and a log
 * path asked of the core over its pipe. GetFolderPath chooses the base for a kind and
 * GetFolderFilePath adds names to it, neither making anything on disk; the product-folder
 * functions build on them and create the levels. Folders handed to callers end in a slash so that
 * names can be appended directly, and an empty string means failure.
 */
#include "common/foundation/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"

namespace {

constexpr const char* kProductFolder = "Velnor";

// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string WithSlash(std::string path) {
  // An empty path stays empty: turning it into "/" would make a failed lookup point at the root
  // folder.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string XdgFolder(const char* variable, const char* homeRelative) {
  std::string value = Env(variable);
  if (!value.empty() && value.front() == '/') return value;
  std::string home = Env("HOME");
  if (home.empty()) return {};
  return WithSlash(home) + homeRelative;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: "$HOME/..." or an absolute path, shell-quoted.
std::string DocumentsFolder() {
  std::string home = Env("HOME");
  std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  if (!config.empty()) {
    std::ifstream file(WithSlash(config) + "user-dirs.dirs");
    std::string line;
    static const std::string kKey = "XDG_DOCUMENTS_DIR=";
    while (std::getline(file, line)) {
      // Matches only at the start of the line, so commented-out entries are passed over.
      if (line.compare(0, kKey.size(), kKey) != 0) continue;
      std::string raw = line.substr(kKey.size());
      std::string value;
      bool quoted = false;
      // Removes the shell quoting: quotes are dropped and a backslash keeps the next character as
      // it is.
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '"') {
          quoted = !quoted;
        } else if (raw[i] == '\\' && i + 1 < raw.size()) {
          value += raw[++i];
        } else {
          value += raw[i];
        }
      }
      static const std::string kHome = "$HOME";
      // $HOME counts only as a whole path component: with HOME=/home/ann, "$HOME/Papers" becomes
      // /home/ann/Papers, while "$HOMER/x" is not expanded.
      if (value.compare(0, kHome.size(), kHome) == 0 &&
          (value.size() == kHome.size() || value[kHome.size()] == '/')) {
        if (home.empty()) return {};
        return home + value.substr(kHome.size());
      }
      // A value that is still relative is ignored and the search goes on with later lines; if none
      // fits, the Documents fallback below applies.
      if (!value.empty() && value.front() == '/') return value;
    }
  }
  if (home.empty()) return {};
  return WithSlash(home) + "Documents";
}

bool MakeFolder(const std::string& path) {
  // Makes one level only, so the parent must exist. EEXIST counts as success, which lets callers
  // repeat the call freely.
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// The product folder of `kind` with `sub` below it; both levels made.
std::string MakeProductSubFolder(int kind, const std::string& sub) {
  std::string base;
  if (!GetFolderFilePath(kind, kProductFolder, "", base)) return {};
  // A fresh account may have no Documents or ~/.local/share yet: the user's own levels are
  // made; a system folder's parents are not ours to make.
  if (kind == kFolderDocuments || kind == kFolderLocalData || kind == kFolderRoamingData) {
    std::error_code error;
    // The error is not looked at: if the levels could not be made, MakeFolder below fails and the
    // result is empty.
    std::filesystem::create_directories(base, error);
  }
  if (!MakeFolder(base)) return {};
  std::string folder = base + sub + "/";
  return MakeFolder(folder) ? folder : std::string();
}

std::string ExecutablePath() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink does not report a cut-off path. A result that fills the whole buffer may be cut, so
    // it is read again with twice the room, 8192 after 4096.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool GetFolderPath(int kind, std::string& path) {
  std::string folder;
  switch (kind) {
    // These three kinds share one system folder.
    case kFolderCommonData:
    case kFolderPublicDocuments:
    case kFolderProgramData:
      folder = SystemDataDir();
      break;
    case kFolderRoamingData:
      folder = XdgFolder("XDG_CONFIG_HOME", ".config");
      break;
    case kFolderLocalData:
      folder = XdgFolder("XDG_DATA_HOME", ".local/share");
      break;
    case kFolderDocuments:
      folder = DocumentsFolder();
      break;
    default:
      return false;
  }
  // The caller's path is written only on success.
  if (folder.empty()) return false;
  path = WithSlash(folder);
  return true;
}

bool GetFolderFilePath(int kind, const std::string& folderName, const std::string& fileName,
                       std::string& path) {
  std::string folder;
  if (!GetFolderPath(kind, folder)) return false;
  // An empty fileName gives the folder itself with its closing slash, which the functions that
  // make folders rely on.
  path = folder + folderName + "/" + fileName;
  return true;
}

std::string GetAppDataFolder() {
  std::string folder;
  // Only the product level is made; a missing system data folder gives an empty result.
  if (!GetFolderFilePath(kFolderProgramData, kProductFolder, "", folder)) return {};
  return MakeFolder(folder) ? folder : std::string();
}

std::string GetModelsFolder() {
  // A fresh profile has no product folder yet: both levels are made.
  return MakeProductSubFolder(kFolderLocalData, "Models");
}

std::string GetReceivedFilesFolder(bool sharedByAllUsers) {
  return MakeProductSubFolder(sharedByAllUsers ? kFolderPublicDocuments : kFolderDocuments,
                              "Received Files");
}

std::string GetSessionRecordsFolder(bool sharedByAllUsers) {
  return MakeProductSubFolder(sharedByAllUsers ? kFolderPublicDocuments : kFolderDocuments,
                              "Sessions Records");
}

std::string GetExecutableFolder() {
  std::string path = ExecutablePath();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // Keeps the slash: /opt/app/bin/tool gives /opt/app/bin/.
  return path.substr(0, slash + 1);
}

std::string GetDeepFilterModelPath() {
  // Only the name is built here; whether the file exists is left to the caller.
  std::string folder = GetExecutableFolder();
  return folder.empty() ? std::string() : folder + "deep_filter_model.tar.gz";
}

std::string GetDenoiserModelPath() {
  std::string folder = GetExecutableFolder();
  return folder.empty() ? std::string() : folder + "denoiser_model.blob";
}

std::string GetBackgroundsFolder() {
  std::string folder = GetExecutableFolder();
  return folder.empty() ? std::string() : folder + "backgrounds/";
}

std::string GetTempFolder() {
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  const uid_t uid = getuid();
  // The user id keeps accounts that share /tmp apart: user 1000 gets /tmp/velnor-1000.
  const std::string folder = WithSlash(base) + "velnor-" + std::to_string(uid);
  // An existing entry passes for now; the checks below decide whether it may be used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    VLOG(kLogError) << "GetTempFolder: cannot create " << folder << ": " << strerror(errno);
    return {};
  }
  // A shared folder: another user may have put a link or a folder of their own in our place.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    VLOG(kLogError) << "GetTempFolder: refused " << folder << " (a link or not a folder)";
    return {};
  }
  struct stat st {};
  // Owner and mode are taken from the open descriptor, so the folder checked is the one that was
  // opened, even if the path is replaced meanwhile.
  const bool ours = fstat(fd, &st) == 0 && st.st_uid == uid;
  // A folder of ours that is open to others is tightened: 0755 & 077 leaves 055, so it becomes
  // 0700.
  if (ours && (st.st_mode & 077) != 0) fchmod(fd, 0700);
  close(fd);
  if (!ours) {
    VLOG(kLogError) << "GetTempFolder: refused " << folder << " (another user's)";
    return {};
  }
  return folder + "/";
}

std::string GetLogPathFromCore() {
  Json::Value request;
  request["type"] = "get_log_path_sync";
  Json::Value reply;
  const PipeRequestStatus sent = SendPipeRequest(kServicePipe, request, &reply);
  // A reply that is not an object is refused below, with its own line.
  if (sent != PipeRequestStatus::kOk && sent != PipeRequestStatus::kBadReply) return {};
  if (reply.isNull()) return {};
  if (!reply.isObject()) {
    VLOG(kLogError) << "GetLogPathFromCore: malformed reply refused";
    return {};
  }
  // A missing member reads as null, so a reply without a status gives an empty path without a log
  // line, as an "error" status does. Any other string counts as success.
  const Json::Value& status = reply["status"];
  if (status.isNull() || (status.isString() && status.asString() == "error")) return {};
  const Json::Value& logPath = reply["log_path"];
  if (!status.isString() || !(logPath.isNull() || logPath.isString())) {
    VLOG(kLogError) << "GetLogPathFromCore: malformed reply refused";
    return {};
  }
  // A null log_path becomes an empty string here, so callers see it as they see a failure.
  return logPath.asString();
}
