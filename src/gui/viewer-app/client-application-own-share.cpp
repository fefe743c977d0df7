// The user's own screen share inside the viewed session.

#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-session-bar-widget.h"

void ClientApplication::StopAllExtraShares() { ExtraScreenGrabs::Instance()->StopAll(); }

void ClientApplication::OnOwnShareSourcePicked() { sourcePicked_ = true; }

void ClientApplication::SetOwnScreenShare(const QString& kind, qlonglong index) {
  sourcePicked_ = true;
  if (kind == "window") {
    emit OutChangeSharedWindowIndexSignal(index);
  } else {
    emit OutChangeSharedScreenIndexSignal(static_cast<int>(index));
  }
}

void ClientApplication::SetOwnSharing(bool sharing) {
  if (sharing == ownSharing_) return;
  ownSharing_ = sharing;
  emit OutOwnScreenShareSignal(sharing);
}

QString ClientApplication::OwnScreenRestriction() const {
  return window_.Bar() ? window_.Bar()->ScreenRestriction() : QString();
}

void ClientApplication::OnSharingState(const Json::Value& state) {
  const Json::Value info =
      state.isObject() && state["grab_info"].isObject() ? state["grab_info"] : Json::Value();
  const std::string mode = info.isObject() && info["grab_mode"].isString()
                               ? info["grab_mode"].asString()
                               : std::string("Unknown");
  if (sourcePicked_) {
    sourcePicked_ = false;
    if (!ownSharing_ && mode != "None" && mode != "Unknown") {
      VLOG(kLogInfo) << "ClientApplication: share the screen, " << mode;
      SetOwnSharing(true);
      encoder_->StartScreenShare();
    }
  } else if (ownSharing_ && mode == "None") {
    VLOG(kLogInfo) << "ClientApplication: the grabber shares nothing, stop sharing the screen";
    SetOwnSharing(false);
    encoder_->StopScreenShare();
  }
  if (ownSharing_) {
    const std::string grabType =
        info.isObject() && info["grab_type"].isString() ? info["grab_type"].asString() : "";
    const bool available = info.isObject() && info["source_available"].isBool()
                               ? info["source_available"].asBool()
                               : true;
    encoder_->SetScreenGrabInfo(grabType, available);
  }
  if (window_.Bar()) window_.Bar()->SetOwnShare(ownSharing_ ? state : Json::Value());
}

void ClientApplication::StopOwnScreenShare() {
  sourcePicked_ = false;
  if (ownSharing_) {
    VLOG(kLogInfo) << "ClientApplication: stop sharing the screen";
    SetOwnSharing(false);
    encoder_->StopScreenShare();
  }
  StopAllExtraShares();
  if (window_.Bar()) window_.Bar()->SetOwnShare(Json::Value());
}
