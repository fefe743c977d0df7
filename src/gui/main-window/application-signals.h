/*
 * Gives the main window and the core link a shared set of signals, so that neither has to call the
 * other's methods. The window's own code connects to them and emits them as its members, and some
 * pass straight from a child's signal to one of these. The direction in a name is a habit, not a
 * barrier: the window emits some of the In signals itself, as InvitationListRemove and MenuPage
 * do. A signal is not kept for receivers that connect later, so a part built on demand must be
 * given what it missed, the way MenuPage repeats the ignored version.
 */
#pragma once

#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "gui/main-window/abstract-window.h"

// The main window's face toward the core link: the news it hears (In…) and the requests that it
// and its children make (Out…). The core link's controllers connect to these; the window, its
// flows and its relays emit them or pass them on to its children.
class ApplicationSignals : public AbstractWindow {
  Q_OBJECT

 public:
  // Explicit, so that a plain QWidget pointer is never turned into a window by accident. By Qt's
  // rule a null parent makes it a top-level window.
  explicit ApplicationSignals(QWidget* parent = nullptr) : AbstractWindow(parent) {}

 signals:
  // Receivers connected directly run inside the emit, while the pending sign-in link is connected
  // as queued and runs later from the event loop. A new receiver that must have the address before
  // that link runs therefore needs a direct connection.
  void InSignalingUrlSignal(const QString& signaling_url);
  // Json::Value is not one of Qt's own types: a queued connection to this or another signal that
  // carries it works only if Qt's meta-type system knows the type.
  void InConnectionStatusSignal(const QString& status, const Json::Value& data);
  // Without data the receiver gets a null JSON value, so it can't count on members being there.
  // ProfileWidgetShow, for one, sends "get_auth_token" with {"action": "manage_account"}.
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data = Json::Value());
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutQuitSignal();
  void OutQuitApplicationSignal();
  void OutQuitApplicationNativeClientEndSignal();
  // EndSession emits this after the contacts tab has ended its side, with the session tab's
  // is_in_call as quit_vn.
  void OutEndSessionSignal(bool quit_vn);
  void OutVisibleWindowApplicationSignal(bool visible_window);
  void OutMinimizedWindowApplicationSignal(bool is_minimized);
  void OutInitVideoConfigSignal();
  void OutContactMessageSignal(const Json::Value& data);
  void OutSaveOldUserStatusSignal(const Json::Value& old_user_status);
  void OutJoinUserSignal(const Json::Value& data);
  void OutRedirectJoinSessionRequestToHostSignal(const Json::Value& request);
  void OutGetAllSharingInformationSignal();
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutSaveContactSortingSignal(const QString& sorting);
  // The session tab's requests, relayed as they are.
  void OutSaveWebcamConfigurationSignal(const QString& device_guid, const QString& device_name);
  void OutSaveWebcamBackgroundConfigurationSignal(const QString& path);
  void OutSaveInputAudioConfigurationSignal(const QString& device_guid, const QString& device_name);
  void OutSaveOutputAudioConfigurationSignal(const QString& device_guid,
                                             const QString& device_name);
  void OutSwitchToShareNothingModeSignal();
  void OutChangeSharedScreenIndexSignal(int index);
  void OutChangeSharedScreenAreaSignal(int index, const QRect& area);
  // qlonglong has 64 bits on every platform, whereas a plain long has 32 on 64-bit Windows and
  // could cut the value short.
  void OutChangeSharedWindowIndexSignal(qlonglong window);
  void OutStatusSessionBarSignal(const Json::Value& data);
  void OutPrivilegesSignal(const QString& session_token, const QString& privilege);
  void OutKickSignal(const QString& session_token);
  void OutGiveInputTokenSignal(const QString& session_token);
  void OutRemoveTokenSignal();
  void OutNetworkQualityRequestSignal(const QString& session_token);
  void OutLocalUserChatMessageSignal(const Json::Value& message);
  void OutLocalUserChatFilesSignal(const QStringList& files);
  void OutRequestUploadValidateFileSignal(const QString& key);
  void OutCancelUploadFileSignal(const QString& key);
  // Not what InvitationListRemove emits: that slot announces the removal inward, through
  // InMessageInvitationSignal.
  void OutRemoveInvitationSignal(const QString& token);
  void OutRemoveAllInvitationsSignal();
  void OutHostInteractionModeChangedSignal(const Json::Value& interaction_mode);
  void OutFadeAwayDrawingsSignal(bool fade);
  void OutEraseDrawingSignal();
  void OutEraseAllDrawingsSignal();
  void InSessionStartedSignal();
  void InCommandContactInviteSignal(const Json::Value& invite);
  void InCommandContactAddSignal(const QString& email);

  // Relays of the core's events, the configuration mirror, the sharing model and the viewer
  // (the input controller connects them); the session tab will act on them.
  void InAudioDevicesSignal(const QMap<QString, QString>& input_audio_map,
                            const QMap<QString, QString>& output_audio_map, bool alsa_adm);
  // Goes to the settings hand-over, not to the dialog, which may not be built when a value comes.
  void InInputVuMeterSignal(float value);
  void InVisibleWindowApplicationSignal(bool visible);
  void InIsMinimizedWindowApplicationSignal(bool is_minimized);
  void InFirstBootSignal(bool first);
  void InMailIsEnabledSignal(bool mail_is_enabled);
  void InIsSaasSignal(bool saas);
  void InSaasTeamSignal(bool saas_has_team, const QString& saas_team_name,
                        const QString& saas_team_role);
  // Has a source inside the window as well: InvitationListRemove emits it with "type" set to
  // "remove" and the invitation's token, so listeners must handle that form too.
  void InMessageInvitationSignal(const Json::Value& message_invitation);
  void InMessageContactSignal(const Json::Value& message_contact);
  void InRoomNameSignal(const QString& room_name);
  void InOldUserStatusSignal(const Json::Value& old_user_status);
  void InCommandSignal(const QString& command);
  void InCliAccessRequestSignal(const QString& nonce);
  void InCliCreateMeetingSignal();
  void InCliContactSignal(const Json::Value& message);
  // Can come more than once with the same version, since MenuPage emits the stored one again after
  // building the page; receivers have to put up with the repeat.
  void InIgnoreReleaseVersionSignal(const QString& release_version);
  void InDurationSessionSignal(const Json::Value& duration_session);
  void InSpectatorModeOnlySignal(bool spectator_mode_only);
  void InRecordingStateSignal(const QString& recording_state);
  void InSlackCallStateChangedSignal(bool state);
  void InMSTeamsCallStateChangedSignal(bool state);
  void InWebcamMutedSignal(bool muted);
  void InResetDefaultInteractionModeSignal();
  void InSetVuMeterAudioInputDeviceSignal(const QString& device_guid, const QString& device_name,
                                          bool need_to_restart);
  void InInputModeSignal(const QString& input_mode);
  void InMessageContactFromConductorSignal(const Json::Value& message);
  void InHostInteractionChangedSignal(const Json::Value& interaction_mode);
  void InHostInteractionEscapedSignal();
  void InAudioInputMutedSignal(bool muted);
  void InSignalingUserEmailSignal(const QString& email);
  void InReceivedFilesPathSignal(const QString& path);
  void InSessionRecordsPathSignal(const QString& path);
  void InConfigurationUpdatedSignal(const Json::Value& configuration);
  void InFadeAwayDrawingsSignal(bool fade);
  // This one and the next carry no data: the settings hand-over learns the outcome solely from
  // which of the two arrives.
  void InConfigManagerErrorSignal();
  void InConfigManagerOkSignal();
  void InSentryCanBeEnabledSignal(bool can_enable);
  void InCurrentSharingStateSignal(const Json::Value& state);
  void InAllSharingInformationSignal(const Json::Value& data);
  void OutSetAudioInputMutedSignal(bool is_muted, bool by_user);
  void InChangeDesktopNameSignal(const QString& desktop_name);
  void OutShowScreenSignal(const QString& session_token);
  void OutToolBarShownSignal(bool shown);
  // The panel selector's and the rating page's requests, for the output controller.
  void OutGetCurrentSharingStateSignal();
  void OutSessionRecordSignal(const QString& state);
  void OutRatingIsSentSignal(const QString& rating_is_sent);
  // Connected signal to signal from the tab navigation in WireTabs, so no method of the window
  // runs in between.
  void OutRatingDisplayedSignal();
  void OutShowLessRatingOftenDialogSignal();
  void InSessionTerminatedSignal();
  // Requests that the output controller carries to the core.
  void OutDisableInputSignal(bool keyboard, bool mouse);
  void OutInvitationEmailSignal(const Json::Value& invitation);
  void OutSendInvitationUrlSignal(const Json::Value& invitation);
  // True is emitted without a condition, false only when the settings dialog has a camera
  // selected. An unmute request may thus produce no signal, and the button that asked can't take
  // its own click as the new state.
  void OutSetWebcamMutedSignal(bool muted);
  void OutInitUserNameLocalUserSignal(const QString& username);
  void OutIgnoreReleaseVersionSignal(const QString& release_version);
  // Emitted at each call of SetRemoteDesktopEnabled, even when the value is the same as before.
  void OutRemoteDesktopEnabledSignal(bool enabled);
  // Emitted only when the address differs from the stored one, after the menu page has received
  // it. The same address twice in a row gives one signal, though the visibility of the update
  // entry is set both times.
  void OutUpdateUrlSignal(const QString& update_url);
  void OutChangePasswordSignal(const QString& password, const QString& password_verification);
  void OutChangePasswordAdminSignal(const QString& password_admin,
                                    const QString& password_admin_verification);
  void OutUnsetPasswordSignal();
  void OutUnsetAdminPasswordSignal();
  void OutGetAudioDevicesSignal();
  // Both flags travel together, so a receiver never sees one changed without the other's current
  // value.
  void OutSaveLaunchAsServiceSignal(bool launch_as_service, bool autostart);
  void OutRestartApplicationSignal();
  void OutRestoreDefaultsShortcutsSignal();
};
