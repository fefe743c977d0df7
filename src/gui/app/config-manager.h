#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

class ApplicationIPCServer;

// The interface's mirror of velnor-core's configuration document. Fetched once at start-up,
// kept current by the core's change records, and turned into one signal per setting the
// interface follows. Settings change only through the core: SendChanges.
//
// Thread use: the object lives on the main thread, where its slots run and its setting signals
// are emitted. The document and the device ids are guarded, so any thread may read them through
// the accessors below (the pipe threads and the account thread do).
class ConfigManager : public QObject {
  Q_OBJECT

 public:
  // The process-wide instance, created on first use (on any thread; it moves itself to the
  // application's thread when an application exists).
  static ConfigManager* Instance();
  // Deletes the process-wide instance (the launcher, at shutdown, on the main thread).
  static void DeleteInstance();

  ~ConfigManager() override;

  // Fetches the document with "get_config_file" on the Service pipe. Once only: a second call
  // returns false and changes nothing.
  bool Init();
  // Connects the Application pipe's change messages to the mirror and replays the document as
  // change records. Once only.
  bool ConnectSignals(ApplicationIPCServer* server);
  // Stores one change record {configuration_type, configuration_key, configuration_value} and
  // emits the setting's signal, then ConfigurationUpdatedSignal.
  void ApplySetting(const Json::Value& record);
  // Recursive merge: members that are objects on both sides merge member by member; any other
  // member of `source` replaces the destination's (a non-object never replaces an object).
  static void MergeJsonObjects(Json::Value& destination, const Json::Value& source);

  // Sends {"type":"update_config_file","config_file": whole document} with `changes` merged into
  // the mirror first, so that a second change sent before the core has reported the first
  // still carries it. "need_confirmation": false is added when no confirmation is wanted.
  // True when the core answered "status" "ok". When the send fails, settings still holding the
  // values merged here go back to what they were, unless `keepOnFailure` (the rating state,
  // which must be current at once whatever the core says).
  bool SendChanges(const Json::Value& changes, bool needConfirmation, bool keepOnFailure = false);

  // Reads; each returns a copy taken under the mirror's lock.
  Json::Value Configuration() const;
  // Null when the section or the setting is absent.
  Json::Value Setting(const std::string& section, const std::string& key) const;
  // The same, telling an absent setting (nothing) from a stored null.
  std::optional<Json::Value> StoredSetting(const std::string& section,
                                           const std::string& key) const;
  // JSON conversion: null false, a number true when not zero; other types read as false.
  bool BoolSetting(const std::string& section, const std::string& key) const;
  // A string as it is, a number or boolean as its JSON text; other types read as empty.
  std::string TextSetting(const std::string& section, const std::string& key) const;

  bool IsInitialised() const;
  bool IsConnected() const;

  QString EffectiveInputDeviceId() const;
  void SetEffectiveInputDeviceId(const QString& id);
  QString EffectiveOutputDeviceId() const;
  // Emits EffectiveAudioOutputDeviceChangedSignal when the id changes.
  void SetEffectiveOutputDeviceId(const QString& id);

  // The five secret settings (passwords, the session, the XSRF token).
  static bool IsSecretSetting(const std::string& section, const std::string& key);
  // A copy of a configuration document without its secret settings, for log lines.
  static Json::Value WithoutSecrets(const Json::Value& document);

 signals:
  void AudioInputMutedSignal(bool muted);
  void AudioProcessingConfigSignal(bool agc_enabled, bool dfn_enabled);
  // Part of the interface for its receivers; the mirror itself never emits it.
  void WebcamMutedSignal(bool muted);
  void InputModeSignal(QString mode);
  // Part of the interface for its receivers; the mirror itself never emits it.
  void InputSynchronizedModeTimeoutSignal(unsigned int timeout);
  void SignalingUrlSignal(QString url);
  void SignalingUserEmailSignal(QString email);
  void SignalingAutomaticallySignInSignal(bool enabled);
  void SignalingUserSessionSignal(QString user_session);
  void UsersOptionsShowNamesCursorsSignal(QString show);
  void UsersOptionsShowSharedAreaBorderSignal(Json::Value show);
  void ReceivedFilesPathSignal(QString path);
  void SessionRecordsPathSignal(QString path);
  void NativeClientStartAsFullscreenSignal(bool fullscreen);
  void NativeClientEnableModifierKeysSignal(bool enabled);
  void DrawingAutomaticallyFadeAwaySignal(bool fade);
  void AiToolsScreenAccessSignal(bool enabled);
  void AiToolsCardsSignal(bool enabled);
  void AiToolsCaptionsSignal(bool enabled);
  void ConfigurationUpdatedSignal(Json::Value configuration);
  void EffectiveAudioOutputDeviceChangedSignal(QString output_guid);
  void ClipboardEnabledSignal(bool enabled);
  void ShortcutsHasChangedSignal(std::string key);
  void ErrorSignal();
  void OkSignal();

 private slots:
  void UpdateConfiguration(Json::Value value);
  void ConfigurationModificationReply(const QString& value);

 private:
  ConfigManager();
  // Emits the signal of one stored setting (the table of watched settings).
  void EmitSettingSignal(const std::string& section, const std::string& key);

  mutable std::mutex mutex_;  // guards every field below
  Json::Value document_;
  QString effectiveInputDeviceId_;
  QString effectiveOutputDeviceId_;
  bool initialised_ = false;
  bool connected_ = false;
};
