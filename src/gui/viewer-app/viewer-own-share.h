#pragma once

#include <QString>

#include <json/value.h>

class ClientApplication;
class SessionCommandEncoder;
class ViewerWindow;

// The user's own screen share inside the viewed session: the source picked on the bar or by the
// command-line tool, started when the local grabber reports a mode and stopped when it shares
// nothing; the bar shows it.
class ViewerOwnShare {
 public:
  ViewerOwnShare(ClientApplication& owner, SessionCommandEncoder& encoder,
                 const ViewerWindow& window);

  bool Sharing() const { return sharing_; }
  void SetSharing(bool sharing);
  void SourcePicked() { sourcePicked_ = true; }
  void SetSource(const QString& kind, qlonglong index);
  QString Restriction() const;
  void OnSharingState(const Json::Value& state);
  void Stop();
  // The session ended the share, or the session itself: nothing is picked or shared any more.
  void Dropped();
  void Ended();

 private:
  ClientApplication& owner_;
  SessionCommandEncoder& encoder_;
  const ViewerWindow& window_;
  bool sourcePicked_ = false;
  bool sharing_ = false;
};
