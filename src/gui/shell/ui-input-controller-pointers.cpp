// The input token, the participants' pointers and the interaction mode of the presented screen.
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/nc-global-data.h"
#include "gui/app/presence-state.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/shared-screen-follower.h"
#include "gui/input/input-handler.h"
#include "gui/main-window/application.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/overlay-director.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/viewer-app/client-application.h"

namespace {

// Session tokens are compared with this one to tell our own pointer and input from a peer's. It is
// built once from the pointer manager's constant, so both sides use the same spelling.
const QString kLocal = QString::fromLatin1(MouseWidgetManager::kLocalToken);

}  // namespace

// An empty new token leaves the viewer and the follower as they were and names the old owner to
// the pointer manager again. Going from "a" to "b" makes "b" the owner and lowers a's pointer;
// going from "a" to an empty token keeps "a" as owner and lowers nothing.
void UiInputController::ChangeInputTokenOwner(QString session_token, QString old_session_token,
                                              bool token_moving) {
  VLOG(kLogVerbose) << "UiInputController: change input token owner with session token "
                    << session_token.toStdString() << ", and token is moving "
                    << (token_moving ? 1 : 0);
  if (session_token == kLocal) {
    parts_.viewer->SetSteeredRemotely(false);
  } else if (!session_token.isEmpty()) {
    parts_.viewer->SetSteeredRemotely(true);
  }
  // The share follows the local cursor only while nobody else steers.
  if (follower_ && !session_token.isEmpty()) follower_->SetSuspended(session_token != kLocal);
  stream_->InputTokenMoved(session_token);
  if (session_token.isEmpty()) {
    parts_.mice->SetInputTokenOwner(old_session_token);
  } else {
    parts_.mice->SetInputTokenOwner(session_token);
    // When the same session keeps the token, its pointer must stay up, so only a different former
    // owner is lowered.
    if (session_token != old_session_token) parts_.mice->LowerMouseWidget(old_session_token);
  }
  parts_.mainWindow->OldInputToken(old_session_token);
  parts_.mainWindow->ChangeInputTokenOwner(session_token, token_moving);
}

// Reacts to one type only, and only with a token; any other cursor type passes without effect.
void UiInputController::ChangeCursor(QString session_token, QString type) {
  if (!session_token.isEmpty() && type == "set_mouse_inactive") {
    parts_.mice->LowerMouseWidget(session_token);
  }
}

// Every move reaches the pointer widgets and the cursor stream, but only our own pointer goes to
// the viewer and the follower. The follower is made in ConnectCoreToModels, hence the test for it.
void UiInputController::MovePeerMouse(QString session_token, double x, double y) {
  parts_.mice->MovePeerMouse(session_token, x, y);
  if (session_token == kLocal) {
    parts_.viewer->LocalPointerMoved(QPointF(x, y));
    if (follower_) follower_->OnCursorMoved(x, y);
  }
  stream_->PointerMoved(session_token, QPointF(x, y));
}

void UiInputController::AddSpotlight(QString session_token, int btn, double x, double y) {
  parts_.spotlights->AddSpotlight(session_token, btn, x, y);
  stream_->SpotlightAdded(btn, x, y);
}

void UiInputController::SpotlightWidgetAdded(WId window, QString session_token) {
  parts_.inputHandler->AddIgnoredHandle(window);
  // Only the first ripple raises the pointer, and SpotlightWidgetRemoved lowers it only when none
  // is left. Two overlapping ripples give counts of 1, 2, 1 and 0 across the two slots, so one
  // raise is matched by one lower.
  if (parts_.spotlights->CountSpotlights(session_token) == 1) {
    parts_.mice->RaiseMouseWidget(session_token);
  }
}

void UiInputController::SpotlightWidgetRemoved(WId window, QString session_token) {
  // Must mirror the add: the system may give a closed window's handle to a new window, which would
  // then be ignored as well.
  parts_.inputHandler->RemoveIgnoredHandle(window);
  if (parts_.spotlights->CountSpotlights(session_token) == 0) {
    parts_.mice->LowerMouseWidget(session_token);
  }
}

void UiInputController::DrawStarted(QString session_token) {
  parts_.mice->RaiseMouseWidget(session_token);
  CursorsLookChanged();
}

void UiInputController::DrawStopped(QString session_token) {
  parts_.mice->LowerMouseWidget(session_token);
  CursorsLookChanged();
}

void UiInputController::InteractionModeChanged(QString session_token,
                                               Json::Value interaction_mode) {
  parts_.mice->SetUserInteractionMode(session_token, interaction_mode);
  CursorsLookChanged();
}

// The mode is stored even while we present as a guest, when it is not emitted, so that
// OwnScreenShareChanged can bring it back once our share ends.
void UiInputController::HostInteractionModeChanged(Json::Value interaction_mode) {
  hostInteractionMode_ = interaction_mode;
  if (!presentingAsGuest_) EmitPresentedScreenMode(interaction_mode);
  const bool off = JsonMembers(interaction_mode).Bool("spectator_only_enabled", false);
  // The mode has already gone out above; this return only spares the control-sharing work when the
  // flag is unchanged. A mode without the member counts as sharing on.
  if (off == director_->ControlSharingOff()) return;
  director_->SetControlSharingOff(off);
  VLOG(kLogInfo) << "UiInputController: control sharing is now " << (off ? "off" : "on");
  ShowMiceOnGrabberModeChanged(director_->GrabberShares());
}

// The signal goes first so that directly connected receivers hold the new mode before the stream
// is told that the looks changed.
void UiInputController::EmitPresentedScreenMode(const Json::Value& mode) {
  emit PresentedScreenModeSignal(mode);
  CursorsLookChanged();
}

// Starts from plain control without the host, so an unknown restriction ends up as that. "draw"
// changes only the type, while "draw_together" gives type "draw" with include_host true.
void UiInputController::PresentedModeFromRestriction(const QString& restriction) {
  Json::Value mode(Json::objectValue);
  mode["type"] = "control";
  mode["include_host"] = false;
  if (restriction == "spotlight") {
    mode["type"] = "spotlight";
  } else if (restriction == "draw") {
    mode["type"] = "draw";
  } else if (restriction == "draw_together") {
    mode["type"] = "draw";
    mode["include_host"] = true;
  }
  EmitPresentedScreenMode(mode);
}

void UiInputController::OwnScreenShareChanged(bool sharing) {
  VLOG(kLogInfo) << "UiInputController: presenting as a guest " << (sharing ? 1 : 0);
  // Set before anything else because SteeringPeer, HostInteractionModeChanged and
  // OwnScreenRestrictionChanged all decide by this flag.
  presentingAsGuest_ = sharing;
  presence_->SetPresentingAsGuest(sharing);
  QString colour;
  if (sharing) {
    PresentedModeFromRestriction(parts_.viewer->OwnScreenRestriction());
    StartOrQuitHook();
    colour = NCGlobalData::Instance()->Color();
  } else {
    // Control is the fallback when no host mode has arrived. A stored host mode is emitted after
    // it and so has the last word.
    PresentedModeFromRestriction(QStringLiteral("control"));
    if (!hostInteractionMode_.isNull()) EmitPresentedScreenMode(hostInteractionMode_);
    stream_->ForgetSteering();
    director_->ForgetGuestSteerers();
    StartOrQuitHook();
  }
  ResetLocalUserWidget(colour);
}

void UiInputController::OwnScreenRestrictionChanged(QString restriction) {
  if (presentingAsGuest_) PresentedModeFromRestriction(restriction);
}

// A name Qt cannot read as a colour, such as the unset one passed when our share ends, falls back
// to the participant's own colour. The pointer is replaced as a whole, with the roster's name.
void UiInputController::ResetLocalUserWidget(const QString& colour) {
  if (GetUserDescription(kLocal).isNull()) return;
  const Participant* local = Roster().Find(kLocal);
  const QColor chosen =
      QColor::isValidColorName(colour) ? QColor(colour) : QColor(local->colour);
  director_->ReplacePointer(kLocal, local->name, chosen);
}

void UiInputController::SteeringPeer(QString session_token, QString username, QString color) {
  // A steerer is added once: repeated signals for the same token stop here until SteeringPeerLeft
  // or the end of the share removes it.
  if (!presentingAsGuest_ || director_->HasGuestSteerer(session_token)) return;
  VLOG(kLogInfo) << "UiInputController: " << username.toStdString() << " steers our screen";
  const QColor colour = QColor::isValidColorName(color) ? QColor(color) : QColor(Qt::gray);
  director_->AddGuestSteerer(session_token, username, colour);
  CursorsLookChanged();
}

void UiInputController::SteeringPeerLeft(QString session_token) {
  stream_->ForgetPeer(session_token);
  director_->RemoveGuestSteerer(session_token);
}

void UiInputController::UpdateLocalMouseCursor(MouseCursor cursor, int cursor_id) {
  parts_.mice->UpdateLocalMouseCursor(cursor, cursor_id);
  double scale = 1.0;  // not a number
  if (cursor.scale > 0) {
    scale = cursor.scale;
  } else if (cursor.scale <= 0) {
    // A scale of zero or less is replaced by the pixel ratio of the screen under the mouse. With
    // scale 0 on a screen of ratio 2, the stream gets 2.0.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt gives null when the point lies on no screen, for instance in a gap between
    // monitors.
    if (!screen) screen = QGuiApplication::primaryScreen();
    scale = screen ? screen->devicePixelRatio() : 1.0;
  }
  stream_->LocalCursorChanged(cursor.image, cursor.hotspot_x, cursor.hotspot_y, cursor_id, scale);
}

void UiInputController::MiceHiddenFromOS(bool hidden) {
  VLOG(kLogInfo) << "UiInputController: mice hidden from os " << (hidden ? 1 : 0);
  parts_.mice->SetMiceHiddenFromOS(hidden);
  parts_.spotlights->SetMiceHiddenFromOS(hidden);
  stream_->Schedule();
}

void UiInputController::UsersOptionsShowNamesCursors(QString users_options_show_names_cursors) {
  VLOG(kLogInfo) << "UiInputController: users options show names cursors";
  parts_.mice->SetShowNamesCursors(users_options_show_names_cursors);
  stream_->Schedule();
}

void UiInputController::CursorViewersChanged(bool compose, bool watched) {
  stream_->RequestComposed(compose);
  // Composed() is asked after RequestComposed, so the answer reflects the request just made. The
  // local cursor is plain when nobody watches or when the stream composes it; watched and not
  // composed, it is not.
  parts_.mice->SetLocalCursorPlain(!watched || stream_->Composed());
  stream_->Schedule();
}

void UiInputController::CursorsLookChanged() {
  stream_->LooksChanged();
}

void UiInputController::DrawingOperated(QString session_token, QString operation, QPointF position,
                                        double width, QColor color) {
  stream_->DrawingOperated(session_token, operation, position, width, color);
}
