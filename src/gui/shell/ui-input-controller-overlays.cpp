// The overlays over the shared screen, the routing of pens to them, and the display's power.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/shared-screen-follower.h"
#include "gui/capture/sharing-model.h"
#include "gui/input/input-handler.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/input/local-user-input-observer.h"
#include "gui/overlays/annotation-overlay-linux.h"
#include "gui/overlays/global-overlay-linux.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/shared-area-border-linux.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/shell/display-keep-awake.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/viewer-app/client-application.h"

namespace {

QString GrabModeOf(const Json::Value& sharing_state) {
  const JsonMembers info(JsonMembers(sharing_state).Object("grab_info"));
  return info.QStringOf("grab_mode", QStringLiteral("None"));
}

}  // namespace

bool UiInputController::SessionActive() const {
  return presence_->UsersCount() > 0 || presence_->InvitationsCount() > 0 ||
         presence_->SlackCallActive() || presence_->MSTeamsCallActive();
}

bool UiInputController::GrabberShares() const {
  if (!parts_.grabManager) return false;
  const GrabMode mode = parts_.grabManager->GetGrabMode();
  return mode != GrabMode::kNone && mode != kGrabModeUnknown;
}

void UiInputController::StartOrQuitHook() {
  UpdateDisplayRequest();
  if (presentingAsGuest_ || SessionActive()) {
    StartLocalInputWatch();
    ShowOrHideOverlays();
  } else {
    StopOverlays();
    StopLocalInputWatch();
  }
}

void UiInputController::StartLocalInputWatch() {
  if (!parts_.localInput || parts_.localInput->IsRunning()) return;
  VLOG(kLogInfo) << "UiInputController: the local user's input is watched";
  parts_.inputServer->EmitLocalCursorPosition();
  parts_.localInput->Start();
  parts_.inputHandler->StartElevationWatch();
}

void UiInputController::StopLocalInputWatch() {
  parts_.viewer->SetSteeredRemotely(false);
  if (!parts_.localInput || !parts_.localInput->IsRunning()) return;
  VLOG(kLogInfo) << "UiInputController: the local user's input is no longer watched";
  parts_.localInput->Stop();
  parts_.inputHandler->StopElevationWatch();
}

void UiInputController::HideOverlaysForGrabberMode() {
  parts_.mice->SetHiddenByGrabberMode(true);
  parts_.spotlights->SetHiddenByGrabberMode(true);
  ReleaseWindowsOverlay();
  if (mainOverlay_) ReleaseAnnotationOverlay();
}

void UiInputController::ShowOrHideOverlays() {
  if (GrabberShares() && !controlSharingOff_) {
    parts_.mice->SetHiddenByGrabberMode(false);
    parts_.spotlights->SetHiddenByGrabberMode(false);
    InitWindowsOverlay();
    if (!mainOverlay_) InitAnnotationOverlay();
    ShowOverlaysOnCurrentResource();
  } else {
    HideOverlaysForGrabberMode();
  }
  parts_.mice->SetPaused(false);
  parts_.spotlights->SetPaused(false);
  if (!border_) InitSharedAreaBorder();
  ExtraScreenGrabs::Instance()->SetShowSharedAreaBorder(true);
  CheckOverlaySize();
}

void UiInputController::StopOverlays() {
  parts_.mice->ReapplyMiceHiddenFromOS();
  parts_.spotlights->SetHiddenByGrabberMode(true);
  ReleaseWindowsOverlay();
  if (mainOverlay_) ReleaseAnnotationOverlay();
  parts_.mice->SetPaused(true);
  parts_.spotlights->SetPaused(true);
  if (border_) ReleaseSharedAreaBorder();
  ExtraScreenGrabs::Instance()->StopAll();
  ExtraScreenGrabs::Instance()->SetShowSharedAreaBorder(false);
}

void UiInputController::ShowMiceOnGrabberModeChanged(bool cond) {
  VLOG(kLogInfo) << "UiInputController: grabber mode is " << (cond ? 1 : 0);
  if (!cond || controlSharingOff_) {
    HideOverlaysForGrabberMode();
    return;
  }
  if (!SessionActive()) return;
  parts_.mice->SetHiddenByGrabberMode(false);
  parts_.spotlights->SetHiddenByGrabberMode(false);
  InitWindowsOverlay();
  if (!mainOverlay_) InitAnnotationOverlay();
  ShowOverlaysOnCurrentResource();
}

void UiInputController::InitWindowsOverlay() {
  if (!parts_.overlayEnabled) {
    VLOG(kLogVerbose) << "UiInputController: global overlay won't be shown";
    return;
  }
  if (globalOverlay_) {
    VLOG(kLogVerbose) << "UiInputController: won't initialize windows overlay, already intialized";
    return;
  }
  globalOverlay_ = std::make_unique<GlobalOverlayLinux>();
  globalOverlay_->Init(parts_.inputHandler);
}

void UiInputController::ReleaseWindowsOverlay() {
  if (!globalOverlay_) {
    VLOG(kLogVerbose) << "UiInputController: won't release windows overlay, already released";
    return;
  }
  globalOverlay_.reset();
}

AnnotationOverlay* UiInputController::CreateAnnotationOverlay() {
  auto* overlay = new AnnotationOverlayLinux();
  overlay->ReadFadeAwaySetting();
  connect(overlay, &AnnotationOverlay::DrawStartedSignal, this, &UiInputController::DrawStarted);
  connect(overlay, &AnnotationOverlay::DrawStoppedSignal, this, &UiInputController::DrawStopped);
  if (composedApplied_) overlay->SetExcludedFromCapture(true);
  parts_.inputHandler->AddIgnoredHandle(overlay->winId());
  if (usersList_.isArray()) {
    for (const Json::Value& user : usersList_) {
      const JsonMembers fields(user);
      overlay->AddWidget(fields.QStringOf("session_token"), QColor(fields.QStringOf("color")));
    }
  }
  return overlay;
}

void UiInputController::InitAnnotationOverlay() {
  if (mainOverlay_) return;
  mainOverlay_ = CreateAnnotationOverlay();
  InputMessageIPCServer* input = parts_.inputServer;
  using I = InputMessageIPCServer;
  using U = UiInputController;
  drawingConnections_ = {
      connect(input, &I::DrawSignal, this, &U::Draw),
      connect(input, &I::EraseDrawingSignal, this, &U::Erase),
      connect(input, &I::EraseWholeDrawingSignal, this, &U::EraseWholeDrawing),
      connect(input, &I::EraseAllDrawingsSignal, this, &U::EraseAllDrawings),
      connect(input, &I::StopDrawingSignal, this, &U::StopDrawing),
      connect(input, &I::DrawGrabInputSignal, this, &U::GrabDrawingInput),
  };
  connect(mainOverlay_, &AnnotationOverlay::DrawingOperationSignal, this, &U::DrawingOperated);
  if (parts_.outputController) parts_.outputController->SetAnnotationOverlay(mainOverlay_);
  mainOverlay_->UpdateGeometry(screens_, mainShare_);
  for (auto& [id, share] : extraShares_) CreateExtraOverlay(id);
  // Said once the pen events are connected: a stroke sent after this line is drawn.
  VLOG(kLogInfo) << "UiInputController: the participants' drawings are shown over the share";
}

void UiInputController::CreateExtraOverlay(const QString& share_id) {
  ExtraShare& share = extraShares_[share_id];
  if (!mainOverlay_ || share.overlay) return;
  share.overlay = CreateAnnotationOverlay();
  connect(share.overlay, &AnnotationOverlay::DrawingOperationSignal, this,
          [this, share_id](const QString& token, const QString& op, const QPointF& position,
                           double width, const QColor& colour) {
            ExtraDrawingOperated(share_id, token, op, position, width, colour);
          });
  share.overlay->UpdateGeometry(share.geometry, share.resource);
  share.overlay->ShowOnCurrentResource();
}

void UiInputController::RemoveOverlay(AnnotationOverlay* overlay) {
  parts_.inputHandler->RemoveIgnoredHandle(overlay->winId());
  disconnect(overlay, nullptr, this, nullptr);
  overlay->Shutdown();
  delete overlay;
}

void UiInputController::ReleaseAnnotationOverlay() {
  if (!mainOverlay_) return;
  VLOG(kLogInfo) << "UiInputController: the participants' drawings are no longer shown";
  if (parts_.outputController) parts_.outputController->SetAnnotationOverlay(nullptr);
  for (const QMetaObject::Connection& connection : drawingConnections_) disconnect(connection);
  drawingConnections_.clear();
  RemoveOverlay(mainOverlay_);
  mainOverlay_ = nullptr;
  for (auto& [id, share] : extraShares_) {
    if (!share.overlay) continue;
    RemoveOverlay(share.overlay);
    share.overlay = nullptr;
    share.operations.append(NewDrawingOperation(QStringLiteral("clear_all"), QString()));
  }
  DrawingOperated(QString(), QStringLiteral("clear_all"), QPointF(0, 0), 0, QColor());
}

void UiInputController::ShowOverlaysOnCurrentResource() {
  if (mainOverlay_) mainOverlay_->ShowOnCurrentResource();
  for (auto& [id, share] : extraShares_) {
    if (share.overlay) share.overlay->ShowOnCurrentResource();
  }
}

void UiInputController::InitSharedAreaBorder() {
  if (border_) return;
  border_ = new SharedAreaBorderLinux();
  parts_.inputHandler->AddIgnoredHandle(border_->winId());
  border_->UpdateGeometry(screens_, mainShare_);
  border_->SetGrabMode(GrabModeOf(currentSharingState_));
  border_->SetSourceUnavailable(videoSourceNotAvailable_);
}

void UiInputController::ReleaseSharedAreaBorder() {
  if (!border_) return;
  parts_.inputHandler->RemoveIgnoredHandle(border_->winId());
  border_->hide();
  delete border_;
  border_ = nullptr;
}

void UiInputController::ReleaseOverlays() {
  ReleaseWindowsOverlay();
  if (mainOverlay_) ReleaseAnnotationOverlay();
  if (border_) ReleaseSharedAreaBorder();
}

std::vector<AnnotationOverlay*> UiInputController::AllOverlays() const {
  std::vector<AnnotationOverlay*> overlays;
  if (mainOverlay_) overlays.push_back(mainOverlay_);
  for (const auto& [id, share] : extraShares_) {
    if (share.overlay) overlays.push_back(share.overlay);
  }
  return overlays;
}

AnnotationOverlay* UiInputController::ExtraOverlay(const QString& share_id) const {
  const auto found = extraShares_.find(share_id);
  return found == extraShares_.end() ? nullptr : found->second.overlay;
}

AnnotationOverlay* UiInputController::OverlayForPeer(const QString& session_token, int x,
                                                     int y) const {
  const auto peer = peerShares_.find(session_token);
  if (peer == peerShares_.end()) return OverlayAt(x, y);
  if (peer->second.isEmpty()) return mainOverlay_;
  return ExtraOverlay(peer->second);
}

AnnotationOverlay* UiInputController::OverlayAt(int x, int y) const {
  if (mainShare_.Contains(x, y)) return mainOverlay_;
  for (const auto& [id, share] : extraShares_) {
    if (share.overlay && share.resource.Contains(x, y)) return share.overlay;
  }
  return mainOverlay_;
}

void UiInputController::Draw(QString session_token, int x, int y) {
  if (AnnotationOverlay* overlay = OverlayForPeer(session_token, x, y)) {
    overlay->Draw(session_token, x, y);
  }
}

void UiInputController::Erase(QString session_token, int x, int y) {
  if (AnnotationOverlay* overlay = OverlayForPeer(session_token, x, y)) {
    overlay->Erase(session_token, x, y);
  }
}

void UiInputController::EraseWholeDrawing(QString session_token) {
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->EraseWholeDrawing(session_token);
}

void UiInputController::EraseAllDrawings() {
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->EraseAllDrawings();
}

void UiInputController::StopDrawing(QString session_token) {
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->StopDrawing(session_token);
}

void UiInputController::GrabDrawingInput(bool grab) {
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->GrabInput(grab);
}

void UiInputController::PeerShareChanged(QString session_token, QString share_id) {
  VLOG(kLogInfo) << "UiInputController: " << session_token.toStdString() << " acts on "
                 << (share_id.isEmpty() ? std::string("the main screen") : share_id.toStdString());
  peerShares_[session_token] = share_id;
}

void UiInputController::ExtraGeometryChanged(QString share_id, DesktopGeometry desktop_geometry,
                                             SharableResourceDescription resource) {
  ExtraShare& share = extraShares_[share_id];
  share.geometry = desktop_geometry;
  share.resource = resource;
  if (share.overlay) {
    share.overlay->UpdateGeometry(desktop_geometry, resource);
  } else {
    CreateExtraOverlay(share_id);
  }
  ScheduleCursors();
}

void UiInputController::ExtraRemoved(QString share_id) {
  const auto found = extraShares_.find(share_id);
  if (found == extraShares_.end()) return;
  if (found->second.overlay) RemoveOverlay(found->second.overlay);
  extraShares_.erase(found);
}

void UiInputController::UpdateMetrics(DesktopGeometry geometry,
                                      SharableResourceDescription resource) {
  screens_ = geometry;
  mainShare_ = resource;
  if (follower_) follower_->SetScreens(geometry);
  if (mainOverlay_) mainOverlay_->UpdateGeometry(geometry, resource);
  if (border_) border_->UpdateGeometry(geometry, resource);
  CheckOverlaySize();
}

void UiInputController::InCurrentSharingState(Json::Value state) {
  currentSharingState_ = state;
  if (border_) border_->SetGrabMode(GrabModeOf(state));
}

void UiInputController::VideoSourceNotAvailable(bool not_available) {
  videoSourceNotAvailable_ = not_available;
  parts_.sharing->SetSourceAvailable(!not_available);
  if (border_) border_->SetSourceUnavailable(not_available);
}

void UiInputController::UpdateDisplayRequest() {
  bool keepOn = presentingAsGuest_ || presence_->UsersCount() > 0;
  if (!keepOn) {
    const Json::Value inCall = presence_->InCallStatus();
    keepOn = JsonMembers(inCall).String("in_call_state", "") == "in_call_state_native_client";
  }
  if (keepOn != displayKeptOn_) {
    VLOG(kLogInfo) << "UiInputController: display and system " << (keepOn ? "kept on" : "released");
    displayKeptOn_ = keepOn;
  }
  // The screen saver counts suspends: the request goes out only when the wanted state changes.
  keepAwake_->SetKeptOn(keepOn);
}
