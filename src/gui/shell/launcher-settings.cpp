/*
 * Keeps a JSON settings document in the user's data folder and one flag inside it. Reading or
 * writing the flag loads the document afresh, so nothing is cached between calls, and a write
 * saves the whole document back. Loading and saving both tighten the file's mode.
 */
#include "gui/shell/launcher-settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <json/value.h>

#include "common/foundation/folders.h"
#include "common/foundation/json-checked.h"

namespace {

constexpr const char* kFolder = "Velnor";
constexpr const char* kFileName = "settings.conf";

// A save keeps the mode of the file it replaces, so the file is made private before its first
// real content is written.
// Done on the file's own descriptor: a link put in its place is not followed.
void MakePrivate() {
  std::string path;
  if (!GetFolderFilePath(kFolderLocalData, kFolder, kFileName, path)) return;
  // O_NONBLOCK keeps a FIFO at this path from hanging the open; the S_ISREG test then leaves
  // anything but a regular file alone.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, 0600);
  close(fd);
}

const Json::Value& Member(const Json::Value& object, const std::string& name) {
  // Static, so the returned reference stays valid after the call.
  static const Json::Value kNull;
  if (!object.isObject()) return kNull;
  const Json::Value* member = object.find(name.data(), name.data() + name.size());
  return member ? *member : kNull;
}

}  // namespace

const Json::Value& ConfigurationSetting(const Json::Value& document, const std::string& section,
                                        const std::string& key) {
  // A missing section yields null, which is no object, so the outer lookup yields null too. A
  // found value lives inside `document` and must not outlive it.
  return Member(Member(document, section), key);
}

bool LoadUserSettings(JsonSettingsFile* settings) {
  bool created = false;
  if (!settings->Load(kFolderLocalData, kFolder, kFileName, &created,
                      Json::Value(Json::objectValue))) {
    return false;
  }
  MakePrivate();
  return true;
}

bool SaveUserSettings(const JsonSettingsFile& settings) {
  MakePrivate();
  return settings.Save(kFolderLocalData, kFolder, kFileName);
}

bool ReadServiceMode() {
  JsonSettingsFile settings;
  if (!LoadUserSettings(&settings)) return false;
  bool serviceMode = false;
  JsonToBool(ConfigurationSetting(settings.Root(), "misc", "launch_as_service"), &serviceMode);
  return serviceMode;
}

bool WriteServiceMode(bool serviceMode) {
  JsonSettingsFile settings;
  if (!LoadUserSettings(&settings)) return false;
  // Starts from the present section so that its other keys survive the Set below.
  Json::Value misc = settings.Get("misc", Json::Value(Json::objectValue));
  // A section holding, say, a string cannot take a key, so an empty object replaces it.
  if (!misc.isObject()) misc = Json::Value(Json::objectValue);
  misc["launch_as_service"] = serviceMode;
  settings.Set("misc", misc);
  return SaveUserSettings(settings);
}
