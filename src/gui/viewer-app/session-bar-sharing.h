#pragma once

#include <QString>

#include <json/value.h>

class NativeSessionControlBar;
class NCSessionBarWidget;

// What is shared in the viewed session, as every viewer bar shows it: the host's sharing in the
// bars' admin share widgets (and the host's grab in the statistics), and the local user's own
// share with its restriction mode. Main thread only.
class SessionBarSharing {
 public:
  explicit SessionBarSharing(NCSessionBarWidget* owner) : owner_(owner) {}

  // The session's messages about the host's sharing.
  void OnStateChange();
  void OnAllSharingInformationAnswer(const Json::Value& message);
  void OnSharingState(const Json::Value& message);

  void SetOwnShare(const Json::Value& sharing);
  bool IsOwnShareActive() const;
  void SetAllSharingInformation(const Json::Value& data);
  void OwnRestrictionChanged(const QString& mode);
  // A new session starts in shared control; the bars are reset with it.
  void ForgetRestriction() { restriction_mode = "control"; }
  const QString& ScreenRestriction() const { return restriction_mode; }
  // A new bar shows the own share and restriction kept so far.
  void SyncBar(NativeSessionControlBar* bar) const;

 private:
  void ShowOwnShare(NativeSessionControlBar* bar) const;

  NCSessionBarWidget* owner_;
  Json::Value own_share;
  QString restriction_mode = "control";
};
