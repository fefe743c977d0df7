// The user's own screen share inside the viewed session.

#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/viewer-own-share.h"

// Hands each call about the user's own share to ownShare_, which answers for the source, the
// sharing state and the restriction, so no second copy is kept here; ownShare_ must exist before
// the first call.
void ClientApplication::OnOwnShareSourcePicked() { ownShare_->SourcePicked(); }

void ClientApplication::SetOwnScreenShare(const QString& kind, qlonglong index) {
  ownShare_->SetSource(kind, index);
}

void ClientApplication::SetOwnSharing(bool sharing) { ownShare_->SetSharing(sharing); }

QString ClientApplication::OwnScreenRestriction() const { return ownShare_->Restriction(); }

void ClientApplication::OnSharingState(const Json::Value& state) {
  ownShare_->OnSharingState(state);
}

void ClientApplication::StopOwnScreenShare() { ownShare_->Stop(); }

bool ClientApplication::OwnSharingForTesting() const { return ownShare_->Sharing(); }
