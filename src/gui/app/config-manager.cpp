/*
 * Holds the GUI's mirror of the core's configuration and keeps the two in step over the service
 * pipe. Init fetches the document, and ConnectSignals then replays it setting by setting, so that
 * the start-up values and later changes from the core take the same path through ApplySetting to
 * the signals. Changes made on this side go through SendChanges, which merges them into the
 * mirror, sends the whole document and undoes them if the core refuses. mutex_ guards the
 * document, the two state flags and the device ids; it is released before signals are emitted and
 * before the pipe is used.
 */
#include "gui/app/config-manager.h"

#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/singleton.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/user-session-secret.h"

namespace {

// constinit guarantees constant initialisation, so the holder is ready before any dynamic
// initialiser of another file could ask for the instance.
constinit LockedInstance<ConfigManager> g_instance;

// Watched settings whose signal carries the value as text or as a flag.
struct TextSettingRow {
  const char* section;
  const char* key;
  // A pointer to the signal itself lets one loop in EmitSettingSignal serve all rows; a new text
  // setting needs only a signal and a row.
  void (ConfigManager::*signal)(QString);
};
struct BoolSettingRow {
  const char* section;
  const char* key;
  void (ConfigManager::*signal)(bool);
};

// EmitSettingSignal stops at the first row that matches, so a section and key pair belongs in one
// row only. A change of "server"/"url", for example, ends in SignalingUrlSignal.
const TextSettingRow kTextSettings[] = {
    {"input", "mode", &ConfigManager::InputModeSignal},
    {"server", "url", &ConfigManager::SignalingUrlSignal},
    {"server", "user_email", &ConfigManager::SignalingUserEmailSignal},
    {"server", "user_session", &ConfigManager::SignalingUserSessionSignal},
    {"users_options", "show_names_cursors", &ConfigManager::UsersOptionsShowNamesCursorsSignal},
    {"files", "received_files_path", &ConfigManager::ReceivedFilesPathSignal},
    {"files", "sessions_records_path", &ConfigManager::SessionRecordsPathSignal},
};

// "server"/"automatically_sign_in" is a flag too but has its own branch in EmitSettingSignal,
// because switching it off also forgets the session.
const BoolSettingRow kBoolSettings[] = {
    {"audio", "audio_input_muted", &ConfigManager::AudioInputMutedSignal},
    {"clipboard", "enabled", &ConfigManager::ClipboardEnabledSignal},
    {"native_client", "start_as_fullscreen", &ConfigManager::NativeClientStartAsFullscreenSignal},
    {"native_client", "enable_modifier_keys", &ConfigManager::NativeClientEnableModifierKeysSignal},
    {"drawing", "automatically_fade_away", &ConfigManager::DrawingAutomaticallyFadeAwaySignal},
    {"ai", "tools_screen_access", &ConfigManager::AiToolsScreenAccessSignal},
    {"ai", "tools_cards", &ConfigManager::AiToolsCardsSignal},
    {"ai", "tools_captions", &ConfigManager::AiToolsCaptionsSignal},
};

// The value of document[section][key]; null when either is absent.
Json::Value Lookup(const Json::Value& document, const std::string& section, const std::string& key) {
  // The type is tested before isMember, because JsonCpp treats a member lookup on a value that is
  // neither an object nor null as an error.
  if (!document.isObject() || !document.isMember(section)) return Json::Value();
  const Json::Value& members = document[section];
  if (!members.isObject() || !members.isMember(key)) return Json::Value();
  return members[key];
}

// Returns void so that EmitSettingSignal can log and leave in one statement. The setting is
// already stored by then; only its own signal is withheld. The value is not logged, as it may be a
// secret.
void LogNotAnnounced(const std::string& section, const std::string& key, const char* kind) {
  VLOG(kLogWarning) << "ConfigManager: setting " << section << "/" << key << " is not " << kind
                    << ", not announced";
}

// What one sent change replaced, so that a refused send can be undone.
struct ReplacedSetting {
  std::string section;
  std::string key;  // empty when the whole section was replaced
  bool wholeSection = false;
  // Tells a setting that was absent from one that held null: the first is removed on undo, the
  // second gets its null back.
  bool existed = false;
  Json::Value before;
  // The value after the merge, filled in by SendChanges; RevertSettings compares against it.
  Json::Value after;
};

// Must run before the merge, while the old values are still there. With {"audio": {"agc_enabled":
// true}} in the document and a change of {"audio": {"agc_enabled": false, "dfn_enabled": true}},
// it notes two settings: agc_enabled, which existed with true, and dfn_enabled, which did not
// exist.
std::vector<ReplacedSetting> NoteReplacedSettings(const Json::Value& document,
                                                  const Json::Value& changes) {
  std::vector<ReplacedSetting> replaced;
  for (const std::string& section : changes.getMemberNames()) {
    const Json::Value& source = changes[section];
    const bool sectionExists = document.isMember(section);
    // Where both sides are objects the merge works member by member, so each key is noted on its
    // own. That keeps an undo from touching other keys of the section.
    if (source.isObject() && sectionExists && document[section].isObject()) {
      const Json::Value& members = document[section];
      for (const std::string& key : source.getMemberNames()) {
        ReplacedSetting setting{section, key, false, members.isMember(key), {}, {}};
        if (setting.existed) setting.before = members[key];
        replaced.push_back(std::move(setting));
      }
    } else {
      ReplacedSetting setting{section, {}, true, sectionExists, {}, {}};
      if (sectionExists) setting.before = document[section];
      replaced.push_back(std::move(setting));
    }
  }
  return replaced;
}

// The pointer leads into the document itself: it holds only until the document is next changed,
// and only while the caller keeps the lock if the document is shared.
const Json::Value* FindReplaced(const Json::Value& document, const ReplacedSetting& setting) {
  if (!document.isMember(setting.section)) return nullptr;
  const Json::Value& section = document[setting.section];
  if (setting.wholeSection) return &section;
  if (!section.isObject() || !section.isMember(setting.key)) return nullptr;
  return &section[setting.key];
}

// Puts back each replaced setting that still holds the value sent: one that the core has
// reported since, or that a later change replaced, is left alone.
void RevertSettings(Json::Value& document, const std::vector<ReplacedSetting>& replaced) {
  for (const ReplacedSetting& setting : replaced) {
    const Json::Value* current = FindReplaced(document, setting);
    // Say false was sent in place of true and the core has since reported "auto": the current
    // value no longer equals the one sent, so "auto" stays.
    if (!current || *current != setting.after) continue;
    // FindReplaced has just found the section, so this index cannot create an empty one.
    Json::Value& owner = setting.wholeSection ? document : document[setting.section];
    const std::string& name = setting.wholeSection ? setting.section : setting.key;
    if (setting.existed) {
      owner[name] = setting.before;
    } else {
      owner.removeMember(name);
    }
  }
}

}  // namespace

ConfigManager* ConfigManager::Instance() {
  return g_instance.Get([] { return new ConfigManager(); });
}

void ConfigManager::DeleteInstance() {
  g_instance.Delete();
}

ConfigManager::ConfigManager() {
  // Some signals here carry a Json::Value, and Qt can queue an argument to another thread only
  // when its type is registered.
  RegisterJsonMetaType();
  // Slots and setting signals belong to the main thread, whoever asked first.
  if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread()) {
    // moveToThread has to be called from the thread the object lives in. In the constructor that
    // is the calling thread, so the move works from any thread.
    moveToThread(app->thread());
  }
  VLOG(kLogVerbose) << "ConfigManager: create";
}

ConfigManager::~ConfigManager() {
  VLOG(kLogVerbose) << "ConfigManager: destroy";
}

// The lock is not held during the pipe request, so readers are not blocked by a slow core. False
// means a failure or that the mirror was already filled; IsInitialised tells the two apart.
bool ConfigManager::Init() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialised_) return false;
  }
  VLOG(kLogInfo) << "ConfigManager init config...";
  Json::Value request(Json::objectValue);
  request["type"] = "get_config_file";
  Json::Value reply;
  const PipeRequestStatus sent = SendPipeRequest(kServicePipe, request, &reply);
  // A reply that is JSON but not an object carries no document: the mirror starts empty.
  const bool answered =
      sent == PipeRequestStatus::kOk || (sent == PipeRequestStatus::kBadReply && !reply.isNull());
  if (!answered) {
    VLOG(kLogError) << "Get global config: failed.";
    return false;
  }
  Json::Value document;
  // Without a "config_file" the document stays null and Init still succeeds; the first write turns
  // it into an object.
  if (reply.isObject() && reply.isMember("config_file")) document = reply["config_file"];
  // Every reader indexes the document by section: anything but an object (or nothing) is not a
  // configuration.
  if (!document.isNull() && !document.isObject()) {
    VLOG(kLogError) << "ConfigManager: the core's configuration is not a JSON object";
    VLOG(kLogError) << "Get global config: failed.";
    return false;
  }
  VLOG(kLogInfo) << "Get global config: success.";
  VLOG(kLogInfo) << "ConfigManager::Init " << WriteCompactJson(WithoutSecrets(document));
  std::lock_guard<std::mutex> lock(mutex_);
  // Asked again because another caller may have finished while this one waited for the core. The
  // first document stays, so changes applied to it since are not overwritten.
  if (initialised_) return false;
  document_ = std::move(document);
  initialised_ = true;
  return true;
}

// Call it after Init, since it replays the document held at that moment and does so only once. A
// null server or a second call gives false.
bool ConfigManager::ConnectSignals(ApplicationIPCServer* server) {
  Json::Value document;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connected_ || !server) return false;
    // The replay walks a copy: ApplySetting locks mutex_ itself and writes to document_, so
    // neither the lock nor a reference into the document may be held meanwhile.
    document = document_;
  }
  connect(server, &ApplicationIPCServer::UpdateConfigurationSignal, this,
          &ConfigManager::UpdateConfiguration);
  connect(server, &ApplicationIPCServer::ConfigurationModificationReplySignal, this,
          &ConfigManager::ConfigurationModificationReply);
  // Replay in the document's own member order (sorted by byte value), section by section.
  if (document.isObject()) {
    for (const std::string& section : document.getMemberNames()) {
      const Json::Value& members = document[section];
      if (!members.isObject()) continue;
      for (const std::string& key : members.getMemberNames()) {
        // Built in the shape of the core's own change message: {"audio": {"agc_enabled": true}}
        // becomes type "audio", key "agc_enabled", value true.
        Json::Value record(Json::objectValue);
        record["configuration_type"] = section;
        record["configuration_key"] = key;
        record["configuration_value"] = members[key];
        ApplySetting(record);
      }
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Set last, so ConfigurationModificationReply ignores replies until the replay is over.
  connected_ = true;
  return true;
}

// Stores one setting, then announces it. The lock ends before the signals, because
// EmitSettingSignal and directly connected slots read the mirror through methods that take the
// same non-recursive mutex.
void ConfigManager::ApplySetting(const Json::Value& record) {
  JsonFields fields(record);
  const std::string section = fields.Text("configuration_type", JsonPresence::kOptional);
  const std::string key = fields.Text("configuration_key", JsonPresence::kOptional);
  const Json::Value value = fields.Value("configuration_value", JsonPresence::kOptional);
  if (!record.isObject() || !fields.Ok()) {
    VLOG(kLogWarning) << "ConfigManager: refused a change record, "
                      << (record.isObject() ? fields.Problem() : "it is not a JSON object");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!document_.isObject()) document_ = Json::Value(Json::objectValue);
    Json::Value& members = document_[section];
    if (!members.isObject()) {
      // The core reports a setting of this section: it is a section, whatever we held.
      if (!members.isNull()) {
        VLOG(kLogWarning) << "ConfigManager: section " << section
                          << " was not an object, replaced";
      }
      members = Json::Value(Json::objectValue);
    }
    // The value replaces the old one whole, even when both are objects; only SendChanges merges.
    members[key] = value;
  }
  // The private-apps registry (a service above this library) reloads on "screen_sharing"/
  // "private_apps" and "hide_notifications" from ConfigurationUpdatedSignal below, which the
  // start-up replay also sends once per key.
  EmitSettingSignal(section, key);
  // Sent for each stored record, also when the setting has no signal of its own or its value could
  // not be converted.
  emit ConfigurationUpdatedSignal(record);
}

// Reads the value back from the mirror instead of taking it as an argument, so it announces what
// the mirror holds at that moment.
void ConfigManager::EmitSettingSignal(const std::string& section, const std::string& key) {
  for (const TextSettingRow& row : kTextSettings) {
    if (section != row.section || key != row.key) continue;
    std::string text;
    if (!JsonToText(Setting(section, key), &text)) return LogNotAnnounced(section, key, "a text");
    emit(this->*row.signal)(QString::fromStdString(text));
    return;
  }
  for (const BoolSettingRow& row : kBoolSettings) {
    if (section != row.section || key != row.key) continue;
    bool flag = false;
    if (!JsonToBool(Setting(section, key), &flag)) return LogNotAnnounced(section, key, "a flag");
    emit(this->*row.signal)(flag);
    return;
  }
  if (section == "server" && key == "automatically_sign_in") {
    bool enabled = false;
    if (!JsonToBool(Setting(section, key), &enabled)) return LogNotAnnounced(section, key, "a flag");
    // Without automatic sign-in no session may stay remembered.
    if (!enabled) ForgetUserSession();
    emit SignalingAutomaticallySignInSignal(enabled);
  } else if (section == "users_options" && key == "show_shared_area_border") {
    // Passed on as raw JSON without conversion, so the receiver must check the type.
    emit UsersOptionsShowSharedAreaBorderSignal(Setting(section, key));
  } else if (section == "audio" && (key == "agc_enabled" || key == "dfn_enabled")) {
    bool agc = false;
    bool dfn = false;
    // The two audio flags are announced as a pair whichever of them changed, so both must convert
    // or nothing is sent. In the start-up replay a document with both keys sends the same pair
    // twice.
    if (!JsonToBool(Setting("audio", "agc_enabled"), &agc) ||
        !JsonToBool(Setting("audio", "dfn_enabled"), &dfn)) {
      return LogNotAnnounced(section, key, "a flag");
    }
    emit AudioProcessingConfigSignal(agc, dfn);
  } else if (section == "shortcuts") {
    // Only the key is announced; the receiver looks up the shortcut itself.
    emit ShortcutsHasChangedSignal(key);
  }
}

void ConfigManager::UpdateConfiguration(Json::Value value) {
  JsonFields fields(value);
  const Json::Value& section = fields.Value("configuration_type", JsonPresence::kOptional);
  const Json::Value& key = fields.Value("configuration_key", JsonPresence::kOptional);
  // Only a record that plainly names a setting that is not secret is written whole.
  const bool plain = section.isString() && key.isString() &&
                     !IsSecretSetting(section.asString(), key.asString());
  if (plain) {
    VLOG(kLogVerbose) << "UpdateConfiguration: " << WriteCompactJson(value);
  } else {
    VLOG(kLogVerbose) << "UpdateConfiguration: "
                      << (fields.Has("configuration_type") ? WriteCompactJson(section) : "unknown")
                      << " "
                      << (fields.Has("configuration_key") ? WriteCompactJson(key) : "unknown");
  }
  // A record that arrives before Init has succeeded is logged but not stored; Init fetches the
  // complete document.
  if (IsInitialised()) ApplySetting(value);
}

void ConfigManager::ConfigurationModificationReply(const QString& value) {
  VLOG(kLogVerbose) << "ConfigurationModificationReply: " << value.toStdString();
  if (!IsConnected()) return;
  if (value == QLatin1String("error")) {
    emit ErrorSignal();
  } else if (value == QLatin1String("ok")) {
    emit OkSignal();
  }
}

// Overwrites or adds the members of source and keeps the others. Merging {"audio": {"agc_enabled":
// false}} into a section that also holds dfn_enabled leaves dfn_enabled as it was.
void ConfigManager::MergeJsonObjects(Json::Value& destination, const Json::Value& source) {
  if (!destination.isObject() || !source.isObject()) return;
  for (const std::string& name : source.getMemberNames()) {
    // Indexing creates a null member when the name is new, so a new section takes the branch that
    // copies it whole.
    Json::Value& member = destination[name];
    if (member.isObject()) {
      MergeJsonObjects(member, source[name]);
    } else {
      member = source[name];
    }
  }
}

// The mirror changes first, so readers see the new values while the request is still under way.
// Setting signals are not emitted from here; they follow when the core reports a change.
bool ConfigManager::SendChanges(const Json::Value& changes, bool needConfirmation,
                                bool keepOnFailure) {
  if (!changes.isObject()) {
    VLOG(kLogWarning) << "ConfigManager: a configuration change must be a JSON object";
    return false;
  }
  Json::Value document;
  std::vector<ReplacedSetting> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!document_.isObject()) document_ = Json::Value(Json::objectValue);
    // Noting, merging and reading the results share one lock, so no other change can slip in
    // between and be taken for ours.
    replaced = NoteReplacedSettings(document_, changes);
    MergeJsonObjects(document_, changes);
    for (ReplacedSetting& setting : replaced) {
      // Taken from the merged document and not from the change: a nested object may have kept
      // members that the change did not name.
      if (const Json::Value* now = FindReplaced(document_, setting)) setting.after = *now;
    }
    document = document_;
  }

  Json::Value request(Json::objectValue);
  request["type"] = "update_config_file";
  // The core gets the complete document, secrets included; only the log line below leaves them
  // out.
  request["config_file"] = document;
  if (!needConfirmation) request["need_confirmation"] = false;
  Json::Value reply;
  bool ok = SendPipeRequest(kServicePipe, request, &reply) == PipeRequestStatus::kOk;
  if (ok) {
    JsonFields fields(reply);
    // Only "ok" counts as saved: a reply without a status reads as "error".
    ok = fields.Text("status", JsonPresence::kOptional, "error") == "ok" && fields.Ok();
  }
  if (ok) {
    VLOG(kLogInfo) << "Config: " << WriteCompactJson(WithoutSecrets(document));
    return true;
  }
  VLOG(kLogError) << "Save configuration: failed.";
  // With keepOnFailure the mirror keeps the new values although the core has not confirmed them.
  if (!keepOnFailure) {
    std::lock_guard<std::mutex> lock(mutex_);
    RevertSettings(document_, replaced);
  }
  return false;
}

Json::Value ConfigManager::Configuration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return document_;
}

// Returns a copy, and null for an absent setting; use StoredSetting where a stored null must be
// told from an absent one.
Json::Value ConfigManager::Setting(const std::string& section, const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Lookup(document_, section, key);
}

std::optional<Json::Value> ConfigManager::StoredSetting(const std::string& section,
                                                        const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!document_.isObject() || !document_.isMember(section)) return std::nullopt;
  const Json::Value& members = document_[section];
  if (!members.isObject() || !members.isMember(key)) return std::nullopt;
  return members[key];
}

bool ConfigManager::BoolSetting(const std::string& section, const std::string& key) const {
  bool flag = false;
  // The result of the conversion is dropped, so the caller does not learn that a value was missing
  // or no flag.
  JsonToBool(Setting(section, key), &flag);
  return flag;
}

std::string ConfigManager::TextSetting(const std::string& section, const std::string& key) const {
  std::string text;
  JsonToText(Setting(section, key), &text);
  return text;
}

bool ConfigManager::IsInitialised() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return initialised_;
}

bool ConfigManager::IsConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

QString ConfigManager::EffectiveInputDeviceId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return effectiveInputDeviceId_;
}

// The effective device ids live beside the document, not in it, so SendChanges does not send them.
void ConfigManager::SetEffectiveInputDeviceId(const QString& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  effectiveInputDeviceId_ = id;
}

QString ConfigManager::EffectiveOutputDeviceId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return effectiveOutputDeviceId_;
}

void ConfigManager::SetEffectiveOutputDeviceId(const QString& id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the same id again sends no signal, which also ends a loop if a slot sets the id it
    // was just given.
    if (effectiveOutputDeviceId_ == id) return;
    effectiveOutputDeviceId_ = id;
  }
  emit EffectiveAudioOutputDeviceChangedSignal(id);
}

// The one list of secret settings, used by UpdateConfiguration and WithoutSecrets. A secret in a
// section other than these two must also be added to the section loop in WithoutSecrets, or it
// would show up in the logged documents.
bool ConfigManager::IsSecretSetting(const std::string& section, const std::string& key) {
  if (section == "server") {
    return key == "password" || key == "password_admin" || key == "user_session" ||
           key == "xsrf_token";
  }
  return section == "proxy" && key == "password";
}

Json::Value ConfigManager::WithoutSecrets(const Json::Value& document) {
  Json::Value copy = document;
  if (!copy.isObject()) return copy;
  for (const char* section : {"server", "proxy"}) {
    if (!copy.isMember(section) || !copy[section].isObject()) continue;
    Json::Value& members = copy[section];
    // getMemberNames returns a separate list, so members can be removed while it is walked.
    for (const std::string& key : members.getMemberNames()) {
      if (IsSecretSetting(section, key)) members.removeMember(key);
    }
  }
  return copy;
}
