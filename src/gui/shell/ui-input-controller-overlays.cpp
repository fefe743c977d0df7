// When a session runs: the local input watch, the overlays' director, the display's power.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/capture/shared-screen-follower.h"
#include "gui/capture/sharing-model.h"
#include "gui/input/input-handler.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/input/local-user-input-observer.h"
#include "gui/overlays/overlay-director.h"
#include "gui/shell/display-keep-awake.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/viewer-app/client-application.h"

namespace {

// Switches local services with the session's state: the watch on the local user's input, the
// overlay director and the request that keeps the display on. StartOrQuitHook is the central
// switch: it renews the display request, then brings the watch and the director up or down. The
// watch's start and stop may be called repeatedly, because each first tests whether it is running.
// The other handlers pass sharing and geometry changes on to the director, and some also to the
// screen follower or the sharing model.
QString GrabModeOf(const Json::Value& sharing_state) {
  const JsonMembers info(JsonMembers(sharing_state).Object("grab_info"));
  return info.QStringOf("grab_mode", QStringLiteral("None"));
}

}  // namespace

// The two branches mirror each other: the watch starts before the director, and the director stops
// before the watch.
void UiInputController::StartOrQuitHook() {
  UpdateDisplayRequest();
  if (presentingAsGuest_ || OverlayDirector::SessionActive()) {
    StartLocalInputWatch();
    director_->ShowOrHide();
  } else {
    director_->Stop();
    StopLocalInputWatch();
  }
}

void UiInputController::StartLocalInputWatch() {
  if (!parts_.localInput || parts_.localInput->IsRunning()) return;
  VLOG(kLogInfo) << "UiInputController: the local user's input is watched";
  // Announces where the cursor is now, so that its position does not have to wait for the first
  // watched movement.
  parts_.inputServer->EmitLocalCursorPosition();
  parts_.localInput->Start();
  parts_.inputHandler->StartElevationWatch();
}

void UiInputController::StopLocalInputWatch() {
  // Stands before the early return, so the flag is cleared even when no watch is running.
  parts_.viewer->SetSteeredRemotely(false);
  if (!parts_.localInput || !parts_.localInput->IsRunning()) return;
  VLOG(kLogInfo) << "UiInputController: the local user's input is no longer watched";
  parts_.localInput->Stop();
  parts_.inputHandler->StopElevationWatch();
}

void UiInputController::ShowMiceOnGrabberModeChanged(bool cond) {
  director_->GrabberModeChanged(cond);
}

void UiInputController::PeerShareChanged(QString session_token, QString share_id) {
  director_->PeerShareChanged(session_token, share_id);
}

void UiInputController::ExtraGeometryChanged(QString share_id, DesktopGeometry desktop_geometry,
                                             SharableResourceDescription resource) {
  director_->ExtraGeometryChanged(share_id, desktop_geometry, resource);
}

void UiInputController::ExtraRemoved(QString share_id) {
  director_->ExtraRemoved(share_id);
}

void UiInputController::UpdateMetrics(DesktopGeometry geometry,
                                      SharableResourceDescription resource) {
  if (follower_) follower_->SetScreens(geometry);
  director_->UpdateMetrics(geometry, resource);
}

void UiInputController::InCurrentSharingState(Json::Value state) {
  director_->SetGrabMode(GrabModeOf(state));
}

void UiInputController::VideoSourceNotAvailable(bool not_available) {
  parts_.sharing->SetSourceAvailable(!not_available);
  director_->SetSourceUnavailable(not_available);
}

// The display stays on while this side presents as a guest, while the presence state counts at
// least one user, or in the native client's call state. The call status is asked for only when the
// first two do not hold.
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
