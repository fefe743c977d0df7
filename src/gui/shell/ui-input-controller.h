#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QTimer>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "common/platform/x11/desktop-geometry.h"
#include "gui/app/cursor-shape-cache.h"
#include "gui/capture/sharing-types.h"

class AnnotationOverlay;
class Application;
class ApplicationIPCServer;
class ClientApplication;
class DesktopChangeObserver;
class DeviceCheckProbe;
class DisplayKeepAwake;
class GlobalOverlayLinux;
class GrabManager;
class InputHandler;
class InputMessageIPCServer;
class LocalMouseShapeObserver;
class LocalUserInputObserver;
class MouseWidgetManager;
class PresenceState;
class ProfileManager;
class SharedAreaBorder;
class SharedResourceManager;
class SharedScreenFollower;
class ShortcutsManager;
class SpotlightWidgetManager;
class UiOutputController;

// The receiving half of the core link: it wires the core's events, the remote input and the
// local observers to the windows and managers that act on them, keeps the session's
// participants, drives the overlays over the shared screen, keeps the display awake during a
// session, streams the pointers to viewers that draw them, and answers the command-line tool's
// share commands. Main thread only.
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

  static constexpr int kCursorsPeriodMs = 33;

  explicit UiInputController(QObject* parent = nullptr);
  ~UiInputController() override;

  void SetParts(const Parts& parts) { parts_ = parts; }
  void Connect();
  bool Init();
  void UpdateMetrics(DesktopGeometry geometry, SharableResourceDescription resource);
  // Shutdown: the full-screen overlay, the main and extra annotation overlays and the border.
  void ReleaseOverlays();

  // Read by tests and by the wiring.
  Json::Value UsersList() const { return usersList_; }
  bool Initialised() const { return initialised_; }
  bool DisplayKeptOn() const { return displayKeptOn_; }
  AnnotationOverlay* MainOverlay() const { return mainOverlay_; }
  AnnotationOverlay* ExtraOverlay(const QString& share_id) const;
  SharedAreaBorder* Border() const { return border_; }
  bool HasGlobalOverlay() const { return globalOverlay_ != nullptr; }
  SharedScreenFollower* Follower() const { return follower_; }
  DeviceCheckProbe* Probe() const { return probe_; }
  bool InitUsersList();
  bool InitInvitationsList();
  bool InitChatHistory();
  bool GetUserList(Json::Value* out);
  AnnotationOverlay* OverlayForPeer(const QString& session_token, int x, int y) const;
  // Appends one pen operation of a share `width_px` wide to the stream's `operations`: a stroke
  // goes on in its last element, dropping points closer than one overlay pixel.
  static void AppendDrawingOperation(Json::Value* operations, int width_px, const QString& token,
                                     const QString& op, QPointF position, const QColor& colour,
                                     double pen_width);
  static Json::Value NewDrawingOperation(const QString& op, const QString& token);
  // Runs the pending cursors flush at once (tests).
  void FlushCursorsNow() { FlushCursors(); }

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
  void Draw(QString session_token, int x, int y);
  void Erase(QString session_token, int x, int y);
  void EraseWholeDrawing(QString session_token);
  void EraseAllDrawings();
  void StopDrawing(QString session_token);
  void GrabDrawingInput(bool grab);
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
  struct ExtraShare {
    DesktopGeometry geometry;
    SharableResourceDescription resource;
    AnnotationOverlay* overlay = nullptr;
    Json::Value operations;
    bool sent = false;
  };
  struct Spotlight {
    int btn = 0;
    double x = 0;
    double y = 0;
  };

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
  // Pointers.
  void PresentedModeFromRestriction(const QString& restriction);
  void EmitPresentedScreenMode(const Json::Value& mode);
  void ResetLocalUserWidget(const QString& colour);
  void ForgetGuestSteerers();
  void ForgetPeerStream(const QString& session_token);
  // Overlays.
  bool SessionActive() const;
  bool GrabberShares() const;
  void ShowOrHideOverlays();
  void HideOverlaysForGrabberMode();
  void StopOverlays();
  void StartLocalInputWatch();
  void StopLocalInputWatch();
  void InitAnnotationOverlay();
  void ReleaseAnnotationOverlay();
  AnnotationOverlay* CreateAnnotationOverlay();
  void CreateExtraOverlay(const QString& share_id);
  void RemoveOverlay(AnnotationOverlay* overlay);
  void InitWindowsOverlay();
  void ReleaseWindowsOverlay();
  void InitSharedAreaBorder();
  void ReleaseSharedAreaBorder();
  void ShowOverlaysOnCurrentResource();
  std::vector<AnnotationOverlay*> AllOverlays() const;
  AnnotationOverlay* OverlayAt(int x, int y) const;
  // Cursors stream.
  void ScheduleCursors();
  void FlushCursors();
  void ComposeCursors(const std::string& share_id, const SharableResourceDescription& share,
                      const QSize& size, AnnotationOverlay* overlay, Json::Value* operations,
                      bool* sent);
  void ApplyCursorViewersMode();
  void SendCursorLooks();
  void SendSteeringPeerShape(const QString& token);
  void ClearSteeringPeerShape();
  void CheckOverlaySize();
  void ExtraDrawingOperated(const QString& share_id, const QString& token, const QString& op,
                            QPointF position, double width, const QColor& colour);

  Parts parts_;
  PresenceState* presence_ = nullptr;
  DeviceCheckProbe* probe_ = nullptr;
  SharedScreenFollower* follower_ = nullptr;
  QTimer cursorsTimer_;
  std::unique_ptr<DisplayKeepAwake> keepAwake_;

  Json::Value usersList_;
  std::map<QString, QString> peerShares_;
  Json::Value currentSharingState_;
  Json::Value hostInteractionMode_;
  bool controlSharingOff_ = false;
  bool presentingAsGuest_ = false;
  bool displayKeptOn_ = false;
  bool videoSourceNotAvailable_ = false;
  bool initialised_ = false;
  bool localWatchRunning_ = false;
  DesktopGeometry screens_;
  SharableResourceDescription mainShare_;
  std::map<QString, ExtraShare> extraShares_;
  std::set<QString> guestSteerers_;

  AnnotationOverlay* mainOverlay_ = nullptr;
  SharedAreaBorder* border_ = nullptr;
  std::unique_ptr<GlobalOverlayLinux> globalOverlay_;
  std::vector<QMetaObject::Connection> drawingConnections_;

  // Cursors stream.
  bool composedRequested_ = false;
  bool composedApplied_ = false;
  std::map<QString, QPointF> pointerPositions_;
  std::set<int> shapesInStream_;
  std::vector<Spotlight> pendingSpotlights_;
  Json::Value mainOperations_;
  bool mainSent_ = false;
  QImage localCursorImage_;
  int localHotspotX_ = 0;
  int localHotspotY_ = 0;
  int localCursorId_ = -1;
  double localCursorScale_ = 1.0;
  QString steeringPeer_;
  SentCursorShapes shapesSentToPeer_;
  std::map<QString, QString> lastToolSent_;
  QSize mainOverlaySize_;
};
