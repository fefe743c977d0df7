#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QObject>
#include <QString>

#include <json/value.h>

#include "common/platform/x11/desktop-geometry.h"
#include "gui/capture/sharing-types.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/overlays/cursor-stream.h"

class GlobalOverlayLinux;
class GrabManager;
class InputHandler;
class InputMessageIPCServer;
class MouseWidgetManager;
class ParticipantsRoster;
class SharedAreaBorder;
class SpotlightWidgetManager;

// The life of the windows drawn over the shared screen: the participants' drawing overlays (the
// main share's and one per extra share), the shared-area border and the full-screen overlay;
// shown or hidden by the grabber's mode, the pens routed to the overlay a participant acts on,
// and each participant's pointer over them. It owns the cursors stream and is what the stream
// reads. Main thread only.
class OverlayDirector : public QObject, public CursorStreamSource {
  Q_OBJECT

 public:
  // None is owned. Set before any overlay is made.
  struct Parts {
    InputHandler* inputHandler = nullptr;
    InputMessageIPCServer* inputServer = nullptr;
    MouseWidgetManager* mice = nullptr;
    SpotlightWidgetManager* spotlights = nullptr;
    GrabManager* grabManager = nullptr;
    const ParticipantsRoster* participants = nullptr;
    bool overlayEnabled = false;
  };

  // Follows the stream's mode: what the viewers draw stays out of the capture. The owner
  // releases the overlays (ReleaseOverlays) before the director goes.
  explicit OverlayDirector(QObject* parent = nullptr);
  ~OverlayDirector() override;

  void SetParts(const Parts& parts) { parts_ = parts; }
  CursorStream* Stream() { return &stream_; }

  // A participant's pointer, and its pen on every overlay.
  void AddPointer(const QString& token, const QString& name, const QColor& colour, bool hidden);
  void RemovePointer(const QString& token);
  // The pointer drawn again in another colour.
  void ReplacePointer(const QString& token, const QString& name, const QColor& colour);
  // The participants who steer our presented screen.
  bool HasGuestSteerer(const QString& token) const { return guestSteerers_.count(token) > 0; }
  void AddGuestSteerer(const QString& token, const QString& name, const QColor& colour);
  // False when `token` did not steer.
  bool RemoveGuestSteerer(const QString& token);
  void ForgetGuestSteerers();

  // The presence says a session runs.
  static bool SessionActive();
  bool GrabberShares() const;
  // A session runs: the overlays the grabber's mode allows, the border.
  void ShowOrHide();
  // No session: every overlay goes, the pointers pause.
  void Stop();
  void GrabberModeChanged(bool shares);
  // The host's screen is shown, never steered or drawn on.
  void SetControlSharingOff(bool off) { controlSharingOff_ = off; }
  bool ControlSharingOff() const { return controlSharingOff_; }
  // Shutdown: the full-screen overlay, the main and extra annotation overlays and the border.
  void ReleaseOverlays();

  void UpdateMetrics(DesktopGeometry geometry, SharableResourceDescription resource);
  const DesktopGeometry& Screens() const { return screens_; }
  void SetGrabMode(const QString& grab_mode);
  void SetSourceUnavailable(bool not_available);
  void ExtraGeometryChanged(QString share_id, DesktopGeometry desktop_geometry,
                            SharableResourceDescription resource);
  void ExtraRemoved(QString share_id);
  void PeerShareChanged(QString session_token, QString share_id);

  // Every overlay, the main one first.
  std::vector<AnnotationOverlay*> AllOverlays() const;
  AnnotationOverlay* MainOverlay() const { return mainOverlay_; }
  AnnotationOverlay* ExtraOverlay(const QString& share_id) const;
  SharedAreaBorder* Border() const { return border_; }
  bool HasGlobalOverlay() const { return globalOverlay_ != nullptr; }
  AnnotationOverlay* OverlayForPeer(const QString& session_token, int x, int y) const;

  // What the cursors stream reads.
  std::vector<CursorShare> ExtraCursorShares() const override;
  CursorShare MainCursorShare() const override;
  Json::Value DescribeCursor(const QString& token) const override;
  QString ShowNamesCursors() const override;
  bool PointerTool(const QString& token, QString* tool, QColor* colour) const override;
  std::set<QString> LookTokens() const override;

 signals:
  void DrawStartedSignal(const QString& session_token);
  void DrawStoppedSignal(const QString& session_token);
  // The main overlay was made (or released: null).
  void MainOverlaySignal(AnnotationOverlay* overlay);

 public slots:
  void Draw(QString session_token, int x, int y);
  void Erase(QString session_token, int x, int y);
  void EraseWholeDrawing(QString session_token);
  void EraseAllDrawings();
  void StopDrawing(QString session_token);
  void GrabDrawingInput(bool grab);

 private:
  struct ExtraShare {
    DesktopGeometry geometry;
    SharableResourceDescription resource;
    AnnotationOverlay* overlay = nullptr;
  };

  void SetExcludedFromCapture(bool excluded);
  void HideForGrabberMode();
  void ShowOnCurrentResource();
  void CheckOverlaySize();
  void InitWindowsOverlay();
  void ReleaseWindowsOverlay();
  void InitAnnotationOverlay();
  void ReleaseAnnotationOverlay();
  AnnotationOverlay* CreateAnnotationOverlay();
  void CreateExtraOverlay(const QString& share_id);
  void RemoveOverlay(AnnotationOverlay* overlay);
  void InitSharedAreaBorder();
  void ReleaseSharedAreaBorder();
  AnnotationOverlay* OverlayAt(int x, int y) const;

  CursorStream stream_{this};
  Parts parts_;
  std::set<QString> guestSteerers_;
  bool controlSharingOff_ = false;
  bool videoSourceNotAvailable_ = false;
  QString grabMode_ = QStringLiteral("None");
  DesktopGeometry screens_;
  SharableResourceDescription mainShare_;
  std::map<QString, ExtraShare> extraShares_;
  std::map<QString, QString> peerShares_;
  AnnotationOverlay* mainOverlay_ = nullptr;
  SharedAreaBorder* border_ = nullptr;
  std::unique_ptr<GlobalOverlayLinux> globalOverlay_;
  std::vector<QMetaObject::Connection> drawingConnections_;
};
