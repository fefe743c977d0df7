#pragma once

#include <QString>

#include <json/value.h>

class NCSessionBarWidget;

// What the local user may do in the viewed session, and what its host can, on every viewer bar:
// the session start's privileges, facts and capabilities, later changes of the local user's
// privileges, and the host's interaction mode. Main thread only.
class SessionBarPrivileges {
 public:
  explicit SessionBarPrivileges(NCSessionBarWidget* owner) : owner_(owner) {}

  // The session's messages: "init", "change_privileges", "host_interaction_mode".
  void ApplyInit(const Json::Value& data);
  void OnChangePrivileges(const Json::Value& message);
  void OnHostInteractionMode(const Json::Value& message);

  void ApplyLocalPrivileges(const QString& privileges);
  void OnPrivilegesChanged(const Json::Value& data);
  void ApplyOwnPrivileges();

  bool MeshCapable() const { return mesh_capable; }
  // What the last host could do says nothing of the next one: until its session's "init"
  // tells, the host is taken to be current.
  void AssumeCurrentHost();

 private:
  NCSessionBarWidget* owner_;
  bool mesh_capable = true;
};
