/*
 * Gives the controller a complete set of slots and signals to connect to, while the calls
 * themselves do nothing. The inline bodies are empty and drop their arguments, so no call changes
 * what a later one does. The calls that return something give neutral values: an empty string and
 * a null pointer. Nothing in the class emits the signals, so connections to them stay silent
 * unless other code emits them.
 */
#pragma once

#include <string>

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

// The viewer's session bar as the controller sees it: every signal and slot the controller
// connects, and calls that change nothing yet. The bar's own widgets come with its real class.
class NCSessionBarWidget : public QWidget {
  Q_OBJECT

 public:
  // A parent, when given, owns the bar and deletes it, as is usual for Qt widgets; without one the
  // creator has to delete it.
  explicit NCSessionBarWidget(QWidget* parent = nullptr);
  ~NCSessionBarWidget() override;

  // Init() sets up no state, so the calls below do not depend on it having run first.
  void Init() {}
  void ShowWaiting() {}
  void HideWaiting() {}
  void SetAudioOnly(bool /*audio_only*/) {}
  void SetHostWindowClosed(bool /*closed*/) {}
  void SetAlwaysShown(bool /*always*/) {}
  void CloseAllPopups() {}
  void SetOwnShare(const Json::Value& /*state*/) {}
  void SetPresenterGrabType(const QString& /*session_token*/, const std::string& /*grab_type*/) {}
  void ConnectAllPeersForSwapSession(const Json::Value& /*message*/) {}
  void ApplyAudioInputMuted(bool /*muted*/, bool /*by_user*/) {}
  void ApplyWebcamMuted(bool /*muted*/) {}
  void UpdatePositionAndSize() {}
  void SetAllSharingInformation(const Json::Value& /*data*/) {}
  // An empty string here means that no restriction is reported; it does not follow what
  // OutScreenRestrictionSignal carries.
  QString ScreenRestriction() const { return QString(); }
  // The bar docked in a screen window; none yet.
  QObject* CreateWindowBar(const std::string& /*session_token*/, const std::string& /*share_key*/) {
    // The result is null for every token and key, so a caller has to test it before connecting to
    // it or using it.
    return nullptr;
  }

 public slots:
  // A direct connection hands the Json::Value over by reference. A queued one copies it, which
  // needs the type to be known to Qt's meta-type system.
  void InMessage(const QString& /*type*/, const Json::Value& /*msg*/) {}
  void InMessageConferencePeer(const QString& /*type*/, const Json::Value& /*msg*/) {}
  void InBinaryMessage(const QByteArray& /*msg*/) {}
  void InMessageStats(const Json::Value& /*msg*/) {}
  void InVertxMessage(const QString& /*type*/, const Json::Value& /*msg*/) {}
  void AudioDevices(const QMap<QString, QString>& /*input*/, const QMap<QString, QString>& /*output*/,
                    bool /*alsa_adm*/) {}
  void InSessionStarted() {}
  void InSessionTerminated() {}
  void SessionQuality(const QString& /*quality*/) {}
  void OnVideoWindowShown() {}
  void OnVideoWindowClosed() {}

 signals:
  void OutShowScreenSignal(QString session_token);
  void SessionOwnerNameSignal(QString username);
  void RequestSwapSignal(bool request_from_host);
  void OutMessageSignal(const Json::Value& data);
  void OutMessagePeerToPeerSignal(QString session_token, const Json::Value& data);
  void OutMessageBinarySignal(QByteArray data);
  void OutMessageToPeerSignal(QString offerer_address, QString private_session_token,
                              const Json::Value& data);
  void OutTimeoutStatsSignal(QString session_token);
  void FullscreenSignal();
  void ActiveWindowFullscreenSignal();
  void NextShareWindowSignal();
  void OutQuitSignal();
  void OutForceShowNormalWindowSignal();
  void OutSwapSessionSignal(const Json::Value& data);
  void OutKickSignal();
  void OutSessionEndSignal(bool call_over);
  void OutConnectionTimeoutSignal();
  void OutSetAudioInputMutedSignal(bool muted, bool by_user);
  void OutGetAudioInputMutedSignal();
  void OutSetWebcamMutedSignal(bool muted);
  void OutGetWebcamMutedSignal();
  void OutNotificationSignal(const Json::Value& notification);
  void OutNetworkQualityRequestSignal();
  void OutShowPreferencesSignal();
  void OutShowVideoPreferencesSignal();
  void OutShowApplicationSignal(std::string application);
  void OutScaleWindowSignal(const Json::Value& data);
  void OutEnableModifierKeysSignal(bool enable);
  void OutFadeAwayDrawingsSignal(bool fade);
  void OutEraseDrawingSignal();
  void OutEraseAllDrawingsSignal();
  void OutInteractionModeChangedSignal(const Json::Value& data);
  void OutCurrentPrivilegeChangedSignal(QString privilege);
  void OutSessionQualitySignal(QString quality);
  void OutConferenceNetworkQualityRequest(QString session_token);
  void OutOpenEmojiPickerSignal();
  void OutGetOwnSharingInformationSignal();
  void OutShareScreenIndexSignal(int screen_index);
  void OutShareScreenAreaSignal(int screen_index, QRect area);
  // The handle travels as a 64-bit integer, wide enough for a pointer-sized window handle.
  void OutShareWindowIndexSignal(qlonglong window_handle);
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutStopScreenShareSignal();
  void OutScreenRestrictionSignal(QString mode);
  void OutHostSourceAvailableSignal(bool available);
  void OutToolBarShownSignal(bool shown);
  void ShowVideoWindowSignal(bool show);
};
