// The host's and the local user's sharing on the viewer's bars.

#include "gui/viewer-app/session-bar-sharing.h"

#include "common/foundation/json-read.h"
#include "gui/session/share-buttons.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "gui/viewer/presenter-restriction-widget.h"
#include "gui/viewer/session-quality-widget.h"

// Spreads the host's sharing to the bars and keeps the local user's own share and restriction
// mode. The host's state is not kept here: a state change makes the admin share widgets ask for
// it, and the answers go out to all bars. The own share and restriction are stored before they are
// shown, and SyncBar replays them on a bar that was added later. A null own_share means that
// nothing is shared.
void SessionBarSharing::OnStateChange() {
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    bar->AdminShareWidget()->RequestSharingState();
  }
  for (NativeSessionControlBar* bar : owner_->OwnerScreenBars()) {
    // Only the docked bars send it; the floating and panel bars show the same choice.
    if (bar->IsStandalone()) {
      bar->QualityWidget()->ShowConfiguredQuality();
    } else {
      bar->QualityWidget()->ApplyConfiguredQuality();
    }
  }
}

void SessionBarSharing::OnAllSharingInformationAnswer(const Json::Value& message) {
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    bar->AdminShareWidget()->SetAllSharingInformation(message);
  }
}

void SessionBarSharing::OnSharingState(const Json::Value& message) {
  const Json::Value& grab =
      JsonMembers(JsonMembers(message).Object("current_state")).Object("grab_info");
  // A message without the flag counts as available; only an explicit false reports the host's
  // source as gone.
  const bool available = JsonMembers(grab).Bool("source_available", true);
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    bar->AdminShareWidget()->SetSharingState(message);
  }
  owner_->StatisticsDialog()->SetFrameGrabber(JsonMembers(grab).QStringOf("grab_type"));
  emit owner_->OutHostSourceAvailableSignal(available);
}

void SessionBarSharing::SetOwnShare(const Json::Value& sharing) {
  // Stored before the loop, since ShowOwnShare and IsOwnShareActive read the member and not the
  // argument.
  own_share = sharing;
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    ShowOwnShare(bar);
    bar->SetOwnScreenShared(IsOwnShareActive());
  }
}

void SessionBarSharing::ShowOwnShare(NativeSessionControlBar* bar) const {
  // Only null counts as nothing shared here. A share whose grab mode is "None" still goes to the
  // button as a state, although IsOwnShareActive gives false for it.
  if (own_share.isNull()) {
    bar->ShareButton()->ShowNothingShared();
  } else {
    bar->ShareButton()->SetCurrentSharingState(own_share);
  }
}

bool SessionBarSharing::IsOwnShareActive() const {
  if (own_share.isNull()) return false;
  const Json::Value& grab = JsonMembers(own_share).Object("grab_info");
  // A missing grab mode is read as "None", so a share without "grab_info" is inactive, while a
  // mode other than "None" makes it active.
  return JsonMembers(grab).String("grab_mode", "None") != "None";
}

// This computer's screens and windows, for the user's own share menus. The host's, which the
// admin menus show, come as "all_sharing_information_answer".
void SessionBarSharing::SetAllSharingInformation(const Json::Value& data) {
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    bar->ShareButton()->SetSharingInformation(data);
  }
}

void SessionBarSharing::OwnRestrictionChanged(const QString& mode) {
  restriction_mode = mode;
  for (NativeSessionControlBar* bar : owner_->Bars()) bar->RestrictionWidget()->SetMode(mode);
  emit owner_->OutScreenRestrictionSignal(mode);
}

// Brings a single bar level with the kept state and emits nothing, because neither the share nor
// the restriction has changed.
void SessionBarSharing::SyncBar(NativeSessionControlBar* bar) const {
  ShowOwnShare(bar);
  bar->RestrictionWidget()->SetMode(restriction_mode);
  bar->SetOwnScreenShared(IsOwnShareActive());
}
