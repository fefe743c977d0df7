/*
 * Keeps named values, grouped under keys, in one JSON file: an object of objects. Reads take no
 * lock and parse the file anew on each call; nothing is cached. Changes go through Update, which
 * holds a lock file while it reads the store, lets a callback alter it and writes the whole back,
 * so processes that use the same lock do not overwrite each other's values. The two deletions look
 * without the lock first and enter Update only when there may be something to remove.
 */
#include "common/foundation/machine-settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

#include <json/writer.h>

#include "common/foundation/folders.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/json-settings-file.h"
#include "common/foundation/log-message.h"

namespace {

// Update needs the difference: a missing store starts empty, a malformed one is set aside first,
// and an unreadable one stops the write so that its contents are not replaced unseen.
enum class StoreRead { kOk, kMissing, kUnreadable, kMalformed };

// `store` is assigned only on kOk. `text` receives the raw contents on kOk and kMalformed, which
// lets Update keep a malformed store aside.
StoreRead ReadStore(const std::string& path, Json::Value& store, std::string* text = nullptr) {
  // Not followed through a link, never a FIFO (it would hang us) nor a device without end.
  std::string content;
  switch (ReadSmallRegularFile(path, kSettingsFileMaximum, &content)) {
    case SmallFileRead::kOk:
      break;
    case SmallFileRead::kMissing:
      return StoreRead::kMissing;
    case SmallFileRead::kRefused:
      VLOG(kLogError) << "MachineSettings: " << path << " refused: not a regular file of at most "
                      << kSettingsFileMaximum << " bytes";
      return StoreRead::kUnreadable;
    case SmallFileRead::kUnreadable:
      return StoreRead::kUnreadable;
  }
  Json::Value parsed;
  // Text after the JSON value makes the store malformed, and so does a top level that is not an
  // object: the lookups by key need one.
  const bool ok = ParseJsonText(content, &parsed, nullptr, /*failIfExtra=*/true) &&
                  parsed.isObject();
  if (text) *text = std::move(content);
  if (!ok) return StoreRead::kMalformed;
  store = std::move(parsed);
  return StoreRead::kOk;
}

bool HasValue(const Json::Value& store, const std::string& key, const std::string& name) {
  // find does not add a missing member as the non-const operator[] would. It may be called only on
  // an object or null, hence the isObject test before the second lookup.
  const Json::Value* values = store.find(key.data(), key.data() + key.size());
  return values && values->isObject() && values->find(name.data(), name.data() + name.size());
}

// Holds flock(LOCK_EX) on the lock file beside the store for its lifetime.
class StoreLock {
 public:
  explicit StoreLock(const std::string& storePath) {
    // A separate file, because a lock on the store would stay with the old file if the store were
    // replaced by a new one.
    const std::string path = storePath + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // flock needs no write access, so a user who may only read an existing lock file can still
    // take the lock.
    if (fd_ < 0) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      VLOG(kLogError) << "MachineSettings: cannot open " << path << ": " << std::strerror(errno);
      return;
    }
    int result;
    do {
      // Waits without a time limit for the holder; a signal only restarts the wait.
      result = flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      VLOG(kLogError) << "MachineSettings: cannot lock " << path << ": " << std::strerror(errno);
      close(fd_);
      fd_ = -1;
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::string MachineSettings::Path() const {
  if (!path_.empty()) return path_;
  std::string folder = GetAppDataFolder();
  // The name is appended without a separator, so the folder must end in "/". An empty result makes
  // reads and writes return false.
  return folder.empty() ? std::string() : folder + "registry.json";
}

bool MachineSettings::ReadValue(const std::string& key, const std::string& name,
                                Json::Value& value) const {
  const std::string path = Path();
  if (path.empty()) return false;
  Json::Value store;
  // A missing store is an ordinary "no such value" and is not logged; a store that is there but
  // cannot be used is.
  switch (ReadStore(path, store)) {
    case StoreRead::kOk:
      break;
    case StoreRead::kMissing:
      return false;
    case StoreRead::kUnreadable:
      VLOG(kLogError) << "MachineSettings: cannot read " << path;
      return false;
    case StoreRead::kMalformed:
      VLOG(kLogError) << "MachineSettings: " << path << " is not a valid store; refused";
      return false;
  }
  const Json::Value* values = store.find(key.data(), key.data() + key.size());
  if (!values) return false;
  if (!values->isObject()) {
    VLOG(kLogError) << "MachineSettings: key " << key << " is not an object; refused";
    return false;
  }
  const Json::Value* member = values->find(name.data(), name.data() + name.size());
  if (!member) return false;
  // Reached only on success, so after false the caller's value is unchanged.
  value = *member;
  return true;
}

bool MachineSettings::ReadDword(const std::string& key, const std::string& name,
                                uint32_t& value) const {
  Json::Value member;
  if (!ReadValue(key, name, member)) return false;
  // Values from 0 to 4294967295 end here. Of the rest, -1 goes on to the signed branch and becomes
  // 4294967295, while 4294967296 or a string fits neither and gives false.
  if (member.isUInt()) {
    value = member.asUInt();
    return true;
  }
  // Peers that think of DWORDs as signed may write -1.
  if (member.isInt()) {
    value = static_cast<uint32_t>(member.asInt());
    return true;
  }
  return false;
}

bool MachineSettings::ReadString(const std::string& key, const std::string& name,
                                 std::string& value) const {
  Json::Value member;
  if (!ReadValue(key, name, member) || !member.isString()) return false;
  value = member.asString();
  return true;
}

bool MachineSettings::ValueExists(const std::string& key, const std::string& name) const {
  Json::Value member;
  // The type does not matter: a member holding null exists too.
  return ReadValue(key, name, member);
}

// `change` edits the parsed store and returns whether to write it; false leaves the store file as
// it is and makes Update return false. It must not call a writing method on the same store: that
// would open the lock file a second time and wait for the lock held here.
bool MachineSettings::Update(const std::function<bool(Json::Value& store)>& change) {
  const std::string path = Path();
  if (path.empty()) return false;
  StoreLock lock(path);
  if (!lock.Held()) return false;
  // Starts as an empty object, which is what `change` gets when the file is missing.
  Json::Value store(Json::objectValue);
  std::string text;
  switch (ReadStore(path, store, &text)) {
    case StoreRead::kOk:
    case StoreRead::kMissing:
      break;
    case StoreRead::kUnreadable:
      VLOG(kLogError) << "MachineSettings: cannot read " << path;
      return false;
    case StoreRead::kMalformed:
      // The copy comes before anything is overwritten; if it cannot be made, the update is given
      // up and the malformed file stays.
      if (!ReplaceFileContents(path + ".bad", text, 0600)) {
        VLOG(kLogError) << "MachineSettings: " << path
                        << " is not a valid store and cannot be kept aside; left as it is";
        return false;
      }
      VLOG(kLogWarning) << "MachineSettings: " << path << " is not a valid store; kept as " << path
                        << ".bad and started afresh";
      store = Json::Value(Json::objectValue);
      break;
  }
  if (!change(store)) return false;
  Json::StreamWriterBuilder builder;
  builder["commentStyle"] = "None";
  builder["indentation"] = "  ";
  if (!ReplaceFileContents(path, Json::writeString(builder, store), 0644)) {
    VLOG(kLogError) << "MachineSettings: cannot write " << path << ": " << std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

Json::Value& KeyObject(Json::Value& store, const std::string& key) {
  // operator[] adds a null member for a new key, so null is turned into an object without a
  // warning; only a value of another type is reported as replaced. The returned reference points
  // into `store` and lives no longer than it.
  Json::Value& values = store[key];
  if (!values.isObject()) {
    if (!values.isNull()) {
      VLOG(kLogWarning) << "MachineSettings: key " << key << " was not an object; replaced";
    }
    values = Json::Value(Json::objectValue);
  }
  return values;
}

}  // namespace

bool MachineSettings::WriteDword(const std::string& key, const std::string& name, uint32_t value) {
  return Update([&](Json::Value& store) {
    KeyObject(store, key)[name] = Json::Value(static_cast<Json::UInt>(value));
    return true;
  });
}

bool MachineSettings::WriteString(const std::string& key, const std::string& name,
                                  const std::string& value) {
  return Update([&](Json::Value& store) {
    KeyObject(store, key)[name] = value;
    return true;
  });
}

bool MachineSettings::DeleteValue(const std::string& key, const std::string& name, bool* existed) {
  if (existed) *existed = false;
  const std::string path = Path();
  if (path.empty()) return false;
  // Nothing to delete: no write, so a caller without write access still succeeds.
  Json::Value current;
  // This look is made without the lock, so the callback below checks again: another process may
  // have removed the value in between.
  StoreRead read = ReadStore(path, current);
  if (read == StoreRead::kMissing || (read == StoreRead::kOk && !HasValue(current, key, name))) {
    return true;
  }
  // Update returns false both when it fails and when the callback finds nothing; `ran` and `found`
  // tell the two apart.
  bool ran = false;
  bool found = false;
  bool ok = Update([&](Json::Value& store) {
    ran = true;
    // isMember goes first because store[key] would add the key.
    if (!store.isMember(key) || !store[key].isObject()) return false;
    Json::Value removed;
    found = store[key].removeMember(name.data(), name.data() + name.size(), &removed);
    return found;
  });
  if (existed) *existed = found;
  // Value gone before the lock was taken: ran is true, found false, so the result is true. Lock
  // refused: ran is false, so the result is false. Write failed: found is true but ok is not, so
  // the result is false although *existed is true.
  return ok || (ran && !found);
}

bool MachineSettings::DeleteKey(const std::string& key) {
  const std::string path = Path();
  if (path.empty()) return false;
  Json::Value current;
  StoreRead read = ReadStore(path, current);
  // Unlike DeleteValue, a key counts whatever its type, so one that is not an object can be
  // removed here.
  if (read == StoreRead::kMissing || (read == StoreRead::kOk && !current.isMember(key))) {
    return true;
  }
  bool ran = false;
  bool found = false;
  bool ok = Update([&](Json::Value& store) {
    ran = true;
    Json::Value removed;
    found = store.removeMember(key.data(), key.data() + key.size(), &removed);
    return found;
  });
  // As in DeleteValue, a key that vanished before the lock was taken counts as deleted.
  return ok || (ran && !found);
}
