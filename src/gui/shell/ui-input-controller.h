#pragma once

#include <memory>
#include <string>

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "common/platform/x11/desktop-geometry.h"
#include "gui/app/participants-roster.h"
#include "gui/capture/sharing-types.h"
#include "gui/overlays/cursor-stream.h"

class AnnotationOverlay;
class Application;
class ApplicationIPCServer;
class ClientApplication;
class DesktopChangeObserver;
class DeviceCheckProbe;
class DisplayKeepAwake;
class GrabManager;
class InputHandler;
class InputMessageIPCServer;
class LocalMouseShapeObserver;
class LocalUserInputObserver;
class MouseWidgetManager;
class OverlayDirector;
class PresenceState;
class ProfileManager;
class SharedResourceManager;
class SharedScreenFollower;
class ShortcutsManager;
class SpotlightWidgetManager;
class UiOutputController;

// The receiving half of the core link: it wires the core's events, the remote input and the
// local observers to the windows and managers that act on them, joins the session's
// participants to the roster, tells the overlays' director when a session runs, keeps the
// display awake during a session, feeds the cursors stream, and answers the command-line
// tool's share commands. Main thread only.
class UiInputController : public QObject {
  Q_OBJECT

 public:
  // The objects it is handed; none is owned. Set before Connect.
  struct Parts {
    Application* mainWindow = nullptr;
    ClientApplication* viewer = nullptr;
    ApplicationIPCServer* appServer = nullptr;
    InputMessageIPCServer* inputServer = nullptr;
    InputHandler* inputHandler = nullptr;
    MouseWidgetManager* mice = nullptr;
    SpotlightWidgetManager* spotlights = nullptr;
    ProfileManager* profileManager = nullptr;
    LocalUserInputObserver* localInput = nullptr;
    SharedResourceManager* sharing = nullptr;
    GrabManager* grabManager = nullptr;
    DesktopChangeObserver* desktopObserver = nullptr;
    LocalMouseShapeObserver* mouseShapeObserver = nullptr;
    ShortcutsManager* shortcuts = nullptr;
    UiOutputController* outputController = nullptr;
    bool overlayEnabled = false;
  };

  static constexpr int kCursorsPeriodMs = CursorStream::kPeriodMs;

  explicit UiInputController(QObject* parent = nullptr);
  ~UiInputController() override;

  void SetParts(const Parts& parts);
  void Connect();
  bool Init();
  void UpdateMetrics(DesktopGeometry geometry, SharableResourceDescription resource);
  // Shutdown: the full-screen overlay, the main and extra annotation overlays and the border.
  void ReleaseOverlays();

  // Read by tests and by the wiring.
  Json::Value UsersList() const;
  bool Initialised() const { return initialised_; }
  bool DisplayKeptOn() const { return displayKeptOn_; }
  // The overlays over the shared screen and the pointers on them.
  OverlayDirector* Overlays() const { return director_; }
  SharedScreenFollower* Follower() const { return follower_; }
  DeviceCheckProbe* Probe() const { return probe_; }
  bool InitUsersList();
  bool InitInvitationsList();
  bool InitChatHistory();
  bool GetUserList(Json::Value* out);
  static void AppendDrawingOperation(Json::Value* operations, int width_px, const QString& token,
                                     const QString& op, QPointF position, const QColor& colour,
                                     double pen_width) {
    CursorStream::AppendDrawingOperation(operations, width_px, token, op, position, colour,
                                         pen_width);
  }
  // Runs the pending cursors flush at once (tests).
  void FlushCursorsNow() { stream_->Flush(); }

 signals:
  void MessageInvitationSignal(Json::Value message);
  void PresentedScreenModeSignal(Json::Value mode);

 public slots:
  // Participants and relays.
  void LeaveGuestSession();
  void CliShare(Json::Value message);
  void RemoveUserDescription(QString session_token);
  Json::Value GetUserDescription(QString session_token) const;
  void AddRemoteUser(Json::Value user_description);
  void RemoveRemoteUser(QString session_token);
  void EnablePeerIceStatistics(QString session_token, bool enabled);
  void RemoveAllRemoteUsers();
  void RemoveAllRemoteUsersExceptLocalUser();
  void AudioInputState(QString session_token, QString state);
  void ChangeUsername(QString session_token, QString new_username);
  void ChangePrivileges(QString session_token, QString privilege);
  void UpdateNetworkStatus(QString session_token, Json::Value data);
  void SecondLaunchDisplayGui();
  void ConnectionStatus(QString status, Json::Value data);
  void CheckAndModifyUpdateUrlIfNeeded(QString url);
  void ConfigurationUpdated();
  void InJoinUser(Json::Value message);
  void SetNCAudioInputMuted(bool muted, bool by_user);
  void SetNCAudioInputDevice(QString guid, QString name, bool need_to_restart);
  void SetNCAudioOutputDevice(QString guid, QString name, bool need_to_restart);
  void StartNCADM(bool from_device_change, bool from_input_device_change);
  void StopNCADM();
  void SetNCWebcamCapturerMuted(bool muted, bool need_to_restart);
  void SetNCGuiWebcamMuted(bool muted);
  void SetNCWebcamDevice(std::string device_guid, std::string device_name);
  void SetNCWebcamBackground(std::string background_full_path);
  void SetNCPreviewWebcamCapture(std::string device_guid);
  void StartNCWebcamCapturer();
  void StopNCWebcamCapturer();
  // Chat and files.
  void AddChatMessage(QString session_token, Json::Value msg);
  void AddValidateUploadFile(QString session_token, QString key, QString file_path,
                             QString file_name, QString file_extension, QString file_type_mime,
                             qulonglong file_size);
  void AddDownloadableFile(QString session_token, QString key, QString file_path, QString file_name,
                           QString file_extension, QString file_type_mime, qulonglong file_size);
  void AddWriteFileError(QString session_token, QString key, QString status);
  void AddReadFileError(QString session_token, QString key, QString status);
  void AddWriteFileCancel(QString session_token, QString key);
  void AddReadFileCancel(QString session_token, QString key);
  void AddWriteProcessValidate(QString session_token, QString key, qulonglong position);
  // Input token, pointers and interaction modes.
  void ChangeInputTokenOwner(QString session_token, QString old_session_token, bool token_moving);
  void ChangeCursor(QString session_token, QString type);
  void MovePeerMouse(QString session_token, double x, double y);
  void SteeringPeer(QString session_token, QString username, QString color);
  void SteeringPeerLeft(QString session_token);
  void AddSpotlight(QString session_token, int btn, double x, double y);
  void InteractionModeChanged(QString session_token, Json::Value interaction_mode);
  void SpotlightWidgetAdded(WId window, QString session_token);
  void SpotlightWidgetRemoved(WId window, QString session_token);
  void DrawStarted(QString session_token);
  void DrawStopped(QString session_token);
  void HostInteractionModeChanged(Json::Value interaction_mode);
  void OwnScreenShareChanged(bool sharing);
  void OwnScreenRestrictionChanged(QString restriction);
  void UpdateLocalMouseCursor(MouseCursor cursor, int cursor_id);
  void MiceHiddenFromOS(bool hidden);
  void UsersOptionsShowNamesCursors(QString users_options_show_names_cursors);
  // Overlays, shared areas and power.
  void StartOrQuitHook();
  void UpdateDisplayRequest();
  void ExtraGeometryChanged(QString share_id, DesktopGeometry desktop_geometry,
                            SharableResourceDescription resource);
  void ExtraRemoved(QString share_id);
  void PeerShareChanged(QString session_token, QString share_id);
  void InCurrentSharingState(Json::Value state);
  void VideoSourceNotAvailable(bool not_available);
  void ShowMiceOnGrabberModeChanged(bool cond);
  // Cursors stream.
  void CursorViewersChanged(bool compose, bool watched);
  void CursorsLookChanged();
  void DrawingOperated(QString session_token, QString operation, QPointF position, double width,
                       QColor color);

 private:
  // Wiring, one function per group of rows.
  void ConnectCoreToWindows();
  void ConnectCoreToModels();
  void ConnectCoreToController();
  // Row 7: AI cards, captions and the participants of the transcript (ui-input-controller-captions.cpp).
  void ConnectCaptionsAndCards();
  void ConnectInputAndConfiguration();
  void ConnectManagersAndViewer();

  // Participants and chat.
  struct FileFields {
    QString key, path, name, extension, mime;
    qulonglong size = 0;
  };
  using FileSlot = void (Application::*)(const Json::Value&, const QString&, const QString&,
                                         const QString&, const QString&, const QString&, qulonglong,
                                         bool);
  // A live upload or download of a known sender reaches the main window.
  void RelayFile(FileSlot slot, const QString& session_token, const FileFields& file);
  void ReplayHistoryEntry(const Json::Value& entry);
  ParticipantsRoster& Roster() const;
  // Pointers.
  void PresentedModeFromRestriction(const QString& restriction);
  void EmitPresentedScreenMode(const Json::Value& mode);
  void ResetLocalUserWidget(const QString& colour);
  // The local input watch, while a session runs.
  void StartLocalInputWatch();
  void StopLocalInputWatch();

  Parts parts_;
  PresenceState* presence_ = nullptr;
  DeviceCheckProbe* probe_ = nullptr;
  SharedScreenFollower* follower_ = nullptr;
  std::unique_ptr<DisplayKeepAwake> keepAwake_;
  CursorStream* stream_ = nullptr;
  OverlayDirector* director_ = nullptr;

  Json::Value hostInteractionMode_;
  bool presentingAsGuest_ = false;
  bool displayKeptOn_ = false;
  bool initialised_ = false;
  // The roster when no application server is handed (it keeps the participants otherwise).
  mutable ParticipantsRoster loneRoster_;
};
