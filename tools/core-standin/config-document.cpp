/*
 * Builds, loads, edits and compares a JSON configuration document, made of sections that hold
 * keyed settings, and keeps the current one in memory and on disk. ConfigStore's Replace and
 * ReplaceSection list the changes against the old document, swap in the new one, and save only if
 * the list is not empty. Nothing reaches the disk until KeepIn has set a path; before that, Save
 * succeeds without writing. One mutex covers document and path, and Save does not take it, so its
 * callers must hold it.
 */
#include "config-document.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>

#include <json/reader.h>

#include "common/foundation/log-message.h"
#include "common/foundation/shortcut-table.h"

// The entries are members of an object named by the row's key, so the table's order is lost and a
// repeated key would keep only its last row.
Json::Value DefaultShortcuts() {
  Json::Value shortcuts(Json::objectValue);
  for (const ShortcutDefinition& row : GetShortcutDefinitions()) {
    Json::Value entry(Json::objectValue);
    entry["portable_text"] = row.firstDefault;
    entry["enabled"] = true;
    shortcuts[row.key] = entry;
  }
  return shortcuts;
}

Json::Value DefaultConfigDocument(const std::string& logFolder) {
  Json::Value document(Json::objectValue);

  // Indexing a missing member creates it as null, and setting a key turns it into an object, so
  // the sections need no construction of their own.
  Json::Value& server = document["server"];
  server["url"] = "";
  server["user_email"] = "";
  server["automatically_sign_in"] = false;
  server["user_session"] = "";
  server["xsrf_token"] = "";
  server["sso_vanity_name"] = "";
  server["password"] = "";
  server["password_admin"] = "";

  Json::Value& misc = document["misc"];
  misc["launch_as_service"] = false;
  misc["color_scheme"] = "system";  // neither "light" nor "dark": follow the desktop
  misc["language"] = "system";
  misc["notify_with_sound"] = false;
  misc["notify_chat"] = true;
  misc["notify_online"] = true;
  misc["spotlight_with_sound"] = false;

  Json::Value& audio = document["audio"];
  audio["audio_input_muted"] = false;
  audio["agc_enabled"] = true;
  audio["dfn_enabled"] = true;
  audio["hold_music_enabled"] = true;

  Json::Value& sharing = document["screen_sharing"];
  sharing["exclude_app_from_capture"] = true;
  sharing["full_resolution_capture"] = false;
  sharing["video_codec"] = "AV1";
  // The empty array is spelled out because a bare Json::Value would be stored as null.
  sharing["private_apps"] = Json::Value(Json::arrayValue);
  sharing["hide_notifications"] = false;

  Json::Value& users = document["users_options"];
  users["show_names_cursors"] = "display_cursors";
  users["show_shared_area_border"]["screen"] = false;
  users["show_shared_area_border"]["window"] = true;
  users["show_shared_area_border"]["screen_portion"] = true;
  users["default_interaction_mode"] = "control";

  Json::Value& input = document["input"];
  input["mode"] = "token";
  input["synchronized_mode_timeout"] = 2000;

  Json::Value& captions = document["captions"];
  captions["language"] = "app";
  captions["transcribe_own_voice"] = false;
  captions["models_url"] = "";

  Json::Value& ai = document["ai"];
  ai["tools_screen_access"] = false;
  ai["tools_cards"] = false;
  ai["tools_captions"] = false;

  document["shortcuts"] = DefaultShortcuts();

  Json::Value& logging = document["logging"];
  logging["severity"] = "verbose";
  logging["path"] = logFolder;
  logging["maximum_days"] = 7;
  return document;
}

// *document is assigned only after every check, so a failure leaves the caller's document as it
// was. An array or a bare value is valid JSON but refused, because the document is addressed by
// section names.
bool LoadConfigDocument(const std::string& path, Json::Value* document, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  Json::CharReaderBuilder builder;
  Json::Value parsed;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &parsed, &errors)) {
    *error = path + ": not JSON: " + errors;
    return false;
  }
  if (!parsed.isObject()) {
    *error = path + ": the configuration document must be a JSON object";
    return false;
  }
  *document = std::move(parsed);
  return true;
}

bool ApplyConfigSetting(const std::string& assignment, Json::Value* document, std::string* error) {
  const std::size_t slash = assignment.find('/');
  const std::size_t equals = assignment.find('=');
  // In "audio/agc_enabled=false" the slash is at 5 and the equals sign at 17, which passes.
  // "audio/=1" has them at 5 and 6 and is refused for its empty key, as is any text whose first
  // '=' comes before the slash. Only the first '=' splits, so the value may contain more.
  if (slash == std::string::npos || equals == std::string::npos || slash == 0 ||
      equals < slash + 2) {
    *error = "\"" + assignment + "\" is not SECTION/KEY=JSON";
    return false;
  }
  const std::string section = assignment.substr(0, slash);
  const std::string key = assignment.substr(slash + 1, equals - slash - 1);
  // The value has to be JSON, so a text needs its quotes: misc/language="en" is accepted and
  // misc/language=en is not.
  const std::string text = assignment.substr(equals + 1);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    *error = "the value of " + section + "/" + key + " is not JSON: " + text;
    return false;
  }
  // A missing section is created here as null and becomes an object when the key is set. The
  // refusal below concerns a section that already existed, so it leaves the document unchanged.
  Json::Value& target = (*document)[section];
  if (!target.isNull() && !target.isObject()) {
    *error = "\"" + section + "\" is not a section (an object) of the document";
    return false;
  }
  target[key] = value;
  return true;
}

// Compares key by key within the sections; a value that is itself an object is reported whole when
// any part of it differs. If "misc" goes from {"language":"en"} to
// {"language":"de","notify_chat":true}, two records result, one for each key with its new value. A
// removed key is reported with a null value.
std::vector<Json::Value> ChangeRecords(const Json::Value& before, const Json::Value& after) {
  // Static because sectionOf returns a reference, which to a local object would dangle.
  static const Json::Value kEmpty(Json::objectValue);
  auto sectionOf = [](const Json::Value& document, const std::string& name) -> const Json::Value& {
    if (!document.isObject()) return kEmpty;
    const Json::Value* section = document.find(name.data(), name.data() + name.size());
    // A section that is missing or not an object counts as empty, so all the keys on the other
    // side appear as added or removed.
    return section && section->isObject() ? *section : kEmpty;
  };
  auto record = [](const std::string& section, const std::string& key, const Json::Value& value) {
    Json::Value change(Json::objectValue);
    change["configuration_type"] = section;
    change["configuration_key"] = key;
    change["configuration_value"] = value;
    return change;
  };

  // Every section name of either side, in byte order (the order of a JSON object's members).
  Json::Value names(Json::objectValue);
  // The object serves as a sorted set: a name present on both sides is stored once.
  for (const Json::Value* document : {&before, &after}) {
    if (!document->isObject()) continue;
    for (const std::string& name : document->getMemberNames()) names[name] = true;
  }

  std::vector<Json::Value> changes;
  for (const std::string& name : names.getMemberNames()) {
    const Json::Value& old = sectionOf(before, name);
    const Json::Value& now = sectionOf(after, name);
    Json::Value keys(Json::objectValue);
    for (const std::string& key : old.getMemberNames()) keys[key] = true;
    for (const std::string& key : now.getMemberNames()) keys[key] = true;
    for (const std::string& key : keys.getMemberNames()) {
      const Json::Value* oldValue = old.find(key.data(), key.data() + key.size());
      const Json::Value* newValue = now.find(key.data(), key.data() + key.size());
      if (!newValue) {
        changes.push_back(record(name, key, Json::Value()));
      } else if (!oldValue || *oldValue != *newValue) {
        changes.push_back(record(name, key, *newValue));
      }
    }
  }
  return changes;
}

// Returns a copy, so the caller can read it without the lock while the store moves on.
Json::Value ConfigStore::Document() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return document_;
}

// Kept settings win over those in *document, and settings found only there stay. The merge goes no
// deeper than section and key: a nested object replaces its counterpart whole.
void OverlayConfigDocument(const Json::Value& kept, Json::Value* document) {
  if (!kept.isObject()) return;
  for (const std::string& section : kept.getMemberNames()) {
    const Json::Value& settings = kept[section];
    if (!settings.isObject()) continue;
    // A section that is missing or holds something else becomes an empty object first, since a
    // plain value cannot be indexed by key.
    if (!(*document)[section].isObject()) (*document)[section] = Json::Value(Json::objectValue);
    for (const std::string& key : settings.getMemberNames()) {
      (*document)[section][key] = settings[key];
    }
  }
}

// Saves at once, so a path that cannot be written shows up here. The path is kept even then, and
// later changes try it again.
bool ConfigStore::KeepIn(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  keptPath_ = path;
  return Save(error);
}

// Writes a neighbouring file and renames it over the kept one. The rename replaces the name in one
// step, so a reader finds either the old document or the complete new one, and a failed write
// leaves the old one in place.
bool ConfigStore::Save(std::string* error) const {
  if (keptPath_.empty()) return true;
  const std::string text = document_.toStyledString();
  const std::string partial = keptPath_ + ".partial";
  // Mode 0600 gives a newly created file to its owner alone, as the document has fields for a
  // password and a session. O_NOFOLLOW makes the open fail when the partial name is a symbolic
  // link.
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < text.size();) {
    // write may take fewer bytes than asked, so the loop goes on from `done`. An interrupted call
    // is repeated; a result of 0 or any other error ends the loop as failed.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  // close can report an error from an earlier write, so its result is checked before the rename.
  if (fd >= 0 && close(fd) != 0) written = false;
  if (!written || rename(partial.c_str(), keptPath_.c_str()) != 0) {
    *error = keptPath_ + ": the configuration document cannot be written";
    unlink(partial.c_str());
    return false;
  }
  return true;
}

std::vector<Json::Value> ConfigStore::Replace(const Json::Value& document) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The comparison has to come before the assignment, which overwrites the old document. A failed
  // save is only logged: the new document stays in force and the changes are still returned.
  std::vector<Json::Value> changes = ChangeRecords(document_, document);
  document_ = document;
  std::string error;
  if (!changes.empty() && !Save(&error)) VLOG(kLogWarning) << error;
  return changes;
}

std::vector<Json::Value> ConfigStore::ReplaceSection(const std::string& section,
                                                     const Json::Value& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value updated = document_;
  // The section is replaced, not merged: a key that `value` lacks comes out as a change to null.
  // Copy, comparison and swap share one lock, so no other change can slip in between and be lost.
  updated[section] = value;
  std::vector<Json::Value> changes = ChangeRecords(document_, updated);
  document_ = std::move(updated);
  std::string error;
  if (!changes.empty() && !Save(&error)) VLOG(kLogWarning) << error;
  return changes;
}
