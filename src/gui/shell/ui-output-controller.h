#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

#include <string>

#include <QRect>
#include <QStringList>

#include "gui/shell/console-session.h"
#include "gui/capture/sharing-types.h"

class AnnotationOverlay;
class Application;
class ClientApplication;
class ProfileManager;
class SharedResourceManager;
class PresenceState;

// The sending end of the core link: each slot turns a request of the interface into one command
// on velnor-core's Service pipe (or a change of its configuration document). The controller keeps
// no connection and no state between calls. Main thread only: the slots block it while the pipe
// connects and, for commands answered by the core, until the answer is read.
class UiOutputController : public QObject {
  Q_OBJECT

 public:
  UiOutputController();
  ~UiOutputController() override;

  // Connects the main window, the viewer controller, the presence state and the sharing model
  // to the slots. Called once by the tray application's initialisation.
  void ConnectAllSignals();
  // The main share's annotation overlay (not owned), or null when it is released: it gets the
  // fade-away setting now and on each change, and the host's erase commands.
  void SetAnnotationOverlay(AnnotationOverlay* overlay);

 signals:
  // Asks the tray application to stop the core's service.
  void QuitSignal();
  // Asks the tray application to end the interface.
  void QuitApplicationSignal();

 public slots:
  // ---- Configuration changes and passwords (ui-output-controller-config.cpp) ----
  // Sends the whole document; the mirror takes the change at once, so that a second change sent
  // before the core has reported the first still carries it.
  void SaveConfig(Json::Value config, bool need_confirmation);
  void SaveConfig(Json::Value config);
  // `configuration` is a partial document merged over the mirror's.
  void SaveConfiguration(const Json::Value& configuration);
  // Like SaveConfiguration without confirmation; the mirror keeps the change even when the core
  // cannot be told, so that the rating state is current at once.
  void SaveRatingConfiguration(const Json::Value& configuration);
  void EnableModifierKeys(bool enable);
  void SessionQuality(const QString& quality);
  void FadeAwayDrawings(bool fade);
  void SaveContactSorting(const QString& sorting);
  void SaveInputMode(const QString& input_mode);
  void SaveScreenAreaRects(const Json::Value& saved_rects);
  void SaveSignalingUserEmail(const QString& email);
  void RatingDisplayed();
  void ShowLessRatingOftenDialog();
  void ChangePassword(const QString& password, const QString& password_verification,
                      bool need_confirmation);
  void ChangePassword(const QString& password, const QString& password_verification);
  void ChangePasswordAdmin(const QString& password_admin,
                           const QString& password_admin_verification, bool need_confirmation);
  void ChangePasswordAdmin(const QString& password_admin,
                           const QString& password_admin_verification);
  void UnsetPassword();
  void UnsetAdminPassword();
  void RestoreDefaultsShortcuts();

  // ---- Session and participant commands (ui-output-controller-session.cpp) ----
  // A session token names one participant as the core announced it; "0" is the local user.
  void Privileges(const QString& session_token, const QString& privilege);
  void Kick(const QString& session_token);
  void GiveInputToken(const QString& session_token);
  void RemoveToken();
  void NameProfile(const QString& username);
  void InitUserNameLocalUser(const QString& username);
  void NetworkQualityRequest(const QString& session_token);
  // `data` is the interaction-mode record, forwarded unchanged.
  void HostInteractionModeChanged(const Json::Value& data);
  void SessionRecord(const QString& state);
  void StatusSessionBar(const Json::Value& data);
  void DisableInput(bool keyboard, bool mouse);
  // The statistic of the session bar's end button, then the end of the session.
  void EndSession(bool quit_vn);
  void RatingIsSent(const QString& rating_is_sent);

  // ---- Contacts, invitations, chat, sharing, devices, media, account routing and the
  // application's life cycle: declared below by their own block. ----

  // ---- Contacts, invitations and chat (ui-output-controller-contacts.cpp) ----
  // `data` is the contact list's record; its "action" names the request. An invitation or a
  // swap request hands its sharing icon to the core in the segment kInvitationIconSegment, made for
  // that one command and gone when the core has answered.
  void ContactMessage(const Json::Value& data);
  void RemoveAllInvitationsContact();
  // With a meeting token the meeting is joined here; without, the core is asked to join.
  void JoinUserByNativeClient(const Json::Value& data);
  void InvitationEmail(const Json::Value& data);
  void SendInvitationUrl(const Json::Value& data);
  void RemoveInvitation(const QString& token);
  void RemoveAllInvitations();
  void LocalUserChatMessage(const Json::Value& message);
  // Offers the files (paths) in the session chat; the core picks each transfer's key.
  void LocalUserChatFiles(const QStringList& files);
  void RequestUploadValidateFile(const QString& key);
  void CancelUploadFile(const QString& key);

  // ---- Sharing, devices and media (ui-output-controller-sharing.cpp) ----
  // The sharing requests are queued on the sharing model, which tells the core and the widgets
  // the outcome itself; they do nothing while no sharing model is set.
  void GetCurrentSharingState();
  void GetAllSharingInformation();
  void ChangeSharedScreenIndex(int screen_index);
  void ChangeSharedScreenArea(int screen_index, const QRect& screen_area_rect);
  void ChangeSharedWindowIndex(qlonglong window_index);
  void SwitchToShareNothingMode();
  void GrabberModeChanged(GrabMode grab_mode);
  // Tells the core whether only the voice is shared, each time the sharing model reports.
  void CurrentSharingStateForSpectatorModeOnly(const Json::Value& data);
  // The core answers these three on the Application pipe.
  void GetAudioDevices();
  void GetAudioInputMuted();
  void GetWebcamMuted();
  void SaveAudioInputMuted(bool audio_input_muted, bool by_user);
  void SaveWebcamMuted(bool muted);
  void SaveInputAudioConfiguration(const QString& device_guid, const QString& device_name);
  void SaveOutputAudioConfiguration(const QString& device_guid, const QString& device_name);
  void SaveWebcamConfiguration(const QString& device_guid, const QString& device_name);
  void SaveWebcamBackgroundConfiguration(const QString& background_full_path);
  void InitVideoConfig();

  // ---- Account routing and sign-in (ui-output-controller-account.cpp) ----
  // Account requests go to the account thread; the statuses that concern the core act here.
  void ConnectionStatus(const QString& status, const Json::Value& data);
  // A cookie signs in, an empty one signs out; the flag only shows in the log.
  void Join(const QString& cookie, const QString& xsrf_token, const QString& email,
            bool user_authenticated);
  void Join(const QString& cookie, const QString& xsrf_token, const QString& email);

  // ---- Application life cycle and window notices (ui-output-controller-lifecycle.cpp) ----
  void Quit();
  void QuitApplication();
  void RestartApplication();
  // Stores the start mode of the core, then starts a new velnor-gui that takes over once this
  // one has stopped. This one asks to stop only when the new one did start.
  void SaveLaunchAsService(bool launch_as_service, bool autostart);
  void VisibleWindowApplication(bool visibe_window);
  void MinimizedWindowApplication(bool is_minimized);
  void SaveOldUserStatus(const Json::Value& data);
  void IgnoreReleaseVersion(const QString& version);
  void UpdateUrl(const QString& update_url);
  void RemoteDesktopEnabled(bool enabled);

 public:
  // The sharing model driven by the sharing slots (not owned); null until the tray application
  // sets it.
  void SetSharedResourceManager(SharedResourceManager* manager);
  // The account thread object that takes the account actions (not owned); null until the tray
  // application sets it.
  void SetProfileManager(ProfileManager* manager);
  // The presence state whose hosted session's id ends a session (not owned); null: none.
  void SetPresence(PresenceState* presence) { presence_ = presence; }
  // The main window whose requests ConnectAllSignals connects (not owned); null until the tray
  // application sets it.
  void SetMainWindow(Application* application);
  // The viewer controller that ConnectAllSignals joins with the main window (not owned).
  void SetViewer(ClientApplication* viewer) { viewer_ = viewer; }
  // Where the relaunched velnor-gui lies (the running executable's folder, ending with "/")
  // and how the console session's user is found (logind); tests put their own in.
  void SetRelaunchProgramFolder(const std::string& folder);
  void SetConsoleUserLookup(ConsoleUserLookup lookup);

  // {"type": type}: every command to the core starts so.
  static Json::Value Command(const char* type);

 private:
  void ConnectWindowSessionRequests();
  void ConnectWindowSettingsRequests();
  void ConnectWindowDisplay();
  void ConnectViewerRequests();
  void ConnectWindowAndViewer();
  // The contact message with its icon in kInvitationIconSegment, waiting for the core's answer so
  // that the segment outlives the core's reading of it.
  void SendContactMessageWithIcon(const Json::Value& data);
  // The new velnor-gui of a start-mode switch; false (logged) when it could not be started.
  bool StartRelaunchedGui(bool launch_as_service, bool autostart);

  SharedResourceManager* sharedResourceManager_ = nullptr;
  ProfileManager* profileManager_ = nullptr;
  PresenceState* presence_ = nullptr;
  Application* application_ = nullptr;
  ClientApplication* viewer_ = nullptr;
  std::string relaunchProgramFolder_;  // empty: the running executable's folder
  ConsoleUserLookup consoleUserLookup_ = FindConsoleSessionUser;
  // ---- end of the contacts, sharing, account and life-cycle block ----

 protected:
  enum class CoreReply {
    kNone,    // sent once the write succeeded
    kStatus,  // sent only when the core's answer has "status" (default "error") exactly "ok"
  };

  // Sends one command on the Service pipe on a connection of its own, retried while the pipe is
  // busy or absent (5 s). On failure logs `failure_text` at error severity, after the pipe
  // layer's own line; a null `failure_text` logs nothing more. With kStatus, `answer` (when
  // given) receives the core's answer, also when it says "error". Never retried or queued.
  static bool SendToCore(const Json::Value& command, CoreReply reply, const char* failure_text,
                         Json::Value* answer = nullptr);

  // A command of one more member, `key`: `value`, sent with kNone.
  static void SendField(const char* type, const char* key, const Json::Value& value,
                        const char* failure_text);

  // 1 or 0, as log lines print a flag.
  static int Flag(bool value) { return value ? 1 : 0; }
  // QString into JSON as its UTF-8 bytes.
  static Json::Value Utf8(const QString& text);

 private:
  // "update_config_file" with `changes` merged over the mirror's document. With
  // `keep_on_failure` the mirror keeps the changes even when the core cannot be told.
  void SendConfiguration(const Json::Value& changes, bool need_confirmation,
                         bool keep_on_failure);
  // One setting of the configuration document set to `value`, sent without confirmation
  // (or with it, when `need_confirmation`).
  void SaveSetting(const char* section, const char* key, const Json::Value& value,
                   bool need_confirmation = false);
  // The host's "change_name" of the local user.
  void SendLocalUserName(const QString& username);

  // The main window, the viewer controller, the account thread object, the sharing model and
  // the main share's annotation overlay are held here (not owned) once their subsystems exist.
  // Guarded: the input controller deletes the overlay when sharing stops.
  QPointer<AnnotationOverlay> annotationOverlay_;
};
