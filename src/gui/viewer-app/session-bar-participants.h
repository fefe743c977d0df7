#pragma once

#include <QString>

#include <json/value.h>

class NativeSessionControlBar;
class NCSessionBarWidget;

// The viewed session's participants as the viewer's bars show them: the list's changes relayed
// to the session hub, the session owner's and the presenters' names on the bars, and the
// floating bar's participant count. The participant list itself is the controller's; the
// relays are its signals. Main thread only.
class SessionBarParticipants {
 public:
  explicit SessionBarParticipants(NCSessionBarWidget* owner) : owner_(owner) {}

  // The session's messages about participants.
  void OnUserList(const Json::Value& message);
  void OnConnection(const Json::Value& message);
  void OnDisconnection(const Json::Value& message);
  void OnAudioInputStateMessage(const Json::Value& message);
  void OnChangeNameMessage(const Json::Value& message);
  // The links to the other participants, as their rows show them.
  void OnConferenceNetworkStatusReport(const Json::Value& message);
  void OnConferenceConnected(const Json::Value& message);
  void OnConferenceConnectionInterrupted(const Json::Value& message);

  void OnAudioInputState(const Json::Value& data);
  void OnChangeName(const Json::Value& data);
  void EmitAudioInputState(const QString& session_token, const Json::Value& message);
  void RefreshUsersCount();
  void SessionOwner(const Json::Value& user_description);
  void ForgetSessionOwner() { host_email.clear(); }
  void ApplyParticipantToWindowBar(const QString& session_token, NativeSessionControlBar* bar);
  QString ContactEmailOf(const QString& session_token) const;
  QString UserNameOf(const QString& session_token) const;

 private:
  // A participant towards the session hub: its name, e-mail and microphone state.
  void Announce(const QString& session_token, const Json::Value& description);

  NCSessionBarWidget* owner_;
  QString host_email;
};
