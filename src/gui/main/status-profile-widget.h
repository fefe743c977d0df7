#pragma once

#include <string>

#include <QWidget>

#include <json/value.h>

// The process-wide presence and in-call state. For now it keeps the state that the hold music
// and the sharing model read and announces its changes; its widgets come with the main window.
// Main thread only.
class StatusProfileWidget : public QWidget {
  Q_OBJECT

 public:
  // Created on first use, without parent.
  static StatusProfileWidget* Instance();
  static void DeleteInstance();

  // {"in_call_state": ..., "is_swaping_session_from_host": bool once set}.
  Json::Value InCallStatus() const { return inCallStatus_; }
  // Emits OutInCallStatusChangedSignal when the state changes.
  void SetInCallState(const std::string& state);

  int UsersCount() const { return usersCount_; }
  // Emits UsersListCountChangedSignal every time.
  void SetUsersCount(int count);

  // Set while the local user waits in a host's waiting room; emits WaitingRoomChangedSignal
  // when it changes.
  bool JoinUser() const { return joinUser_; }
  void SetJoinUser(bool waiting);

  void UpdateSwapSessionForHost(bool swap_session_from_host);

 signals:
  void UsersListCountChangedSignal();
  void WaitingRoomChangedSignal();
  void OutSwapSessionFromHostSignal(bool swap_session_from_host);
  void OutInCallStatusChangedSignal(Json::Value data);

 private:
  StatusProfileWidget();

  Json::Value inCallStatus_;
  int usersCount_ = 0;
  bool joinUser_ = false;
};
