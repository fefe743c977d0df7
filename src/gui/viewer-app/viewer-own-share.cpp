// The user's own screen share inside the viewed session.

#include "gui/viewer-app/viewer-own-share.h"

#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/viewer-window.h"

ViewerOwnShare::ViewerOwnShare(ClientApplication& owner, SessionCommandEncoder& encoder,
                               const ViewerWindow& window)
    : owner_(owner), encoder_(encoder), window_(window) {}

// Starts no share by itself: it notes the pick, and OnSharingState starts the share at the
// grabber's next report. The note is made before the signal, so a report that arrives during the
// emit already counts as the answer to this pick.
void ViewerOwnShare::SetSource(const QString& kind, qlonglong index) {
  sourcePicked_ = true;
  if (kind == "window") {
    emit owner_.OutChangeSharedWindowIndexSignal(index);
  } else {
    emit owner_.OutChangeSharedScreenIndexSignal(static_cast<int>(index));
  }
}

void ViewerOwnShare::SetSharing(bool sharing) {
  // Repeated calls with the same value emit nothing, so listeners hear of changes alone.
  if (sharing == sharing_) return;
  sharing_ = sharing;
  emit owner_.OutOwnScreenShareSignal(sharing);
}

QString ViewerOwnShare::Restriction() const {
  return window_.Bar() ? window_.Bar()->ScreenRestriction() : QString();
}

void ViewerOwnShare::OnSharingState(const Json::Value& state) {
  const Json::Value info =
      state.isObject() && state["grab_info"].isObject() ? state["grab_info"] : Json::Value();
  // A missing or malformed mode becomes "Unknown", which neither starts nor stops a share;
  // stopping takes an explicit "None".
  const std::string mode = info.isObject() && info["grab_mode"].isString()
                               ? info["grab_mode"].asString()
                               : std::string("Unknown");
  // The first report after a pick uses it up, whatever its mode. While a share is running, that
  // report neither starts a second one nor, if it says "None", stops the running one.
  if (sourcePicked_) {
    sourcePicked_ = false;
    if (!sharing_ && mode != "None" && mode != "Unknown") {
      VLOG(kLogInfo) << "ClientApplication: share the screen, " << mode;
      SetSharing(true);
      encoder_.StartScreenShare();
    }
  } else if (sharing_ && mode == "None") {
    VLOG(kLogInfo) << "ClientApplication: the grabber shares nothing, stop sharing the screen";
    SetSharing(false);
    encoder_.StopScreenShare();
  }
  // Tested again after the block above, so a share started by this very report also sends its grab
  // type and availability. Availability counts as true when the report doesn't give it.
  if (sharing_) {
    const std::string grabType =
        info.isObject() && info["grab_type"].isString() ? info["grab_type"].asString() : "";
    const bool available = info.isObject() && info["source_available"].isBool()
                               ? info["source_available"].asBool()
                               : true;
    encoder_.SetScreenGrabInfo(grabType, available);
  }
  if (window_.Bar()) window_.Bar()->SetOwnShare(sharing_ ? state : Json::Value());
}

void ViewerOwnShare::Stop() {
  sourcePicked_ = false;
  if (sharing_) {
    VLOG(kLogInfo) << "ClientApplication: stop sharing the screen";
    SetSharing(false);
    encoder_.StopScreenShare();
  }
  ExtraScreenGrabs::Instance()->StopAll();
  if (window_.Bar()) window_.Bar()->SetOwnShare(Json::Value());
}

// Differs from Stop in sending no StopScreenShare command, because here the session has already
// ended the share.
void ViewerOwnShare::Dropped() {
  VLOG(kLogInfo) << "ClientApplication: the session ended our screen share";
  sourcePicked_ = false;
  SetSharing(false);
  ExtraScreenGrabs::Instance()->StopAll();
  if (window_.Bar()) window_.Bar()->SetOwnShare(Json::Value());
}

// Resets the two flags and signals a change, but leaves the extra grabs and the bar as they are.
void ViewerOwnShare::Ended() {
  sourcePicked_ = false;
  SetSharing(false);
}
