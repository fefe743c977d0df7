// The local user's privileges and the host's capabilities on the viewer's bars.

#include "gui/viewer-app/session-bar-privileges.h"

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/session/session-capabilities.h"
#include "gui/app/nc-global-data.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/users-list-widget.h"

// Turns the session's init message, later privilege changes and the host's interaction mode into
// what the bars allow. ApplyInit fills the global data first, because ApplyLocalPrivileges reads
// the engine's facts from there; that method stores the privileges and calls ApplyOwnPrivileges,
// which works out the spectator restriction from them. An init whose status is missing or not "ok"
// is logged and changes nothing.
void SessionBarPrivileges::ApplyInit(const Json::Value& data) {
  const JsonMembers members(data);
  if (members.String("status", "error") != "ok") {
    VLOG(kLogError) << "NC user list : init failed.";
    return;
  }
  const QList<NativeSessionControlBar*>& bars = owner_->Bars();
  const bool administrator = members.String("privileges", "") == "administrator";
  for (NativeSessionControlBar* bar : bars) bar->SetAdministrator(administrator);

  // The flags, the engine's facts, the session id and the local user's description.
  FillGlobalDataFromInit(NCGlobalData::Instance(), data);
  const JsonMembers headers(members.Object("headers"));
  // From here on the host's own word counts: without "mesh" in the comma-separated header the flag
  // turns false, although true is assumed until init arrives.
  mesh_capable = CommaListContains(headers.String("VELNOR_CAPABILITIES", ""), "mesh");
  for (NativeSessionControlBar* bar : bars) bar->SetMeshCapable(mesh_capable);

  ApplyLocalPrivileges(members.QStringOf("privileges"));
  for (NativeSessionControlBar* bar : bars) bar->SetQualityAllowed(true);
  for (NativeSessionControlBar* bar : owner_->OwnerScreenBars()) {
    bar->QualityWidget()->ShowConfiguredQuality();
  }
  for (NativeSessionControlBar* bar : bars) bar->InteractionModeWidget()->ResetToSharedControl();
  // ApplyLocalPrivileges has already done this once, but the interaction mode widgets have been
  // reset since, and the restriction depends on a property of the panel bar's one.
  ApplyOwnPrivileges();
}

void SessionBarPrivileges::OnChangePrivileges(const Json::Value& message) {
  OnPrivilegesChanged(message);
  owner_->UsersList()->ChangePrivileges(message);
}

void SessionBarPrivileges::OnHostInteractionMode(const Json::Value& message) {
  const Json::Value& mode = JsonMembers(message).Object("data");
  for (NativeSessionControlBar* bar : owner_->NonStandaloneBars()) {
    bar->InteractionModeWidget()->InHostInteractionMode(mode);
  }
  ApplyOwnPrivileges();
}

void SessionBarPrivileges::ApplyLocalPrivileges(const QString& privileges) {
  const QList<NativeSessionControlBar*>& bars = owner_->Bars();
  NCGlobalData* global = NCGlobalData::Instance();
  // Stored before the bars are touched, because ApplyOwnPrivileges takes the privileges from the
  // global data and not from an argument.
  global->SetPrivileges(privileges);
  if (privileges == "administrator") {
    // Ctrl+Alt+Del needs three things at once: administrator privileges, an engine on Windows, and
    // that engine running as a service. An administrator on a Windows engine that is not a service
    // gets false.
    const bool ctrlAltDel = global->UseEngineOs() == "Windows" && global->RunningAsService();
    for (NativeSessionControlBar* bar : bars) bar->SetCtrlAltDelAllowed(ctrlAltDel);
    for (NativeSessionControlBar* bar : bars) bar->SetAdministrator(true);
  } else {
    for (NativeSessionControlBar* bar : bars) bar->SetCtrlAltDelAllowed(false);
    for (NativeSessionControlBar* bar : bars) bar->SetAdministrator(false);
  }
  for (NativeSessionControlBar* bar : bars) bar->AdminShareWidget()->ApplyPrivileges();
  ApplyOwnPrivileges();
  emit owner_->OutCurrentPrivilegeChangedSignal(privileges);
}

void SessionBarPrivileges::OnPrivilegesChanged(const Json::Value& data) {
  const JsonMembers members(data);
  // Only a change that names this viewer's own session token affects the bars. For other
  // participants OnChangePrivileges still updates the list.
  if (members.QStringOf("from") != NCGlobalData::Instance()->SessionToken()) return;
  ApplyLocalPrivileges(members.QStringOf("privileges"));
}

void SessionBarPrivileges::ApplyOwnPrivileges() {
  NativeSessionControlBar* panel_bar = owner_->PanelBar();
  // The interaction mode is read from the panel bar, so without one the bars keep what they had.
  if (!panel_bar) return;
  // A spectator is restricted while the widget's property is false or not set, and free once it is
  // true. Other privileges are not restricted, whatever the property says.
  const bool restricted =
      NCGlobalData::Instance()->Privileges() == "spectator" &&
      !panel_bar->InteractionModeWidget()->property("current_spectator_only_enabled").toBool();
  for (NativeSessionControlBar* bar : owner_->Bars()) bar->SetInteractionAllowed(!restricted);
  for (NativeSessionControlBar* bar : owner_->Bars()) bar->SetSpectator(restricted);
  owner_->UpdatePositionAndSize();
}

void SessionBarPrivileges::AssumeCurrentHost() {
  mesh_capable = true;
  for (NativeSessionControlBar* bar : owner_->Bars()) bar->SetMeshCapable(true);
}
