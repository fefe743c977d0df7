#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QMap>
#include <QObject>
#include <QPointF>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

class SessionCommandEncoder;
class SessionCommandSender;

// The viewer controller. For now it holds no window: it keeps the user data, answers the input
// controller's questions with the state of a viewer that shows nothing, sends the cursors
// stream and the cursor shapes as session commands, and logs every other call. Main thread.
class ClientApplication : public QObject {
  Q_OBJECT

 public:
  explicit ClientApplication(QObject* parent = nullptr);
  ~ClientApplication() override;

  // Starts the session-command sender; true.
  bool Initialize();
  bool IsVisible() const { return false; }
  void Raise() {}
  Json::Value UserData() const { return userData_; }
  void SetUserData(const Json::Value& data);

  void SetOwnScreenShare(const QString& kind, qlonglong index);
  void AutoCloseNativeClient();

  // For tests: the envelopes go to `sink` in place of the core's session pipe.
  void SetCommandSinkForTesting(std::function<void(const Json::Value&)> sink);

 signals:
  void OutOpenEmojiPickerSignal();
  void OutShowPreferencesSignal();
  void OutShowVideoPreferencesSignal();
  void OutOwnScreenShareSignal(bool sharing);
  void OutOwnScreenRestrictionSignal(QString mode);
  void OutCursorViewersSignal(bool compose, bool watched);
  void OutShowApplicationSignal(std::string application);
  void OutPresentersSignal(QMap<QString, bool> presenters, QMap<QString, QString> extra_titles);
  void OutParticipantLeftSignal(QString session_token);
  void OutPointerOverScreensChangedSignal();
  void ClosedSignal();
  void InCurrentSharingStateSignal(Json::Value state);
  void InAllSharingInformationSignal(Json::Value data);

 public slots:
  void AudioDevices(const QMap<QString, QString>& input_audio_map,
                    const QMap<QString, QString>& output_audio_map, bool alsa_adm);
  void InSwappingStateSignal(bool value);
  void InServiceQuality(const Json::Value& service_quality);
  void InOpenNativeClientWaitingRoom(const Json::Value& data);
  void InDisplayNativeClientWaitingRoom();
  void InDisplayNativeClientConnectionRejected();
  void SilentlyClose(bool call_over);
  void InConnectAllPeersForSwapSession(const Json::Value& data);
  void InStartAsFullScreen(bool fullscreen);
  void InShowScreen(const QString& session_token);
  void InToolBarShown(bool shown);
  void InJoinUser(const Json::Value& data);

  void SetSteeredRemotely(bool steered);
  void SendCursorShape(const QString& session_token, const Json::Value& shape);
  void BroadcastCursors(const Json::Value& cursors);
  bool UnderPointer() const { return false; }
  QString OwnScreenRestriction() const { return QString(); }
  void LocalPointerMoved(QPointF position);
  void StopOwnScreenShare();

  void SetAudioInputMuted(bool muted, bool by_user);
  void SetAudioInputDevice(const QString& guid, const QString& name, bool need_to_restart);
  void SetAudioOutputDevice(const QString& guid, const QString& name, bool need_to_restart);
  void StartAdm(bool from_device_change, bool from_input_device_change);
  void StopAdm();
  void SetWebcamCapturerMuted(bool muted, bool need_to_restart);
  void SetGuiWebcamMuted(bool muted);
  void SetWebcamDevice(const std::string& guid, const std::string& name);
  void SetWebcamBackground(const std::string& path);
  void SetPreviewWebcamCapture(const std::string& guid);
  void StartWebcamCapturer();
  void StopWebcamCapturer();

 private:
  std::unique_ptr<SessionCommandSender> sender_;
  std::unique_ptr<SessionCommandEncoder> encoder_;
  std::function<void(const Json::Value&)> testSink_;
  Json::Value userData_;

  // Between the two windows: the main window's session start and end, the viewer's swap and
  // mute requests.
 signals:
  void OutSwapAcceptedSignal();
  void OutSetAudioInputMutedSignal(bool muted, bool by_user);
  void OutSetWebcamMutedSignal(bool muted);
 public slots:
  void InSessionTerminated();
  void InSessionStarted();
  void RedirectJoinSessionRequestToHost(const Json::Value& request);
  void InQuitApplicationNativeClientEnd();
};
